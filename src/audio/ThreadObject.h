#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qz4 {

// Base of the long-lived worker threads. A derived class supplies Run; the base
// starts it on its own thread, tells whether it runs and asks it to stop.
//
// POSIX has no safe forced termination, so a Run that ignores the stop request
// is waited for (with a log line once the time-out has passed) rather than
// killed: the object is never released while its thread still uses it.
// A derived class must call Stop() in its own destructor, because its members
// are gone by the time this base destructor runs.
class CThreadObject {
 public:
  CThreadObject() = default;
  virtual ~CThreadObject();
  CThreadObject(const CThreadObject&) = delete;
  CThreadObject& operator=(const CThreadObject&) = delete;

  // False when already running or when the thread cannot be created. Returns only
  // once Run has begun (also when Run ends at once).
  bool Start();
  // True at once when not running. Otherwise asks Run to stop and waits for it.
  bool Stop(unsigned timeoutMs);

  bool IsRunning() const;
  bool IsStopRequested() const;

 protected:
  // Its result is the thread's exit code (kept for ExitCode()).
  virtual int Run() = 0;
  // For Run: sleeps up to `ms` and returns true early when a stop is asked for.
  bool WaitForStop(unsigned ms) const;

 public:
  int ExitCode() const;

 private:
  void ThreadProc(unsigned generation);
  void JoinFinished();

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  bool m_running = false;        // set while Run executes
  bool m_stopRequested = false;  // set when a stop has been asked for
  unsigned m_generation = 0;     // bumped per Start; lets Start see a Run that ended at once
  unsigned m_begun = 0;          // generation of the newest thread that has begun
  int m_exitCode = 0;
  std::thread m_thread;
};

}  // namespace qz4
