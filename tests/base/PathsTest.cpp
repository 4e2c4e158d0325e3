#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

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

}  // namespace qz4
