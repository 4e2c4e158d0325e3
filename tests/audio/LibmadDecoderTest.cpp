#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "AudioTestUtil.h"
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
  std::u16string wavPath;
  Bytes wav;  // the WAV file's bytes
};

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
      out.wavPath = ev.wavPath;
    });
    int owner = 0;
    EXPECT_TRUE(decoder.StartDecode(&owner, limit, U16(path)));
    for (int i = 0; i < 600 && !out.gotEvent; ++i) queue.WaitAndDrain(100);
    EXPECT_TRUE(out.gotEvent);
    EXPECT_EQ(out.sender, &owner);
    decoder.Cleanup();
    queue.WaitAndDrain(50);  // nothing more may come
    EXPECT_EQ(out.events, 1);
    if (out.success == 1) {
      const std::string wav = qz4::ToUtf8(out.wavPath);
      EXPECT_EQ(fs::path(wav).parent_path(), fs::path(tmp.Path()));
      EXPECT_EQ(fs::path(wav).filename().string().rfind("VyW", 0), 0u);
      struct stat st{};
      EXPECT_EQ(stat(wav.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      out.wav = ReadAll(wav);
      fs::remove(wav);  // the receiver's job
    }
    // Nothing else is left behind: the raw PCM file is gone.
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
      {MAD_F_ONE, 32767},   {-MAD_F_ONE, -32768}, {4095, 0},       {4096, 1},
      {-4096, 0},           {-4097, -1},          {0, 0},          {MAD_F_ONE * 4, 32767},
      {-MAD_F_ONE * 4, -32768}, {0x7FFFFFFF, 32767}, {MAD_F_ONE / 2, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::uint8_t out[2] = {};
    ASSERT_EQ(CLibmadDecoder::ConvertPcm(out, &c.in, nullptr, 1, 1.0f), 2u);
    EXPECT_EQ(static_cast<std::int16_t>(out[0] | (out[1] << 8)), c.out);
  }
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

// LAME adds its encoder delay and padding (and an info frame), so a sound shorter than the
// limit decodes to a little more than its length: a few frames at most.
TEST_F(LibmadDecoderTest, DecodesTheFormsUsersHave) {
  const DecodeCase cases[] = {
      // Stops at frame 575: 575 x 1152 = 662,400 samples, 15.02 s.
      {"mono44k_20s", 44100, 1, 20, "", 44100, true, 662400, 662400},
      // Stops at frame 625 exactly: 720,000 samples per channel.
      {"stereo48k_20s", 48000, 2, 20, "", 48000, true, 720000, 720000},
      // Reaches the limit within its last frames: truncated although nothing was lost.
      {"mono48k_15s", 48000, 1, 15, "", 48000, true, 720000, 720000},
      {"mono48k_5s", 48000, 1, 5, "", 48000, false, 240000, 240000 + 4 * 1152},
      {"mono22k_5s", 22050, 1, 5, "--resample 22.05", 22050, false, 110250, 110250 + 6 * 576},
      {"mono16k_5s", 16000, 1, 5, "--resample 16", 16000, false, 80000, 80000 + 6 * 576},
      {"id3v2_5s", 44100, 1, 5, "--id3v2-only --tt Title --ta Artist --pad-id3v2-size 3000", 44100, false, 220500,
       220500 + 4 * 1152},
      {"vbr_xing_5s", 44100, 2, 5, "-V 2", 44100, false, 220500, 220500 + 4 * 1152},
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
  EXPECT_EQ(Get32(mono.wav, 40), 1324800u);
  const Outcome stereo = Decode(Fixture("stereo48k_20s", 48000, 2, 20));
  ASSERT_EQ(stereo.success, 1);
  EXPECT_EQ(Get32(stereo.wav, 40), 2880000u);
}

TEST_F(LibmadDecoderTest, NothingDecodableReportsFailure) {
  const std::string empty = s_fixtures->File("empty.mp3");
  const std::string text = s_fixtures->File("text.mp3");
  ASSERT_TRUE(WriteAll(empty, {}));
  std::string words;
  for (int i = 0; i < 500; ++i) words += "this is not an mp3 file. ";
  ASSERT_TRUE(WriteAll(text, Bytes(words.begin(), words.end())));
  for (const std::string& path : {empty, text, s_fixtures->File("missing.mp3"), s_fixtures->Path()}) {
    SCOPED_TRACE(path);
    const Outcome o = Decode(path);
    EXPECT_EQ(o.success, 0);
    EXPECT_TRUE(o.wavPath.empty());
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
  const std::size_t skip = 4000, tail = 3000;  // encoder delay and the fade at the end
  const ChannelStats left = Analyse(pcm, frames - tail, 2, 0, 44100, skip);
  const ChannelStats right = Analyse(pcm, frames - tail, 2, 1, 44100, skip);
  EXPECT_NEAR(left.frequency, 440.0, 2.0);
  EXPECT_NEAR(right.frequency, 1000.0, 3.0);
  EXPECT_NEAR(left.rms, 32767 * 0.5 / std::sqrt(2.0), 32767 * 0.5 / std::sqrt(2.0) * 0.03);
  EXPECT_NEAR(right.rms, 32767 * 0.25 / std::sqrt(2.0), 32767 * 0.25 / std::sqrt(2.0) * 0.03);
  EXPECT_LT(std::abs(left.mean), 30.0);
  EXPECT_LT(std::abs(right.mean), 30.0);
}

TEST_F(LibmadDecoderTest, StartFailsWithoutATemporaryFolder) {
  setenv("TMPDIR", (tmp.Path() + "/missing").c_str(), 1);
  CNotifyQueue queue;
  CLibmadDecoder decoder(queue);
  EXPECT_FALSE(decoder.StartDecode(nullptr, 15, U16(Fixture("mono48k_5s", 48000, 1, 5))));
  EXPECT_FALSE(decoder.IsRunning());
  EXPECT_EQ(queue.WaitAndDrain(50), 0u);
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
  for (const auto& entry : fs::directory_iterator(tmp.Path())) fs::remove(entry.path());
}

// A worker is never left running under a decoder that goes away or starts again: it is
// stopped, posts nothing and leaves no files.
TEST_F(LibmadDecoderTest, RestartAndDestructionWaitForTheWorker) {
  const std::string longOne = Fixture("stereo48k_20s", 48000, 2, 20);
  const std::string shortOne = Fixture("mono48k_5s", 48000, 1, 5);
  CNotifyQueue queue;
  std::vector<std::u16string> paths;
  queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    paths.push_back(static_cast<const EventDecoderFinsh&>(e).wavPath);
  });
  {
    CLibmadDecoder decoder(queue);
    ASSERT_TRUE(decoder.StartDecode(nullptr, 1000, U16(longOne)));
    ASSERT_TRUE(decoder.StartDecode(nullptr, 15, U16(shortOne)));
    for (int i = 0; i < 300 && paths.empty(); ++i) queue.WaitAndDrain(100);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(decoder.GetPcmFormat().nChannels, 1);  // the second run's result
    fs::remove(qz4::ToUtf8(paths[0]));
    ASSERT_TRUE(decoder.StartDecode(nullptr, 1000, U16(longOne)));
  }  // destroyed mid-run
  EXPECT_EQ(queue.WaitAndDrain(100), 0u);
  EXPECT_EQ(paths.size(), 1u);
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

}  // namespace

}  // namespace qz4
