#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "PlayerTestUtil.h"
#include "audio/player/AudioEngine.h"
#include "audio/player/FileHandle.h"
#include "audio/player/Gain.h"
#include "audio/player/Mp3Scan.h"
#include "audio/player/WavImage.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Tick.h"
#include "effects/ClipPack.h"
#include "effects/ClipPackFormat.h"
#include "effects/EffectPlayer.h"
#include "platform/audio/SdlAudioOutput.h"

namespace qz4 {

using namespace playertest;

namespace {

struct RecordingSink final : IPlayerMessageSink {
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override {
    shown.emplace_back(std::u16string(text), std::u16string(caption));
  }
  std::vector<std::pair<std::u16string, std::u16string>> shown;
};

// Built-in clips the test supplies by key.
struct ClipTable {
  std::map<std::u16string, Bytes> clips;
  ClipLookup Lookup() {
    return [this](std::u16string_view key) -> ClipBytes {
      const auto it = clips.find(std::u16string(key));
      if (it == clips.end()) return {};
      return {Share(it->second), static_cast<std::uint32_t>(it->second.size())};
    };
  }
};

void WaitUntilSilent(const CEffectPlayer& player, std::uint32_t lengthMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lengthMs + 5000);
  while (player.IsSounding() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(player.IsSounding());
}

// Waits for the audio thread to get somewhere; a generous bound only keeps a broken
// build from hanging.
template <typename Done>
void WaitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done());
}

// The player on a fake output the test can make fail.
class PlayerOnFake : public ::testing::Test {
 protected:
  void SetUp() override {
    qz4::log::SetStderrEnabled(false);
    clips.clips[u"zcr_test"] = MakeWav(std::vector<std::int16_t>(4800, 8192));  // 100 ms
    clips.clips[u"zcr_bad"] = Bytes(64, 0x55);
    player = std::make_unique<CEffectPlayer>([this]() -> std::unique_ptr<IAudioOutput> {
      if (noOutput) return nullptr;
      auto fake = std::make_unique<CFakeOutput>();
      fake->failOpen = failOpen;
      output = fake.get();
      return fake;
    });
    player->SetMessageSink(&sink);
    player->SetResourceModule(clips.Lookup());
    player->SetVolumeSaveHook([this](int v) { saved.push_back(v); });
    ASSERT_TRUE(WriteFile(dir.File("good.wav"), clips.clips[u"zcr_test"]));
    ASSERT_TRUE(WriteFile(dir.File("bad.mp3"), Bytes(3000, 'x')));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  }
  void TearDown() override { qz4::log::SetStderrEnabled(true); }
  std::u16string File(const char* name) const { return qz4::ToUtf16(dir.File(name)); }

  TempDir dir;
  ClipTable clips;
  RecordingSink sink;
  std::vector<int> saved;
  bool noOutput = false;
  bool failOpen = false;
  CFakeOutput* output = nullptr;
  std::unique_ptr<CEffectPlayer> player;
};

TEST_F(PlayerOnFake, SuccessfulPlaysSetTheTiming) {
  const std::uint32_t before = qz4::TickCount();
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  EXPECT_EQ(player->ClipLength(), 100u);
  EXPECT_GE(player->ClipStartTick() - before, 0u);
  EXPECT_LE(player->ClipStartTick() - before, 1000u);
  ASSERT_TRUE(player->PlayClipFile(File("good.wav")));
  EXPECT_EQ(player->ClipLength(), 100u);
  player->StopPlayback();
  EXPECT_EQ(player->ClipLength(), 0u);
  EXPECT_EQ(player->ClipStartTick(), 0u);
  player->StopPlayback();  // nothing playing: harmless
  EXPECT_TRUE(sink.shown.empty());
}

