#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/ClipPackFormat.h"

namespace qz4 {

namespace cp = qz4::clippack;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

class ClipPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = qz4::TempFolder() + "/qz4-clippack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    qz4::log::SetStderrEnabled(false);  // corrupt packs are logged on purpose here
  }
  void TearDown() override {
    qz4::log::SetStderrEnabled(true);
    for (const std::string& f : m_files) std::remove(f.c_str());
    rmdir(m_dir.c_str());
  }

  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const std::string path = m_dir + "/pack" + std::to_string(m_files.size());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    EXPECT_EQ(std::fclose(f), 0);
    m_files.push_back(path);
    return path;
  }

  // Three clips: one ordinary, one tiny, one empty. Sorted: B_KEY, EMPTY, ZCR_A.
  std::vector<std::uint8_t> SmallImage() {
    const auto a = Bytes("RIFF-clip-a"), b = Bytes("xyz");
    const cp::ClipInput clips[] = {{"zcr_a", a}, {"B_KEY", b}, {"empty", {}}};
    return cp::BuildImage(clips);
  }

  std::string m_dir;
  std::vector<std::string> m_files;
};

std::uint8_t* Entry(std::vector<std::uint8_t>& image, std::size_t i) {
  return &image[cp::kHeaderSize + i * cp::kEntrySize];
}

TEST_F(ClipPackTest, FindsClipsInAnyCaseWithoutCopying) {
  CClipPack pack;
  ASSERT_TRUE(pack.Open(Write(SmallImage())));
  EXPECT_TRUE(pack.IsOpen());
  ASSERT_EQ(pack.Count(), 3u);
  EXPECT_EQ(pack.KeyAt(0), u"B_KEY");
  EXPECT_EQ(pack.KeyAt(2), u"ZCR_A");
  EXPECT_EQ(pack.KeyAt(3), u"");

  std::uint32_t size = 0;
  const std::uint8_t* a = pack.Find(u"Zcr_A", size);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a), size), "RIFF-clip-a");
  std::uint32_t again = 0;
  EXPECT_EQ(pack.Find(u"ZCR_A", again), a);  // the same bytes in the mapping, every time

  struct Miss {
    const char16_t* key;
  };
  for (const Miss& m : {Miss{u"empty"}, Miss{u"nope"}, Miss{u""}, Miss{u"zcr_a "}, Miss{u"zcr_ä"},
                        Miss{u"a_key_much_longer_than_any_stored"}}) {
    size = 99;
    EXPECT_EQ(pack.Find(m.key, size), nullptr) << qz4::ToUtf8(m.key);
    EXPECT_EQ(size, 0u);
  }
  pack.Close();
  EXPECT_FALSE(pack.IsOpen());
  EXPECT_EQ(pack.Find(u"zcr_a", size), nullptr);
}

TEST_F(ClipPackTest, LoadWaveResourceFollowsThePackThatIsSet) {
  std::uint32_t size = 7;
  EXPECT_EQ(LoadWaveResource(u"zcr_a", size), nullptr);  // nothing set
  EXPECT_EQ(size, 0u);
  {
    CClipPack pack;
    ASSERT_TRUE(pack.Open(Write(SmallImage())));
    SetWaveResourcePack(&pack);
    ASSERT_NE(LoadWaveResource(u"ZCR_a", size), nullptr);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(LoadWaveResource(nullptr, size), nullptr);
    EXPECT_EQ(LoadWaveResource(u"EMPTY", size), nullptr);  // size 0 counts as missing
    EXPECT_EQ(LoadWaveResource(u"unknown", size), nullptr);
    SetWaveResourcePack(nullptr);
    EXPECT_EQ(LoadWaveResource(u"zcr_a", size), nullptr);
    SetWaveResourcePack(&pack);
  }
  // A destroyed pack unsets itself instead of leaving a dangling pointer behind.
  EXPECT_EQ(LoadWaveResource(u"zcr_a", size), nullptr);
}

