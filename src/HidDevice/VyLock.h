#pragma once

#include <mutex>

namespace qz4 {

// The system's lock: recursive, with enter and leave. Also a BasicLockable, so
// std::lock_guard works with it.
class VyLock {
 public:
  VyLock() = default;
  virtual ~VyLock() = default;
  VyLock(const VyLock&) = delete;
  VyLock& operator=(const VyLock&) = delete;

  void Enter() { m_mutex.lock(); }
  void Leave() { m_mutex.unlock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex m_mutex;
};

}  // namespace qz4
