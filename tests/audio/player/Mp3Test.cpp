#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "GaplessFixture.h"
#include "PlayerTestUtil.h"
#include "audio/player/Mp3Scan.h"
#include "audio/player/Sources.h"

namespace qz4 {

using namespace playertest;

namespace {

// Everything a source gives until it ends, read the way the audio callback reads
// (never waiting inside Read; a feeder that is behind just yields nothing yet).
std::vector<float> Drain(ISampleSource& source) {
  std::vector<float> out;
  std::vector<float> buf(240 * 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!source.Ended() && std::chrono::steady_clock::now() < deadline) {
    const std::size_t n = source.Read(buf.data(), 240);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(2 * n));
    if (n < 240) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(source.Ended());
  return out;
}

// MP3 fixtures, made with lame once for the suite.
class Mp3Files : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    const Bytes stereo48 = MakeWav(Sine(48000, 2, 48000, 440.0), {.channels = 2});
    const Bytes mono44 = MakeWav(Sine(44100, 1, 44100, 1000.0), {.rate = 44100});
    s_ok = MakeMp3(*s_dir, stereo48, Path("cbr"), "-b 128") &&
           MakeMp3(*s_dir, stereo48, Path("cbr-untagged"), "-t -b 128") &&
           MakeMp3(*s_dir, stereo48, Path("vbr"), "-V 2") && MakeMp3(*s_dir, mono44, Path("mono44"), "-m m -b 64");
    if (s_ok) {
      // The same stream behind an ID3v2 tag of 300 bytes (footer-less, syncsafe size).
      Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 44};
      tagged.resize(10 + 300, 0);
      const Bytes body = ReadFile(Path("cbr"));
      tagged.insert(tagged.end(), body.begin(), body.end());
      s_ok = WriteFile(Path("id3"), tagged);
    }
  }
  static void TearDownTestSuite() { s_dir.reset(); }
  void SetUp() override {
    if (!s_ok) GTEST_SKIP() << "lame could not make the fixtures";
  }
  static std::string Path(const std::string& name) { return s_dir->File(name + ".mp3"); }

  static std::unique_ptr<TempDir> s_dir;
  static bool s_ok;
};
std::unique_ptr<TempDir> Mp3Files::s_dir;
bool Mp3Files::s_ok = false;

// The length from the headers is known at open and is exactly the length of what
// decoding then yields, whichever way it was found. With a LAME tag it is the source's
// own length (one second); without one it adds the encoder's delay and padding.
TEST_F(Mp3Files, LengthFromHeadersMatchesTheDecode) {
  struct Case {
    const char* name;
    bool fromTag;
    int rate;
  };
  for (const Case& c : {Case{"cbr", true, 48000}, Case{"cbr-untagged", false, 48000}, Case{"vbr", true, 48000},
                        Case{"id3", true, 48000}, Case{"mono44", true, 44100}}) {
    SCOPED_TRACE(c.name);
    CFileHandle file;
    ASSERT_TRUE(file.Open(Path(c.name)));
    Mp3Info info;
    ASSERT_TRUE(ScanMp3(file, info));
    EXPECT_EQ(info.fromTag, c.fromTag);
    EXPECT_EQ(info.gapless, c.fromTag);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.channels, c.rate == 44100 ? 1 : 2);
    if (info.gapless) {
      EXPECT_EQ(info.encoderDelay, 576u);
      EXPECT_EQ(info.samples, static_cast<std::uint64_t>(c.rate));
      EXPECT_EQ(info.lengthMs, 1000u);
    } else {
      EXPECT_NEAR(info.lengthMs, 1000, 80);
    }

    if (c.rate != 48000) continue;  // decoded length is compared at the native rate
    auto source = OpenAudioFile(Path(c.name), 48000);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->LengthMs(), info.lengthMs);
    const auto pcm = Drain(*source);
    EXPECT_EQ(pcm.size() / 2, info.samples);
  }
}

