#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AudioTestUtil.h"
#include "GaplessFixture.h"
#include "audio/LibmadDecoder.h"
#include "audio/WaveFile.h"
#include "base/Log.h"

namespace qz4 {

namespace {

using namespace audiotest;
namespace fs = std::filesystem;

struct Outcome {
  bool gotEvent = false;
  int events = 0;
  const void* sender = nullptr;
  int success = -1;
  int truncated = -1;
  int sourceLost = -1;
  bool hasSound = false;
  Bytes wav;  // the decoded sound as a WAV image, header first
};

// The decoded sound with the canonical header in front, as a WAV file of it would be.
Bytes AsWav(const DecodedSound& sound) {
  Bytes wav(kCanonicalHeaderSize);
  WriteCanonicalWaveHeader(wav.data(), sound.format, static_cast<std::uint32_t>(sound.pcm.size()));
  wav.insert(wav.end(), sound.pcm.begin(), sound.pcm.end());
  return wav;
}

// Bytes this process has read so far, every thread's, as the kernel counts them.
std::uint64_t BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// The peak of the process's resident memory, in KiB, from now on; false when the system
// does not let it be reset.
bool ResetPeakMemory() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return refs.good();
}

std::uint64_t PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

class LibmadDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_fixtures = std::make_unique<TempDir>();
    qz4::log::SetStderrEnabled(false);
  }
  static void TearDownTestSuite() {
    s_fixtures.reset();
    qz4::log::SetStderrEnabled(true);
  }
  void SetUp() override {
    // Temporary files of the decoder land in a folder of the test's own.
    setenv("TMPDIR", tmp.Path().c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // One MP3 per name for the whole suite (lame takes a while).
  static std::string Fixture(const std::string& name, std::uint32_t rate, int channels, double seconds,
                             const std::string& options = "") {
    const std::string path = s_fixtures->File(name + ".mp3");
    if (fs::exists(path)) return path;
    return MakeMp3(*s_fixtures, name, rate, channels, seconds, options);
  }

  Outcome Decode(const std::string& path, int limit = 15) {
    Outcome out;
    CNotifyQueue queue;
    CLibmadDecoder decoder(queue);
    queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
      const auto& ev = static_cast<const EventDecoderFinsh&>(e);
      out.gotEvent = true;
      ++out.events;
      out.sender = ev.Sender();
      out.success = ev.success;
      out.truncated = ev.truncated;
      out.sourceLost = ev.sourceLost;
      out.hasSound = ev.sound != nullptr;
      if (ev.sound) out.wav = AsWav(*ev.sound);
    });
    int owner = 0;
    EXPECT_TRUE(decoder.StartDecode(&owner, limit, U16(path)));
    for (int i = 0; i < 600 && !out.gotEvent; ++i) queue.WaitAndDrain(100);
    EXPECT_TRUE(out.gotEvent);
    EXPECT_EQ(out.sender, &owner);
    decoder.Cleanup();
    queue.WaitAndDrain(50);  // nothing more may come
    EXPECT_EQ(out.events, 1);
    EXPECT_EQ(out.hasSound, out.success == 1);
    // Decoding happens in memory: no file is made on the way.
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
    return out;
  }

  static inline std::unique_ptr<TempDir> s_fixtures;
  TempDir tmp;
};

