#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "shell/settings/ProfileFile.h"
#include "shell/settings/SettingsStore.h"
#include "shell/settings/VolumeSaver.h"

namespace qz4 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A writer that records what it was asked to write, and when.
class Recorder {
 public:
  bool Write(int volume) {
    std::lock_guard lock(m_mutex);
    m_writes.push_back({Clock::now(), volume});
    m_changed.notify_all();
    return m_result;
  }
  // Waits until `volume` was written; false after 10 s (something is broken).
  bool WaitFor(int volume) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 10s, [&] { return !m_writes.empty() && m_writes.back().volume == volume; });
  }
  struct Entry {
    Clock::time_point at;
    int volume;
  };
  std::vector<Entry> Writes() {
    std::lock_guard lock(m_mutex);
    return m_writes;
  }
  void SetResult(bool result) {
    std::lock_guard lock(m_mutex);
    m_result = result;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Entry> m_writes;
  bool m_result = true;
};

TEST(VolumeSaver, WritesAtMostOncePerIntervalAndAlwaysTheLastValue) {
  Recorder rec;
  constexpr auto kInterval = 40ms;
  {
    CVolumeSaver saver([&rec](int v) { return rec.Write(v); }, kInterval);
    for (int v = 0; v < 150; ++v) {
      saver.OnVolumeChanged(v);
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(rec.WaitFor(149));  // the slider rests: its last value is written
  }
  const auto writes = rec.Writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes.back().volume, 149);
  for (std::size_t i = 1; i < writes.size(); ++i) {
    // Never an older value after a newer one, and never two writes within an interval.
    EXPECT_GT(writes[i].volume, writes[i - 1].volume);
    EXPECT_GE(writes[i].at - writes[i - 1].at, kInterval) << i;
  }
}

TEST(VolumeSaver, ExitWritesWhatIsPendingAndMovesCollapse) {
  Recorder rec;
  {
    CVolumeSaver saver([&rec](int v) { return rec.Write(v); }, 1h);
    saver.OnVolumeChanged(10);  // after a rest: written at once
    ASSERT_TRUE(rec.WaitFor(10));
    saver.OnVolumeChanged(20);  // within the interval: collapse into one write
    saver.OnVolumeChanged(30);
    saver.Flush();
    ASSERT_EQ(rec.Writes().size(), 2u);
    EXPECT_EQ(rec.Writes().back().volume, 30);
    saver.Flush();  // nothing pending: no write
    saver.OnVolumeChanged(40);
  }  // exit
  const auto writes = rec.Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes.back().volume, 40);
}

TEST(VolumeSaver, SliderNeverWaitsForTheDiskAndAFailedWriteIsRetriedByTheNextMove) {
  Recorder rec;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  {
    CVolumeSaver saver(
        [&](int v) {
          open.wait();  // a disk that hangs
          return rec.Write(v);
        },
        1ms);
    for (int v = 0; v < 100; ++v) saver.OnVolumeChanged(v);  // returns while the writer hangs
    gate.set_value();
    ASSERT_TRUE(rec.WaitFor(99));
    rec.SetResult(false);
    saver.OnVolumeChanged(5);
    ASSERT_TRUE(rec.WaitFor(5));
    rec.SetResult(true);
    saver.OnVolumeChanged(6);
    ASSERT_TRUE(rec.WaitFor(6));
  }
  EXPECT_LE(rec.Writes().size(), 5u);  // the hung writes collapsed: 0 or so, then 99, 5, 6
}

using VolumeSaverStore = TempFolderTest;

TEST_F(VolumeSaverStore, VolumeWritesAndFullSavesNeverUndoEachOther) {
  const std::string path = PathOf("qz4config.ini");
  CSettingsStore store;
  ASSERT_TRUE(store.LoadSettings(path));
  {
    CVolumeSaver saver(store, 1ms);
    auto hook = saver.Hook();
    for (int i = 0; i < 40; ++i) {
      hook(i);
      EXPECT_EQ(store.Volume(), i);                                                   // in memory at once
      ASSERT_TRUE(store.SetHotkey(4000 + i, MakeHotkey(kModControl, 'A' + i % 26)));  // a full save meanwhile
    }
    hook(140);  // clamped like any volume
    EXPECT_EQ(store.Volume(), 100);
  }
  CSettingsStore reloaded;
  ASSERT_EQ(reloaded.ReadSettings(path), ReadResult::kRead);
  EXPECT_EQ(reloaded.Volume(), 100);
  EXPECT_EQ(reloaded.Hotkeys().Size(), 8u + 40u);
}

}  // namespace
}  // namespace qz4
