#include <gtest/gtest.h>

#include <sys/stat.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "AudioTestUtil.h"
#include "GaplessFixture.h"
#include "audio/SampleLoader.h"
#include "audio/WaveFile.h"
#include "base/Log.h"

namespace qz4 {

namespace {

using namespace audiotest;
namespace fs = std::filesystem;

Bytes Pcm16(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) Put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
  return b;
}

Bytes Wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
  return Riff({Chunk("fmt ", FmtPayload(1, channels, rate, bits)), Chunk("data", data)});
}

void ExpectDeviceHeader(const std::uint8_t* image, std::uint32_t length) {
  const Bytes h(image, image + 44);
  EXPECT_EQ(Get32(h, 4), length - 8);
  EXPECT_EQ(Get16(h, 20), 1);
  EXPECT_EQ(Get16(h, 22), 1);
  EXPECT_EQ(Get32(h, 24), 48000u);
  EXPECT_EQ(Get32(h, 28), 96000u);
  EXPECT_EQ(Get16(h, 32), 2);
  EXPECT_EQ(Get16(h, 34), 16);
  EXPECT_EQ(Get32(h, 40), length - 44);
}

class SampleLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qz4::log::SetStderrEnabled(false);
    setenv("TMPDIR", dir.Path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    qz4::log::SetStderrEnabled(true);
  }

  // Loads `file` as a decoded WAV file for key A; the file must be left unchanged.
  Bytes Load(const Bytes& file) {
    const std::string path = dir.File("decoded.wav");
    EXPECT_TRUE(WriteAll(path, file));
    std::uint32_t length = 12345;
    const std::uint8_t* image = loader.LoadDeviceSample(U16(path).c_str(), length);
    EXPECT_EQ(ReadAll(path), file);
    if (!image) {
      EXPECT_EQ(length, 0u);
      return {};
    }
    ExpectDeviceHeader(image, length);
    return Bytes(image, image + length);
  }

  TempDir dir;
  CNotifyQueue queue;
  CSampleLoader loader{queue};
};

TEST_F(SampleLoaderTest, KeysAndTheirLimits) {
  EXPECT_EQ(KeyDurationLimit(1), 15);
  EXPECT_EQ(KeyDurationLimit(2), 15);
  EXPECT_EQ(KeyDurationLimit(3), 15);
  for (int bad : {0, 4, -1}) {
    EXPECT_EQ(KeyDurationLimit(bad), 0);
    EXPECT_FALSE(loader.DecodeForKey(bad, nullptr, u"/nonexistent.mp3"));
  }
  EXPECT_EQ(queue.WaitAndDrain(20), 0u);
}