// Each failure shows its message once, with the caption "提示", and leaves the
// timing of the clip before as it was.
TEST_F(PlayerOnFake, FailuresShowTheirMessageAndKeepTheTiming) {
  struct Case {
    const char* name;
    bool resource;
    std::u16string source;
    std::u16string_view message;
  };
  const Case cases[] = {
      {"missing resource", true, u"zcr_none", kMsgNoResource},
      {"unplayable resource", true, u"zcr_bad", kMsgDeviceInvalid},
      {"missing file", false, File("gone.mp3"), kMsgFileLost},
      {"path with a zero", false, File("good.wav") + u'\0' + u"x", kMsgFileLost},
      {"bad file", false, File("bad.mp3"), kMsgFileInvalid},
      // Neither may block the UI thread waiting on the other end of a pipe.
      {"FIFO", false, File("fifo"), kMsgFileInvalid},
      {"folder", false, File(""), kMsgFileInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
    const std::uint32_t length = player->ClipLength();
    const std::uint32_t start = player->ClipStartTick();
    sink.shown.clear();
    const bool ok = c.resource ? player->PlayClipResource(c.source.c_str()) : player->PlayClipFile(c.source);
    EXPECT_FALSE(ok);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].first, c.message);
    EXPECT_EQ(sink.shown[0].second, u"提示");
    EXPECT_EQ(player->ClipLength(), length);
    EXPECT_EQ(player->ClipStartTick(), start);
  }
}

TEST_F(PlayerOnFake, DeviceThatCannotOpenIsReportedOnPlay) {
  failOpen = true;
  EXPECT_TRUE(player->EnsurePlayer());
  EXPECT_FALSE(player->PlayClipResource(u"zcr_test"));
  EXPECT_FALSE(player->PlayClipFile(File("good.wav")));
  ASSERT_EQ(sink.shown.size(), 2u);
  EXPECT_EQ(sink.shown[0].first, kMsgDeviceInvalid);
  EXPECT_EQ(sink.shown[1].first, kMsgFileInvalid);
  EXPECT_EQ(player->ClipLength(), 0u);
  EXPECT_GE(output->opens, 3);  // tried again on each play
}

TEST_F(PlayerOnFake, PlayerThatCannotBeCreatedFailsSilently) {
  noOutput = true;
  EXPECT_FALSE(player->EnsurePlayer());
  EXPECT_FALSE(player->PlayClipResource(u"zcr_test"));
  EXPECT_FALSE(player->PlayClipFile(File("gone.mp3")));
  player->StopPlayback();
  EXPECT_FALSE(player->HasPlayer());
  EXPECT_TRUE(sink.shown.empty());
}

TEST_F(PlayerOnFake, NoResourceModuleOrKeyFailsSilently) {
  EXPECT_FALSE(player->PlayClipResource(nullptr));
  player->SetResourceModule(nullptr);
  EXPECT_FALSE(player->PlayClipResource(u"zcr_test"));
  EXPECT_TRUE(sink.shown.empty());
}

// The program's own lookup in its pack: an empty clip fails without a message (it is
// there, with nothing to play), a missing one says so, and a playing clip keeps the
// pack's bytes alive after the program has let go of the pack.
TEST_F(PlayerOnFake, PackClipsPlayAndOutliveThePack) {
  const Bytes wav = MakeWav(std::vector<std::int16_t>(4800, 8192));
  const clippack::ClipInput inputs[] = {{"zcr_pack", wav}, {"zcr_empty", {}}};
  ASSERT_TRUE(WriteFile(dir.File("clips.pak"), clippack::BuildImage(inputs)));
  std::shared_ptr<const CClipPack> pack = CClipPack::Open(dir.File("clips.pak"));
  ASSERT_NE(pack, nullptr);
  const std::weak_ptr<const CClipPack> watch = pack;
  player->SetResourceModule(PackLookup(std::move(pack)));

  EXPECT_FALSE(player->PlayClipResource(u"zcr_empty"));
  EXPECT_TRUE(sink.shown.empty());
  EXPECT_FALSE(player->PlayClipResource(u"zcr_none"));
  ASSERT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(sink.shown[0].first, kMsgNoResource);

  ASSERT_TRUE(player->PlayClipResource(u"zcr_pack"));
  player->SetResourceModule(nullptr);
  EXPECT_FALSE(watch.expired());
  const auto out = output->Pull(2);
  EXPECT_EQ(out[0], 0.25f * VolumeToGain(player->Volume()));
  EXPECT_EQ(out[2 * 479], out[0]);
  // Once the clip is stopped and released, nothing holds the pack any more.
  player->StopPlayback();
  output->Pull(2);
  player->Engine()->Collect();
  EXPECT_TRUE(watch.expired());
}

