#include <gtest/gtest.h>

#include <cmath>

#include "PlayerTestUtil.h"
#include "audio/player/AudioEngine.h"
#include "audio/player/Gain.h"
#include "audio/player/Sources.h"

namespace qz4 {

using namespace playertest;

namespace {

// The engine behind a fake output the test pulls buffers from.
struct EngineFixture {
  EngineFixture() {
    auto fake = std::make_unique<CFakeOutput>();
    output = fake.get();
    engine = std::make_unique<CAudioEngine>(std::move(fake));
    EXPECT_TRUE(engine->EnsureOpen());
  }
  std::uint64_t Play(Bytes image) {
    const std::size_t size = image.size();
    return engine->Play(OpenWavImage(Share(std::move(image)), size, 48000));
  }

  CFakeOutput* output = nullptr;
  std::unique_ptr<CAudioEngine> engine;
};

std::vector<std::int16_t> Ramp(std::size_t n, int channels = 1) {
  std::vector<std::int16_t> s;
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c)
      s.push_back(static_cast<std::int16_t>((static_cast<int>(i) * 97 + c * 5000) % 60000 - 30000 + 1));
  return s;
}

TEST(VolumeToGain, FollowsTheLevelCurve) {
  EXPECT_EQ(VolumeToGain(100), 1.0f);
  EXPECT_EQ(VolumeToGain(0), 0.0f);
  EXPECT_NEAR(VolumeToGain(50), (std::sqrt(10.0) - 1.0) / 9.0, 1e-7);
  EXPECT_NEAR(VolumeToGain(76), (std::pow(10.0, 0.76) - 1.0) / 9.0, 1e-7);
  EXPECT_EQ(VolumeToGain(-5), 0.0f);
  EXPECT_EQ(VolumeToGain(250), 1.0f);
}

// At every level, the output is the clip (each sample / 32768) times the gain,
// bit for bit, from the first buffer after the play; a mono clip fills both channels.
TEST(AudioEngine, PlaysClipTimesGainSampleForSample) {
  for (int volume : {100, 76, 50, 1, 0}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "volume " << volume << " channels " << channels);
      EngineFixture f;
      const float gain = VolumeToGain(volume);
      f.engine->SetGain(gain);
      f.output->Pull(2);  // the device runs before anything is played
      const auto samples = Ramp(1000, channels);
      f.Play(MakeWav(samples, {.channels = channels}));
      const std::vector<float> out = f.output->Pull(6);  // 1440 frames
      for (std::size_t i = 0; i < 1000; ++i) {
        for (int c = 0; c < 2; ++c) {
          const std::int16_t s = samples[i * static_cast<std::size_t>(channels) + (channels == 2 ? c : 0)];
          const float expected =
              volume == 100 ? static_cast<float>(s) / 32768.0f : static_cast<float>(s) / 32768.0f * gain;
          ASSERT_EQ(out[2 * i + static_cast<std::size_t>(c)], expected) << "frame " << i;
        }
      }
      for (std::size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
      EXPECT_FALSE(f.engine->IsPlaying());
      EXPECT_EQ(f.engine->PlayedFrames(), 1000u);
    }
  }
}

// A level change during playback ramps: from a constant clip, no two neighbouring
// output samples differ by more than one ramp step, and the new level is reached.
TEST(AudioEngine, VolumeChangeIsSmoothed) {
  EngineFixture f;
  const std::int16_t level = 16384;  // 0.5
  f.Play(MakeWav(std::vector<std::int16_t>(48000, level)));
  std::vector<float> out = f.output->Pull(4);
  f.engine->SetGain(VolumeToGain(30));
  auto more = f.output->Pull(4);
  out.insert(out.end(), more.begin(), more.end());
  f.engine->SetGain(1.0f);
  more = f.output->Pull(4);
  out.insert(out.end(), more.begin(), more.end());

  const float maxStep = 0.5f / static_cast<float>(CAudioEngine::kRampFrames) * 1.001f;
  for (std::size_t i = 2; i < out.size(); i += 2) ASSERT_LE(std::fabs(out[i] - out[i - 2]), maxStep) << "at " << i / 2;
  EXPECT_EQ(out[2 * (8 * 240 - 1)], 0.5f * VolumeToGain(30));  // reached within 4 buffers
  EXPECT_EQ(out.back(), 0.5f);
}

// A new play replaces the old stream within the next buffer, after a fade of at
// most 2 ms; the new clip then plays unchanged.
TEST(AudioEngine, ReplaceFadesOutOldAndStartsNewInTheSameBuffer) {
  EngineFixture f;
  f.Play(MakeWav(std::vector<std::int16_t>(48000, 16384)));
  const auto first = f.output->Pull(2);
  EXPECT_EQ(first.back(), 0.5f);
  const auto next = Ramp(600);
  f.Play(MakeWav(next));
  const auto out = f.output->Pull(4);
  const std::size_t fade = CAudioEngine::kFadeFrames;
  for (std::size_t i = 0; i < fade; ++i) {
    ASSERT_LT(out[2 * i], 0.5f);
    if (i > 0) {
      ASSERT_LE(out[2 * i], out[2 * (i - 1)]);  // falling
    }
  }
  for (std::size_t i = 0; i < next.size(); ++i) ASSERT_EQ(out[2 * (fade + i)], static_cast<float>(next[i]) / 32768.0f);
  EXPECT_TRUE(f.engine->IsPlaying() || f.engine->PlayedFrames() == next.size());
}