TEST(ConvertPcm, RoundsClipsAndInterleaves) {
  struct Case {
    mad_fixed_t in;
    std::int16_t out;
  };
  const Case cases[] = {
      {MAD_F_ONE, 32767},
      {-MAD_F_ONE, -32768},
      {4095, 0},
      {4096, 1},
      {-4096, 0},
      {-4097, -1},
      {0, 0},
      {MAD_F_ONE * 4, 32767},
      {-MAD_F_ONE * 4, -32768},
      {0x7FFFFFFF, 32767},
      {MAD_F_ONE / 2, 16384},
      // Around the clip points, and the most negative value libmad can give.
      {MAD_F_ONE - 4097, 32767},
      {-MAD_F_ONE - 4096, -32768},
      {-MAD_F_ONE - 4097, -32768},
      {INT32_MIN, -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::uint8_t out[2] = {};
    ASSERT_EQ(CLibmadDecoder::ConvertPcm(out, &c.in, nullptr, 1, 1.0f), 2u);
    EXPECT_EQ(static_cast<std::int16_t>(out[0] | (out[1] << 8)), c.out);
  }
  // A gain scales the rounded value and truncates toward zero.
  const mad_fixed_t full[2] = {MAD_F_ONE, -MAD_F_ONE};
  std::uint8_t half[4] = {};
  ASSERT_EQ(CLibmadDecoder::ConvertPcm(half, full, nullptr, 2, 0.5f), 4u);
  EXPECT_EQ(static_cast<std::int16_t>(half[0] | (half[1] << 8)), 16383);
  EXPECT_EQ(static_cast<std::int16_t>(half[2] | (half[3] << 8)), -16384);

  const mad_fixed_t left[2] = {MAD_F_ONE, 0}, right[2] = {-MAD_F_ONE, 4096};
  std::uint8_t out[8] = {};
  ASSERT_EQ(CLibmadDecoder::ConvertPcm(out, left, right, 2, 1.0f), 8u);
  const std::uint8_t expected[8] = {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(Bytes(out, out + 8), Bytes(expected, expected + 8));
}

TEST(DecoderEvent, NamesAndId) {
  const EventDecoderFinsh e(nullptr);
  EXPECT_EQ(e.GetId(), 10030000);
  EXPECT_STREQ(e.GetClassName(), "on_event_decoder_staus");
  EXPECT_TRUE(e.IsClass("on_event_decoder_staus"));
  EXPECT_TRUE(e.IsClass("eventargs"));
  EXPECT_EQ(e.success, 0);
}

struct DecodeCase {
  const char* name;
  std::uint32_t rate;
  int channels;
  double seconds;
  const char* lame;
  std::uint32_t outRate;
  bool truncated;
  std::uint32_t minSamples, maxSamples;  // per channel
};

// With a LAME tag the output is the sound alone, sample for sample. lame writes no tag when
// its frames are too small for it (low rates at its default bitrate): such files keep the
// encoder's delay and padding, a few frames at most.
TEST_F(LibmadDecoderTest, DecodesTheFormsUsersHave) {
  const DecodeCase cases[] = {
      // The first 1105 decoded samples are delay: stops at frame 576, 576 x 1152 - 1105
      // = 662,447 samples of sound, 15.02 s.
      {"mono44k_20s", 44100, 1, 20, "", 44100, true, 662447, 662447},
      // Stops at frame 626: 626 x 1152 - 1105 = 720,047 samples per channel.
      {"stereo48k_20s", 48000, 2, 20, "", 48000, true, 720047, 720047},
      // Reaches the limit within its last frame: truncated although nothing was lost.
      {"mono48k_15s", 48000, 1, 15, "", 48000, true, 720000, 720000},
      {"mono48k_5s", 48000, 1, 5, "", 48000, false, 240000, 240000},
      {"mono22k_5s", 22050, 1, 5, "--resample 22.05", 22050, false, 110250, 110250 + 6 * 576},
      {"mono16k_5s", 16000, 1, 5, "--resample 16", 16000, false, 80000, 80000 + 6 * 576},
      {"id3v2_5s", 44100, 1, 5, "--id3v2-only --tt Title --ta Artist --pad-id3v2-size 3000", 44100, false, 220500,
       220500},
      {"vbr_xing_5s", 44100, 2, 5, "-V 2", 44100, false, 220500, 220500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mp3 = Fixture(c.name, c.rate, c.channels, c.seconds, c.lame);
    ASSERT_FALSE(mp3.empty());
    const Outcome o = Decode(mp3);
    ASSERT_EQ(o.success, 1);
    EXPECT_EQ(o.truncated, c.truncated ? 1 : 0);
    ASSERT_GE(o.wav.size(), 44u);
    EXPECT_EQ(Get32(o.wav, 24), c.outRate);
    EXPECT_EQ(Get16(o.wav, 22), c.channels);
    const std::uint32_t dataBytes = Get32(o.wav, 40);
    EXPECT_EQ(dataBytes + 44, o.wav.size());
    EXPECT_EQ(Get32(o.wav, 4), dataBytes + 36);
    const std::uint32_t samples = dataBytes / (2 * c.channels);
    EXPECT_GE(samples, c.minSamples);
    EXPECT_LE(samples, c.maxSamples);
  }
}

TEST_F(LibmadDecoderTest, ExactCountsAtTheLimit) {
  const Outcome mono = Decode(Fixture("mono44k_20s", 44100, 1, 20));
  ASSERT_EQ(mono.success, 1);
  EXPECT_EQ(Get32(mono.wav, 40), 662447u * 2);
  const Outcome stereo = Decode(Fixture("stereo48k_20s", 48000, 2, 20));
  ASSERT_EQ(stereo.success, 1);
  EXPECT_EQ(Get32(stereo.wav, 40), 720047u * 4);
}

TEST_F(LibmadDecoderTest, NothingDecodableReportsFailure) {
  const std::string empty = s_fixtures->File("empty.mp3");
  const std::string text = s_fixtures->File("text.mp3");
  ASSERT_TRUE(WriteAll(empty, {}));
  std::string words;
  for (int i = 0; i < 500; ++i) words += "this is not an mp3 file. ";
  ASSERT_TRUE(WriteAll(text, Bytes(words.begin(), words.end())));
  // A FIFO nobody writes to would block an ordinary open for ever.
  const std::string fifo = tmp.Path() + "-fifo.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct RemoveFifo {
    std::string path;
    ~RemoveFifo() { unlink(path.c_str()); }
  } removeFifo{fifo};
  // lame's MP3 of no samples: a tag frame and one frame of delay and padding.
  const std::string silent = MakeMp3(*s_fixtures, "nothing", 44100, 1, 0);
  ASSERT_FALSE(silent.empty());
  // Only a file that is not there at all is lost; the others are there but undecodable.
  const struct {
    std::string path;
    int lost;
  } cases[] = {
      {empty, 0},
      {text, 0},
      {s_fixtures->Path(), 0},
      {fifo, 0},
      {"/dev/zero", 0},
      {silent, 0},
      {s_fixtures->File("missing.mp3"), 1},
      {s_fixtures->File("no-folder/x.mp3"), 1},
      {"", 1},
      // A zero inside would name another file ("empty.mp3") once handed to the system.
      {empty + std::string(1, '\0') + "x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome o = Decode(c.path);
    EXPECT_EQ(o.success, 0);
    EXPECT_EQ(o.sourceLost, c.lost);
    EXPECT_EQ(CLibmadDecoder::IsSourceGone(U16(c.path)), c.lost == 1);
  }
}

// A 2 GiB file that starts with a 20-second MP3 (the rest a hole, never on disk): reading
// stops once the limit is decoded, and memory holds 15 s of sound, not the file.
TEST_F(LibmadDecoderTest, AHugeFileIsReadOnlyAsFarAsTheLimit) {
  const std::string mp3 = Fixture("stereo48k_20s", 48000, 2, 20);
  const std::string huge = s_fixtures->File("huge.mp3");
  fs::copy_file(mp3, huge, fs::copy_options::overwrite_existing);
  ASSERT_EQ(truncate(huge.c_str(), std::int64_t{2} << 30), 0);
  const Outcome small = Decode(mp3);

  const bool peakKnown = ResetPeakMemory();
  const std::uint64_t peakBefore = PeakMemoryKb();
  const std::uint64_t readBefore = BytesReadByProcess();
  const Outcome o = Decode(huge);
  const std::uint64_t read = BytesReadByProcess() - readBefore;
  fs::remove(huge);
  ASSERT_EQ(o.success, 1);
  EXPECT_EQ(o.truncated, 1);
  EXPECT_EQ(o.wav, small.wav);
  EXPECT_LT(read, 16u << 20) << "bytes read for 15 s of a 2 GiB file";
  if (peakKnown) {
    EXPECT_LT(PeakMemoryKb() - std::min(peakBefore, PeakMemoryKb()), 256u << 10) << "KiB of memory at the peak";
  }
}

TEST_F(LibmadDecoderTest, DamagedFramesAreSkipped) {
  const std::string good = Fixture("mono48k_5s", 48000, 1, 5);
  Bytes bytes = ReadAll(good);
  ASSERT_GT(bytes.size(), 20000u);
  // Wreck about three frames in the middle.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 1000; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  const std::string damaged = s_fixtures->File("damaged.mp3");
  ASSERT_TRUE(WriteAll(damaged, bytes));
  const Outcome o = Decode(damaged);
  ASSERT_EQ(o.success, 1);
  EXPECT_EQ(o.truncated, 0);
  const std::uint32_t samples = Get32(o.wav, 40) / 2;
  EXPECT_GT(samples, 240000u - 10 * 1152);
  EXPECT_LT(samples, 240000u);
}

TEST_F(LibmadDecoderTest, LongPathDecodesLikeAShortOne) {
  const std::string src = Fixture("mono48k_5s", 48000, 1, 5);
  std::string dirPath = s_fixtures->Path();
  while (dirPath.size() < 200 - 60) dirPath += "/" + std::string(40, 'd');
  ASSERT_TRUE(fs::create_directories(dirPath));
  std::string path = dirPath + "/";
  path += std::string(200 - path.size() - 4, 'f') + ".mp3";
  ASSERT_EQ(path.size(), 200u);
  fs::copy_file(src, path);
  const Outcome longOne = Decode(path), shortOne = Decode(src);
  ASSERT_EQ(longOne.success, 1);
  EXPECT_EQ(longOne.wav, shortOne.wav);
}

TEST_F(LibmadDecoderTest, SineKeepsFrequencyLevelAndChannels) {
  // Left 440 Hz at half scale, right 1000 Hz at quarter scale.
  const std::string mp3 = Fixture("stereo_sine", 44100, 2, 3, "-b 192 -m s");
  const Outcome o = Decode(mp3);
  ASSERT_EQ(o.success, 1);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(o.wav.data() + 44);
  const std::size_t frames = (o.wav.size() - 44) / 4;
  const std::size_t skip = 4000, tail = 3000;  // away from the edges of the sound
  const ChannelStats left = Analyse(pcm, frames - tail, 2, 0, 44100, skip);
  const ChannelStats right = Analyse(pcm, frames - tail, 2, 1, 44100, skip);
  EXPECT_NEAR(left.frequency, 440.0, 2.0);
  EXPECT_NEAR(right.frequency, 1000.0, 3.0);
  // lame's own output of this source sits 3.0 % below it (its decoder measures the same).
  EXPECT_NEAR(left.rms, 32767 * 0.5 / std::sqrt(2.0), 32767 * 0.5 / std::sqrt(2.0) * 0.04);
  EXPECT_NEAR(right.rms, 32767 * 0.25 / std::sqrt(2.0), 32767 * 0.25 / std::sqrt(2.0) * 0.04);
  EXPECT_LT(std::abs(left.mean), 30.0);
  EXPECT_LT(std::abs(right.mean), 30.0);
}

// Decoding writes no file: a temporary folder that is not there changes nothing.
TEST_F(LibmadDecoderTest, NeedsNoTemporaryFolder) {
  setenv("TMPDIR", (tmp.Path() + "/missing").c_str(), 1);
  const Outcome o = Decode(Fixture("mono48k_5s", 48000, 1, 5));
  EXPECT_EQ(o.success, 1);
  EXPECT_EQ(o.wav.size(), 44u + 480000u);
}

// The priority setting may change while a run goes on; it only applies to the next run
// (and must not race with the worker reading it).
TEST_F(LibmadDecoderTest, PriorityMayChangeDuringARun) {
  CNotifyQueue queue;
  int events = 0;
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent&) { ++events; });
  CLibmadDecoder decoder(queue);
  ASSERT_TRUE(decoder.StartDecode(nullptr, 15, U16(Fixture("mono48k_5s", 48000, 1, 5))));
  decoder.SetLowerPriority(false);
  for (int i = 0; i < 300 && events == 0; ++i) queue.WaitAndDrain(100);
  EXPECT_EQ(events, 1);
  decoder.Cleanup();
}

// A worker is never left running under a decoder that goes away or starts again: it is
// stopped, posts nothing and leaves no files.
TEST_F(LibmadDecoderTest, RestartAndDestructionWaitForTheWorker) {
  const std::string longOne = Fixture("stereo48k_20s", 48000, 2, 20);
  const std::string shortOne = Fixture("mono48k_5s", 48000, 1, 5);
  CNotifyQueue queue;
  int events = 0;
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent&) { ++events; });
  {
    CLibmadDecoder decoder(queue);
    ASSERT_TRUE(decoder.StartDecode(nullptr, 1000, U16(longOne)));
    ASSERT_TRUE(decoder.StartDecode(nullptr, 15, U16(shortOne)));
    for (int i = 0; i < 300 && events == 0; ++i) queue.WaitAndDrain(100);
    ASSERT_EQ(events, 1);
    EXPECT_EQ(decoder.GetPcmFormat().nChannels, 1);  // the second run's result
    ASSERT_TRUE(decoder.StartDecode(nullptr, 1000, U16(longOne)));
  }  // destroyed mid-run
  EXPECT_EQ(queue.WaitAndDrain(100), 0u);
  EXPECT_EQ(events, 1);
}

