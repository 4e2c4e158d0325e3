/*
 * Checks that a clip pack written to disk opens, finds its clips and keeps them alive, and that
 * damaged packs and paths that are no pack are refused. Most tests build an image with SmallImage,
 * save it with Write and pass the path to CClipPack::Open; the corruption test spoils the image in
 * between. The last two call the image builder and the default path directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

// Holds the characters alone, with no terminator: "xyz" gives 3 bytes.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

class ClipPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the string has to be writable, and it is copied to
    // m_dir only once it holds the real name.
    std::string pattern = qz4::TempFolder() + "/qz4-clippack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    qz4::log::SetStderrEnabled(false);  // corrupt packs are logged on purpose here
  }
  void TearDown() override {
    qz4::log::SetStderrEnabled(true);
    for (const std::string& f : m_files) std::remove(f.c_str());
    // rmdir removes only an empty folder, so whatever a test creates in it must be listed in
    // m_files.
    rmdir(m_dir.c_str());
  }

  // The number of files so far makes the name, so several packs in one test do not overwrite each
  // other. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const std::string path = m_dir + "/pack" + std::to_string(m_files.size());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // The data pointer of an empty vector may be null, so fwrite is skipped; the file still
    // exists, with length 0.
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
    // Keys are stored in upper case and sorted, whatever order they are given in, so index 0 is
    // B_KEY and index 2 is ZCR_A in the tests below.
    return cp::BuildImage(clips);
  }

  std::string m_dir;
  std::vector<std::string> m_files;
};

// Start of index entry i, where its key begins. The pointer goes stale if the image is resized,
// and i must be below the number of clips.
std::uint8_t* Entry(std::vector<std::uint8_t>& image, std::size_t i) {
  return &image[cp::kHeaderSize + i * cp::kEntrySize];
}

TEST_F(ClipPackTest, FindsClipsInAnyCaseWithoutCopying) {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(Write(SmallImage()));
  ASSERT_NE(pack, nullptr);
  ASSERT_EQ(pack->Count(), 3u);
  EXPECT_EQ(pack->KeyAt(0), u"B_KEY");
  EXPECT_EQ(pack->KeyAt(2), u"ZCR_A");
  // One past the last index gives an empty key rather than a failure.
  EXPECT_EQ(pack->KeyAt(3), u"");

  const ClipBytes a = pack->Find(u"Zcr_A");
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.get()), a.size), "RIFF-clip-a");
  // Comparing the shared pointers compares addresses, so a fresh copy of equal bytes would fail
  // here.
  EXPECT_EQ(pack->Find(u"ZCR_A").data, a.data);  // the same bytes in the mapping, every time

  // An empty clip is there, with nothing in it; a missing one is not there at all.
  const ClipBytes empty = pack->Find(u"empty");
  EXPECT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0u);
  // Near misses: a trailing space, a letter outside ASCII and a key longer than an entry can hold
  // must not match ZCR_A or anything else.
  for (const char16_t* key : {u"nope", u"", u"zcr_a ", u"zcr_ä", u"a_key_much_longer_than_any_stored"}) {
    const ClipBytes miss = pack->Find(key);
    EXPECT_EQ(miss.data, nullptr) << qz4::ToUtf8(key);
    EXPECT_EQ(miss.size, 0u);
  }
}

TEST_F(ClipPackTest, LoadWaveResourceRefusesNullKeysAndEmptyClips) {
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(Write(SmallImage()));
  ASSERT_NE(pack, nullptr);
  const ClipBytes a = pack->LoadWaveResource(u"ZCR_a");
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(a.size, 11u);
  EXPECT_EQ(pack->LoadWaveResource(nullptr).data, nullptr);
  EXPECT_EQ(pack->LoadWaveResource(u"EMPTY").data, nullptr);  // size 0 counts as missing
  EXPECT_EQ(pack->LoadWaveResource(u"unknown").data, nullptr);
}

// A clip handed out keeps the mapping alive after every handle of the pack is gone, as
// a playing clip or a transfer to the card needs.
TEST_F(ClipPackTest, ClipBytesOutliveThePack) {
  std::shared_ptr<const CClipPack> pack = CClipPack::Open(Write(SmallImage()));
  ASSERT_NE(pack, nullptr);
  const ClipBytes a = pack->Find(u"zcr_a");
  // A weak pointer does not keep the pack alive, so after the reset below the clip's own pointer
  // is the only thing left that can.
  const std::weak_ptr<const CClipPack> watch = pack;
  pack.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.get()), a.size), "RIFF-clip-a");
}

TEST_F(ClipPackTest, RefusesCorruptPacks) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    bool reseal;  // recompute the index checksum so the deeper checks are reached
  };
  // Each case breaks one rule of the format. The checksum case turns B_KEY into C_KEY, which is
  // still well formed and in order, so only the checksum can give it away.
  const Case cases[] = {
      {"empty file", [](auto& v) { v.clear(); }, false},
      {"header only", [](auto& v) { v.resize(cp::kHeaderSize); }, false},
      {"truncated in the last clip", [](auto& v) { v.pop_back(); }, false},
      {"bad magic", [](auto& v) { v[0] = 'X'; }, false},
      {"other version", [](auto& v) { qz4::WriteLe32(&v[8], 2); }, false},
      {"other entry size", [](auto& v) { qz4::WriteLe32(&v[cp::kEntrySizeOffset], 16); }, false},
      {"huge count", [](auto& v) { qz4::WriteLe32(&v[cp::kCountOffset], 0xFFFFFFFFu); }, false},
      {"index checksum", [](auto& v) { Entry(v, 0)[0] = 'C'; }, false},
      {"data start past the end", [](auto& v) { qz4::WriteLe32(&v[cp::kDataStartOffset], 0x7FFFFFFFu); }, false},
      {"offset past the end",
       [](auto& v) { qz4::WriteLe32(Entry(v, 2) + cp::kEntryOffsetField, static_cast<std::uint32_t>(v.size())); },
       true},
      {"size past the end", [](auto& v) { qz4::WriteLe32(Entry(v, 2) + cp::kEntrySizeField, 12); }, true},
      {"offset and size wrap around",
       [](auto& v) {
         // In 32 bits, 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks like an end inside the file;
         // the bounds check must not be fooled by that sum.
         qz4::WriteLe32(Entry(v, 0) + cp::kEntryOffsetField, 0xFFFFFFF0u);
         qz4::WriteLe32(Entry(v, 0) + cp::kEntrySizeField, 0x20u);
       },
       true},
      {"clip inside the index", [](auto& v) { qz4::WriteLe32(Entry(v, 0) + cp::kEntryOffsetField, 8); }, true},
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
    // Built anew for each case, so that one case's damage does not carry over to the next.
    std::vector<std::uint8_t> image = SmallImage();
    c.spoil(image);
    // Without this, a changed entry would already fail on the checksum, and the check the case is
    // meant for would never run.
    if (c.reseal) cp::SealIndex(image);
    EXPECT_EQ(CClipPack::Open(Write(image)), nullptr);
  }
}

TEST_F(ClipPackTest, RefusesWhatIsNotAFileWithoutWaiting) {
  const std::string fifo = m_dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Listed by hand because Write did not make it; otherwise TearDown would leave it behind and
  // rmdir would fail.
  m_files.push_back(fifo);
  // A FIFO with no writer would block an ordinary open for ever.
  for (const std::string& path :
       {std::string(), m_dir + "/missing", m_dir, fifo, Write(Bytes("not a pack at all, just text"))})
    EXPECT_EQ(CClipPack::Open(path), nullptr) << path;
}

TEST(ClipPackFormat, BuildImageRejectsBadKeys) {
  const auto x = Bytes("x");
  // Keys are compared without regard to case, so "same" and "SAME" count as a repeat.
  const std::vector<std::vector<cp::ClipInput>> bad = {
      {{"", x}},
      {{"a-b", x}},
      {{"key with space", x}},
      {{"abcdefghijklmnopqrstuvwx", x}},  // 24 characters: no room for the terminator
      {{"same", x}, {"SAME", x}},
  };
  // BuildImage reports a refusal as an empty image.
  for (const auto& clips : bad) EXPECT_TRUE(cp::BuildImage(clips).empty()) << clips[0].key;
  // 23 characters is the longest key that fits, one fewer than the refused key above.
  EXPECT_FALSE(cp::BuildImage(std::vector<cp::ClipInput>{{"abcdefghijklmnopqrstuvw", x}}).empty());
}

TEST(ClipPackFormat, DefaultPathIsInOneOfTheProgramsDataFolders) {
  // Never the current directory: only the executable's own prefix or folder.
  const std::string path = DefaultClipPackPath();
  // The candidates are worked out from the running executable's folder, so no install path is
  // written into the test.
  const std::vector<std::string> folders = ShippedDataFolders(qz4::ProgramFolder());
  ASSERT_FALSE(folders.empty());
  EXPECT_TRUE(path == folders[0] + "/qz4-clips.pak" || path == folders[1] + "/qz4-clips.pak") << path;
}

}  // namespace

}  // namespace qz4
