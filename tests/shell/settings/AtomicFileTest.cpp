#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestFiles.h"
#include "shell/settings/AtomicFile.h"

namespace qz4 {

using qz4::ReadResult;
using qz4::WriteStep;

using AtomicFile = TempFolderTest;

TEST_F(AtomicFile, CrashAtAnyStepLeavesOldOrNewFile) {
  const std::string path = PathOf("qz4config.ini");
  const auto oldBytes = Bytes("old contents");
  const auto newBytes = Bytes("the new contents, longer than the old");
  const struct {
    WriteStep step;
    bool newExpected;
  } cases[] = {
      {WriteStep::kTempCreated, false}, {WriteStep::kHalfWritten, false}, {WriteStep::kAllWritten, false},
      {WriteStep::kFlushed, false},     {WriteStep::kClosed, false},      {WriteStep::kRenamed, true},
  };
  for (const auto& c : cases) {
    WriteBytes(path, oldBytes);
    const bool done = qz4::WriteFileAtomically(path, newBytes, [&](WriteStep s) { return s != c.step; });
    EXPECT_FALSE(done) << static_cast<int>(c.step);
    EXPECT_EQ(ReadBytes(path), c.newExpected ? newBytes : oldBytes) << static_cast<int>(c.step);
  }
  EXPECT_TRUE(qz4::WriteFileAtomically(path, newBytes));
  EXPECT_EQ(ReadBytes(path), newBytes);
}

TEST_F(AtomicFile, NewFileIsPrivateAndExistingModeIsKept) {
  const std::string fresh = PathOf("fresh");
  ASSERT_TRUE(qz4::WriteFileAtomically(fresh, Bytes("x")));
  struct stat st{};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(::chmod(fresh.c_str(), 0640), 0);
  ASSERT_TRUE(qz4::WriteFileAtomically(fresh, Bytes("y")));
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AtomicFile, SymlinkedFileIsWrittenThroughTheLink) {
  const std::string real = PathOf("real.ini");
  const std::string link = PathOf("link.ini");
  WriteBytes(real, Bytes("old"));
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(qz4::WriteFileAtomically(link, Bytes("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), Bytes("new"));
}

TEST_F(AtomicFile, FailureLeavesNothingBehind) {
  EXPECT_FALSE(qz4::WriteFileAtomically(PathOf("missing/folder/x.ini"), Bytes("x")));
  EXPECT_FALSE(qz4::WriteFileAtomically("", Bytes("x")));
  // Renaming a file over a folder fails; the temporary file must go.
  std::filesystem::create_directory(PathOf("dir.ini"));
  EXPECT_FALSE(qz4::WriteFileAtomically(PathOf("dir.ini"), Bytes("x")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(AtomicFile, ReadTellsMissingFromUnreadable) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(qz4::ReadWholeFile(PathOf("none"), bytes), ReadResult::kMissing);
  EXPECT_EQ(qz4::ReadWholeFile(m_dir.string(), bytes), ReadResult::kFailed);
  WriteBytes(PathOf("f"), Bytes("abc"));
  EXPECT_EQ(qz4::ReadWholeFile(PathOf("f"), bytes), ReadResult::kRead);
  EXPECT_EQ(bytes, Bytes("abc"));
}

TEST_F(AtomicFile, WriteProtectedFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
  const std::string path = PathOf("locked.ini");
  WriteBytes(path, Bytes("old"));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(qz4::WriteFileAtomically(path, Bytes("new")));
  EXPECT_EQ(ReadBytes(path), Bytes("old"));
}

}  // namespace qz4