// The WAV file holds the sound and nothing else: it starts sounding where the source did
// (within 1 ms) and is as long as the source (within 5 ms), whatever the rate, the bitrate
// mode or the tags in front.
TEST_F(LibmadDecoderTest, OutputIsTheSourceSoundAlone) {
  for (const auto& c : gaplesstest::GaplessCases()) {
    SCOPED_TRACE(c.name);
    const std::string mp3 = gaplesstest::MakeGaplessMp3(s_fixtures->Path(), c);
    ASSERT_FALSE(mp3.empty());
    const Outcome o = Decode(mp3);
    ASSERT_EQ(o.success, 1);
    EXPECT_EQ(o.truncated, 0);
    ASSERT_GE(o.wav.size(), 44u);
    EXPECT_EQ(Get32(o.wav, 24), c.source.rate);
    ASSERT_EQ(Get16(o.wav, 22), c.source.channels);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(o.wav.data() + 44);
    const std::size_t frames = (o.wav.size() - 44) / (2 * static_cast<std::size_t>(c.source.channels));
    const double msPerSample = 1000.0 / c.source.rate;
    const std::size_t onset = gaplesstest::FirstSound16(pcm, frames, c.source.channels);
    EXPECT_NEAR(static_cast<double>(onset) * msPerSample, c.source.onset * msPerSample, 1.0);
    EXPECT_NEAR(static_cast<double>(frames) * msPerSample, c.source.frames * msPerSample, 5.0);
  }
}

