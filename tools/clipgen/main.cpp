// Synthesises the built-in effect clips from the recipe table and writes them as
// one clip pack. Runs at build time; deterministic, so every build ships the same
// bytes for the same recipes.
//
//   qz4-clipgen --out PACK [--wav-dir DIR] [--verbose]
//
// --wav-dir also writes every clip as KEY.wav there, for listening; --verbose
// lists every clip with its length, level and the time it took.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Recipes.h"
#include "base/Text.h"
#include "effects/ClipPackFormat.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

namespace {

using namespace clipgen;

// Sizes of the smallest and largest encoded clip, header included. main compares them for
// equality, so a recipe change that alters either extreme fails the build until these numbers
// follow.
constexpr std::size_t kShortestFile = 44440;
constexpr std::size_t kLongestFile = 1472068;
constexpr double kPeak = 29204.0;        // -1 dBFS of full scale 32767
constexpr double kMinimumRmsDb = -40.0;  // quieter than this counts as silent

// The seed depends on the key alone: reordering recipes leaves a clip's random stream as it was,
// while renaming its key changes it.
std::uint64_t SeedOf(std::string_view key) {  // FNV-1a
  std::uint64_t h = 1469598103934665603ull;
  // The cast stops a byte above 0x7F from sign-extending into the upper bits where char is signed.
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// DC removal, click-free ends, and a peak at -1 dBFS.
bool Finish(const std::vector<float>& in, std::vector<std::int16_t>& out, double& rmsDb, std::string& why) {
  const std::size_t n = in.size();
  std::vector<double> x(n);
  double prevIn = 0, prevOut = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // One-pole high-pass: a constant input of 1 comes out as 1, 0.9985, 0.9970 and so on, decaying
    // towards zero. Starting from zero state lets an initial offset through as a step, which the
    // fade-in then covers.
    prevOut = in[i] - prevIn + 0.9985 * prevOut;
    prevIn = in[i];
    x[i] = prevOut;
  }
  const double len = static_cast<double>(n) / kRate;
  const auto fadeIn = static_cast<std::size_t>(0.003 * kRate);
  // The fade-out is 5% of the clip, held between 20 and 400 ms: 50 ms for a 1 s clip, and 400
  // rather than 500 ms for a 10 s one.
  const auto fadeOut = static_cast<std::size_t>(std::clamp(0.05 * len, 0.02, 0.4) * kRate);
  // The half-cosine starts at exactly 0, and min() keeps the loop in range when the clip is
  // shorter than the fade.
  for (std::size_t i = 0; i < std::min(fadeIn, n); ++i)
    x[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / fadeIn);
  for (std::size_t i = 0; i < std::min(fadeOut, n); ++i)
    x[n - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / fadeOut);
  // Measured after the filter and fades, since both change the peak that the gain is derived from.
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  // An empty or silent clip leaves the peak at 0 and must stop here, before the division below.
  if (!(peak > 1e-9) || !std::isfinite(peak)) {
    why = "silent or not finite";
    return false;
  }
  const double gain = kPeak / peak;
  out.resize(n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The loudest sample lands on 29204, so the limit one step above it does not clip normal
    // output. The L suffixes match lround's long, as clamp needs one common type.
    const long v = std::clamp(std::lround(x[i] * gain), -29205L, 29205L);
    out[i] = static_cast<std::int16_t>(v);
    sum += static_cast<double>(v) * static_cast<double>(v);
  }
  // Level relative to 32768, so an RMS of 327.68 gives -40 dBFS. The tiny addend keeps log10 away
  // from zero.
  rmsDb = 20.0 * std::log10(std::sqrt(sum / static_cast<double>(n)) / 32768.0 + 1e-12);
  // The peak is already normalised, so this catches clips that are mostly near silence around a
  // few spikes, not recipes that merely render at low volume.
  if (rmsDb < kMinimumRmsDb) {
    why = "too quiet (" + std::to_string(rmsDb) + " dBFS)";
    return false;
  }
  return true;
}

// Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutTag(std::vector<std::uint8_t>& b, const char* tag) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(tag[k]));
}

// Builds a mono 16-bit WAV in memory. The form picks two independent variations: a format chunk of
// 18 instead of 16 bytes, and a LIST chunk with name and tool after the samples.
std::vector<std::uint8_t> EncodeWave(const std::vector<std::int16_t>& samples, Form form, std::string_view key) {
  const bool fmt18 = form == Form::Fmt18 || form == Form::Fmt18List;
  const bool list = form == Form::List || form == Form::Fmt18List;
  std::vector<std::uint8_t> b;
  b.reserve(64 + samples.size() * 2);
  PutTag(b, "RIFF");
  Put32(b, 0);  // patched below
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, fmt18 ? 18 : 16);
  Put16(b, 1);  // PCM
  Put16(b, 1);  // mono
  Put32(b, kRate);
  Put32(b, kRate * 2);
  Put16(b, 2);   // block align
  Put16(b, 16);  // bits
  // Size of the format extension, zero here; this field is the difference between 16 and 18.
  if (fmt18) Put16(b, 0);
  PutTag(b, "data");
  Put32(b, static_cast<std::uint32_t>(samples.size() * 2));
  for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
  if (list) {
    // Zero-terminated text padded to even length, as RIFF chunks are word-aligned: 4 characters
    // take 6 bytes, 7 take 8. The pad is counted in the chunk size.
    auto text = [](std::string_view s) {
      std::vector<std::uint8_t> v(s.begin(), s.end());
      v.push_back(0);
      if (v.size() % 2) v.push_back(0);
      return v;
    };
    std::string name(key);
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const auto inam = text(name), isft = text("qz4-clipgen");
    PutTag(b, "LIST");
    // 4 bytes for INFO plus an 8-byte header per entry: key "rl_nrxs" gives 4 + 8 + 8 + 8 + 12 =
    // 40.
    Put32(b, static_cast<std::uint32_t>(4 + 8 + inam.size() + 8 + isft.size()));
    PutTag(b, "INFO");
    PutTag(b, "INAM");
    Put32(b, static_cast<std::uint32_t>(inam.size()));
    b.insert(b.end(), inam.begin(), inam.end());
    PutTag(b, "ISFT");
    Put32(b, static_cast<std::uint32_t>(isft.size()));
    b.insert(b.end(), isft.begin(), isft.end());
  }
  // The RIFF size leaves out its own tag and size field, and is known only once the optional LIST
  // is in. A plain file of 1000 samples has 2044 bytes and stores 2036.
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
  return b;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "clipgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closed even after a short write, and the result counts because buffered bytes may fail only
  // when flushed here.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) std::fprintf(stderr, "clipgen: writing %s failed\n", path.c_str());
  return ok && closed;
}