// Bytes this process has read so far (read(2) and pread(2) of every thread).
std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Custom effects made to hurt the click that plays them. Each either plays with a length
// the file can hold or is refused with the file message, and the click reads a bounded
// part of it.
TEST_F(PlayerOnFake, HostileCustomEffectsAreBoundedOrRefused) {
  const Bytes stereo = MakeWav(Sine(48000, 2, 48000, 440.0), {.channels = 2});
  if (!MakeMp3(dir, stereo, dir.File("tagged.mp3"), "-b 128") ||
      !MakeMp3(dir, stereo, dir.File("untagged.mp3"), "-t -b 128") ||
      !MakeMp3(dir, stereo, dir.File("free.mp3"), "--freeformat -b 200"))
    GTEST_SKIP() << "lame failed";

  // A WAV at 1 Hz named .mp3: resampled to 48000 Hz it took 450 MB and seconds of the click.
  ASSERT_TRUE(WriteFile(dir.File("1hz.mp3"), MakeWav(std::vector<std::int16_t>(60, 1000), {.rate = 1})));
  // An Info header that claims 2^32-1 frames (stereo MPEG-1: the count at byte 44).
  Bytes huge = ReadFile(dir.File("tagged.mp3"));
  ASSERT_EQ(std::string(huge.begin() + 36, huge.begin() + 40), "Info");
  std::fill(huge.begin() + 44, huge.begin() + 48, 0xFF);
  ASSERT_TRUE(WriteFile(dir.File("xing-huge.mp3"), huge));
  // 1 GB: 24 MB of 128 kbps frames without a frame count (384 bytes each), then a hole.
  const Bytes frames = ReadFile(dir.File("untagged.mp3"));
  ASSERT_EQ(frames.size() % 384, 0u);
  {
    std::ofstream big(dir.File("1gb.mp3"), std::ios::binary);
    for (std::size_t n = 0; n < (24u << 20); n += frames.size())
      big.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
  }
  ASSERT_EQ(::truncate(dir.File("1gb.mp3").c_str(), 1 << 30), 0);

  struct Case {
    const char* name;
    bool plays;
    std::uint32_t minMs, maxMs;  // the length it plays with
  } const cases[] = {
      {"1hz.mp3", false, 0, 0},
      {"xing-huge.mp3", true, 1000, 1100},  // every decoded sample of the 1-second tone
      {"free.mp3", true, 1000, 1000},       // as lame's Info header says, delay and padding cut
      {"1gb.mp3", true, (1u << 30) / 384 * 24 - 1000, (1u << 30) / 384 * 24 + 1000},  // 24 ms a frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.shown.clear();
    const std::uint64_t before = BytesReadSoFar();
    EXPECT_EQ(player->PlayClipFile(File(c.name)), c.plays);
    EXPECT_LE(BytesReadSoFar() - before, kMp3ExactWalkBytes + (2u << 20));
    if (!c.plays) {
      EXPECT_EQ(sink.shown.size(), 1u);
      if (!sink.shown.empty()) {
        EXPECT_EQ(sink.shown[0].first, kMsgFileInvalid);
      }
      continue;
    }
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_GE(player->ClipLength(), c.minMs);
    EXPECT_LE(player->ClipLength(), c.maxMs);
    // Sounds at once: the first buffers were decoded before the call returned.
    const std::vector<float> out = output->Pull(10);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
  }
}

// A level set before anything played is stored and written; the first player
// created plays at it.
TEST_F(PlayerOnFake, VolumeIsStoredWrittenAndTakenByTheFirstPlayer) {
  player->LoadVolume(76);
  EXPECT_TRUE(saved.empty());  // loading is not a change to write back
  player->SetVolume(30);
  player->SetVolume(150);
  player->SetVolume(30);
  EXPECT_EQ(saved, (std::vector<int>{30, 100, 30}));
  EXPECT_FALSE(player->HasPlayer());
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  const auto out = output->Pull(1);
  EXPECT_EQ(out[0], 0.25f * VolumeToGain(30));
}

