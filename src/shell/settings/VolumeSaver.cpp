#include "shell/settings/VolumeSaver.h"

#include <utility>

#include "shell/settings/SettingsStore.h"

namespace qz4 {

CVolumeSaver::CVolumeSaver(CSettingsStore& store, std::chrono::milliseconds interval)
    : CVolumeSaver([&store](int volume) { return store.WriteVolume(volume); }, interval) {
  m_store = &store;
}

CVolumeSaver::CVolumeSaver(Writer writer, std::chrono::milliseconds interval)
    : m_writer(std::move(writer)), m_interval(interval), m_thread([this] { Run(); }) {}

CVolumeSaver::~CVolumeSaver() {
  Flush();
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void CVolumeSaver::OnVolumeChanged(int volume) {
  if (m_store != nullptr) m_store->KeepVolume(volume);
  {
    std::lock_guard lock(m_mutex);
    m_pending = volume;
  }
  m_wake.notify_one();
}

void CVolumeSaver::Flush() {
  std::unique_lock lock(m_mutex);
  if (!m_pending && !m_writing) return;
  m_flush = true;
  m_wake.notify_one();
  m_done.wait(lock, [this] { return !m_pending && !m_writing; });
  m_flush = false;
}

void CVolumeSaver::Run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(m_mutex);
  // Long enough ago that the first change is written at once.
  Clock::time_point lastWrite = Clock::now() - m_interval;
  while (true) {
    m_wake.wait(lock, [this] { return m_pending || m_stop; });
    if (!m_pending) break;  // stopping, nothing left
    // Changes that arrive meanwhile replace the pending value: one write per interval.
    const Clock::time_point due = lastWrite + m_interval;
    m_wake.wait_until(lock, due, [this] { return m_flush || m_stop; });
    const int volume = *m_pending;
    m_pending.reset();
    m_writing = true;
    lock.unlock();
    m_writer(volume);  // a failure is logged by the writer; the next change tries again
    lock.lock();
    lastWrite = Clock::now();
    m_writing = false;
    m_done.notify_all();
  }
}

}  // namespace qz4