// Without a LAME tag nothing is trimmed: the output is every decoded frame, delay and all.
TEST_F(LibmadDecoderTest, UntaggedFilesKeepEveryFrame) {
  const gaplesstest::GaplessCase c = {"untagged44k", {44100, 1, 44100, 4410, 1000.0}, "-t -b 128", false};
  const std::string mp3 = gaplesstest::MakeGaplessMp3(s_fixtures->Path(), c);
  ASSERT_FALSE(mp3.empty());
  const Outcome o = Decode(mp3);
  ASSERT_EQ(o.success, 1);
  const std::size_t frames = (o.wav.size() - 44) / 2;
  EXPECT_EQ(frames % 1152, 0u);
  EXPECT_GT(frames, 44100u + 576 + 529);
  const std::size_t onset =
      gaplesstest::FirstSound16(reinterpret_cast<const std::int16_t*>(o.wav.data() + 44), frames, 1);
  EXPECT_NEAR(static_cast<double>(onset), 4410.0 + 576 + 529, 44.0);
}

// Parts of one file in another layout: lame runs without a tag so the parts can be joined.
struct LayoutPart {
  std::uint32_t rate;
  int channels;
  double seconds;
  double freq;
  const char* lame;
};

std::string JoinedMp3(const TempDir& dir, const std::string& name, const std::vector<LayoutPart>& parts) {
  Bytes joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const LayoutPart& p = parts[i];
    const std::string wav = dir.File(name + std::to_string(i) + ".wav"),
                      mp3 = dir.File(name + std::to_string(i) + ".mp3");
    if (!WriteSineWav(wav, p.rate, p.channels, p.seconds, p.freq, 0.5, p.freq, 0.5) ||
        !Lame(wav, mp3, std::string("-t ") + p.lame))
      return {};
    const Bytes bytes = ReadAll(mp3);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  const std::string path = dir.File(name + ".mp3");
  return WriteAll(path, joined) ? path : std::string();
}