struct Made {
  std::vector<std::uint8_t> file;
  double rmsDb = 0, ms = 0;
  std::string error;  // empty when the clip is good
};

// Runs on several threads at once, so it keeps its working state local and reports failure through
// the error field, leaving the file empty.
Made Make(const Recipe& r) {
  const auto started = std::chrono::steady_clock::now();
  Made m;
  Clip clip(static_cast<std::size_t>(std::lround(r.seconds * kRate)), SeedOf(r.key));
  r.render(clip, r.p);
  std::vector<std::int16_t> samples;
  if (Finish(clip.Samples(), samples, m.rmsDb, m.error)) m.file = EncodeWave(samples, r.form, r.key);
  m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return m;
}

// The recipe table must cover exactly the catalogue's keys plus the unlisted clip.
bool CheckCoverage() {
  std::set<std::string> wanted{"rl_nrxs"};
  for (const EffectPage& page : EffectPages())
    for (const BuiltInEffect& e : page.effects) wanted.insert(qz4::ToUtf8(e.key));
  std::set<std::string> have;
  // Mismatches are collected rather than returned at once, so one run reports them all.
  bool ok = true;
  for (const Recipe& r : Recipes()) {
    if (!have.insert(r.key).second) std::fprintf(stderr, "clipgen: recipe %s given twice\n", r.key), ok = false;
    if (!wanted.count(r.key)) std::fprintf(stderr, "clipgen: recipe %s names no clip\n", r.key), ok = false;
  }
  for (const std::string& k : wanted)
    if (!have.count(k)) std::fprintf(stderr, "clipgen: no recipe for %s\n", k.c_str()), ok = false;
  return ok;
}

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  std::string out, wavDir;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // An option without its value falls through to the usage message.
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--wav-dir" && i + 1 < argc) {
      wavDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: qz4-clipgen --out PACK [--wav-dir DIR] [--verbose]\n");
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: qz4-clipgen --out PACK [--wav-dir DIR] [--verbose]\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  if (!CheckCoverage()) return 1;

  // Clips are independent (each has its own random stream), so they are made in
  // parallel and land in their own slots: the output does not depend on the threads.
  const std::span<const Recipe> recipes = Recipes();
  // Sized before the threads start, so slots never move while they are being written.
  std::vector<Made> made(recipes.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands out an index once, so no two threads share a slot; a thread stops when its
    // index passes the end.
    for (std::size_t i; (i = next.fetch_add(1)) < recipes.size();) made[i] = Make(recipes[i]);
  };
  // hardware_concurrency may return 0 when unknown; the lower bound turns that into one thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  // Starts at 1 because the main thread does a share of the work too.
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers, same result
    }
  }
  work();
  // The workers use locals by reference, and their results may be read only after this join.
  for (std::thread& t : pool) t.join();

  std::vector<qz4::clippack::ClipInput> inputs;
  std::size_t shortest = SIZE_MAX, longest = 0;
  bool ok = true;
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    const Recipe& r = recipes[i];
    const Made& m = made[i];
    if (!m.error.empty()) {
      std::fprintf(stderr, "clipgen: clip %s is %s\n", r.key, m.error.c_str());
      ok = false;
      continue;
    }
    shortest = std::min(shortest, m.file.size());
    longest = std::max(longest, m.file.size());
    if (verbose)
      std::printf("%-10s %6.2f s %8zu bytes  rms %6.1f dBFS  %5.0f ms\n", r.key, r.seconds, m.file.size(), m.rmsDb,
                  m.ms);
    // WriteFile stands left of && so that it still runs after an earlier clip has failed.
    if (!wavDir.empty()) ok = WriteFile(wavDir + "/" + r.key + ".wav", m.file) && ok;
    inputs.push_back({r.key, m.file});
  }
  if (!ok) return 1;
  if (shortest != kShortestFile || longest != kLongestFile) {
    std::fprintf(stderr, "clipgen: clip files span %zu..%zu bytes, expected %zu..%zu\n", shortest, longest,
                 kShortestFile, kLongestFile);
    return 1;
  }
  const std::vector<std::uint8_t> pack = qz4::clippack::BuildImage(inputs);
  if (pack.empty()) {
    std::fprintf(stderr, "clipgen: cannot build the pack\n");
    return 1;
  }
  // Written beside and renamed into place, so a failed run never leaves half a pack.
  const std::string temp = out + ".part";
  if (!WriteFile(temp, pack)) return 1;
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "clipgen: cannot rename %s to %s: %s\n", temp.c_str(), out.c_str(), std::strerror(errno));
    std::remove(temp.c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("clipgen: %zu clips, %zu bytes in %s (%.2f s)\n", inputs.size(), pack.size(), out.c_str(), seconds);
  return 0;
}