TEST_F(SampleLoaderTest, UnusableFilesGiveNoImage) {
  ASSERT_TRUE(loader.DecodeForKey(1, nullptr, U16(dir.File("none.mp3"))));  // sets the key
  ASSERT_EQ(queue.WaitAndDrain(10000), 1u);
  loader.Decoder().Cleanup();
  const Bytes samples = Pcm16({1, 2, 3, 4});
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty data", Wav(1, 44100, 16, {})},           {"8-bit", Wav(1, 44100, 8, samples)},
      {"32-bit", Wav(1, 44100, 32, samples)},          {"rate 0", Wav(1, 0, 16, samples)},
      {"half a frame", Wav(2, 44100, 16, Pcm16({7}))}, {"not a WAV file", Bytes(100, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Load(c.file).empty());
  }
  std::uint32_t length = 5;
  EXPECT_EQ(loader.LoadDeviceSample(nullptr, length), nullptr);
  EXPECT_EQ(length, 0u);
  // A FIFO in place of the decoded file is refused at once, never waited on.
  const std::string fifo = dir.File("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  length = 5;
  EXPECT_EQ(loader.LoadDeviceSample(U16(fifo).c_str(), length), nullptr);
  EXPECT_EQ(length, 0u);
  std::filesystem::remove(fifo);
}

TEST_F(SampleLoaderTest, ConvertsToTheDeviceFormat) {
  ASSERT_TRUE(loader.DecodeForKey(2, nullptr, U16(dir.File("none.mp3"))));
  ASSERT_EQ(queue.WaitAndDrain(10000), 1u);
  loader.Decoder().Cleanup();

  // Already the device format: the very bytes, header in front.
  const Bytes mono = Pcm16({0, 1, -1, 32767, -32768, 1234});
  const Bytes image = Load(Wav(1, 48000, 16, mono));
  ASSERT_EQ(image.size(), 44 + mono.size());
  EXPECT_EQ(Bytes(image.begin() + 44, image.end()), mono);

  // Stereo at the device rate: the mean of both channels, never clipping.
  const Bytes stereo = Pcm16({32767, 32767, -32768, -32768, 1000, -1000, 3, 0, -3, 0, 32767, -32768});
  const Bytes mixed = Load(Wav(2, 48000, 16, stereo));
  ASSERT_EQ(mixed.size(), 44u + 12u);
  EXPECT_EQ(Bytes(mixed.begin() + 44, mixed.end()), Pcm16({32767, -32768, 0, 1, -1, 0}));

  // Longer than the key holds: 15 s of it, at 48000 Hz that is 1,440,000 bytes.
  Bytes twenty(20 * 96000);
  for (std::size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<std::uint8_t>(i);
  const Bytes capped = Load(Wav(1, 48000, 16, twenty));
  ASSERT_EQ(capped.size(), 1440044u);
  EXPECT_TRUE(std::equal(capped.begin() + 44, capped.end(), twenty.begin()));
}

struct RateCase {
  std::uint32_t rate;
  int channels;
  double seconds;
  std::size_t expectedSamples;  // at 48000 Hz
};

TEST_F(SampleLoaderTest, ResamplesKeepingPitchAndLevel) {
  ASSERT_TRUE(loader.DecodeForKey(3, nullptr, U16(dir.File("none.mp3"))));
  ASSERT_EQ(queue.WaitAndDrain(10000), 1u);
  loader.Decoder().Cleanup();
  const RateCase cases[] = {
      {44100, 2, 16, 720000},  // capped at 15 s: 2,646,000 source bytes
      {22050, 1, 2, 96000},
      {16000, 1, 2, 96000},
      {8000, 2, 1, 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string src = dir.File("sine.wav");
    // Same 440 Hz sine on both channels: the mean keeps its level.
    ASSERT_TRUE(WriteSineWav(src, c.rate, c.channels, c.seconds, 440.0, 0.5, 440.0, 0.5));
    const Bytes image = Load(ReadAll(src));
    ASSERT_FALSE(image.empty());
    const std::size_t samples = (image.size() - 44) / 2;
    EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(c.expectedSamples), 2.0);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(image.data() + 44);
    const ChannelStats s = Analyse(pcm, samples - 2000, 1, 0, 48000, 2000);
    EXPECT_NEAR(s.frequency, 440.0, 0.5);
    EXPECT_NEAR(s.rms, 32767 * 0.5 / std::sqrt(2.0), 100.0);
    EXPECT_LT(std::abs(s.mean), 5.0);
  }
}

// The image of sound in memory is the image of the same sound read from a WAV file, and
// the resampler, fed in blocks, gives what one call over the whole sound gives (the
// images made before sound stayed in memory): lengths around the block size, at rates
// up and down, mono and stereo.
TEST_F(SampleLoaderTest, ResamplingInBlocksGivesTheWholeCallsImage) {
  ASSERT_TRUE(loader.DecodeForKey(1, nullptr, U16(dir.File("none.mp3"))));
  ASSERT_EQ(queue.WaitAndDrain(10000), 1u);
  loader.Decoder().Cleanup();
  const struct {
    std::uint32_t rate;
    int channels;
    std::size_t frames;
  } cases[] = {
      {44100, 2, 44100 * 16}, {44100, 1, 16384},     {22050, 1, 16385}, {8000, 2, 3},
      {96000, 1, 100000},     {32000, 2, 32000 * 5}, {11025, 1, 16383},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.frames << " frames");
    DecodedSound sound;
    sound.format = WAVEFORMATEX{1,
                                static_cast<std::uint16_t>(c.channels),
                                c.rate,
                                c.rate * 2 * c.channels,
                                static_cast<std::uint16_t>(2 * c.channels),
                                16,
                                0};
    sound.pcm.resize(c.frames * 2 * c.channels);
    for (std::size_t i = 0; i < sound.pcm.size() / 2; ++i) {
      const auto v = static_cast<std::int16_t>(std::sin(static_cast<double>(i) * 0.013) * 20000 + (i * 7919) % 97);
      sound.pcm[2 * i] = static_cast<std::uint8_t>(v);
      sound.pcm[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    }
    std::uint32_t length = 0;
    const std::uint8_t* image = loader.MakeDeviceSample(sound, length);
    ASSERT_NE(image, nullptr);
    const Bytes fromMemory(image, image + length);
    ExpectDeviceHeader(fromMemory.data(), length);

    // One call over the whole (capped) sound, on the same mono mix.
    const std::size_t kept = std::min<std::size_t>(c.frames, 15 * c.rate);
    std::vector<std::int16_t> mono(kept);
    for (std::size_t i = 0; i < kept; ++i) {
      const auto at = [&](std::size_t k) {
        return static_cast<std::int16_t>(sound.pcm[2 * k] | (sound.pcm[2 * k + 1] << 8));
      };
      const std::int16_t left = at(i * c.channels), right = c.channels == 2 ? at(i * 2 + 1) : left;
      mono[i] = static_cast<std::int16_t>((left + right) / 2);
    }
    std::vector<std::int16_t> whole(kept * 48000 / c.rate + 64);
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t used = 0, made = 0;
    ASSERT_EQ(soxr_oneshot(c.rate, 48000, 1, mono.data(), kept, &used, whole.data(), whole.size(), &made, &io, &quality,
                           nullptr),
              nullptr);
    ASSERT_EQ(fromMemory.size(), 44 + made * 2);
    EXPECT_TRUE(std::memcmp(fromMemory.data() + 44, whole.data(), made * 2) == 0);

    // And through a WAV file of the same sound.
    Bytes file = Wav(static_cast<std::uint16_t>(c.channels), c.rate, 16, sound.pcm);
    EXPECT_EQ(Load(file), fromMemory);
  }
}

// From MP3 to image, the way the transfer window does it.
class SampleLoaderMp3Test : public SampleLoaderTest {
 protected:
  struct Result {
    int truncated = -1;
    Bytes decoded;  // the decoded sound as a WAV image
    Bytes image;
  };
  Result Run(int key, const std::string& mp3) {
    Result r;
    std::shared_ptr<const DecodedSound> sound;
    int success = -1;
    const auto token = queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
      const auto& ev = static_cast<const EventDecoderFinsh&>(e);
      success = ev.success;
      r.truncated = ev.truncated;
      sound = ev.sound;
    });
    EXPECT_TRUE(loader.DecodeForKey(key, this, U16(mp3)));
    for (int i = 0; i < 300 && success < 0; ++i) queue.WaitAndDrain(100);
    queue.Unsubscribe(token);
    EXPECT_EQ(success, 1);
    if (success != 1 || !sound) return r;
    std::uint32_t length = 0;
    const std::uint8_t* image = loader.MakeDeviceSample(*sound, length);
    loader.Decoder().Cleanup();
    r.decoded = Bytes(44);
    WriteCanonicalWaveHeader(r.decoded.data(), sound->format, static_cast<std::uint32_t>(sound->pcm.size()));
    r.decoded.insert(r.decoded.end(), sound->pcm.begin(), sound->pcm.end());
    if (image) r.image.assign(image, image + length);
    EXPECT_TRUE(fs::is_empty(dir.Path()));  // no file made on the way
    return r;
  }
  TempDir sources;
};

