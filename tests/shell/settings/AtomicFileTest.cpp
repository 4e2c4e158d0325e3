/*
 * Checks that WriteFileAtomically leaves a file with either its old bytes or its new ones, and
 * that ReadWholeFile reports missing, refused and readable files differently. Each test works in
 * m_dir, the folder of its fixture, prepares files there and then looks at contents, modes, links
 * or the number of entries left. Replacing a file by rename has side effects of its own on links,
 * pipes, modes and protected files, and much of the suite pins down how the writer handles these.
 * RemoveStaleTemporaries is tested both alone and through a write.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "shell/settings/AtomicFile.h"

namespace qz4 {

using qz4::ReadResult;
using qz4::WriteStep;

using AtomicFile = TempFolderTest;

TEST_F(AtomicFile, CrashAtAnyStepLeavesOldOrNewFile) {
  const std::string path = PathOf("qz4config.ini");
  // The two contents differ in length as well as text, so a partly written or untruncated mix
  // matches neither.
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
    // Putting the old bytes back each round keeps a case from passing on what the previous one
    // left.
    WriteBytes(path, oldBytes);
    // The callback runs after each step, and returning false stops the write there, which stands
    // in for a crash at that point.
    const bool done = qz4::WriteFileAtomically(path, newBytes, [&](WriteStep s) { return s != c.step; });
    // A false result does not prove that the old file is still there: when stopped at kRenamed the
    // write reports failure although the new contents are already in place.
    EXPECT_FALSE(done) << static_cast<int>(c.step);
    EXPECT_EQ(ReadBytes(path), c.newExpected ? newBytes : oldBytes) << static_cast<int>(c.step);
  }
  // Whatever the stopped writes left in the folder must not hinder a full write.
  EXPECT_TRUE(qz4::WriteFileAtomically(path, newBytes));
  EXPECT_EQ(ReadBytes(path), newBytes);
}

TEST_F(AtomicFile, NewFileIsPrivateAndExistingModeIsKept) {
  const std::string fresh = PathOf("fresh");
  ASSERT_TRUE(qz4::WriteFileAtomically(fresh, Bytes("x")));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask drops the file type bits. A plain create with 0666 under a umask of 022 would give
  // 0644, readable by everyone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 0640 differs from the 0600 of a new file, so finding it again shows that the mode was taken
  // over from the file being replaced.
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
  // The one entry is dir.ini itself. A leftover temporary file or a newly made "missing" folder
  // would raise the count to 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(AtomicFile, ReadTellsMissingFromUnreadable) {
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(qz4::ReadWholeFile(PathOf("none"), bytes), ReadResult::kMissing);
  // A folder exists but has no bytes to read, so it must not pass for a missing file.
  EXPECT_EQ(qz4::ReadWholeFile(m_dir.string(), bytes), ReadResult::kFailed);
  WriteBytes(PathOf("f"), Bytes("abc"));
  EXPECT_EQ(qz4::ReadWholeFile(PathOf("f"), bytes), ReadResult::kRead);
  EXPECT_EQ(bytes, Bytes("abc"));
}

// Rename needs write permission on the folder, not on the file, so a 0444 file would be replaced
// unless the writer checks the file's own permission.
TEST_F(AtomicFile, WriteProtectedFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
  const std::string path = PathOf("locked.ini");
  WriteBytes(path, Bytes("old"));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(qz4::WriteFileAtomically(path, Bytes("new")));
  EXPECT_EQ(ReadBytes(path), Bytes("old"));
}

TEST_F(AtomicFile, DanglingSymlinkIsWrittenThroughAndALoopIsRefused) {
  // A chain of links, the last one relative and dangling: the file appears at its end.
  std::filesystem::create_directory(PathOf("real"));
  // A relative target counts from the folder that holds the link, not from the current directory,
  // so this one means real/settings.ini inside m_dir.
  std::filesystem::create_symlink("real/settings.ini", PathOf("inner.ini"));
  std::filesystem::create_symlink(PathOf("inner.ini"), PathOf("outer.ini"));
  ASSERT_TRUE(qz4::WriteFileAtomically(PathOf("outer.ini"), Bytes("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("outer.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("inner.ini")));
  EXPECT_EQ(ReadBytes(PathOf("real/settings.ini")), Bytes("new"));

  std::filesystem::create_symlink("loop.b", PathOf("loop.a"));
  std::filesystem::create_symlink("loop.a", PathOf("loop.b"));
  // loop.a leads to loop.b and back again, so following the links has to give up at some point,
  // without replacing either link.
  EXPECT_FALSE(qz4::WriteFileAtomically(PathOf("loop.a"), Bytes("x")));
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("loop.a")));
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("loop.b")));
}

TEST_F(AtomicFile, OnlyARegularFileIsReplaced) {
  const std::string fifo = PathOf("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Rename would replace a pipe with a regular file without complaint, so the writer has to look
  // at the file type first.
  EXPECT_FALSE(qz4::WriteFileAtomically(fifo, Bytes("x")));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  std::vector<std::uint8_t> bytes;
  // A blocking open of a pipe for reading waits until someone opens it for writing, so a wrong
  // reader would hang here rather than fail.
  EXPECT_EQ(qz4::ReadWholeFile(fifo, bytes), ReadResult::kFailed);  // and it did not wait for a writer
}

TEST_F(AtomicFile, LeftoversOfCutWritesGoAtTheNextLoadOrWrite) {
  const std::string path = PathOf("qz4config.ini");
  // Leftovers carry the target's full name, then ".tmp-" and six letters or digits.
  const char* const stale[] = {"qz4config.ini.tmp-a1B2c3", "qz4config.ini.tmp-ZZZZZZ"};
  const char* const kept[] = {"qz4config.ini.tmp-abc",     // not what a write leaves
                              "other.ini.tmp-a1B2c3",      // another file's
                              "qz4config.ini.tmp-a-b-c-",  // not a mkstemp name
                              "qz4config.ini"};
  const auto make = [&] {
    for (const char* name : stale) WriteBytes(PathOf(name), Bytes("half"));
    for (const char* name : kept) WriteBytes(PathOf(name), Bytes("keep"));
  };
  const auto count = [&] { return std::distance(std::filesystem::directory_iterator(m_dir), {}); };
  // Two stale and four kept names make 6, so 4 entries remain after a cleanup.
  const auto total = static_cast<long>(std::size(stale) + std::size(kept));

  make();
  EXPECT_EQ(qz4::RemoveStaleTemporaries(path), 2);
  EXPECT_EQ(count(), total - 2);
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(PathOf(name))) << name;

  make();
  ASSERT_TRUE(qz4::WriteFileAtomically(path, Bytes("new")));
  // The write replaces qz4config.ini under its own name and removes both leftovers. A count of 4
  // also shows that its own temporary file is gone.
  EXPECT_EQ(count(), total - 2);

  // While another writer holds the folder, its temporary file is not stale.
  make();
  const int folder = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // A flock lock belongs to the open file description, so this separate open conflicts with the
  // one under test even within one process.
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  // With the lock taken, the cleanup returns 0 at once instead of waiting, which would never end
  // here.
  EXPECT_EQ(qz4::RemoveStaleTemporaries(path), 0);
  EXPECT_EQ(count(), total);
  ::close(folder);
  // Closing the descriptor released the lock, so the same two files now count as stale.
  EXPECT_EQ(qz4::RemoveStaleTemporaries(path), 2);
}

TEST_F(AtomicFile, ReadStopsAtTheLimitWithoutReading) {
  const std::string path = PathOf("big.ini");
  WriteBytes(path, Bytes("0123456789"));
  std::vector<std::uint8_t> bytes;
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_EQ(qz4::ReadWholeFile(path, bytes, 10), ReadResult::kRead);
  EXPECT_EQ(bytes.size(), 10u);
  EXPECT_EQ(qz4::ReadWholeFile(path, bytes, 9), ReadResult::kFailed);
  // The vector still held ten bytes from the read before, so a failed read must clear it.
  EXPECT_TRUE(bytes.empty());
  // A 50 MB file costs nothing: it is refused by its size, before any byte is read.
  std::filesystem::resize_file(path, 50u << 20);
  // No limit is passed, so the default one has to lie below 52428800 bytes.
  EXPECT_EQ(qz4::ReadWholeFile(path, bytes), ReadResult::kFailed);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace qz4