// The LAME tag's delay and padding are taken only where they fit the frames counted, and
// a padding shorter than the decoder's delay cuts nothing past the last frame.
TEST_F(Mp3Files, LameTagIsCheckedAgainstTheFrames) {
  const Bytes original = ReadFile(Path("mono44"));
  // Mono MPEG-1: "Info" behind 4 header and 17 side-info bytes, the frame count behind the flags.
  ASSERT_GT(original.size(), 200u);
  ASSERT_EQ(std::string(original.begin() + 21, original.begin() + 25), "Info");
  const auto lame = std::search(original.begin(), original.begin() + 200, std::begin("LAME"), std::end("LAME") - 1);
  ASSERT_NE(lame, original.begin() + 200);
  const std::size_t tagAt = static_cast<std::size_t>(lame - original.begin());
  struct Case {
    std::uint32_t frames, delay, padding;
    bool gapless;
    std::uint64_t samples;
  };
  const Case cases[] = {
      {40, 576, 1404, true, 44100},                 // as lame writes it
      {40, 576, 100, true, 40 * 1152 - 576 - 529},  // short padding: nothing cut at the end
      {2, 2000, 100, true, 0},                      // delay past the frames: an empty sound
      {2, 576, 1728, true, 0},                      // delay and padding fill the frames exactly
      {2, 3000, 3000, false, 2 * 1152},             // more than the frames hold: not believed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, delay " << c.delay << ", padding " << c.padding);
    Bytes bytes = original;
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<std::uint8_t>(c.frames >> (24 - 8 * i));
    bytes[tagAt + 21] = static_cast<std::uint8_t>(c.delay >> 4);
    bytes[tagAt + 22] = static_cast<std::uint8_t>((c.delay & 0x0F) << 4 | c.padding >> 8);
    bytes[tagAt + 23] = static_cast<std::uint8_t>(c.padding);
    Mp3Info info;
    ASSERT_TRUE(ScanMp3(bytes.data(), bytes.size(), info));
    EXPECT_EQ(info.gapless, c.gapless);
    EXPECT_EQ(info.samples, c.samples);
    EXPECT_LE(info.soundStart, info.paddingStart);
  }
}

// Streamed through the feeder, an MP3 at the output rate is its libmad decode, sample
// for sample, less the tag frame and the encoder's delay and padding.
TEST_F(Mp3Files, StreamedDecodeEqualsLibmadDecode) {
  for (const char* name : {"cbr", "vbr", "id3", "cbr-untagged"}) {
    SCOPED_TRACE(name);
    const std::vector<float> reference = ReferenceDecode(Path(name));
    CFileHandle file;
    ASSERT_TRUE(file.Open(Path(name)));
    Mp3Info info;
    ASSERT_TRUE(ScanMp3(file, info));
    const std::size_t skip = (info.tagFrame ? 1152 : 0) + (info.gapless ? info.soundStart : 0);
    auto source = OpenAudioFile(Path(name), 48000);
    ASSERT_NE(source, nullptr);
    const std::vector<float> out = Drain(*source);
    ASSERT_EQ(out.size(), info.samples * 2);
    ASSERT_LE(2 * skip + out.size(), reference.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], reference[2 * skip + i]) << "sample " << i;
  }
}

// At another rate the stream is resampled: as long and at the same pitch.
TEST_F(Mp3Files, OtherRatesAreResampled) {
  int refRate = 0;
  const std::vector<float> reference = ReferenceDecode(Path("mono44"), &refRate);
  ASSERT_EQ(refRate, 44100);
  auto source = OpenAudioFile(Path("mono44"), 48000);
  ASSERT_NE(source, nullptr);
  const std::vector<float> out = Drain(*source);
  CFileHandle file;
  ASSERT_TRUE(file.Open(Path("mono44")));
  Mp3Info info;
  ASSERT_TRUE(ScanMp3(file, info));
  const double expected = static_cast<double>(info.samples) * 48000.0 / 44100.0;
  EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, 48.0);
  // The sound in the reference: past the tag frame and the encoder's delay.
  const auto from = reference.begin() + static_cast<std::ptrdiff_t>(2 * (1152 + info.soundStart));
  ASSERT_LE(2 * (1152 + info.soundStart + info.samples), reference.size());
  const std::vector<float> sound(from, from + static_cast<std::ptrdiff_t>(2 * info.samples));
  const double refCross = static_cast<double>(ZeroCrossings(sound));
  EXPECT_NEAR(static_cast<double>(ZeroCrossings(out)), refCross, refCross * 0.01);
  for (std::size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);  // mono in both channels
}

