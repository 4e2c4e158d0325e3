#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/Paths.h"

namespace qz4 {

namespace fs = std::filesystem;

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("qz4-paths-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    if (const char* v = std::getenv("HOME")) m_home = v;
    if (const char* v = std::getenv("XDG_DATA_HOME")) m_xdg = v;
  }
  void TearDown() override {
    setenv("HOME", m_home.c_str(), 1);
    if (m_xdg.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", m_xdg.c_str(), 1);
    fs::remove_all(m_root);
  }
  fs::path m_root;
  std::string m_home, m_xdg;
};

TEST_F(DataFolderTest, FreshHomeGetsEveryMissingLevel) {
  // A new account has no ~/.local/share yet: all of it must be made, private.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", m_root.c_str(), 1);
  const std::string folder = qz4::DataFolder();
  EXPECT_EQ(folder, (m_root / ".local/share/LumarekQz4").string());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataFolderTest, XdgDataHomeWinsAndRelativeValueIsIgnored) {
  setenv("HOME", m_root.c_str(), 1);
  setenv("XDG_DATA_HOME", (m_root / "xdg/").c_str(), 1);
  EXPECT_EQ(qz4::DataFolder(), (m_root / "xdg/LumarekQz4").string());
  setenv("XDG_DATA_HOME", "relative/path", 1);  // the XDG rules say: ignore it
  EXPECT_EQ(qz4::DataFolder(), (m_root / ".local/share/LumarekQz4").string());
}

TEST_F(DataFolderTest, UncreatableFolderGivesEmpty) {
  const fs::path blocker = m_root / "file";
  std::FILE* f = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  EXPECT_EQ(qz4::DataFolder(), "");
}

// A tree with a program folder and every place a looked-up file may sit.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("qz4-lookup-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "prefix/bin");
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Puts `name` at `folder`: "file" makes a regular file, "dir" a folder, "fifo" a FIFO.
  static void Put(const fs::path& folder, const std::string& name, const std::string& kind) {
    fs::create_directories(folder);
    if (kind == "file") std::ofstream(folder / name) << "x";
    if (kind == "dir") fs::create_directories(folder / name);
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
    }
  }

  std::string Bin() const { return (m_root / "prefix/bin").string(); }
  fs::path m_root;
};

TEST_F(LookupTest, ShippedDataFolderFollowsTheInstallLayout) {
  // <prefix>/bin finds <prefix>/<datadir>/lumarek-qz4, whatever the prefix is, and the
  // path reads without "..".
  const std::vector<std::string> folders = ShippedDataFolders(Bin());
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (m_root / "prefix" / QZ4_INSTALL_DATADIR).string());
  EXPECT_EQ(folders[1], Bin());
  EXPECT_EQ(folders[0].find(".."), std::string::npos);
  EXPECT_TRUE(ShippedDataFolders("").empty());
  EXPECT_TRUE(FindShippedFile("qz4-clips.pak", "").empty());
}

TEST_F(LookupTest, ShippedFileInstalledFirstThenBuildTree) {
  const std::string installed = ShippedDataFolders(Bin())[0];
  const struct {
    const char* name;
    const char* installedKind;  // what sits in the installed data folder
    const char* besideKind;     // what sits beside the executable
    bool expectInstalled;       // else beside; when neither is a file, the installed path names where to look
  } cases[] = {
      {"installed tree", "file", "", true},
      {"build tree", "", "file", false},
      {"both: the installed layout wins", "file", "file", true},
      {"folder of that name is passed over", "dir", "file", false},
      {"FIFO of that name is passed over", "fifo", "file", false},
      {"nothing: the installed place is named", "", "", true},
  };
  for (const auto& c : cases) {
    fs::remove_all(installed);
    fs::remove(fs::path(Bin()) / "qz4-clips.pak");
    Put(installed, "qz4-clips.pak", c.installedKind);
    Put(Bin(), "qz4-clips.pak", c.besideKind);
    const std::string want = (c.expectInstalled ? installed : Bin()) + "/qz4-clips.pak";
    EXPECT_EQ(FindShippedFile("qz4-clips.pak", Bin()), want) << c.name;
  }
}

