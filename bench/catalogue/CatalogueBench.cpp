// Opening the clip pack must not cost more for a bigger pack (it maps, it does not
// read), and finding a clip or an effect must be cheap enough for every click.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/ClipPackFormat.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

namespace {

// A pack of 124 clips of `clipBytes` each, written once per size.
std::string SyntheticPack(std::size_t clipBytes) {
  // The process id and clip size in the name keep parallel runs and different sizes from
  // overwriting each other's pack.
  const std::string path =
      qz4::TempFolder() + "/qz4-bench-pack-" + std::to_string(getpid()) + "-" + std::to_string(clipBytes);
  std::vector<std::uint8_t> clip(clipBytes, 0x55);
  std::vector<std::string> keys;
  for (int i = 0; i < 124; ++i) keys.push_back("CLIP_" + std::to_string(i));
  std::vector<qz4::clippack::ClipInput> inputs;
  for (const std::string& k : keys) inputs.push_back({k, clip});
  const auto image = qz4::clippack::BuildImage(inputs);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // A short write aborts the program, as timings on a truncated pack would mean nothing.
  if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size()) std::abort();
  std::fclose(f);
  return path;
}

void BM_OpenPack(benchmark::State& state) {
  const auto clipBytes = static_cast<std::size_t>(state.range(0));
  const std::string path = SyntheticPack(clipBytes);
  for (auto _ : state) {
    // The pointer lives for one iteration, so releasing the pack is timed together with opening
    // it.
    const std::shared_ptr<const CClipPack> pack = CClipPack::Open(path);
    if (!pack) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(pack);
  }
  // Clip data only, in units of 10^6 bytes: 4 MiB clips give 4,194,304 * 124 / 1e6, about 520.1.
  state.counters["pack_MB"] = static_cast<double>(clipBytes) * 124 / 1e6;
  std::remove(path.c_str());
}
// Clips of 1 KiB, 320 KiB and 4 MiB. The times should stay close to each other; growth with the
// size would mean that opening touches the clip data.
BENCHMARK(BM_OpenPack)->Arg(1 << 10)->Arg(320 << 10)->Arg(4 << 20);

void BM_OpenShippedPack(benchmark::State& state) {
  const std::string path = DefaultClipPackPath();
  for (auto _ : state) {
    const std::shared_ptr<const CClipPack> pack = CClipPack::Open(path);
    if (!pack) state.SkipWithError("no qz4-clips.pak beside the benchmark");
    benchmark::DoNotOptimize(pack);
  }
}
BENCHMARK(BM_OpenShippedPack);

void BM_FindEveryKeyMixedCase(benchmark::State& state) {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(DefaultClipPackPath());
  if (!pack) {
    state.SkipWithError("no qz4-clips.pak beside the benchmark");
    return;
  }
  // The keys are collected and changed before the loop, so only the lookups are timed.
  std::vector<std::u16string> keys;
  for (const EffectPage& page : EffectPages())
    for (const BuiltInEffect& e : page.effects) {
      std::u16string k = e.key;
      // Raises each second character from index 0, so "abcd" becomes "AbCd", and the lookup has to
      // deal with mixed case.
      for (std::size_t i = 0; i < k.size(); i += 2) k[i] = qz4::AsciiUpper(k[i]);
      keys.push_back(k);
    }
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(pack->Find(k));
  // Counts single lookups, so the reported rate is per key and not per pass over the catalogue.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_FindEveryKeyMixedCase);

void BM_LookupEveryEffectId(benchmark::State& state) {
  std::vector<EffectRecord> custom(50);
  for (auto _ : state)
    for (int id = kFirstEffectId; id <= kLastEffectId; ++id) {
      // A fresh record for each id, so nothing carries over from the lookup before.
      EffectRecord r;
      benchmark::DoNotOptimize(LookupEffect(id, r, custom));
      benchmark::DoNotOptimize(r);
    }
  // Both ends of the id range are looked up, hence the + 1.
  state.SetItemsProcessed(state.iterations() * (kLastEffectId - kFirstEffectId + 1));
}
BENCHMARK(BM_LookupEveryEffectId);

}  // namespace

}  // namespace qz4

BENCHMARK_MAIN();
