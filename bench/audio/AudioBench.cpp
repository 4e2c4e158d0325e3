// Decode and device-sample preparation of a 20-second stereo 44100 Hz MP3 (made with
// lame at start-up), the case a user loading a long custom effect into a key hits.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/LibmadDecoder.h"
#include "audio/SampleLoader.h"
#include "audio/WaveFormat.h"
#include "audio/player/Mp3Scan.h"
#include "base/Text.h"

namespace qz4 {

namespace {

namespace fs = std::filesystem;

// Times MP3 decoding, device-sample preparation, the MP3 header scan and PCM conversion, alone
// and, for the first two, chained. The benchmarks that need an MP3 share one fixture, built at
// first use, and stop with an error when its ok flag is false. Those that decode make their own
// queue and loader, and DecodeOnce turns the loader's finish event into a plain return value by
// draining the queue on the calling thread. The decoder is cleaned up after each decode, before
// another one starts. The PCM conversion works on synthetic samples and needs no file.
struct Fixture {
  std::string dir;
  std::string mp3;
  bool ok = false;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "qz4-audio-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable string. On failure dir stays empty
    // and ok false, and the destructor then removes nothing.
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    const std::string src = dir + "/src.wav";
    mp3 = dir + "/in.mp3";
    constexpr std::uint32_t rate = 44100, frames = rate * 20;
    // Four bytes per stereo 16-bit frame: 882,000 frames make 3,528,000 bytes after the header.
    // The loop below writes from offset 44, so the header size must be 44 as well.
    std::vector<std::uint8_t> bytes(kCanonicalHeaderSize + frames * 4);
    WriteCanonicalWaveHeader(bytes.data(), WAVEFORMATEX{1, 2, rate, 0, 0, 16, 0}, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      // Left goes to 44 + 4i and right to 46 + 4i, so frame 1 fills bytes 48 to 51. The cast
      // through int16_t matters: converting a negative double straight to an unsigned type is
      // undefined.
      WriteLe16(&bytes[44 + i * 4],
                static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * t))));
      WriteLe16(&bytes[46 + i * 4],
                static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * t))));
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // lame opens the file.
    std::ofstream(src, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ok = std::system(("lame --quiet '" + src + "' '" + mp3 + "' </dev/null").c_str()) == 0;
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Runs one decode to its event; returns the decoded sound (null on failure).
std::shared_ptr<const DecodedSound> DecodeOnce(CSampleLoader& loader, CNotifyQueue& queue, const std::string& mp3) {
  std::shared_ptr<const DecodedSound> sound;
  bool done = false;
  // Subscribing comes before the decode is started, so the finish event cannot slip by unheard.
  const auto token = queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    done = true;
    sound = static_cast<const EventDecoderFinsh&>(e).sound;
  });
  // If the loader refuses the request, no event is awaited and the result stays null.
  if (loader.DecodeForKey(2, nullptr, qz4::ToUtf16(mp3)))
    while (!done) queue.WaitAndDrain(1000);
  // The handler holds references to done and sound, so it must be removed before they go out of
  // scope.
  queue.Unsubscribe(token);
  return sound;
}

// CPU time of the whole process (the worker included), in milliseconds: steadier than
// the wall time on a machine shared with other work.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User and system time are added, then brought to milliseconds: 2 s and 500,000 us give 2500 ms.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void BM_DecodeMp3(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("lame could not make the MP3");
  CNotifyQueue queue;
  CSampleLoader loader(queue);
  // Taken after the fixture and loader exist, so their set-up stays out of the figure. Work done
  // by lame is a child process's and is not in RUSAGE_SELF anyway.
  const double cpuBefore = ProcessCpuMs();
  for (auto _ : state) {
    const auto sound = DecodeOnce(loader, queue, f.mp3);
    // Cleanup is inside the timed loop, so its cost is part of the result.
    loader.Decoder().Cleanup();
    if (!sound) return state.SkipWithError("decode failed");
  }
  // Each iteration counts as 15 s of audio, not the file's 20 s. kIsRate divides the total by the
  // elapsed time: 100 iterations in 3 s give 500.
  state.counters["audio_s_per_s"] =
      benchmark::Counter(15.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}

// The device sample of 15 s of decoded stereo 44100 Hz sound: mix, resample, wrap.
void BM_MakeDeviceSample(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("lame could not make the MP3");
  CNotifyQueue queue;
  CSampleLoader loader(queue);
  // Decoded once outside the timed loop; the shared pointer keeps the sound alive for all
  // iterations after the decoder's cleanup.
  const auto sound = DecodeOnce(loader, queue, f.mp3);
  loader.Decoder().Cleanup();
  if (!sound) return state.SkipWithError("decode failed");
  std::uint32_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loader.MakeDeviceSample(*sound, length));
    if (length == 0) return state.SkipWithError("no image");
  }
  state.counters["image_bytes"] = length;
}

void BM_DecodeAndPrepare(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("lame could not make the MP3");
  CNotifyQueue queue;
  CSampleLoader loader(queue);
  for (auto _ : state) {
    const auto sound = DecodeOnce(loader, queue, f.mp3);
    // Starts at zero in each iteration, so a failed decode and a failed preparation both end at
    // the length check below.
    std::uint32_t length = 0;
    if (sound) benchmark::DoNotOptimize(loader.MakeDeviceSample(*sound, length));
    loader.Decoder().Cleanup();
    if (length == 0) return state.SkipWithError("no image");
  }
}

// The header scan the decode worker runs over the MP3 in memory before decoding: format,
// first audio frame, encoder delay and padding.
void BM_ScanMp3InMemory(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("lame could not make the MP3");
  std::ifstream in(f.mp3, std::ios::binary);
  // The whole file is read before timing starts, so the loop measures the scan without file
  // access.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  Mp3Info info;
  for (auto _ : state) {
    if (!ScanMp3(bytes.data(), bytes.size(), info)) return state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(info);
  }
  state.counters["gapless"] = info.gapless ? 1 : 0;
}

void BM_ConvertPcm(benchmark::State& state) {
  std::vector<mad_fixed_t> left(1152), right(1152);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The sine stays within -1 to 1, so the fixed-point values stay within plus or minus
    // MAD_F_ONE.
    left[i] = static_cast<mad_fixed_t>(std::sin(i * 0.05) * MAD_F_ONE);
    right[i] = -left[i];
  }
  std::vector<std::uint8_t> out(1152 * 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(CLibmadDecoder::ConvertPcm(out.data(), left.data(), right.data(), 1152, 1.0f));
  // Both channels count: 1152 * 2 = 2304 samples per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1152 * 2);
}

}  // namespace

// Wall time is used because the decode runs on a worker, whose work the calling thread's CPU time
// would miss.
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeDeviceSample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndPrepare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanMp3InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertPcm);

}  // namespace qz4

BENCHMARK_MAIN();
