/*
 * Tests the list of custom effects against real files in a temporary folder. Each test gets its
 * own folder and an empty list from the fixture, builds records from a name and a path, and checks
 * the result codes and the records left behind. Together they cover when two paths count as the
 * same effect, which paths and how many entries are accepted, and how renaming and removing change
 * the list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/Text.h"
#include "effects/CustomEffects.h"

namespace qz4 {

namespace fs = std::filesystem;

namespace {

EffectRecord Custom(const std::string& name, const std::string& path) {
  EffectRecord r;
  r.kind = kEffectCustom;
  qz4::CopyToFixed(r.name, qz4::ToUtf16(name));
  qz4::CopyToFixed(r.source, qz4::ToUtf16(path));
  return r;
}

class CustomEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; anything left by an earlier run under
    // the same name is cleared first.
    m_dir = fs::temp_directory_path() / ("qz4-set-custom-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // The working directory belongs to the whole process, so it is restored before the folder it
    // may lie in is deleted. m_oldCwd stays empty in tests that never change it.
    if (!m_oldCwd.empty()) fs::current_path(m_oldCwd);
    fs::remove_all(m_dir);
  }
  std::string Touch(const std::string& name) {
    const fs::path p = m_dir / name;
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(p) << "ID3";
    return p.string();
  }
  fs::path m_dir, m_oldCwd;
  CCustomEffectList m_list;
};

}  // namespace

TEST_F(CustomEffects, PresenceFollowsTheFileSystem) {
  const std::string clip = Touch("Applause.mp3");
  const std::string other = Touch("applause.mp3");  // a different file on a case-sensitive system
  fs::create_directory(m_dir / "sub");
  fs::create_symlink(clip, m_dir / "link.mp3");
  ASSERT_EQ(m_list.AddCustomEffect(Custom("a", clip)), CustomAddResult::kAdded);

  m_oldCwd = fs::current_path();
  fs::current_path(m_dir / "sub");
  const struct {
    std::string path;
    bool present;
  } cases[] = {
      {clip, true},
      {"../Applause.mp3", true},                         // relative spelling
      {(m_dir / "sub/../Applause.mp3").string(), true},  // dot-dot
      {(m_dir / "link.mp3").string(), true},             // through a symlink
      {other, false},                                    // differs only in case
      {(m_dir / "missing.mp3").string(), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(m_list.IsCustomEffectPresent(Custom("x", c.path)), c.present) << c.path;
  EXPECT_EQ(m_list.AddCustomEffect(Custom("b", "../Applause.mp3")), CustomAddResult::kDuplicate);
  EXPECT_EQ(m_list.AddCustomEffect(Custom("c", other)), CustomAddResult::kAdded);
}

TEST_F(CustomEffects, ListedFileThatIsGoneStillMatchesItsPath) {
  const std::string clip = Touch("gone.mp3");
  ASSERT_EQ(m_list.AddCustomEffect(Custom("g", clip)), CustomAddResult::kAdded);
  // With the file gone, a match cannot come from comparing files on disk. The second spelling,
  // with an extra "." in it, must still be matched.
  fs::remove(clip);
  EXPECT_TRUE(m_list.IsCustomEffectPresent(Custom("x", clip)));
  EXPECT_TRUE(m_list.IsCustomEffectPresent(Custom("x", (m_dir / "." / "gone.mp3").string())));
}

TEST_F(CustomEffects, AddRefusesThe1001stAndUnstorablePaths) {
  // Append takes these paths although the test creates no such files, which fills the list
  // cheaply.
  for (int i = 0; i < kMaxCustomEffects; ++i) ASSERT_TRUE(m_list.Append(Custom("n", "/x/" + std::to_string(i))));
  EXPECT_EQ(m_list.AddCustomEffect(Custom("late", Touch("late.mp3"))), CustomAddResult::kListFull);
  EXPECT_FALSE(m_list.Append(Custom("late", "/late")));
  EXPECT_EQ(m_list.Count(), 1000u);

  // An empty list is needed here, since the full one could answer kListFull and hide the path
  // check.
  CCustomEffectList fresh;
  for (const char* bad : {"", "/a\nb.mp3", "/a\rb.mp3", " /lead.mp3", "/trail.mp3 ", "\"/q.mp3\""})
    EXPECT_EQ(fresh.AddCustomEffect(Custom("b", bad)), CustomAddResult::kBadPath) << bad;
  EXPECT_EQ(fresh.Count(), 0u);
}

TEST_F(CustomEffects, RenameCutsTo24UnitsAndRemoveShifts) {
  for (const char* n : {"one", "two", "three"}) m_list.Append(Custom(n, Touch(std::string(n) + ".mp3")));
  // The 26 letters are cut after x, the 24th.
  EXPECT_TRUE(m_list.RenameCustomEffect(1, u"abcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(qz4::ToUtf8(qz4::FixedView(m_list.Records()[1].name)), "abcdefghijklmnopqrstuvwx");
  // A pair of surrogates straddling the limit is dropped whole, not halved.
  const std::u16string pair = u"12345678901234567890123\U0001F600";
  // 23 digits plus a two-unit emoji make 25 units; cutting at 24 would leave half the pair, so 23
  // remain.
  EXPECT_TRUE(m_list.RenameCustomEffect(1, pair));
  EXPECT_EQ(qz4::ToUtf8(qz4::FixedView(m_list.Records()[1].name)), "12345678901234567890123");
  EXPECT_FALSE(m_list.RenameCustomEffect(3, u"x"));

  EXPECT_TRUE(m_list.RemoveCustomEffect(0));
  // After the removal only indexes 0 and 1 are left, and "three" has moved from 2 to 1.
  EXPECT_FALSE(m_list.RemoveCustomEffect(2));
  ASSERT_EQ(m_list.Count(), 2u);
  EXPECT_EQ(qz4::ToUtf8(qz4::FixedView(m_list.Records()[1].name)), "three");
}

}  // namespace qz4
