// The display-less run: where its pictures go and which qz4ctl it names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RunCommand.h"
#include "TestFiles.h"
#include "shell/Program.h"

namespace qz4 {

// Checks where a run without a display puts its pictures and how it names qz4ctl. The first two
// tests call PreviewFolder and Qz4ctlName on made-up folder trees, one with a CMakeCache.txt above
// bin and one without. The last runs the built program and looks for the same two results in its
// output.
class NoDisplay : public TempFolderTest {};

TEST_F(NoDisplay, BuildTreeKeepsItsPreviewFolderAndNamesItsOwnQz4ctl) {
  const std::filesystem::path tree = m_dir / "build";
  std::filesystem::create_directories(tree / "bin");
  // An empty file will do: the installed case below has none, and there the pictures go to the
  // temp folder.
  WriteText((tree / "CMakeCache.txt").string(), "");
  const std::string bin = (tree / "bin").string();
  EXPECT_EQ(PreviewFolder(bin, PathOf("tmp")), (tree / "preview").string());
  EXPECT_TRUE(std::filesystem::is_directory(tree / "preview"));
  EXPECT_EQ(Qz4ctlName(bin), bin + "/qz4ctl");
}

TEST_F(NoDisplay, InstalledCopyTakesAPrivateTempFolderAndThePlainQz4ctl) {
  const std::filesystem::path bin = m_dir / "usr/bin";
  const std::filesystem::path tmp = m_dir / "tmp";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(tmp / "theirs");
  // Another user was first, with a link to a folder of their choosing.
  const std::filesystem::path planted = tmp / ("lumarek-qz4-preview-" + std::to_string(geteuid()));
  std::filesystem::create_directory_symlink(tmp / "theirs", planted);

  const std::string folder = PreviewFolder(bin.string(), tmp.string());
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder, planted.string());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(folder.rfind((tmp / "lumarek-qz4-preview-").string(), 0), 0u) << folder;
  struct stat st {};
  // lstat does not follow a link, so a link to a folder would fail the S_ISDIR check.
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be exactly
  // 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "usr/preview"));
  EXPECT_EQ(Qz4ctlName(bin.string()), "qz4ctl");
}

// The real program in this build tree: its pictures and the qz4ctl beside it.
TEST_F(NoDisplay, ProgramRendersItsWindowAndListsWhatWorks) {
  const std::string bin = std::filesystem::canonical(QZ4_TEST_BIN_DIR).string();
  // Both display variables are unset, so the result does not depend on the desktop the tests run
  // from.
  const CommandOutcome r =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + m_dir.string() + "' XDG_DATA_HOME='" + PathOf("data") +
                 "' XDG_CONFIG_HOME='" + PathOf("config") + "' " + bin + "/lumarek-qz4 2>/dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string preview = std::filesystem::path(bin).parent_path().string() + "/preview/";
  EXPECT_NE(r.out.find("  " + preview + "mainwnd-cn.png\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  " + preview + "mainwnd-en.png\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("What works without a display (" + bin + "/qz4ctl):\n  qz4ctl effects "), std::string::npos)
      << r.out;
}

}  // namespace qz4