TEST_F(SampleLoaderMp3Test, TwentySecondStereoIntoKeyB) {
  const std::string mp3 = MakeMp3(sources, "stereo44k_20s", 44100, 2, 20);
  ASSERT_FALSE(mp3.empty());
  const Result r = Run(2, mp3);
  EXPECT_EQ(r.truncated, 1);
  ASSERT_FALSE(r.image.empty());
  ExpectDeviceHeader(r.image.data(), static_cast<std::uint32_t>(r.image.size()));
  EXPECT_NEAR(static_cast<double>(r.image.size()), 1440044.0, 4.0);
}

TEST_F(SampleLoaderMp3Test, FiveSecondMono48kPassesThroughBitExact) {
  const std::string mp3 = MakeMp3(sources, "mono48k_5s", 48000, 1, 5);
  ASSERT_FALSE(mp3.empty());
  const Result r = Run(1, mp3);
  EXPECT_EQ(r.truncated, 0);
  ASSERT_EQ(r.decoded.size(), 44u + 480000u);  // five seconds of sound, no more
  ASSERT_EQ(r.image.size(), r.decoded.size());
  EXPECT_EQ(Bytes(r.image.begin() + 44, r.image.end()), Bytes(r.decoded.begin() + 44, r.decoded.end()));
}