TEST(AudioEngine, StopSilencesWithinTheFade) {
  EngineFixture f;
  f.Play(MakeWav(std::vector<std::int16_t>(48000, -16384)));
  f.output->Pull(3);
  EXPECT_TRUE(f.engine->IsPlaying());
  f.engine->Stop();
  EXPECT_FALSE(f.engine->IsPlaying());
  const auto out = f.output->Pull(3);
  const std::size_t fade = CAudioEngine::kFadeFrames;
  EXPECT_LT(std::fabs(out[0]), 0.5f);
  for (std::size_t i = 2 * (fade - 1); i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(f.engine->PlayedFrames(), 0u);
}

// Commands given faster than the device asks for buffers: only the last counts,
// and nothing the device never saw leaks or plays.
TEST(AudioEngine, OnlyTheNewestOfQuickPlaysSounds) {
  EngineFixture f;
  const auto a = MakeWav(std::vector<std::int16_t>(480, 1000));
  const auto b = MakeWav(std::vector<std::int16_t>(480, 2000));
  // (each Play keeps its own copy alive)
  for (int i = 0; i < 50; ++i) f.Play(i % 2 ? b : a);  // ends with b
  const auto out = f.output->Pull(3);
  EXPECT_EQ(out[0], 2000.0f / 32768.0f);
  EXPECT_EQ(out[2 * 479], 2000.0f / 32768.0f);
  EXPECT_EQ(out[2 * 480], 0.0f);
}

TEST(AudioEngine, WithoutDeviceNothingOpens) {
  auto fake = std::make_unique<CFakeOutput>();
  fake->failOpen = true;
  CAudioEngine engine(std::move(fake));
  EXPECT_FALSE(engine.EnsureOpen());
  EXPECT_FALSE(engine.IsOpen());
  CAudioEngine none(nullptr);
  EXPECT_FALSE(none.EnsureOpen());
}

}  // namespace

namespace {

// The monitor plays what the main output played, at its own gain on top, no more than a
// buffer behind while both keep pace; one that falls far behind catches up by dropping
// the oldest; one that fails leaves the main output alone.
TEST(AudioEngine, MonitorPlaysTheMainOutputsSamplesInStep) {
  EngineFixture f;
  auto fake = std::make_unique<CFakeOutput>();
  CFakeOutput* monitor = fake.get();
  f.engine->SetMonitorOutput(std::move(fake));
  ASSERT_TRUE(f.engine->EnsureMonitorOpen());
  const float gain = VolumeToGain(76), monitorGain = VolumeToGain(50);
  f.engine->SetGain(gain);
  f.engine->SetMonitorGain(monitorGain);
  monitor->Pull(1);  // reaches the set level before the clip
  const auto samples = Ramp(2400);
  f.Play(MakeWav(samples));
  std::vector<float> main, mon;
  for (int b = 0; b < 10; ++b) {  // the devices take turns
    const auto m = f.output->Pull(1);
    main.insert(main.end(), m.begin(), m.end());
    const auto n = monitor->Pull(1);
    mon.insert(mon.end(), n.begin(), n.end());
  }
  ASSERT_EQ(main.size(), mon.size());
  for (std::size_t i = 0; i < main.size(); ++i) ASSERT_FLOAT_EQ(mon[i], main[i] * monitorGain) << i;

  // Nothing plays while the monitor's device stands still for 30 buffers: the next clip
  // still starts on both in the same turn (silence waiting for it would delay it).
  for (int b = 0; b < 30; ++b) f.output->Pull(1);
  f.Play(MakeWav(samples));
  const auto first = f.output->Pull(1);
  const auto firstOnMonitor = monitor->Pull(1);
  ASSERT_EQ(first.size(), firstOnMonitor.size());
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_FLOAT_EQ(firstOnMonitor[i], first[i] * monitorGain) << i;

  // The monitor stalls for 20 buffers mid-clip: afterwards it is one buffer behind, not 20.
  f.Play(MakeWav(Ramp(30 * 240)));
  for (int b = 0; b < 20; ++b) f.output->Pull(1);
  const auto m = f.output->Pull(1);
  const auto n = monitor->Pull(1);
  const auto n2 = monitor->Pull(1);
  ASSERT_NE(m[0], 0.0f);
  for (std::size_t i = 0; i < m.size(); ++i) ASSERT_FLOAT_EQ(n2[i], m[i] * monitorGain) << i;
  (void)n;
  for (int b = 0; b < 10; ++b) f.output->Pull(1);  // to the clip's end

  // A monitor that cannot open: the main output plays on.
  auto broken = std::make_unique<CFakeOutput>();
  broken->failOpen = true;
  f.engine->SetMonitorOutput(std::move(broken));
  EXPECT_FALSE(f.engine->EnsureMonitorOpen());
  EXPECT_FALSE(f.engine->MonitorOpen());
  f.Play(MakeWav(samples));
  const auto after = f.output->Pull(1);
  EXPECT_FLOAT_EQ(after[0], static_cast<float>(samples[0]) / 32768.0f * gain);
}

}  // namespace

}  // namespace qz4
