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
    // Free format: 200 kbps, which no bitrate index names; at 44100 Hz its frames vary in
    // length by the padding slot.
    s_ok = MakeMp3(*s_dir, stereo48, Path("cbr"), "-b 128") &&
           MakeMp3(*s_dir, stereo48, Path("cbr-untagged"), "-t -b 128") &&
           MakeMp3(*s_dir, stereo48, Path("vbr"), "-V 2") && MakeMp3(*s_dir, mono44, Path("mono44"), "-m m -b 64") &&
           MakeMp3(*s_dir, stereo48, Path("free"), "--freeformat -b 200") &&
           MakeMp3(*s_dir, mono44, Path("free44"), "-m m --freeformat -b 200");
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
                        Case{"id3", true, 48000}, Case{"mono44", true, 44100}, Case{"free", true, 48000},
                        Case{"free44", true, 44100}}) {
    SCOPED_TRACE(c.name);
    CFileHandle file;
    ASSERT_TRUE(file.Open(Path(c.name)));
    Mp3Info info;
    ASSERT_TRUE(ScanMp3(file, info));
    EXPECT_EQ(info.fromTag, c.fromTag);
    EXPECT_EQ(info.gapless, c.fromTag);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.channels, c.rate == 44100 ? 1 : 2);
    EXPECT_EQ(info.freeBitrateKbps, std::string(c.name).starts_with("free") ? 200 : 0);
    EXPECT_FALSE(info.estimated);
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
// for sample, less the tag frame and the encoder's delay and padding. Free format plays
// as libmad's high-level decoder (the device key's path) decodes it.
TEST_F(Mp3Files, StreamedDecodeEqualsLibmadDecode) {
  for (const char* name : {"cbr", "vbr", "id3", "cbr-untagged", "free"}) {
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

// A Xing/Info or VBRI frame count is believed only when the data after the tag frame can
// hold that many frames at the stream's lowest bitrate (32 kbps here: 96 bytes). Otherwise
// the frames are counted, and the LAME tag's delay and padding, placed from that count,
// are not used.
TEST_F(Mp3Files, FrameCountsTheDataCannotHoldAreNotBelieved) {
  const Bytes original = ReadFile(Path("cbr"));
  // Stereo MPEG-1: the tag behind 4 header and 32 side-info bytes; Xing's count behind its
  // flags, VBRI's 14 bytes into it.
  ASSERT_GT(original.size(), 2000u);
  ASSERT_EQ(std::string(original.begin() + 36, original.begin() + 40), "Info");
  Mp3Info truth;
  ASSERT_TRUE(ScanMp3(original.data(), original.size(), truth));
  const std::uint64_t audioBytes = original.size() - truth.audioStart;
  const std::uint64_t capacity = audioBytes / 96;
  struct Case {
    const char* name;
    const char* tag;
    std::uint64_t count;
    bool believed;
  } const cases[] = {
      {"as written", "Info", truth.frames, true},      {"2^32-1 frames", "Info", 0xFFFFFFFFu, false},
      {"as many as fit", "Info", capacity, true},      {"one more than fits", "Info", capacity + 1, false},
      {"VBRI as written", "VBRI", truth.frames, true}, {"VBRI 2^32-1 frames", "VBRI", 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = original;
    std::copy(c.tag, c.tag + 4, bytes.begin() + 36);
    const std::size_t at = std::string(c.tag) == "VBRI" ? 36 + 14 : 44;
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.count >> (24 - 8 * i));
    Mp3Info info;
    ASSERT_TRUE(ScanMp3(bytes.data(), bytes.size(), info));
    EXPECT_EQ(info.fromTag, c.believed);
    EXPECT_TRUE(info.tagFrame);
    EXPECT_EQ(info.audioStart, truth.audioStart);
    if (c.believed) {
      EXPECT_EQ(info.frames, c.count);
      continue;
    }
    // Counted: the real frames, every decoded sample of them, as for a file without a tag.
    EXPECT_EQ(info.frames, truth.frames);
    EXPECT_FALSE(info.gapless);
    EXPECT_EQ(info.samples, truth.frames * 1152);
    EXPECT_EQ(info.lengthMs, truth.frames * 1152 * 1000 / 48000);
  }
}

// A stream without a frame count is walked header by header up to kMp3ExactWalkBytes; a
// longer one is estimated from the frames walked, so a click on a 1 GB file reads a few
// megabytes, not the gigabyte. The data here is the untagged 128 kbps file repeated
// (384-byte frames) and never stored: the reader makes it up and counts what it hands out.
TEST_F(Mp3Files, LongStreamsAreScannedInBoundedReads) {
  const Bytes body = ReadFile(Path("cbr-untagged"));
  ASSERT_EQ(body.size() % 384, 0u);
  constexpr std::uint64_t kFrame = 384;
  const std::uint64_t underBudget = (kMp3ExactWalkBytes / kFrame - 1) * kFrame;
  struct Case {
    const char* name;
    std::uint64_t size;
    bool id3v1;  // the last 128 bytes are an ID3v1 tag
    bool estimated;
    std::uint64_t frames;
  } const cases[] = {
      {"walked to the end", underBudget, false, false, underBudget / kFrame},
      {"1 GB", 1ull << 30, false, true, (1ull << 30) / kFrame},
      {"1 GB and an ID3v1 tag", (1ull << 30) + 128, true, true, (1ull << 30) / kFrame},
      {"64 GB", 1ull << 36, false, true, (1ull << 36) / kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t handedOut = 0;
    const Mp3ByteReader read = [&](std::uint64_t offset, void* out, std::size_t count) -> long long {
      if (offset >= c.size) return 0;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, c.size - offset));
      auto* bytes = static_cast<std::uint8_t*>(out);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t at = offset + i;
        bytes[i] = c.id3v1 && at >= c.size - 128 ? "TAG"[std::min<std::uint64_t>(at - (c.size - 128), 2)]
                                                 : body[static_cast<std::size_t>(at % body.size())];
      }
      handedOut += n;
      return static_cast<long long>(n);
    };
    Mp3Info info;
    ASSERT_TRUE(ScanMp3(read, c.size, info));
    EXPECT_EQ(info.estimated, c.estimated);
    EXPECT_EQ(info.frames, c.frames);
    EXPECT_FALSE(info.gapless);
    EXPECT_EQ(info.lengthMs, std::min<std::uint64_t>(c.frames * 1152 * 1000 / 48000, 0xFFFFFFFFu));
    EXPECT_LE(handedOut, kMp3ExactWalkBytes + (1u << 20));
  }
}

