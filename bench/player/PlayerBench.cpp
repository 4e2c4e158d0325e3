// The effect player's speed:
//  - PlayClipLatency: from the PlayClipResource call to the first output buffer that
//    carries the clip, in buffers (1 = the next one the device asks for) and in time;
//  - PlayClipResourceCall: the work done inside the call itself;
//  - PlayClipFile: the cost of opening and starting a 3-second and a 10-minute MP3
//    (with and without a Xing/Info header);
//  - RenderBuffer: the callback's work for one 5 ms buffer;
//  - ListOutputDevices: what the tray menu waits for to list the outputs, with the
//    player's device open (as in the program) and without;
//  - SwitchOutputDevice: a new output choice while a clip plays (the old device closes,
//    the new one opens, the clip carries on), until the new device's first buffer;
//  - PlayHostileFile: what a click on a hostile custom effect costs the UI thread (wall
//    and CPU time of PlayClipFile, bytes read, peak memory): a WAV at 1 Hz named .mp3, a
//    1 GB MP3 without a frame count, a Xing header claiming 2^32-1 frames, a free-format
//    MP3.
// Runs on SDL's disk driver writing to /dev/null unless SDL_AUDIODRIVER is set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/player/AudioEngine.h"
#include "audio/player/Sources.h"
#include "base/Log.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "platform/audio/SdlAudioOutput.h"
#include "AudioTestUtil.h"
#include "SilentAudioOutput.h"

namespace qz4 {

namespace {

// `frames` of a quiet mono 16-bit 48000 Hz sine; no sample is 0, so sound shows in the output.
std::vector<std::uint8_t> MakeClip(std::size_t frames) {
  using namespace audiotest;
  Bytes pcm;
  for (std::size_t i = 0; i < frames; ++i)
    Put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.05)) | 1));
  return Riff({Chunk("fmt ", FmtPayload(1, 1, 48000, 16)), Chunk("data", pcm)});
}

// Bench fixtures, made once: a clip in memory and MP3 files encoded by lame.
struct Fixtures {
  Fixtures() {
    qz4::log::SetStderrEnabled(false);
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    char pattern[] = "/tmp/qz4-player-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir = pattern;
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(MakeClip(48000));
    clip = {std::shared_ptr<const std::uint8_t>(bytes, bytes->data()), static_cast<std::uint32_t>(bytes->size())};
  }
  ~Fixtures() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  // `seconds` of mono 44100 Hz tone, piped into lame; cached by name.
  std::string Mp3(int seconds, bool tagged) {
    const std::string path = dir + "/" + std::to_string(seconds) + (tagged ? "" : "-untagged") + ".mp3";
    if (std::filesystem::exists(path)) return path;
    const std::string cmd = "lame --quiet -r -s 44.1 --signed --little-endian --bitwidth 16 -m m -b 128 " +
                            std::string(tagged ? "" : "-t ") + "- '" + path + "'";
    std::FILE* lame = ::popen(cmd.c_str(), "w");
    if (lame == nullptr) return {};
    std::vector<std::int16_t> block(44100);
    for (int s = 0; s < seconds; ++s) {
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(9000 * std::sin((s * 44100.0 + i) * 2 * M_PI * (220 + s % 50) / 44100));
      std::fwrite(block.data(), sizeof block[0], block.size(), lame);
    }
    return ::pclose(lame) == 0 ? path : std::string();
  }
  ClipLookup Lookup() {
    return [this](std::u16string_view) { return clip; };
  }
  // The hostile custom effects, made at first use.
  std::string Hostile(int which) {
    static const char* const kNames[] = {"wav-1hz.mp3", "1gb-untagged.mp3", "xing-huge.mp3", "free-format.mp3"};
    const std::string path = dir + "/" + kNames[which];
    if (std::filesystem::exists(path)) return path;
    using namespace audiotest;
    switch (which) {
      case 0: {  // one minute of samples at 1 Hz, in a RIFF/WAVE file named .mp3
        Bytes pcm;
        for (int i = 0; i < 60; ++i) Put16(pcm, static_cast<std::uint16_t>(i * 300));
        return WriteAll(path, Riff({Chunk("fmt ", FmtPayload(1, 1, 1, 16)), Chunk("data", pcm)})) ? path : "";
      }
      case 1: {  // 128 kbps frames without a Xing/Info header, repeated up to 1 GB
        const Bytes body = ReadAll(Mp3(60, false));
        if (body.empty()) return {};
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t written = 0; written < (1ull << 30) && out; written += body.size())
          out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        return out ? path : "";
      }
      case 2: {  // a 3-second file whose Info header counts 2^32-1 frames (mono MPEG-1: the count at byte 29)
        Bytes bytes = ReadAll(Mp3(3, true));
        if (bytes.size() < 40 || std::string(bytes.begin() + 21, bytes.begin() + 25) != "Info") return {};
        for (int i = 0; i < 4; ++i) bytes[29 + static_cast<std::size_t>(i)] = 0xFF;
        return WriteAll(path, bytes) ? path : "";
      }
      default: {  // free format at 200 kbps, which no bitrate index names
        const std::string wav = dir + "/free-source.wav";
        Bytes pcm;
        for (int i = 0; i < 3 * 44100; ++i) Put16(pcm, static_cast<std::uint16_t>(9000 * std::sin(i * 0.06)));
        if (!WriteAll(wav, Riff({Chunk("fmt ", FmtPayload(1, 1, 44100, 16)), Chunk("data", pcm)}))) return {};
        const std::string cmd = "lame --quiet --freeformat -b 200 '" + wav + "' '" + path + "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0 ? path : "";
      }
    }
  }

  std::string dir;
  ClipBytes clip;
};