TEST_F(LookupTest, DeviceIdsFirstFoundWins) {
  const fs::path config = m_root / "config";
  const fs::path system = m_root / "etc/lumarek-qz4";
  const std::vector<std::string> folders = DeviceIdsFolders(Bin(), config.string(), system.string());
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[1], (config / "LumarekQz4").string());

  const struct {
    const char* name;
    const char* beside;
    const char* user;
    const char* system;
    const char* want;  // "beside", "user", "system" or "" for none
  } cases[] = {
      {"beside the executable, as the Windows edition keeps it", "file", "file", "file", "beside"},
      {"user's config folder", "", "file", "file", "user"},
      {"system folder", "", "", "file", "system"},
      {"none", "", "", "", ""},
      {"a folder named data.dat is no file", "dir", "file", "", "user"},
      {"a FIFO never blocks the lookup", "", "fifo", "file", "system"},
  };
  for (const auto& c : cases) {
    fs::remove(fs::path(Bin()) / "data.dat");
    fs::remove_all(config);
    fs::remove_all(system);
    Put(Bin(), "data.dat", c.beside);
    Put(config / "LumarekQz4", "data.dat", c.user);
    Put(system, "data.dat", c.system);
    const std::string want = std::string(c.want) == "beside"   ? Bin() + "/data.dat"
                             : std::string(c.want) == "user"   ? (config / "LumarekQz4/data.dat").string()
                             : std::string(c.want) == "system" ? (system / "data.dat").string()
                                                               : std::string();
    EXPECT_EQ(FirstRegularFile(folders, "data.dat"), want) << c.name;
  }

  // Without a home or a program folder the other places still count.
  EXPECT_EQ(DeviceIdsFolders("", "", system.string()), std::vector<std::string>{system.string()});
  EXPECT_EQ(DeviceIdsFolders(Bin(), "").size(), 2u);
  EXPECT_EQ(DeviceIdsFolders(Bin(), "").back(), "/etc/lumarek-qz4");
}

TEST_F(DataFolderTest, ConfigHomeFollowsXdgRules) {
  setenv("HOME", m_root.c_str(), 1);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  const struct {
    const char* xdg;  // null: unset
    std::string want;
  } cases[] = {
      {nullptr, (m_root / ".config").string()},
      {"", (m_root / ".config").string()},
      {"relative/conf", (m_root / ".config").string()},  // the XDG rules say: ignore it
      {"/srv/conf//", "/srv/conf"},
  };
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigHomePath(), c.want) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_FALSE(fs::exists(m_root / ".config")) << "looking must create nothing";
  }
  if (saved)
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// What another local user may have left at the per-user name in a shared temp folder.
TEST_F(DataFolderTest, PrivateFolderIsNeverOneSomeoneElseCanReach) {
  const std::string own = (m_root / ("preview-" + std::to_string(geteuid()))).string();
  const fs::path elsewhere = m_root / "elsewhere";
  const struct {
    const char* planted;
    bool reused;
  } cases[] = {
      {"nothing", true},   // made here, mode 0700
      {"private", true},   // ours from an earlier run
      {"open", false},     // ours, but others may write in it
      {"link", false},     // a link to a folder of someone's choosing
      {"file", false},     // a file of that name
      {"foreign", false},  // another user's folder (needs root to set up)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planted);
    fs::remove_all(m_root);
    fs::create_directories(elsewhere);
    const std::string planted = c.planted;
    if (planted == "private") {
      ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    }
    if (planted == "open") {
      ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    }
    if (planted == "link") fs::create_directory_symlink(elsewhere, own);
    if (planted == "file") std::ofstream(own) << "x";
    if (planted == "foreign") {
      if (geteuid() != 0) continue;
      ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    }

    const std::string got = PrivateFolderIn(m_root.string(), "preview");
    ASSERT_FALSE(got.empty());
    if (c.reused)
      EXPECT_EQ(got, own);
    else
      EXPECT_NE(got, own);
    EXPECT_EQ(got.rfind((m_root / "preview-").string(), 0), 0u) << got;
    struct stat st {};
    ASSERT_EQ(lstat(got.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(DataFolderTest, PrivateFolderIsEmptyWhenNoneCanBeMade) {
  EXPECT_EQ(PrivateFolderIn((m_root / "missing").string(), "preview"), "");
}

}  // namespace qz4