// Data made to keep the scan busy is refused after a bounded number of bytes.
TEST(Mp3Scan, HostileDataIsRefusedInBoundedReads) {
  struct Case {
    const char* name;
    Bytes pattern;  // repeated to 1 GB
  } const cases[] = {
      {"ID3v2 headers in a row", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}},
      {"zeros", Bytes(4096, 0)},
      // A free-format header every 8 KB, with nothing for libmad's measure to find.
      {"lone free-format headers",
       [] {
         Bytes b(8192, 0);
         b[0] = 0xFF;
         b[1] = 0xFB;
         return b;
       }()},
  };
  constexpr std::uint64_t kSize = 1ull << 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t handedOut = 0;
    const Mp3ByteReader read = [&](std::uint64_t offset, void* out, std::size_t count) -> long long {
      if (offset >= kSize) return 0;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kSize - offset));
      auto* bytes = static_cast<std::uint8_t*>(out);
      for (std::size_t i = 0; i < n; ++i)
        bytes[i] = c.pattern[static_cast<std::size_t>((offset + i) % c.pattern.size())];
      handedOut += n;
      return static_cast<long long>(n);
    };
    Mp3Info info;
    EXPECT_FALSE(ScanMp3(read, kSize, info));
    EXPECT_LE(handedOut, 2u << 20);
  }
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

// Half a second of a tone at any rate the player takes (8 to 192 kHz) comes out as half a
// second at 48000 Hz, at the same pitch. At 8000 Hz a piece of resampled output is more
// than the feeder tops the ring up with at once; the stream must still play to its end.
TEST(WavImageStream, OtherRatesAreResampled) {
  for (int rate : {24000, 8000, 22050, 192000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const double hz = rate / 48.0 < 4000.0 ? rate / 48.0 : 4000.0;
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
  // A WAV file made of 100,000 empty chunks before its format: reading its chunk list
  // header by header would keep the click busy.
  Bytes manyChunks = MakeWav(std::vector<std::int16_t>(100, 1));
  Bytes empties;
  for (int i = 0; i < 100000; ++i) {
    PutId(empties, "junk");
    Put32(empties, 0);
  }
  manyChunks.insert(manyChunks.begin() + 12, empties.begin(), empties.end());
  // WAV files at rates outside 8..192 kHz, named .mp3 as a custom effect would be: at 1 Hz
  // the resampler's buffer alone took 450 MB, filled on the caller's thread.
  const auto atRate = [](int rate) { return MakeWav(std::vector<std::int16_t>(60, 1000), {.rate = rate}); };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"empty", {}},
               {"text", text},
               {"noise", noise},
               {"wav24", badWav},
               {"many chunks", manyChunks},
               {"1 Hz.mp3", atRate(1)},
               {"7999 Hz.mp3", atRate(7999)},
               {"192001 Hz.mp3", atRate(192001)},
               {"768 kHz.mp3", atRate(768000)}};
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

TEST(AudioFiles, WavFilesAtTheEdgeRatesPlay) {
  TempDir dir;
  for (int rate : {8000, 192000}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(WriteFile(dir.File("edge.mp3"),
                          MakeWav(Sine(static_cast<std::size_t>(rate / 10), 1, rate, 500.0), {.rate = rate})));
    auto source = OpenAudioFile(dir.File("edge.mp3"), 48000);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->LengthMs(), 100u);
    EXPECT_NEAR(static_cast<double>(Drain(*source).size() / 2), 4800.0, 8.0);
  }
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