Fixtures& Fix() {
  static Fixtures fixtures;
  return fixtures;
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PlayClipLatency(benchmark::State& state) {
  CEffectPlayer player;
  player.SetResourceModule(Fix().Lookup());
  if (!player.EnsurePlayer() || !player.Engine()->EnsureOpen()) {
    state.SkipWithError("no audio output");
    return;
  }
  CAudioEngine& engine = *player.Engine();
  double buffers = 0;
  double worstBuffers = 0;
  double worstUs = 0;
  for (auto _ : state) {
    // Let the device run a while so each call lands at a random point of a buffer.
    std::this_thread::sleep_for(std::chrono::microseconds(3000 + 997 * (state.iterations() % 7)));
    const std::uint64_t seen = engine.LastStart().sequence;
    const std::uint64_t callbacks = engine.CallbackCount();
    const std::int64_t t0 = SteadyNs();
    if (!player.PlayClipResource(u"any")) {
      state.SkipWithError("play failed");
      return;
    }
    CAudioEngine::StartMark mark;
    while ((mark = engine.LastStart()).sequence == seen) std::this_thread::yield();
    const double us = static_cast<double>(mark.steadyNs - t0) / 1000.0;
    const double n = static_cast<double>(mark.callback - callbacks);
    state.SetIterationTime(us / 1e6);
    buffers += n;
    worstBuffers = std::max(worstBuffers, n);
    worstUs = std::max(worstUs, us);
  }
  state.counters["buffers"] = benchmark::Counter(buffers, benchmark::Counter::kAvgIterations);
  state.counters["worst_buffers"] = worstBuffers;
  state.counters["worst_us"] = worstUs;
}
BENCHMARK(PlayClipLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void PlayClipResourceCall(benchmark::State& state) {
  CEffectPlayer player;
  player.SetResourceModule(Fix().Lookup());
  if (!player.EnsurePlayer()) {
    state.SkipWithError("no player");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(player.PlayClipResource(u"any"));
}
BENCHMARK(PlayClipResourceCall)->Unit(benchmark::kMicrosecond);

void PlayClipFile(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const bool tagged = state.range(1) != 0;
  const std::string path = Fix().Mp3(seconds, tagged);
  if (path.empty()) {
    state.SkipWithError("lame could not make the file");
    return;
  }
  CEffectPlayer player;
  const std::u16string path16 = qz4::ToUtf16(path);
  if (!player.PlayClipFile(path16)) {  // warm: device open, file in the page cache
    state.SkipWithError("play failed");
    return;
  }
  for (auto _ : state) {
    if (!player.PlayClipFile(path16)) state.SkipWithError("play failed");
  }
  state.counters["length_ms"] = player.ClipLength();
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(PlayClipFile)
    ->ArgNames({"seconds", "tagged"})
    ->Args({3, 1})
    ->Args({600, 1})
    ->Args({3, 0})
    ->Args({600, 0})
    ->Unit(benchmark::kMicrosecond);

// The callback alone, no device: what one 5 ms buffer costs for a clip from
// memory and for a streamed MP3 (resampled 44100 -> 48000 on the feeder).
void RenderBuffer(benchmark::State& state) {
  const bool mp3 = state.range(0) != 0;
  const std::string path = mp3 ? Fix().Mp3(600, true) : std::string();
  CAudioEngine engine(std::make_unique<SilentAudioOutput>());
  engine.EnsureOpen();
  engine.SetGain(0.5f);
  std::vector<float> buffer(240 * 2);
  auto restart = [&] {
    engine.Play(mp3 ? OpenAudioFile(path, 48000) : OpenWavImage(Fix().clip.data, Fix().clip.size, 48000));
  };
  restart();
  for (auto _ : state) {
    engine.Render(buffer.data(), 240);
    benchmark::DoNotOptimize(buffer.data());
    if (!engine.IsPlaying()) restart();
    // Keep to real time for the feeder's sake, outside the timed part.
    if (mp3) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      state.ResumeTiming();
    }
  }
}
BENCHMARK(RenderBuffer)->ArgName("mp3")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// An output that keeps its renderer, for the bench to call as the device would.
struct HeldOutput final : IAudioOutput {
  void SelectDevice(std::string_view) override {}
  bool Open(const AudioOutputFormat&, IAudioRenderer* r) override { return (renderer = r) != nullptr; }
  void Close() override { renderer = nullptr; }
  bool IsOpen() const override { return renderer != nullptr; }
  IAudioRenderer* renderer = nullptr;
};

// One 5 ms buffer of a clip to one output (monitor 0) or to the main output and the
// monitor (1): the work of both callbacks together.
void RenderToOutputs(benchmark::State& state) {
  const bool monitor = state.range(0) != 0;
  auto main = std::make_unique<HeldOutput>();
  HeldOutput* mainOut = main.get();
  CAudioEngine engine(std::move(main));
  engine.EnsureOpen();
  engine.SetGain(0.5f);
  HeldOutput* monitorOut = nullptr;
  if (monitor) {
    auto held = std::make_unique<HeldOutput>();
    monitorOut = held.get();
    engine.SetMonitorOutput(std::move(held));
    engine.EnsureMonitorOpen();
    engine.SetMonitorGain(0.7f);
  }
  std::vector<float> buffer(240 * 2), second(240 * 2);
  auto restart = [&] { engine.Play(OpenWavImage(Fix().clip.data, Fix().clip.size, 48000)); };
  restart();
  for (auto _ : state) {
    mainOut->renderer->Render(buffer.data(), 240);
    if (monitorOut != nullptr) monitorOut->renderer->Render(second.data(), 240);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(second.data());
    if (!engine.IsPlaying()) restart();
  }
}
BENCHMARK(RenderToOutputs)->ArgName("monitor")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
void ListOutputDevices(benchmark::State& state) {
  std::unique_ptr<CEffectPlayer> player;
  if (state.range(0) != 0) {
    player = std::make_unique<CEffectPlayer>();
    if (!player->EnsurePlayer() || !player->Engine()->EnsureOpen()) {
      state.SkipWithError("no audio output");
      return;
    }
  }
  std::size_t listed = 0;
  for (auto _ : state) listed = ListSdlOutputDevices().size();
  state.counters["devices"] = static_cast<double>(listed);
}
BENCHMARK(ListOutputDevices)->ArgName("open")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SwitchOutputDevice(benchmark::State& state) {
  const std::vector<std::string> listed = ListSdlOutputDevices();
  if (listed.empty()) {
    state.SkipWithError("no output device listed");
    return;
  }
  const std::string other = listed.front();
  CEffectPlayer player;
  player.SetResourceModule(Fix().Lookup());
  if (!player.PlayClipResource(u"any")) {
    state.SkipWithError("no audio output");
    return;
  }
  CAudioEngine& engine = *player.Engine();
  bool toOther = true;
  for (auto _ : state) {
    const std::uint64_t callbacks = engine.CallbackCount();
    const std::int64_t t0 = SteadyNs();
    player.SetOutputDevice(toOther ? other : std::string());
    while (engine.CallbackCount() == callbacks) std::this_thread::yield();
    state.SetIterationTime(static_cast<double>(SteadyNs() - t0) / 1e9);
    toOther = !toOther;
    if (!player.IsSounding()) player.PlayClipResource(u"any");
  }
}
BENCHMARK(SwitchOutputDevice)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// Bytes this process has read through read(2) and friends so far.
double BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void PlayHostileFile(benchmark::State& state) {
  const std::string path = Fix().Hostile(static_cast<int>(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("could not make the file");
    return;
  }
  CEffectPlayer player;
  if (!player.EnsurePlayer() || !player.Engine()->EnsureOpen()) {
    state.SkipWithError("no audio output");
    return;
  }
  const std::u16string path16 = qz4::ToUtf16(path);
  const double rssBefore = PeakRssMb();
  bool played = false;
  double bytes = 0;
  std::uint32_t length = 0;
  for (auto _ : state) {
    const double before = BytesRead();
    played = player.PlayClipFile(path16);
    bytes += BytesRead() - before;
    length = player.ClipLength();
    state.PauseTiming();
    player.StopPlayback();
    state.ResumeTiming();
  }
  state.counters["played"] = played ? 1 : 0;
  state.counters["length_ms"] = length;
  state.counters["read_MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_growth_MB"] = PeakRssMb() - rssBefore;
}
BENCHMARK(PlayHostileFile)->ArgName("file")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace qz4

BENCHMARK_MAIN();
