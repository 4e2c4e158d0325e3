// The player on a real sound server: a PulseAudio daemon of the test's own, with null
// sinks at 48 kHz float, one of them dressed as the card's USB playback. What reaches
// a sink is recorded from its monitor with parec and compared with the clip.
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTestUtil.h"
#include "PulseDaemon.h"
#include "RunCommand.h"
#include "audio/player/Gain.h"
#include "base/Log.h"
#include "effects/EffectPlayer.h"
#include "platform/audio/SoundServer.h"

// SDL's sound-server driver keeps its own thread and requests alive until the process
// ends (the program never quits SDL), so what libpulse holds then is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace qz4 {

using namespace playertest;

namespace {

constexpr std::uint16_t kVid = 0x1209;
constexpr std::uint16_t kPid = 0x0001;
constexpr const char* kCardSink = "Card playback";
constexpr const char* kMonitorSink = "Headphones";

using test::PulseDaemon;

void End(pid_t pid) { test::EndProcess(pid); }

template <typename Done>
bool WaitFor(Done done, int ms = 5000) {
  return test::WaitUntil(done, ms);
}

std::string Pactl(const std::string& args) { return PulseDaemon::Pactl(args); }
std::string LoadSink(const std::string& id, const std::string& description, bool usb) {
  return PulseDaemon::LoadSink(id, description, usb);
}

// Records a sink's monitor as raw stereo float until Stop.
class Recorder {
 public:
  Recorder(const TempDir& dir, const std::string& sink) : m_path(dir.File(sink + ".raw")) {
    m_pid = test::SpawnQuiet({"parec", "--device=" + sink + ".monitor", "--format=float32le", "--rate=48000",
                              "--channels=2", "--latency-msec=5", "--raw"},
                             m_path);
    struct stat st {};
    // Started once the first silence arrives.
    WaitFor([&] { return ::stat(m_path.c_str(), &st) == 0 && st.st_size > 0; });
  }
  ~Recorder() { End(m_pid); }
  std::vector<float> Stop() {
    End(m_pid);
    m_pid = -1;
    return ReadFloats(m_path);
  }

 private:
  std::string m_path;
  pid_t m_pid = -1;
};

// A clip no stretch of silence or other sound could pass for: 0.25 s of loud,
// irregular mono samples.
std::vector<std::int16_t> Pattern(std::size_t frames) {
  std::vector<std::int16_t> s(frames);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    x = x * 1103515245u + 12345u;
    const int magnitude = 2000 + static_cast<int>((x >> 16) % 20000);
    s[i] = static_cast<std::int16_t>((i % 2 != 0) ? magnitude : -magnitude);
  }
  return s;
}

// Whether the clip is in `rec` at `gain`, sample for sample. A sink's monitor is not an
// exact tap: it does not take back what a rewind of the sink replaces (a new stream, or
// one that underran on a loaded machine), so a few frames may be missing or shown with
// silence between them. What is there must be the clip's frames, in order, and nearly
// all of them must be there.
::testing::AssertionResult HoldsClip(const std::vector<float>& rec, const std::vector<std::int16_t>& clip, float gain) {
  const auto at = [&](std::size_t recFrame, std::size_t clipFrame) {
    const float want = static_cast<float>(clip[clipFrame]) / 32768.0f * gain;
    return std::fabs(rec[2 * recFrame] - want) <= 1e-5f && std::fabs(rec[2 * recFrame + 1] - want) <= 1e-5f;
  };
  const std::size_t frames = rec.size() / 2;
  std::size_t next = 0, matched = 0, foreign = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (rec[2 * f] == 0.0f) continue;
    if (next < clip.size() && at(f, next)) {
      ++next;
      ++matched;
      continue;
    }
    // Lost frames: find where the clip goes on, by four frames in a row.
    bool found = false;
    for (std::size_t j = next; j + 4 <= clip.size() && f + 4 <= frames && !found; ++j)
      found = at(f, j) && at(f + 1, j + 1) && at(f + 2, j + 2) && at(f + 3, j + 3) && ((next = j + 1), true);
    if (found)
      ++matched;
    else
      ++foreign;
  }
  if (matched * 100 >= clip.size() * 98 && foreign * 100 <= clip.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << matched << " of " << clip.size() << " frames there at gain " << gain << ", "
                                       << foreign << " frames of other sound";
}

bool Silent(const std::vector<float>& rec) { return FirstSound(rec) == rec.size(); }

class PlayerOnSoundServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    s_daemon = std::make_unique<PulseDaemon>(s_dir->File("run"));
    s_up = s_daemon->Up();
  }
  static void TearDownTestSuite() {
    s_daemon.reset();
    s_dir.reset();
  }

  void SetUp() override {
    if (!s_up) GTEST_SKIP() << "no PulseAudio daemon could be started";
    qz4::log::SetStderrEnabled(false);
    m_desk = LoadSink("desk", "Desk speakers", false);
    m_card = LoadSink("card", kCardSink, true);
    Pactl("set-default-sink desk");
    player.SetCardIds(kVid, kPid);
    player.SetCardPresent(true);
    player.LoadVolume(76);
    player.SetResourceModule([this](std::u16string_view) -> ClipBytes {
      return {Share(wav), static_cast<std::uint32_t>(wav.size())};
    });
  }
  void TearDown() override {
    player.StopPlayback();
    for (const char* module : {"module-null-sink"}) Pactl(std::string("unload-module ") + module);
    qz4::log::SetStderrEnabled(true);
  }

  void PlayToTheEnd() {
    ASSERT_TRUE(player.PlayClipResource(u"clip"));
    ASSERT_TRUE(WaitFor([this] { return !player.IsSounding(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server's own buffers
  }

  static std::unique_ptr<TempDir> s_dir;
  static std::unique_ptr<PulseDaemon> s_daemon;
  static bool s_up;
  const std::vector<std::int16_t> clip = Pattern(12000);
  const Bytes wav = MakeWav(clip);
  const float gain = VolumeToGain(76);
  std::string m_desk, m_card;
  CEffectPlayer player;
};

std::unique_ptr<TempDir> PlayerOnSoundServer::s_dir;
std::unique_ptr<PulseDaemon> PlayerOnSoundServer::s_daemon;
bool PlayerOnSoundServer::s_up = false;

TEST_F(PlayerOnSoundServer, FindsTheCardByItsUsbIdsAndNamesOutputsAsTheServerDoes) {
  EXPECT_EQ(FindCardOutput(kVid, kPid), kCardSink);
  EXPECT_EQ(FindCardOutput(kVid, 0x0002), "");
  const std::vector<std::string> names = ListOutputDeviceNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Desk speakers"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), kCardSink), names.end());
}

TEST_F(PlayerOnSoundServer, TheCardPlaysWhilePresentTheDefaultWhileItsSinkIsGoneAndTheCardOnceBack) {
  {
    Recorder card(*s_dir, "card"), desk(*s_dir, "desk");
    PlayToTheEnd();
    EXPECT_EQ(player.ActiveOutputDevice(), kCardSink);
    EXPECT_TRUE(HoldsClip(card.Stop(), clip, gain));
    EXPECT_TRUE(Silent(desk.Stop()));
  }
  Pactl("unload-module " + m_card);
  // SDL's driver hears of the loss on its own thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    Recorder desk(*s_dir, "desk");
    PlayToTheEnd();
    EXPECT_EQ(player.ActiveOutputDevice(), "");
    EXPECT_TRUE(HoldsClip(desk.Stop(), clip, gain));
  }
  m_card = LoadSink("card", kCardSink, true);
  {
    Recorder card(*s_dir, "card"), desk(*s_dir, "desk");
    PlayToTheEnd();
    EXPECT_EQ(player.ActiveOutputDevice(), kCardSink);
    EXPECT_TRUE(HoldsClip(card.Stop(), clip, gain));
    EXPECT_TRUE(Silent(desk.Stop()));
  }
  // The card unplugged (its presence from the device stack): the default at once.
  player.SetCardPresent(false);
  EXPECT_EQ(player.ActiveOutputDevice(), "");
}

TEST_F(PlayerOnSoundServer, TheMonitorCarriesTheSameSamplesAtItsLevel) {
  LoadSink("phones", kMonitorSink, false);
  player.SetMonitorDevice(kMonitorSink);
  player.SetMonitorVolume(50);
  ASSERT_TRUE(player.EnsurePlayer());
  EXPECT_TRUE(player.MonitorOpen());
  Recorder card(*s_dir, "card"), phones(*s_dir, "phones"), desk(*s_dir, "desk");
  PlayToTheEnd();
  EXPECT_TRUE(HoldsClip(card.Stop(), clip, gain));
  EXPECT_TRUE(HoldsClip(phones.Stop(), clip, gain * VolumeToGain(50)));
  EXPECT_TRUE(Silent(desk.Stop()));  // the main output stays on the card
}

TEST_F(PlayerOnSoundServer, AMonitorThatGoesMidClipLeavesTheMainOutputPlaying) {
  const std::string phones = LoadSink("phones", kMonitorSink, false);
  player.SetMonitorDevice(kMonitorSink);
  const std::vector<std::int16_t> longClip = Pattern(48000);  // one second
  const Bytes longWav = MakeWav(longClip);
  player.SetResourceModule([&longWav](std::u16string_view) -> ClipBytes {
    return {Share(longWav), static_cast<std::uint32_t>(longWav.size())};
  });
  Recorder card(*s_dir, "card");
  ASSERT_TRUE(player.PlayClipResource(u"clip"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Pactl("unload-module " + phones);
  ASSERT_TRUE(WaitFor([this] { return !player.IsSounding(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(HoldsClip(card.Stop(), longClip, gain));
  EXPECT_FALSE(player.MonitorOpen());
  // The next play goes on without it, and says nothing to the user.
  EXPECT_TRUE(player.PlayClipResource(u"clip"));
}

}  // namespace

}  // namespace qz4