// The player on SDL's disk driver, which writes what the callback fills to a file
// in real time: 48000 Hz, stereo, 32-bit float.
class PlayerOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    qz4::log::SetStderrEnabled(false);
    Save("SDL_AUDIODRIVER");
    Save("SDL_DISKAUDIOFILE");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.File("out.raw").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    qz4::log::SetStderrEnabled(true);
  }
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved.emplace_back(name, v != nullptr ? v : "");
  }
  // What the device was given, once the player (and with it the device) is gone.
  std::vector<float> Output() { return ReadFloats(dir.File("out.raw")); }

  TempDir dir;
  ClipTable clips;
  RecordingSink sink;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(PlayerOnDisk, BuiltInClipIsWrittenTimesGain) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 9600; ++i) samples.push_back(static_cast<std::int16_t>(((i * 131) % 50000) - 25000 + 1));
  clips.clips[u"mc_disk"] = MakeWav(samples);
  for (int volume : {100, 50}) {
    SCOPED_TRACE(volume);
    {
      CEffectPlayer player;
      player.SetResourceModule(clips.Lookup());
      player.SetMessageSink(&sink);
      player.LoadVolume(volume);
      ASSERT_TRUE(player.PlayClipResource(u"mc_disk"));
      EXPECT_EQ(player.ClipLength(), 200u);
      WaitUntilSilent(player, 200);
    }
    const std::vector<float> out = Output();
    const std::size_t start = FirstSound(out);
    ASSERT_EQ(start % 2, 0u);
    ASSERT_GE(out.size(), start + samples.size() * 2);
    const float gain = VolumeToGain(volume);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const float s = static_cast<float>(samples[i]) / 32768.0f;
      const float expected = volume == 100 ? s : s * gain;
      ASSERT_EQ(out[start + 2 * i], expected) << i;
      ASSERT_EQ(out[start + 2 * i + 1], expected) << i;
    }
    for (std::size_t i = start + samples.size() * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  }
  EXPECT_TRUE(sink.shown.empty());
}

// The shortest clip of the real pack (when the build has made it), at volume 100:
// the device gets exactly each sample / 32768.
TEST_F(PlayerOnDisk, PackClipIsWrittenUnchanged) {
  std::shared_ptr<const CClipPack> pack = CClipPack::Open(QZ4_TEST_BIN_DIR "/qz4-clips.pak");
  if (!pack) GTEST_SKIP() << "no clip pack in this build";
  std::u16string key;
  std::uint32_t shortest = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < pack->Count(); ++i) {
    const ClipBytes clip = pack->Find(pack->KeyAt(i));
    if (clip.size > 0 && clip.size < shortest) {
      shortest = clip.size;
      key = pack->KeyAt(i);
    }
  }
  ASSERT_FALSE(key.empty());
  const ClipBytes clip = pack->Find(key);
  const std::uint8_t* bytes = clip.data.get();
  WavLayout layout;
  ASSERT_TRUE(ParseWavImage(bytes, clip.size, layout));
  ASSERT_EQ(layout.channels, 1);
  ASSERT_EQ(layout.rate, 48000);
  {
    CEffectPlayer player;
    player.SetResourceModule(PackLookup(pack));
    player.SetMessageSink(&sink);
    player.LoadVolume(100);
    std::u16string lower = key;  // the panel passes lower-case keys; the pack stores upper case
    for (auto& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    ASSERT_TRUE(player.PlayClipResource(lower.c_str()));
    WaitUntilSilent(player, player.ClipLength());
  }
  const std::vector<float> out = Output();
  // The clip may begin with silence: find it by its first sound.
  const std::uint8_t* data = bytes + layout.dataOffset;
  std::size_t first = 0;
  while (first < layout.frames && data[2 * first] == 0 && data[2 * first + 1] == 0) ++first;
  ASSERT_LT(first, layout.frames);
  const std::size_t start = FirstSound(out);
  ASSERT_GE(out.size(), start + 2 * (layout.frames - first));
  for (std::size_t i = first; i < layout.frames; ++i) {
    const auto s = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    ASSERT_EQ(out[start + 2 * (i - first)], static_cast<float>(s) / 32768.0f) << i;
    ASSERT_EQ(out[start + 2 * (i - first) + 1], static_cast<float>(s) / 32768.0f) << i;
  }
}