// An MP3 that changes its channel count or rate part-way keeps the first frame's layout:
// later frames are mixed, doubled or resampled to it, so the second part keeps its pitch,
// level and length instead of turning to noise.
TEST_F(LibmadDecoderTest, LaterFramesTakeTheFirstFramesLayout) {
  struct Case {
    const char* name;
    std::vector<LayoutPart> parts;
    std::uint32_t rate;
    int channels;
  };
  const Case cases[] = {
      {"mono_then_stereo", {{44100, 1, 1.0, 440, "-b 128"}, {44100, 2, 1.0, 880, "-b 128 -m s"}}, 44100, 1},
      {"stereo_then_mono", {{44100, 2, 1.0, 440, "-b 128 -m s"}, {44100, 1, 1.0, 880, "-b 128"}}, 44100, 2},
      {"44k_then_22k", {{44100, 1, 1.0, 440, "-b 128"}, {22050, 1, 1.0, 880, "-b 64"}}, 44100, 1},
      {"22k_then_48k_stereo", {{22050, 1, 1.0, 440, "-b 64"}, {48000, 2, 1.0, 880, "-b 128 -m s"}}, 22050, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mp3 = JoinedMp3(*s_fixtures, c.name, c.parts);
    ASSERT_FALSE(mp3.empty());
    const Outcome o = Decode(mp3);
    ASSERT_EQ(o.success, 1);
    EXPECT_EQ(o.truncated, 0);
    EXPECT_EQ(Get32(o.wav, 24), c.rate);
    ASSERT_EQ(Get16(o.wav, 22), c.channels);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(o.wav.data() + 44);
    const std::size_t frames = (o.wav.size() - 44) / (2 * static_cast<std::size_t>(c.channels));
    // Each part is a second plus lame's delay and padding, a few frames.
    EXPECT_NEAR(static_cast<double>(frames) / c.rate, 2.0, 0.15);
    const double level = 32767 * 0.5 / std::sqrt(2.0);
    for (int channel = 0; channel < c.channels; ++channel) {
      SCOPED_TRACE(channel);
      // Well inside each part, away from the join and the ends.
      const ChannelStats first = Analyse(pcm, frames * 45 / 100, c.channels, channel, c.rate, frames * 10 / 100);
      const ChannelStats second = Analyse(pcm, frames * 95 / 100, c.channels, channel, c.rate, frames * 65 / 100);
      EXPECT_NEAR(first.frequency, 440.0, 3.0);
      EXPECT_NEAR(second.frequency, 880.0, 5.0);
      // lame's output sits a few per cent below its source; the parts match each other.
      EXPECT_NEAR(first.rms, level, level * 0.08);
      EXPECT_NEAR(second.rms, first.rms, first.rms * 0.03);
    }
  }
}

// The limit counts seconds at the output's rate, also after a change of rate: 5 s at
// 44.1 kHz and then 20 s at 22.05 kHz stop at 15 s, not at 10.
TEST_F(LibmadDecoderTest, LimitCountsAtTheFirstFramesRate) {
  const std::string mp3 =
      JoinedMp3(*s_fixtures, "limit_44k_then_22k", {{44100, 1, 5.0, 440, "-b 128"}, {22050, 1, 20.0, 880, "-b 64"}});
  ASSERT_FALSE(mp3.empty());
  const Outcome o = Decode(mp3, 15);
  ASSERT_EQ(o.success, 1);
  EXPECT_EQ(o.truncated, 1);
  EXPECT_EQ(Get32(o.wav, 24), 44100u);
  const std::size_t frames = (o.wav.size() - 44) / 2;
  EXPECT_GE(frames, 15u * 44100);
  EXPECT_LE(frames, 15u * 44100 + 4 * 1152);
}

// StartDecode during a run: the old run is stopped and joined before the new owner, gain
// and limit are stored, so it can neither report under the new owner nor stop at the new
// limit. Run under ThreadSanitizer, which sees any store that races the worker.
TEST_F(LibmadDecoderTest, StartDecodeDuringARunWaitsBeforeStoring) {
  const std::string longOne = Fixture("stereo48k_20s", 48000, 2, 20);
  const std::string shortOne = Fixture("mono48k_5s", 48000, 1, 5);
  CNotifyQueue queue;
  std::vector<const void*> senders;
  std::vector<int> truncated;
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    const auto& ev = static_cast<const EventDecoderFinsh&>(e);
    senders.push_back(ev.Sender());
    truncated.push_back(ev.truncated);
  });
  int first = 0, second = 0;
  CLibmadDecoder decoder(queue);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    senders.clear();
    ASSERT_TRUE(decoder.StartDecode(&first, 1000, U16(longOne)));
    // Wait until the worker has decoded a frame: it is inside the decode loop then.
    bool decoding = false;
    for (int i = 0; i < 5000 && !decoding; ++i) {
      decoding = decoder.FramesDecoded() > 0;
      if (!decoding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(decoding);
    ASSERT_TRUE(decoder.StartDecode(&second, 1, U16(shortOne)));
    for (int i = 0; i < 300 && senders.empty(); ++i) queue.WaitAndDrain(100);
    queue.WaitAndDrain(50);
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], &second);
    EXPECT_EQ(truncated.back(), 1);  // the new limit of 1 s
    EXPECT_EQ(decoder.GetPcmFormat().nChannels, 1);
  }
  decoder.Cleanup();
}

}  // namespace

}  // namespace qz4
