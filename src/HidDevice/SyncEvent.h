#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qz4 {

// An event in the Windows sense: set, reset, and wait with a time limit. An
// auto-reset event lets one successful wait through and clears itself.
class CSyncEvent {
 public:
  enum class Reset { Manual, Auto };

  CSyncEvent(Reset mode, bool initiallySet) : m_auto(mode == Reset::Auto), m_set(initiallySet) {}
  CSyncEvent(const CSyncEvent&) = delete;
  CSyncEvent& operator=(const CSyncEvent&) = delete;

  void Set() {
    {
      std::lock_guard lk(m_lock);
      m_set = true;
    }
    if (m_auto)
      m_changed.notify_one();
    else
      m_changed.notify_all();
  }

  void ResetEvent() {
    std::lock_guard lk(m_lock);
    m_set = false;
  }

  // True when set within `ms` (0xFFFFFFFF: no limit).
  bool Wait(std::uint32_t ms) {
    std::unique_lock lk(m_lock);
    auto isSet = [&] { return m_set; };
    if (ms == 0xFFFFFFFFu)
      m_changed.wait(lk, isSet);
    else if (!m_changed.wait_for(lk, std::chrono::milliseconds(ms), isSet))
      return false;
    if (m_auto) m_set = false;
    return true;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  const bool m_auto;
  bool m_set;
};

}  // namespace qz4
