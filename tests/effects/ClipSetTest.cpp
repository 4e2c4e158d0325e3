/*
 * Checks the clip pack that the build produced, opened once and shared by the tests. One test
 * compares the stored keys with the effect catalogue and looks each catalogue key up in three
 * letter cases. Another runs every clip through a small RIFF walker, separate from the player's
 * own parser, and checks the format, length, level and ends it measured. The last writes the first
 * part of the pack to a temporary file and expects opening it to fail.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "base/Endian.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

// The clip set as the build ships it.
namespace {

const std::string kPackPath = std::string(QZ4_TEST_BIN_DIR) + "/qz4-clips.pak";

// Null when the build made no pack.
const CClipPack* Shipped() {
  // The static keeps the pack open until the process ends, so the raw pointer stays valid in every
  // test. A failed open is kept too and not tried again.
  static const std::shared_ptr<const CClipPack> pack = CClipPack::Open(kPackPath);
  return pack.get();
}

std::uint32_t U32(const std::uint8_t* p) { return ReadLe32(p); }
std::uint16_t U16(const std::uint8_t* p) { return ReadLe16(p); }

// What a reader of the clip finds, walking the RIFF chunks itself.
struct WaveInfo {
  // The measurements are complete only when ok is true; after a failure, error names the first
  // check that did not hold.
  bool ok = false;
  std::string error;
  std::uint32_t fmtSize = 0;
  bool listAfterData = false;
  std::size_t samples = 0;
  int peak = 0;
  int first = 0, last = 0;
  double rmsDb = -200;
};

WaveInfo ParseWave(const std::uint8_t* b, std::uint32_t size) {
  WaveInfo w;
  auto fail = [&](const char* why) {
    w.error = why;
    return w;
  };
  if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return fail("no RIFF/WAVE");
  // The RIFF size leaves out its own 8-byte header, so a 44440-byte clip must state 44432.
  if (U32(b + 4) != size - 8) return fail("RIFF size is not the file size");
  const std::uint8_t* data = nullptr;
  std::uint32_t dataSize = 0;
  bool fmt = false;
  for (std::size_t at = 12; at < size;) {
    if (size - at < 8) return fail("chunk header cut short");
    const std::uint32_t len = U32(b + at + 4);
    // Subtracting from the space left, which is at least 8 here, cannot wrap, whereas adding a
    // huge len to at in 32 bits could.
    if (len > size - at - 8) return fail("chunk runs past the end");
    const std::uint8_t* body = b + at + 8;
    if (std::memcmp(b + at, "fmt ", 4) == 0) {
      if (len != 16 && len != 18) return fail("fmt chunk neither 16 nor 18 bytes");
      if (len == 18 && U16(body + 16) != 0) return fail("extra size is not 0");
      // One 16-bit channel makes 2 bytes a frame, so the byte rate is 48000 * 2 = 96000.
      if (U16(body) != 1 || U16(body + 2) != 1 || U32(body + 4) != 48000 || U32(body + 8) != 96000 ||
          U16(body + 12) != 2 || U16(body + 14) != 16)
        return fail("not PCM 48000 Hz mono 16-bit");
      w.fmtSize = len;
      fmt = true;
    } else if (std::memcmp(b + at, "data", 4) == 0) {
      if (!fmt) return fail("data before fmt");
      data = body;
      dataSize = len;
    } else if (std::memcmp(b + at, "LIST", 4) == 0) {
      w.listAfterData = data != nullptr;
    }
    // RIFF pads odd chunks to an even offset: a 5-byte body moves at by 8 + 5 + 1 = 14.
    at += 8 + len + (len & 1);
  }
  if (!data || dataSize == 0 || dataSize % 2) return fail("no usable data chunk");
  w.samples = dataSize / 2;
  double sum = 0;
  for (std::size_t i = 0; i < w.samples; ++i) {
    std::int16_t s;
    std::memcpy(&s, data + 2 * i, 2);
    w.peak = std::max(w.peak, std::abs(static_cast<int>(s)));
    sum += static_cast<double>(s) * s;
    if (i == 0) w.first = s;
    w.last = s;
  }
  // The tiny addend keeps log10 away from zero: pure silence gives about -240 dB, not minus
  // infinity. The sample count is above zero because empty data was refused earlier.
  w.rmsDb = 20.0 * std::log10(std::sqrt(sum / static_cast<double>(w.samples)) / 32768.0 + 1e-12);
  w.ok = true;
  return w;
}

TEST(ClipSet, HoldsTheCatalogueClipsAndTheUnlistedOne) {
  ASSERT_NE(Shipped(), nullptr) << kPackPath;
  const CClipPack& pack = *Shipped();
  EXPECT_EQ(pack.Count(), 124u);

  std::set<std::u16string> expected{u"RL_NRXS"};
  for (const EffectPage& page : EffectPages())
    for (const BuiltInEffect& e : page.effects) {
      // For a key such as "abcd", upper becomes "ABCD" and mixed "aBcD". All three must return the
      // same pointer, not just equal bytes.
      std::u16string upper = e.key, mixed = e.key;
      for (std::size_t i = 0; i < upper.size(); ++i) {
        upper[i] = qz4::AsciiUpper(upper[i]);
        if (i % 2) mixed[i] = upper[i];
      }
      expected.insert(upper);
      const ClipBytes lower = pack.Find(e.key), a = pack.Find(upper), b = pack.Find(mixed);
      EXPECT_NE(lower.data, nullptr) << qz4::ToUtf8(e.key);
      EXPECT_EQ(a.data, lower.data);
      EXPECT_EQ(b.data, lower.data);
      EXPECT_TRUE(a.size == lower.size && b.size == lower.size);
    }
  // A set hides duplicate keys, so the entry count is checked separately above.
  std::set<std::u16string> stored;
  for (std::size_t i = 0; i < pack.Count(); ++i) stored.insert(pack.KeyAt(i));
  EXPECT_EQ(stored, expected);

  EXPECT_NE(pack.Find(u"rl_nrxs").data, nullptr);
  EXPECT_EQ(FindEffectIdByKey(u"rl_nrxs"), -1);  // in the set, but no page lists it
}

TEST(ClipSet, EveryClipIsAWellFormedLevelledMonoClip) {
  ASSERT_NE(Shipped(), nullptr) << kPackPath;
  const CClipPack& pack = *Shipped();
  std::uint32_t shortest = UINT32_MAX, longest = 0;
  int fmt18 = 0, lists = 0;
  for (std::size_t i = 0; i < pack.Count(); ++i) {
    const std::string key = qz4::ToUtf8(pack.KeyAt(i));
    SCOPED_TRACE(key);
    const ClipBytes clip = pack.Find(pack.KeyAt(i));
    const std::uint8_t* bytes = clip.data.get();
    const std::uint32_t size = clip.size;
    ASSERT_NE(bytes, nullptr);
    const WaveInfo w = ParseWave(bytes, size);
    ASSERT_TRUE(w.ok) << w.error;
    shortest = std::min(shortest, size);
    longest = std::max(longest, size);
    fmt18 += w.fmtSize == 18;
    lists += w.listAfterData;

    const double seconds = static_cast<double>(w.samples) / 48000.0;
    EXPECT_GE(seconds, 0.46);
    EXPECT_LE(seconds, 15.34);
    // Peak at about -1 dBFS, never at full scale; ends that fade to silence, so no click.
    const double peakDb = 20.0 * std::log10(w.peak / 32767.0);
    // This allows peaks from about 28200 to 30230; exactly -1 dBFS is about 29204.
    EXPECT_NEAR(peakDb, -1.0, 0.3);
    EXPECT_LT(w.peak, 32767);
    EXPECT_LE(std::abs(w.first), 100);
    EXPECT_LE(std::abs(w.last), 100);
    EXPECT_GT(w.rmsDb, -40.0) << "no real sound in the clip";
  }
  // The exact sizes pin the shipped set, so replacing the shortest or longest clip means updating
  // them. With at least 44 header bytes, 44440 bytes hold at most 22198 samples, about 0.462 s,
  // which fits the lower bound above.
  EXPECT_EQ(shortest, 44440u);
  EXPECT_EQ(longest, 1472068u);
  EXPECT_GE(fmt18, 1);
  EXPECT_GE(lists, 1);
}

TEST(ClipSet, ACutShortPackIsRefused) {
  std::FILE* in = std::fopen(kPackPath.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // The pack must hold at least this 1 MiB, or the read check below fails.
  std::vector<std::uint8_t> head(1 << 20);
  ASSERT_EQ(std::fread(head.data(), 1, head.size(), in), head.size());
  std::fclose(in);
  const std::string path = qz4::TempFolder() + "/qz4-cut-pack-" + std::to_string(getpid());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), out), head.size());
  // Buffered bytes may reach the disk only at close, so a write error can first show here.
  ASSERT_EQ(std::fclose(out), 0);
  qz4::log::SetStderrEnabled(false);
  EXPECT_EQ(CClipPack::Open(path), nullptr);
  qz4::log::SetStderrEnabled(true);
  std::remove(path.c_str());
}

}  // namespace

}  // namespace qz4
