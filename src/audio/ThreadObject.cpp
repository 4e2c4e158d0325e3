/*
 * Runs a derived class's Run on a std::thread and tracks it through flags guarded by m_lock. Start
 * waits until ThreadProc records its generation, and Stop raises the request and waits for
 * m_running to fall. Both collect an ended thread through JoinFinished.
 */
#include "ThreadObject.h"

#include <system_error>

#include "base/Log.h"

namespace qz4 {

CThreadObject::~CThreadObject() { Stop(1000); }

bool CThreadObject::Start() {
  std::unique_lock lk(m_lock);
  if (m_running) return false;
  // A thread whose Run has returned stays joinable, and assigning a new std::thread over a
  // joinable one calls std::terminate.
  JoinFinished();
  const unsigned generation = ++m_generation;
  try {
    m_thread = std::thread(&CThreadObject::ThreadProc, this, generation);
  } catch (const std::system_error& e) {
    QZ4_LOG("cannot create thread: %s", e.what());
    return false;
  }
  // Waiting for m_running instead could hang: a short Run may have cleared it again before this
  // thread wakes, while m_begun keeps its value.
  m_changed.wait(lk, [&] { return m_begun == generation; });
  return true;
}

bool CThreadObject::Stop(unsigned timeoutMs) {
  std::unique_lock lk(m_lock);
  if (!m_running) {
    JoinFinished();
    return true;
  }
  m_stopRequested = true;
  m_changed.notify_all();
  if (!m_changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return !m_running; })) {
    QZ4_LOG("worker thread did not stop within %u ms; waiting on", timeoutMs);
  }
  JoinFinished();
  return true;
}

// Called with m_lock held; releases it while joining so the thread can finish.
void CThreadObject::JoinFinished() {
  if (!m_thread.joinable()) return;
  // Moving the handle out under the lock leaves m_thread unjoinable, so a concurrent caller cannot
  // join it twice.
  std::thread t = std::move(m_thread);
  m_lock.unlock();
  t.join();
  m_lock.lock();
}

bool CThreadObject::IsRunning() const {
  std::lock_guard lk(m_lock);
  return m_running;
}

bool CThreadObject::IsStopRequested() const {
  std::lock_guard lk(m_lock);
  return m_stopRequested;
}

bool CThreadObject::WaitForStop(unsigned ms) const {
  std::unique_lock lk(m_lock);
  return m_changed.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_stopRequested; });
}

int CThreadObject::ExitCode() const {
  std::lock_guard lk(m_lock);
  return m_exitCode;
}

void CThreadObject::ThreadProc(unsigned generation) {
  {
    std::lock_guard lk(m_lock);
    m_running = true;
    // Cleared before Start can return, so a Stop that follows Start never has its request wiped.
    m_stopRequested = false;
    m_begun = generation;
  }
  m_changed.notify_all();
  const int code = Run();
  {
    std::lock_guard lk(m_lock);
    m_running = false;
    m_exitCode = code;
  }
  m_changed.notify_all();
}

}  // namespace qz4
