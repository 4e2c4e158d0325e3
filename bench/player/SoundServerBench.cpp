// The effect player on a real sound server: a PulseAudio daemon of the bench's own with
// null sinks at 48 kHz float, one dressed as the card's USB playback (found by itself, as
// when the card is plugged in) and one as headphones for the monitor output.
//  - ClickToFirstSample: from the PlayClipResource call to the first sound a recorder on
//    each sink's monitor hears, read in 1 ms fragments; the recorder's own latency is
//    counted in, so these are upper bounds. monitor:0 plays to the card alone, monitor:1
//    to the card and the headphones; skew is how far apart the two sinks start.
// Needs pulseaudio and pulseaudio-utils (scripts/deps.sh); skips without them.
#include <benchmark/benchmark.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTestUtil.h"
#include "PulseDaemon.h"
#include "base/Log.h"
#include "effects/EffectPlayer.h"

namespace qz4 {

namespace {

using Clock = std::chrono::steady_clock;
using test::PulseDaemon;

constexpr const char* kMonitorSink = "Headphones";
constexpr std::size_t kFragmentFrames = 48;  // 1 ms at 48 kHz

// Reads a sink's monitor on a thread of its own and notes when sound first comes after Arm.
// Thread rules: the reading thread writes m_heard; any thread may Arm and read Heard.
class SinkListener {
 public:
  explicit SinkListener(const std::string& sink) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(kFragmentFrames * 2 * sizeof(float));
    int error = 0;
    m_stream = pa_simple_new(nullptr, "qz4 bench", PA_STREAM_RECORD, (sink + ".monitor").c_str(), "listen", &format,
                             nullptr, &attr, &error);
    if (m_stream == nullptr) return;
    m_thread = std::thread([this] { Run(); });
  }
  ~SinkListener() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_stream != nullptr) pa_simple_free(m_stream);
  }
  SinkListener(const SinkListener&) = delete;
  SinkListener& operator=(const SinkListener&) = delete;

  bool Ok() const { return m_stream != nullptr; }
  void Arm() {
    m_heard = 0;
    m_armed = true;
  }
  // Steady-clock nanoseconds of the first sound since Arm; 0 while none.
  std::int64_t Heard() const { return m_heard; }

 private:
  void Run() {
    std::vector<float> fragment(kFragmentFrames * 2);
    int error = 0;
    while (!m_stop) {
      if (pa_simple_read(m_stream, fragment.data(), fragment.size() * sizeof(float), &error) < 0) return;
      if (!m_armed) continue;
      if (std::any_of(fragment.begin(), fragment.end(), [](float f) { return f != 0.0f; })) {
        m_armed = false;
        m_heard = Clock::now().time_since_epoch().count();
      }
    }
  }

  pa_simple* m_stream = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_armed{false};
  std::atomic<std::int64_t> m_heard{0};
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void ClickToFirstSample(benchmark::State& state) {
  const bool monitor = state.range(0) != 0;
  qz4::log::SetStderrEnabled(false);
  playertest::TempDir dir;
  PulseDaemon daemon(dir.File("run"));
  if (!daemon.Up()) {
    state.SkipWithError("no PulseAudio daemon could be started");
    return;
  }
  PulseDaemon::LoadSink("desk", "Desk speakers", false);
  PulseDaemon::LoadSink("card", "Card playback", true);
  PulseDaemon::LoadSink("phones", kMonitorSink, false);
  PulseDaemon::Pactl("set-default-sink desk");

  // A tenth of a second with no zero sample, so the first fragment of it shows.
  std::vector<std::int16_t> samples(4800);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 2 ? 9000 : -9000);
  const playertest::Bytes wav = playertest::MakeWav(samples);

  CEffectPlayer player;
  player.SetCardIds(0x1209, 0x0001);
  player.SetCardPresent(true);
  player.LoadVolume(76);
  if (monitor) player.SetMonitorDevice(kMonitorSink);
  player.SetResourceModule([&wav](std::u16string_view) -> ClipBytes {
    return {playertest::Share(wav), static_cast<std::uint32_t>(wav.size())};
  });
  if (!player.EnsurePlayer() || (monitor && !player.MonitorOpen())) {
    state.SkipWithError("the player could not open its outputs");
    return;
  }
  SinkListener card("card"), phones("phones");
  if (!card.Ok() || !phones.Ok()) {
    state.SkipWithError("the sinks cannot be recorded");
    return;
  }
  // The first play also finds the card's sink; it is not what a later click waits for.
  player.PlayClipResource(u"clip");
  test::WaitUntil([&] { return !player.IsSounding(); });

  std::vector<double> toCard, toPhones, skew;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the last clip has left the server
    card.Arm();
    phones.Arm();
    const std::int64_t clicked = Clock::now().time_since_epoch().count();
    player.PlayClipResource(u"clip");
    const bool heard = test::WaitUntil([&] { return card.Heard() != 0 && (!monitor || phones.Heard() != 0); }, 3000);
    if (!heard) {
      state.SkipWithError("a click was not heard on every sink");
      break;
    }
    const double cardMs = static_cast<double>(card.Heard() - clicked) / 1e6;
    toCard.push_back(cardMs);
    double lastMs = cardMs;
    if (monitor) {
      const double phonesMs = static_cast<double>(phones.Heard() - clicked) / 1e6;
      toPhones.push_back(phonesMs);
      skew.push_back(std::abs(phonesMs - cardMs));
      lastMs = std::max(lastMs, phonesMs);
    }
    state.SetIterationTime(lastMs / 1e3);
    test::WaitUntil([&] { return !player.IsSounding(); });
  }
  state.counters["card_median_ms"] = Median(toCard);
  state.counters["card_max_ms"] = toCard.empty() ? 0 : *std::max_element(toCard.begin(), toCard.end());
  if (monitor) {
    state.counters["monitor_median_ms"] = Median(toPhones);
    state.counters["monitor_max_ms"] = toPhones.empty() ? 0 : *std::max_element(toPhones.begin(), toPhones.end());
    state.counters["skew_median_ms"] = Median(skew);
    state.counters["skew_max_ms"] = skew.empty() ? 0 : *std::max_element(skew.begin(), skew.end());
  }
}
BENCHMARK(ClickToFirstSample)
    ->ArgName("monitor")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace qz4

BENCHMARK_MAIN();