TEST_F(PlayerOnDisk, Mp3IsWrittenAsItsLibmadDecode) {
  const std::string mp3 = dir.File("tone.mp3");
  if (!MakeMp3(dir, MakeWav(Sine(14400, 2, 48000, 523.0), {.channels = 2}), mp3, "-b 160"))
    GTEST_SKIP() << "lame failed";
  {
    CEffectPlayer player;
    player.SetMessageSink(&sink);
    player.LoadVolume(100);
    ASSERT_TRUE(player.PlayClipFile(qz4::ToUtf16(mp3)));
    EXPECT_NEAR(player.ClipLength(), 300, 60);
    WaitUntilSilent(player, player.ClipLength());
  }
  const std::vector<float> out = Output();
  // The sound in the reference: past the tag frame and the encoder's delay, up to its padding.
  CFileHandle file;
  ASSERT_TRUE(file.Open(mp3));
  Mp3Info info;
  ASSERT_TRUE(ScanMp3(file, info));
  const std::vector<float> full = ReferenceDecode(mp3);
  const std::size_t skip = 2 * ((info.tagFrame ? 1152 : 0) + (info.gapless ? info.soundStart : 0));
  ASSERT_LE(skip + 2 * info.samples, full.size());
  const std::vector<float> reference(full.begin() + static_cast<std::ptrdiff_t>(skip),
                                     full.begin() + static_cast<std::ptrdiff_t>(skip + 2 * info.samples));
  const std::size_t o0 = FirstSound(out);
  const std::size_t r0 = FirstSound(reference);
  ASSERT_LT(r0, reference.size());
  ASSERT_GE(out.size() - o0, reference.size() - r0);
  for (std::size_t i = 0; r0 + i < reference.size(); ++i) ASSERT_EQ(out[o0 + i], reference[r0 + i]) << i;
}

TEST_F(PlayerOnDisk, StopEndsTheSoundAtOnce) {
  clips.clips[u"sh_long"] = MakeWav(std::vector<std::int16_t>(96000, 16384));  // 2 s
  {
    CEffectPlayer player;
    player.SetResourceModule(clips.Lookup());
    player.LoadVolume(100);
    ASSERT_TRUE(player.PlayClipResource(u"sh_long"));
    // Stop once the clip has reached the device, then let a few more buffers go out.
    WaitUntil([&] { return player.PositionMs() > 0; });
    player.StopPlayback();
    EXPECT_FALSE(player.IsSounding());
    const std::uint64_t stoppedAt = player.Engine()->CallbackCount();
    WaitUntil([&] { return player.Engine()->CallbackCount() >= stoppedAt + 4; });
  }
  const std::vector<float> out = Output();
  const std::size_t start = FirstSound(out);
  std::size_t full = 0;
  while (start + 2 * full < out.size() && out[start + 2 * full] == 0.5f) ++full;
  EXPECT_GT(full, 0u);
  EXPECT_LT(full, 96000u);  // cut short of the clip's 2 s
  // After the full-level part only the short fade, then silence to the end.
  const std::size_t fadeEnd = start + 2 * (full + CAudioEngine::kFadeFrames);
  ASSERT_LE(fadeEnd, out.size());
  for (std::size_t i = fadeEnd; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

// The chosen output is the one opened; a new choice while a clip plays moves the clip
// there, where it carries on from where it was.
TEST_F(PlayerOnFake, OutputDeviceIsTakenAtOnceAndTheClipCarriesOn) {
  player->SetOutputDevice("Desk speakers");
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));  // 100 ms
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->openedOn, std::vector<std::string>{"Desk speakers"});
  output->Pull(4);  // 20 ms
  const std::uint32_t before = player->PositionMs();
  EXPECT_GT(before, 0u);

  player->SetOutputDevice("USB headset");
  EXPECT_EQ(output->openedOn, (std::vector<std::string>{"Desk speakers", "USB headset"}));
  EXPECT_TRUE(player->IsSounding());
  output->Pull(2);
  EXPECT_GT(player->PositionMs(), before) << "the clip goes on, it does not start again";

  player->SetOutputDevice("USB headset");  // the same choice: nothing to do
  player->SetOutputDevice("");             // the system default
  EXPECT_EQ(output->openedOn, (std::vector<std::string>{"Desk speakers", "USB headset", ""}));
  output->Pull(20);
  EXPECT_FALSE(player->IsSounding());
  EXPECT_TRUE(sink.shown.empty());
}

