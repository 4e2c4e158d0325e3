#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace qz4 {

class CSettingsStore;

// The longest a volume change waits for its write while the slider moves.
inline constexpr std::chrono::milliseconds kVolumeWriteInterval{300};

// Writes volume changes to the settings file off the UI thread, at most once per
// interval while the slider moves, and always the last value once it rests. The first
// change after a rest is written at once, the ones that follow within an interval
// collapse into one write at its end, so a crash loses at most one interval of moves,
// and the file itself never (each write replaces it atomically).
//
// Thread rules: OnVolumeChanged, Flush and the destructor are called from one thread,
// the UI thread, and never wait for the disk except Flush and the destructor. The
// writer runs on a thread of this object and touches nothing but the value handed
// over and the write function; the store's WriteVolume is safe to call from there.
class CVolumeSaver {
 public:
  using Writer = std::function<bool(int volume)>;

  // Keeps each change in `store` at once and writes it with store.WriteVolume.
  explicit CVolumeSaver(CSettingsStore& store, std::chrono::milliseconds interval = kVolumeWriteInterval);
  // Writes with `writer` alone (tests, or a caller that keeps the value itself).
  explicit CVolumeSaver(Writer writer, std::chrono::milliseconds interval = kVolumeWriteInterval);
  // Writes what is still pending, then stops the writer.
  ~CVolumeSaver();
  CVolumeSaver(const CVolumeSaver&) = delete;
  CVolumeSaver& operator=(const CVolumeSaver&) = delete;

  // What the player's volume save hook calls on every slider step.
  void OnVolumeChanged(int volume);

  // Writes a pending change now and returns once it is in the file (at exit).
  void Flush();

  // The player's save hook for this saver.
  std::function<void(int)> Hook() {
    return [this](int volume) { OnVolumeChanged(volume); };
  }

 private:
  void Run();

  CSettingsStore* m_store = nullptr;
  Writer m_writer;
  const std::chrono::milliseconds m_interval;

  std::mutex m_mutex;
  std::condition_variable m_wake;  // to the writer: a value, a flush or the stop
  std::condition_variable m_done;  // to Flush: a write ended
  std::optional<int> m_pending;
  bool m_writing = false;
  bool m_flush = false;
  bool m_stop = false;
  std::thread m_thread;  // last: starts once everything above is ready
};

}  // namespace qz4