// A device sample starts at the sound's first sample and is as long as the sound: at
// 48 kHz the first sound falls within 1 ms of the source's and the length within 5 ms.
TEST_F(SampleLoaderMp3Test, ImageStartsWithTheSound) {
  for (const auto& c : gaplesstest::GaplessCases()) {
    SCOPED_TRACE(c.name);
    const std::string mp3 = gaplesstest::MakeGaplessMp3(sources.Path(), c);
    ASSERT_FALSE(mp3.empty());
    const Result r = Run(1, mp3);
    ASSERT_GT(r.image.size(), 44u);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(r.image.data() + 44);
    const std::size_t samples = (r.image.size() - 44) / 2;
    const double sourceToImage = 48000.0 / c.source.rate;
    EXPECT_NEAR(static_cast<double>(gaplesstest::FirstSound16(pcm, samples, 1)), c.source.onset * sourceToImage, 48.0);
    EXPECT_NEAR(static_cast<double>(samples), c.source.frames * sourceToImage, 240.0);
  }
}

// The 15 s a key holds are 15 s of sound: a source that sounds from its first sample
// keeps its first 15 s, none of it spent on the encoder's delay.
TEST_F(SampleLoaderMp3Test, KeyLimitCountsSound) {
  const gaplesstest::GaplessCase c = {"sound20s", {44100, 1, 20 * 44100, 0, 1000.0}, "-b 128", false};
  const std::string mp3 = gaplesstest::MakeGaplessMp3(sources.Path(), c);
  ASSERT_FALSE(mp3.empty());
  const Result r = Run(1, mp3);
  EXPECT_EQ(r.truncated, 1);
  ASSERT_EQ(r.image.size(), 44u + 15 * 96000);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(r.image.data() + 44);
  EXPECT_EQ(gaplesstest::FirstSound16(pcm, 15 * 48000, 1), 0u);
}

TEST_F(SampleLoaderMp3Test, Mp3At22050IsResampled) {
  const std::string mp3 = MakeMp3(sources, "mono22k_3s", 22050, 1, 3, "--resample 22.05");
  ASSERT_FALSE(mp3.empty());
  const Result r = Run(3, mp3);
  ASSERT_FALSE(r.image.empty());
  EXPECT_EQ(Get32(r.decoded, 24), 22050u);
  const std::size_t decodedSamples = (r.decoded.size() - 44) / 2;
  EXPECT_NEAR(static_cast<double>((r.image.size() - 44) / 2), decodedSamples * 48000.0 / 22050.0, 2.0);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(r.image.data() + 44);
  const std::size_t samples = (r.image.size() - 44) / 2;
  EXPECT_NEAR(Analyse(pcm, samples - 4000, 1, 0, 48000, 4000).frequency, 440.0, 1.0);
}

}  // namespace

}  // namespace qz4