// Automatic output: the card's own output while the card is there and its output is
// found, the system default otherwise; each change moves a playing clip at once. While
// the card is present but its output not yet found, each play looks again. A choice by
// name, or of the system default, wins over the card.
TEST_F(PlayerOnFake, AutomaticOutputFollowsTheCard) {
  std::string cardSink = "Card playback";
  int lookups = 0;
  player->SetCardOutputFinder([&](std::uint16_t vid, std::uint16_t pid) {
    ++lookups;
    EXPECT_EQ(vid, 0x1234);
    EXPECT_EQ(pid, 0x0042);
    return cardSink;
  });
  player->SetCardIds(0x1234, 0x0042);
  EXPECT_TRUE(player->IsAutomaticOutput());
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  EXPECT_EQ(lookups, 0) << "no card, nothing to look for";
  EXPECT_EQ(output->openedOn, std::vector<std::string>{""});

  player->SetCardPresent(true);  // mid-clip
  EXPECT_EQ(player->ActiveOutputDevice(), "Card playback");
  EXPECT_EQ(output->openedOn, (std::vector<std::string>{"", "Card playback"}));
  EXPECT_TRUE(player->IsSounding());
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  EXPECT_EQ(lookups, 1) << "found once, not looked up at every play";

  player->SetCardPresent(false);
  EXPECT_EQ(output->openedOn.back(), "");

  // The card is back before the sound server has its output: plays look until it is.
  cardSink.clear();
  player->SetCardPresent(true);
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  EXPECT_EQ(player->ActiveOutputDevice(), "");
  cardSink = "Card playback";
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  EXPECT_EQ(player->ActiveOutputDevice(), "Card playback");
  EXPECT_EQ(output->openedOn.back(), "Card playback");

  player->SetOutputDevice("Desk speakers");
  EXPECT_FALSE(player->IsAutomaticOutput());
  EXPECT_EQ(output->openedOn.back(), "Desk speakers");
  player->SetOutputDevice("");  // the system default as chosen: not the card
  EXPECT_EQ(output->openedOn.back(), "");
  player->SetAutomaticOutput();
  EXPECT_EQ(output->openedOn.back(), "Card playback");
  EXPECT_TRUE(sink.shown.empty());
}

// A monitor that cannot be opened is logged, not shown, and the play goes on.
TEST_F(PlayerOnFake, AMonitorThatFailsNeverStopsThePlay) {
  ASSERT_TRUE(player->EnsurePlayer());
  CFakeOutput* main = output;
  failOpen = true;  // the next output made (the monitor) does not open
  player->SetMonitorDevice("Headphones");
  EXPECT_FALSE(player->MonitorOpen());
  output = main;
  ASSERT_TRUE(player->PlayClipResource(u"zcr_test"));
  EXPECT_TRUE(sink.shown.empty());
  EXPECT_FALSE(player->MonitorOpen());
}