// Played, an MP3 is the source's sound alone: at 48 kHz its first sound falls within 1 ms
// of the source's and its length, told at open and played, within 5 ms of the source's.
TEST(Mp3Gapless, PlaysTheSourceSoundAlone) {
  TempDir dir;
  std::string dirPath = dir.File("");
  dirPath.pop_back();
  for (const auto& c : gaplesstest::GaplessCases()) {
    SCOPED_TRACE(c.name);
    const std::string mp3 = gaplesstest::MakeGaplessMp3(dirPath, c);
    ASSERT_FALSE(mp3.empty());
    auto source = OpenAudioFile(mp3, 48000);
    ASSERT_NE(source, nullptr);
    const double sourceMs = c.source.frames * 1000.0 / c.source.rate;
    EXPECT_NEAR(static_cast<double>(source->LengthMs()), sourceMs, 5.0);
    const std::vector<float> out = Drain(*source);
    const std::size_t frames = out.size() / 2;
    const double sourceToOut = 48000.0 / c.source.rate;
    EXPECT_NEAR(static_cast<double>(gaplesstest::FirstSoundFloat(out.data(), frames, 2)), c.source.onset * sourceToOut,
                48.0);
    EXPECT_NEAR(static_cast<double>(frames), c.source.frames * sourceToOut, 240.0);
  }
}

// Half a second of a tone at any rate comes out as half a second at 48000 Hz, at the
// same pitch. Low rates make a piece of resampled output larger than the feeder's ring;
// the stream must still play to its end.
TEST(WavImageStream, OtherRatesAreResampled) {
  for (int rate : {24000, 8000, 2000, 1000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const double hz = rate / 48.0;
    const Bytes image = MakeWav(Sine(static_cast<std::size_t>(rate / 2), 1, rate, hz), {.rate = rate});
    auto source = OpenWavImage(Share(image), image.size(), 48000);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->LengthMs(), 500u);
    const auto out = Drain(*source);
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 24000.0, 24.0);
    EXPECT_NEAR(static_cast<double>(ZeroCrossings(out)), hz, hz / 100.0 + 2.0);
  }
}

TEST(AudioFiles, UnplayableFilesDoNotOpen) {
  TempDir dir;
  Bytes noise(20000);
  std::uint32_t x = 12345;
  for (auto& b : noise) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  Bytes text(5000, 'a');
  Bytes badWav = MakeWav(std::vector<std::int16_t>(100, 1), {.bits = 24});
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"empty", {}}, {"text", text}, {"noise", noise}, {"wav24", badWav}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(dir.File(c.name), c.bytes));
    EXPECT_EQ(OpenAudioFile(dir.File(c.name), 48000), nullptr);
  }
  EXPECT_EQ(OpenAudioFile(dir.File("absent"), 48000), nullptr);
  EXPECT_EQ(OpenAudioFile(dir.File(""), 48000), nullptr);  // a folder
  // A FIFO with no writer: refused at once, where a plain open would wait for ever.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenAudioFile(dir.File("fifo"), 48000), nullptr);
}

TEST(AudioFiles, WavFilePlaysFromDisk) {
  TempDir dir;
  const auto samples = Sine(4800, 2, 48000, 300.0);
  ASSERT_TRUE(WriteFile(dir.File("a.wav"), MakeWav(samples, {.channels = 2})));
  auto source = OpenAudioFile(dir.File("a.wav"), 48000);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->LengthMs(), 100u);
  const auto out = Drain(*source);
  ASSERT_EQ(out.size(), samples.size());
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i] / 32768.0f);
}

}  // namespace

}  // namespace qz4
