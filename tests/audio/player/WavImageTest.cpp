#include <gtest/gtest.h>

#include "PlayerTestUtil.h"
#include "audio/player/Sources.h"
#include "audio/player/WavImage.h"

namespace qz4 {

using namespace playertest;

namespace {

struct LayoutCase {
  const char* name;
  WavSpec shape;
  bool ok;
  int channels;
  std::uint64_t frames;  // of the 100 samples written
};

class WavLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTest, AcceptsWhatThePlayerCanPlay) {
  const LayoutCase& c = GetParam();
  const std::vector<std::int16_t> samples(100, 1000);
  const Bytes image = MakeWav(samples, c.shape);
  WavLayout layout;
  ASSERT_EQ(ParseWavImage(image.data(), image.size(), layout), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(layout.channels, c.channels);
  EXPECT_EQ(layout.rate, c.shape.rate);
  EXPECT_EQ(layout.frames, c.frames);
  // The first sample is where the layout says.
  EXPECT_EQ(image[layout.dataOffset], 1000 & 0xFF);
  EXPECT_EQ(image[layout.dataOffset + 1], 1000 >> 8);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WavLayoutTest,
                         ::testing::Values(LayoutCase{"MonoFmt16", {}, true, 1, 100},
                                           LayoutCase{"MonoFmt18", {.fmtSize = 18}, true, 1, 100},
                                           LayoutCase{"Stereo", {.channels = 2}, true, 2, 50},
                                           LayoutCase{"AnyRate", {.rate = 22050}, true, 1, 100},
                                           LayoutCase{"TrailingList", {.trailingList = true}, true, 1, 100},
                                           LayoutCase{"OddChunkBeforeFmt", {.leadingJunk = true}, true, 1, 100},
                                           // A data length beyond the end of the image plays what is there.
                                           LayoutCase{"DataLengthTooLarge", {.dataDeclared = 100000}, true, 1, 100},
                                           // The 200 bytes written hold 200 8-bit or 50 32-bit frames.
                                           LayoutCase{"EightBit", {.bits = 8}, true, 1, 200},
                                           LayoutCase{"ThirtyTwoBit", {.bits = 32}, true, 1, 50},
                                           LayoutCase{"TwentyFourBit", {.bits = 24}, false, 0, 0},
                                           LayoutCase{"FloatTag", {.bits = 32, .tag = 3}, false, 0, 0},
                                           LayoutCase{"ThreeChannels", {.channels = 3}, false, 0, 0},
                                           LayoutCase{"ZeroRate", {.rate = 0}, false, 0, 0},
                                           // The player's rates: 8 to 192 kHz.
                                           LayoutCase{"LowestRate", {.rate = 8000}, true, 1, 100},
                                           LayoutCase{"HighestRate", {.rate = 192000}, true, 1, 100},
                                           LayoutCase{"RateTooLow", {.rate = 7999}, false, 0, 0},
                                           LayoutCase{"OneHertz", {.rate = 1}, false, 0, 0},
                                           LayoutCase{"RateTooHigh", {.rate = 192001}, false, 0, 0}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(WavImage, RejectsBrokenImages) {
  const Bytes good = MakeWav(std::vector<std::int16_t>(10, 1));
  WavLayout layout;
  EXPECT_FALSE(ParseWavImage(nullptr, 100, layout));
  EXPECT_FALSE(ParseWavImage(good.data(), 11, layout));  // shorter than the RIFF header
  EXPECT_FALSE(ParseWavImage(good.data(), 40, layout));  // cut inside the chunk list, no data chunk

  Bytes notWave = good;
  notWave[8] = 'A';
  EXPECT_FALSE(ParseWavImage(notWave.data(), notWave.size(), layout));

  // A "data" chunk and no "fmt " anywhere: the samples' format is unknown.
  Bytes dataFirst;
  PutId(dataFirst, "RIFF");
  Put32(dataFirst, 16);
  PutId(dataFirst, "WAVE");
  PutId(dataFirst, "data");
  Put32(dataFirst, 4);
  Put32(dataFirst, 0);
  EXPECT_FALSE(ParseWavImage(dataFirst.data(), dataFirst.size(), layout));

  // A chunk length that would wrap past the end must not send the walk astray.
  Bytes huge = good;
  huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;  // the "fmt " length
  EXPECT_FALSE(ParseWavImage(huge.data(), huge.size(), layout));
}

// The player and CWaveFile read WAV files through one parser: they take the same files,
// except that the player also plays a file cut short (as far as it goes).
TEST(WavImage, PlayerAndWaveFileTakeTheSameFiles) {
  const Bytes canonical = MakeWav(std::vector<std::int16_t>(10, 7));  // 44-byte header, 20 bytes of data
  Bytes fmtLast;                                                      // "data" first, then "fmt "
  PutId(fmtLast, "RIFF");
  Put32(fmtLast, 4 + 28 + 24);
  PutId(fmtLast, "WAVE");
  fmtLast.insert(fmtLast.end(), canonical.begin() + 36, canonical.end());         // data chunk
  fmtLast.insert(fmtLast.end(), canonical.begin() + 12, canonical.begin() + 36);  // fmt chunk
  Bytes riffPastEnd = canonical;  // a file whose download stopped after 4 samples
  riffPastEnd.resize(44 + 8);
  Bytes dataPastEnd = canonical;
  dataPastEnd[40] = 200;  // the data chunk claims 200 bytes, the file holds 20
  Bytes noFmt = canonical;
  noFmt[12] = 'x';
  struct Case {
    const char* name;
    Bytes bytes;
    bool player;
    bool waveFile;
    std::uint64_t frames;  // what the player plays
  } const cases[] = {
      {"canonical", canonical, true, true, 10},
      {"fmt after data", fmtLast, true, true, 10},
      {"8 bit", MakeWav(std::vector<std::int16_t>(10, 7), {.bits = 8}), true, true, 20},
      {"24 bit", MakeWav(std::vector<std::int16_t>(9, 7), {.bits = 24}), false, false, 0},
      {"no fmt", noFmt, false, false, 0},
      {"RIFF past the end", riffPastEnd, true, false, 4},
      {"data past the end", dataPastEnd, true, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavLayout layout;
    EXPECT_EQ(ParseWavImage(c.bytes.data(), c.bytes.size(), layout), c.player);
    if (c.player) {
      EXPECT_EQ(layout.frames, c.frames);
    }
    WaveLayout wave;
    EXPECT_EQ(ParseWaveLayout(c.bytes.data(), c.bytes.size(), WaveCut::Refuse, wave), c.waveFile);
  }
}

// Every sample width the player takes comes out as float in both channels.
TEST(WavImage, SampleWidthsConvertExactly) {
  struct Case {
    int bits;
    int channels;
    Bytes samples;
    std::vector<float> expected;  // interleaved stereo
  } const cases[] = {
      {8, 1, {0x00, 0x80, 0xFF}, {-1.0f, -1.0f, 0.0f, 0.0f, 127.0f / 128, 127.0f / 128}},
      {16, 2, {0x00, 0x80, 0x00, 0x40}, {-1.0f, 0.5f}},
      {32, 2, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0xC0}, {-1.0f, -0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Bytes image = MakeWav({}, {.channels = c.channels, .bits = c.bits});
    image.insert(image.end(), c.samples.begin(), c.samples.end());
    image[40] = static_cast<std::uint8_t>(c.samples.size());  // data length
    image[4] = static_cast<std::uint8_t>(image.size() - 8);   // RIFF length
    const std::size_t size = image.size();
    auto source = OpenWavImage(Share(std::move(image)), size, 48000);
    ASSERT_NE(source, nullptr);
    std::vector<float> out(c.expected.size() + 8, 9.0f);
    ASSERT_EQ(source->Read(out.data(), 4), c.expected.size() / 2);
    out.resize(c.expected.size());
    EXPECT_EQ(out, c.expected);
    EXPECT_TRUE(source->Ended());
  }
}

}  // namespace

}  // namespace qz4
