#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "base/Log.h"
#include "shell/settings/ProfileFile.h"
#include "shell/settings/SettingsStore.h"

// A process that saves the settings in a loop is killed at random moments. Each save
// adds one hotkey, so save number k leaves a file with exactly k of them: the file
// after a kill must hold k or k + 1 (the save under way when the kill came) and
// everything else intact. Half the kills fall anywhere in a save, half within its
// write phase (from the temporary file's creation to the rename), where a kill can
// do the most harm.
namespace qz4 {
namespace {

constexpr int kFirstId = 4000;
constexpr int kPadding = 10;  // custom effects with long paths, so a file is more than a few lines
constexpr int kKills = 300;
constexpr char kSaved = 'S';
constexpr char kWriting = 'T';

PackedHotkey HotkeyFor(int id) { return MakeHotkey(kModControl, static_cast<std::uint32_t>(0x30 + id % 40)); }

int SavedHotkeys(const CSettingsStore& s) {
  int n = 0;
  while (s.GetHotkey(kFirstId + n) != 0) ++n;
  return n;
}

void Tell(int fd, char what) {
  if (::write(fd, &what, 1) != 1) _exit(4);
}

// The child: load, then save one more hotkey after another, telling the parent when
// each write starts and after each save. Never returns.
[[noreturn]] void SaveForever(const std::string& path, int report) {
  log::SetStderrEnabled(false);
  CSettingsStore s;
  s.LoadSettings(path);
  s.SetWriteFaultHook([report](WriteStep step) {
    if (step == WriteStep::kTempCreated) Tell(report, kWriting);
    return true;
  });
  for (int n = SavedHotkeys(s);; ++n) {
    if (!s.SetHotkey(kFirstId + n, HotkeyFor(kFirstId + n))) _exit(3);
    Tell(report, kSaved);
  }
}

// Reads reports until `saves` more saves were told and, if `thenWrite`, the next write
// started; returns the saves seen.
int WaitFor(int fd, int saves, bool thenWrite) {
  if (saves <= 0 && !thenWrite) return 0;
  int seen = 0;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == kSaved) ++seen;
    if (seen >= saves && (!thenWrite || c == kWriting)) break;
  }
  return seen;
}

int CountSaves(int fd) {
  int n = 0;
  char buf[64];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) n += static_cast<int>(std::count(buf, buf + got, kSaved));
  return n;
}

std::vector<std::filesystem::path> Temporaries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(e.path());
  return found;
}

// What a process kill leaves does not depend on the disk, so the file lives in memory
// where there is a tmpfs: flushes cost nothing and the kills come fast.
class SaveCrash : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_folder = m_dir;
    if (::access("/dev/shm", W_OK) == 0) {
      m_folder = std::filesystem::path("/dev/shm") / ("qz4-crash-" + std::to_string(::getpid()));
      std::filesystem::remove_all(m_folder);
      std::filesystem::create_directories(m_folder);
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(m_folder);
    TempFolderTest::TearDown();
  }
  std::filesystem::path m_folder;
};

TEST_F(SaveCrash, KillsAtRandomMomentsLeaveTheOldOrTheNewFile) {
  const std::string path = (m_folder / "qz4config.ini").string();
  const std::string clipFolder = PathOf(std::string(150, 'c'));
  std::filesystem::create_directory(clipFolder);
  {
    CSettingsStore s;
    ASSERT_TRUE(s.LoadSettings(path));
    for (int i = 0; i < kPadding; ++i) {
      const std::string clip = clipFolder + "/" + std::to_string(i) + ".mp3";
      WriteText(clip, "ID3");
      EffectRecord r;
      r.kind = kEffectCustom;
      CopyToFixed(r.name, u"clip");
      CopyToFixed(r.source, ToUtf16(clip));
      ASSERT_EQ(s.AddCustomEffect(r), CSettingsStore::AddResult::kAdded);
    }
    ASSERT_TRUE(s.SaveVolume(33));
  }
  // How long a save and its write phase take here, so that kills fall anywhere in them.
  using Clock = std::chrono::steady_clock;
  Clock::duration saveTime{}, writeTime{};
  {
    CSettingsStore s;
    ASSERT_TRUE(s.LoadSettings(path));
    Clock::time_point writeStart;
    s.SetWriteFaultHook([&](WriteStep step) {
      if (step == WriteStep::kTempCreated) writeStart = Clock::now();
      if (step == WriteStep::kRenamed) writeTime += Clock::now() - writeStart;
      return true;
    });
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.SaveSettings());
    saveTime = (Clock::now() - start) / 5;
    writeTime /= 5;
  }
  const auto micros = [](Clock::duration d) {
    return std::max<long long>(1, std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };

  std::mt19937 random(20261215);
  int saved = 0;                                 // saves the children told were done
  int cutMidWrite = 0;                           // kills that left a temporary file
  int cutAfterRename = 0;                        // kills between a save and its report
  std::vector<std::filesystem::path> leftovers;  // temporary files the last kill left
  log::SetStderrEnabled(false);
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      SaveForever(path, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    const bool inWrite = kill % 2 == 1;
    // At least one save first: after it, what the last kill left behind must be gone.
    const int first = WaitFor(pipeFds[0], 1, false);
    ASSERT_EQ(first, 1) << "the child died before its first save";
    saved += first;
    for (const auto& left : leftovers) ASSERT_FALSE(std::filesystem::exists(left)) << left;
    saved += WaitFor(pipeFds[0], static_cast<int>(random() % 3), inWrite);
    const long long span = micros(inWrite ? writeTime : saveTime);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(random() % span)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    saved += CountSaves(pipeFds[0]);
    ::close(pipeFds[0]);

    leftovers = Temporaries(m_folder);
    if (!leftovers.empty()) ++cutMidWrite;
    CProfileFile file;
    ASSERT_EQ(file.Load(path), ReadResult::kRead);
    EXPECT_EQ(file.Damage(), "");
    CSettingsStore s;
    ASSERT_EQ(s.ReadSettings(path), ReadResult::kRead);
    const int inFile = SavedHotkeys(s);
    ASSERT_TRUE(inFile == saved || inFile == saved + 1) << inFile << " hotkeys after " << saved << " saves";
    if (inFile == saved + 1) {
      ++cutAfterRename;
      saved = inFile;
    }
    ASSERT_EQ(s.Hotkeys().Size(), 8u + static_cast<std::size_t>(inFile));
    for (int i = 0; i < inFile; ++i) ASSERT_EQ(s.GetHotkey(kFirstId + i), HotkeyFor(kFirstId + i));
    ASSERT_EQ(s.CustomEffects().size(), static_cast<std::size_t>(kPadding));
    ASSERT_EQ(s.Volume(), 33);
  }
  // And after the last kill, too.
  CSettingsStore next;
  ASSERT_TRUE(next.LoadSettings(path));
  ASSERT_TRUE(next.SaveSettings());
  EXPECT_TRUE(Temporaries(m_folder).empty());
  log::SetStderrEnabled(true);
  std::printf(
      "%d kills: %d cut a write in the middle, %d came between a save and its report; %d saves; "
      "a save takes %lld us, its write phase %lld us\n",
      kKills, cutMidWrite, cutAfterRename, saved, micros(saveTime), micros(writeTime));
  RecordProperty("cut_mid_write", cutMidWrite);
}

}  // namespace
}  // namespace qz4
