// Load and save of a settings file with 1000 custom effects and 1000 hotkeys. The
// whole round must stay well under 20 ms. Also what parsing a hostile file of the largest
// size read (16 MB) costs in time and memory, for the shapes that cost most per byte.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "base/Log.h"
#include "base/Text.h"
#include "shell/settings/ProfileFile.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {

namespace fs = std::filesystem;

namespace {

class Fixture {
 public:
  Fixture() : m_dir(fs::temp_directory_path() / ("qz4-set-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / "qz4config.ini").string();
    qz4::CSettingsStore s;
    s.LoadSettings(m_path);
    for (int i = 0; i < 1000; ++i) {
      const fs::path clip = m_dir / ("effect number " + std::to_string(i) + ".mp3");
      std::ofstream(clip) << "ID3";
      EffectRecord r;
      r.kind = kEffectCustom;
      qz4::CopyToFixed(r.name, u"自定义特效 " + qz4::ToUtf16(std::to_string(i)));
      qz4::CopyToFixed(r.source, qz4::ToUtf16(clip.string()));
      m_effects.push_back(r);
    }
    // Built in memory and written once: adding one by one would save 1000 times.
    qz4::CProfileFile file;
    file.Load(m_path);
    qz4::SaveCustomEffects(file, m_effects);
    file.DeleteSection(u"HotKey");
    file.SetInt(u"HotKey", u"count", 1000);
    for (int i = 0; i < 1000; ++i) {
      const std::uint32_t id = 3600 + static_cast<std::uint32_t>(i), hotkey = 0x20000u | (0x41u + i % 26);
      const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(id),
                                     static_cast<std::uint8_t>(id >> 8),
                                     0,
                                     0,
                                     static_cast<std::uint8_t>(hotkey),
                                     0,
                                     2,
                                     0};
      const std::string key = std::to_string(i);
      file.SetStruct(u"HotKey", qz4::ToUtf16(key), bytes);
    }
    file.Save(m_path);
  }
  ~Fixture() { fs::remove_all(m_dir); }
  const std::string& Path() const { return m_path; }

 private:
  fs::path m_dir;
  std::string m_path;
  std::vector<EffectRecord> m_effects;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    qz4::CSettingsStore s;
    s.LoadSettings(Data().Path());
    if (s.CustomEffects().size() != 1000 || s.Hotkeys().Size() != 1000) state.SkipWithError("wrong contents");
  }
}

void BM_Save(benchmark::State& state) {
  qz4::CSettingsStore s;
  s.LoadSettings(Data().Path());
  for (auto _ : state)
    if (!s.SaveSettings()) state.SkipWithError("save failed");
}

void BM_LoadAndSave(benchmark::State& state) {
  for (auto _ : state) {
    qz4::CSettingsStore s;
    s.LoadSettings(Data().Path());
    if (!s.SaveSettings()) state.SkipWithError("save failed");
  }
}

// A file of kMaxSettingsFileBytes made of one line shape repeated.
std::vector<std::uint8_t> HostileFile(int shape) {
  static const char* const kLines[] = {"a=b\n", "[s]\n", "\n", "k=v\r\n"};
  const bool utf16 = shape == 3;
  std::vector<std::uint8_t> bytes;
  if (utf16) bytes = {0xFF, 0xFE};
  const std::string line = kLines[shape];
  while (bytes.size() + line.size() * 2 < kMaxSettingsFileBytes)
    for (const char c : line) {
      bytes.push_back(static_cast<std::uint8_t>(c));
      if (utf16) bytes.push_back(0);
    }
  return bytes;
}

// Heap held by the parsed document, per byte of the file ("heap_per_byte").
void BM_ParseHostile(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = HostileFile(static_cast<int>(state.range(0)));
  double perByte = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    CProfileFile file;
    file.Parse(bytes);
    perByte =
        static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - before) / static_cast<double>(bytes.size());
    benchmark::DoNotOptimize(file);
  }
  state.counters["heap_per_byte"] = perByte;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave)->Unit(benchmark::kMillisecond);
// Shapes: "a=b" lines, "[s]" sections, blank lines (UTF-8), "k=v" lines in UTF-16.
BENCHMARK(BM_ParseHostile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

}  // namespace qz4

BENCHMARK_MAIN();