// On SDL's disk driver, which lists one device: the listed one opens as chosen, one that
// is not listed (unplugged, or its sound server gone) plays on the default device with a
// single log line. The choice itself is kept for when the device is back.
TEST_F(PlayerOnDisk, ChosenDeviceOrTheDefaultWhenItHasGone) {
  const std::string listed = "System audio output device";
  {
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    const std::vector<std::string> devices = ListSdlOutputDevices();
    ASSERT_EQ(devices, std::vector<std::string>{listed}) << "what the disk driver lists";
  }
  clips.clips[u"gx_x"] = MakeWav(std::vector<std::int16_t>(2400, 9000));
  const struct {
    const char* name;
    std::string device;
    bool fallsBack;
  } cases[] = {
      {"the default", "", false},
      {"a listed device", listed, false},
      {"a device that has gone", "Headset (unplugged)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("SDL_DISKAUDIOFILE", dir.File("out.raw").c_str(), 1);
    const std::string logPath = dir.File("log.txt");
    std::filesystem::remove(logPath);
    qz4::log::SetLogFile(logPath);
    {
      CEffectPlayer player;
      player.SetResourceModule(clips.Lookup());
      player.SetMessageSink(&sink);
      player.LoadVolume(100);
      player.SetOutputDevice(c.device);
      ASSERT_TRUE(player.PlayClipResource(u"gx_x"));
      WaitUntilSilent(player, player.ClipLength());
      EXPECT_EQ(player.OutputDevice(), c.device);
    }
    qz4::log::SetLogFile("");
    std::ifstream in(logPath);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto count = [&log](const std::string& part) {
      std::size_t n = 0;
      for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("has gone away; playing on the system default"), c.fallsBack ? 1u : 0u) << log;
    if (c.fallsBack) {
      EXPECT_NE(log.find(c.device), std::string::npos) << log;
    }
    // The clip reached the default device's file in full either way.
    const std::vector<float> out = Output();
    const std::size_t start = FirstSound(out);
    ASSERT_LE(start + 2 * 2400, out.size());
    EXPECT_EQ(out[start + 2 * 2399], 9000.0f / 32768.0f);
    EXPECT_TRUE(sink.shown.empty());
  }
}

// SDL's dummy driver refuses names it does not know; a chosen device it does not list
// still plays, on the default.
TEST_F(PlayerOnDisk, UnknownDeviceOnTheDummyDriverPlaysOnTheDefault) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  clips.clips[u"gx_x"] = MakeWav(std::vector<std::int16_t>(480, 100));
  CEffectPlayer player;
  player.SetResourceModule(clips.Lookup());
  player.SetMessageSink(&sink);
  player.SetOutputDevice("nope");
  EXPECT_TRUE(player.PlayClipResource(u"gx_x"));
  EXPECT_TRUE(player.Engine()->IsOpen());
  EXPECT_TRUE(sink.shown.empty());
}

// A device that goes away is noticed: the next play opens the default device again,
// and when that fails too the user is told. The disk driver loses its device when a
// write fails, which /dev/full makes happen within a few buffers.
TEST_F(PlayerOnDisk, LostDeviceIsOpenedAgainAtTheNextPlay) {
  clips.clips[u"gx_x"] = MakeWav(std::vector<std::int16_t>(4800, 12000));
  const struct {
    const char* name;
    std::string next;  // the default device once the first one is lost
    bool plays;
  } cases[] = {
      {"device back", dir.File("out.raw"), true},
      {"no device", dir.File("missing/out.raw"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    sink.shown.clear();
    {
      CEffectPlayer player;
      player.SetResourceModule(clips.Lookup());
      player.SetMessageSink(&sink);
      player.LoadVolume(100);
      ASSERT_TRUE(player.PlayClipResource(u"gx_x"));
      WaitUntil([&] { return !player.Engine()->IsOpen(); });
      WaitUntil([&] { return !player.IsSounding(); });  // SDL runs the lost device on in silence
      setenv("SDL_DISKAUDIOFILE", c.next.c_str(), 1);
      EXPECT_EQ(player.PlayClipResource(u"gx_x"), c.plays);
      if (!c.plays) {
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].first, kMsgDeviceInvalid);
        continue;
      }
      EXPECT_TRUE(sink.shown.empty());
      EXPECT_TRUE(player.Engine()->IsOpen());
      WaitUntilSilent(player, player.ClipLength());
    }
    // The clip reached the new device in full.
    const std::vector<float> out = Output();
    const std::size_t start = FirstSound(out);
    ASSERT_LE(start + 2 * 4800, out.size());
    EXPECT_EQ(out[start], 12000.0f / 32768.0f);
    EXPECT_EQ(out[start + 2 * 4799 + 1], 12000.0f / 32768.0f);
  }
}

// With no device to open, playing reports the device and returns; nothing hangs.
TEST_F(PlayerOnDisk, NoDeviceGivesTheMessage) {
  setenv("SDL_AUDIODRIVER", "qz4-no-such-driver", 1);
  clips.clips[u"gx_x"] = MakeWav(std::vector<std::int16_t>(480, 100));
  CEffectPlayer player;
  player.SetResourceModule(clips.Lookup());
  player.SetMessageSink(&sink);
  EXPECT_TRUE(player.EnsurePlayer());
  EXPECT_FALSE(player.PlayClipResource(u"gx_x"));
  ASSERT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(sink.shown[0].first, kMsgDeviceInvalid);
  EXPECT_EQ(player.ClipLength(), 0u);
}

}  // namespace

}  // namespace qz4