TEST_F(ClipPackTest, RefusesCorruptPacks) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    bool reseal;  // recompute the index checksum so the deeper checks are reached
  };
  const Case cases[] = {
      {"empty file", [](auto& v) { v.clear(); }, false},
      {"header only", [](auto& v) { v.resize(cp::kHeaderSize); }, false},
      {"truncated in the last clip", [](auto& v) { v.pop_back(); }, false},
      {"bad magic", [](auto& v) { v[0] = 'X'; }, false},
      {"other version", [](auto& v) { cp::StoreU32(&v[8], 2); }, false},
      {"other entry size", [](auto& v) { cp::StoreU32(&v[cp::kEntrySizeOffset], 16); }, false},
      {"huge count", [](auto& v) { cp::StoreU32(&v[cp::kCountOffset], 0xFFFFFFFFu); }, false},
      {"index checksum", [](auto& v) { Entry(v, 0)[0] = 'C'; }, false},
      {"data start past the end", [](auto& v) { cp::StoreU32(&v[cp::kDataStartOffset], 0x7FFFFFFFu); }, false},
      {"offset past the end",
       [](auto& v) { cp::StoreU32(Entry(v, 2) + cp::kEntryOffsetField, static_cast<std::uint32_t>(v.size())); }, true},
      {"size past the end", [](auto& v) { cp::StoreU32(Entry(v, 2) + cp::kEntrySizeField, 12); }, true},
      {"offset and size wrap around",
       [](auto& v) {
         cp::StoreU32(Entry(v, 0) + cp::kEntryOffsetField, 0xFFFFFFF0u);
         cp::StoreU32(Entry(v, 0) + cp::kEntrySizeField, 0x20u);
       },
       true},
      {"clip inside the index", [](auto& v) { cp::StoreU32(Entry(v, 0) + cp::kEntryOffsetField, 8); }, true},
      {"lower-case key", [](auto& v) { Entry(v, 0)[0] = 'b'; }, true},
      {"empty key", [](auto& v) { std::memset(Entry(v, 0), 0, cp::kKeyBytes); }, true},
      {"unterminated key", [](auto& v) { std::memset(Entry(v, 2), 'Z', cp::kKeyBytes); }, true},
      {"bytes after the key", [](auto& v) { Entry(v, 0)[20] = 'Q'; }, true},
      {"keys out of order", [](auto& v) { std::swap_ranges(Entry(v, 0), Entry(v, 0) + cp::kKeyBytes, Entry(v, 2)); },
       true},
      {"repeated key", [](auto& v) { std::memcpy(Entry(v, 1), Entry(v, 0), cp::kKeyBytes); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image = SmallImage();
    c.spoil(image);
    if (c.reseal) cp::SealIndex(image);
    CClipPack pack;
    EXPECT_FALSE(pack.Open(Write(image)));
    EXPECT_FALSE(pack.IsOpen());
    EXPECT_EQ(pack.Count(), 0u);
    std::uint32_t size = 5;
    EXPECT_EQ(pack.Find(u"zcr_a", size), nullptr);
  }
}

TEST_F(ClipPackTest, RefusesWhatIsNotAFileAndDropsTheOldPackOnReopen) {
  CClipPack pack;
  EXPECT_FALSE(pack.Open(""));
  EXPECT_FALSE(pack.Open(m_dir + "/missing"));
  EXPECT_FALSE(pack.Open(m_dir));  // a folder
  ASSERT_TRUE(pack.Open(Write(SmallImage())));
  EXPECT_FALSE(pack.Open(Write(Bytes("not a pack at all, just text"))));
  EXPECT_FALSE(pack.IsOpen());
}

TEST(ClipPackFormat, BuildImageRejectsBadKeys) {
  const auto x = Bytes("x");
  const std::vector<std::vector<cp::ClipInput>> bad = {
      {{"", x}},
      {{"a-b", x}},
      {{"key with space", x}},
      {{"abcdefghijklmnopqrstuvwx", x}},  // 24 characters: no room for the terminator
      {{"same", x}, {"SAME", x}},
  };
  for (const auto& clips : bad) EXPECT_TRUE(cp::BuildImage(clips).empty()) << clips[0].key;
  EXPECT_FALSE(cp::BuildImage(std::vector<cp::ClipInput>{{"abcdefghijklmnopqrstuvw", x}}).empty());
}

TEST(ClipPackFormat, DefaultPathIsBesideTheExecutable) {
  EXPECT_EQ(DefaultClipPackPath(), qz4::ProgramFolder() + "/qz4-clips.pak");
}

}  // namespace

}  // namespace qz4
