#include <gtest/gtest.h>

#include "PlayerTestUtil.h"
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

INSTANTIATE_TEST_SUITE_P(
    Layouts, WavLayoutTest,
    ::testing::Values(LayoutCase{"MonoFmt16", {}, true, 1, 100},
                      LayoutCase{"MonoFmt18", {.fmtSize = 18}, true, 1, 100},
                      LayoutCase{"Stereo", {.channels = 2}, true, 2, 50},
                      LayoutCase{"AnyRate", {.rate = 22050}, true, 1, 100},
                      LayoutCase{"TrailingList", {.trailingList = true}, true, 1, 100},
                      LayoutCase{"OddChunkBeforeFmt", {.leadingJunk = true}, true, 1, 100},
                      // A data length beyond the end of the image plays what is there.
                      LayoutCase{"DataLengthTooLarge", {.dataDeclared = 100000}, true, 1, 100},
                      LayoutCase{"EightBit", {.bits = 8}, false, 0, 0},
                      LayoutCase{"FloatTag", {.bits = 32, .tag = 3}, false, 0, 0},
                      LayoutCase{"ThreeChannels", {.channels = 3}, false, 0, 0},
                      LayoutCase{"ZeroRate", {.rate = 0}, false, 0, 0}),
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

  // "data" before "fmt ": the samples' format is unknown.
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

}  // namespace

}  // namespace qz4
