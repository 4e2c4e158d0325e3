// The XDG autostart entry: where it goes, the command it runs, how that command is
// quoted, and switching it on and off.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "RunCommand.h"
#include "base/Log.h"
#include "shell/Autostart.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;

EnvReader Env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// IsEnabled in a child process, so that a read that blocks or never ends fails its case
// instead of hanging the suite; empty when it has not returned within `limitMs`.
std::optional<bool> IsEnabledWithin(const CAutostart& autostart, int limitMs) {
  int result[2];
  if (::pipe(result) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    const char answer = autostart.IsEnabled() ? '1' : '0';
    ::_exit(::write(result[1], &answer, 1) == 1 ? 0 : 1);
  }
  ::close(result[1]);
  std::optional<bool> enabled;
  pollfd p{result[0], POLLIN, 0};
  char answer = 0;
  if (child > 0 && ::poll(&p, 1, limitMs) == 1 && ::read(result[0], &answer, 1) == 1) enabled = answer == '1';
  ::close(result[0]);
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return enabled;
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qz4-autostart-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  std::string MakeExecutable(const std::string& name) {
    const std::string path = PathOf(name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  fs::path m_dir;
};

TEST_F(Autostart, EntryGoesToTheUsersConfigAutostartFolder) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string path;
  } cases[] = {
      {"XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}},
       "/x/cfg/autostart/com.lumarek.Qz4.desktop"},
      {"unset", {{"HOME", "/home/u"}}, "/home/u/.config/autostart/com.lumarek.Qz4.desktop"},
      {"empty", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/autostart/com.lumarek.Qz4.desktop"},
      // A relative value is to be ignored, not taken from wherever the program started.
      {"relative",
       {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}},
       "/home/u/.config/autostart/com.lumarek.Qz4.desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(AutostartEntryPath(Env(c.env)), c.path) << c.name;
}

TEST_F(Autostart, ExecArgumentsAreQuotedAsDesktopEntriesRead) {
  const struct {
    std::string argument;
    std::string written;  // as it stands in the file
  } cases[] = {
      {"/usr/bin/lumarek-qz4", "/usr/bin/lumarek-qz4"},
      {"/opt/my apps/lumarek-qz4", "\"/opt/my apps/lumarek-qz4\""},
      {"/home/u/it's/qz4", "\"/home/u/it's/qz4\""},
      // Inside quotes " ` $ \ take a backslash, and the string value doubles every backslash.
      {"/a\"b/qz4", "\"/a\\\\\"b/qz4\""},
      {"/$HOME/qz4", "\"/\\\\$HOME/qz4\""},
      {"/a`b/qz4", "\"/a\\\\`b/qz4\""},
      {"/a\\b/qz4", "\"/a\\\\\\\\b/qz4\""},
      // % starts a field code: doubled, quoted or not.
      {"/100%/qz4", "/100%%/qz4"},
      {"/100% sure/qz4", "\"/100%% sure/qz4\""},
      // No Exec line can carry these.
      {"/a\nb/qz4", ""},
      {"/a\tb/qz4", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.written) << c.argument;
}

TEST_F(Autostart, CommandIsTheBareNameOnlyWhenPathFindsThisVeryProgram) {
  const std::string program = MakeExecutable("build dir/bin/lumarek-qz4");
  const std::string other = MakeExecutable("elsewhere/lumarek-qz4");
  fs::create_directories(PathOf("linked"));
  fs::create_symlink(program, PathOf("linked/lumarek-qz4"));
  const std::string quoted = "\"" + program + "\" -hide";
  const struct {
    const char* name;
    std::string path;
    std::string programPath;
    std::string command;
  } cases[] = {
      {"its folder on PATH", "/nonexistent:" + PathOf("build dir/bin"), program, "lumarek-qz4 -hide"},
      {"a link to it on PATH", PathOf("linked"), program, "lumarek-qz4 -hide"},
      {"another program of that name first", PathOf("elsewhere") + ":" + PathOf("build dir/bin"), program, quoted},
      {"not on PATH", "/nonexistent", program, quoted},
      {"a relative PATH entry is not followed", "build dir/bin", program, quoted},
      {"no program path", "/nonexistent", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AutostartCommand(c.programPath, Env({{"PATH", c.path}})), c.command) << c.name;
  (void)other;
}

TEST_F(Autostart, OnWritesTheEntryOffRemovesIt) {
  const std::string entry = PathOf("cfg/autostart/com.lumarek.Qz4.desktop");
  CAutostart autostart(entry, "\"/opt/my apps/lumarek-qz4\" -hide");
  EXPECT_FALSE(autostart.IsEnabled());
  EXPECT_TRUE(autostart.SetEnabled(false)) << "off when already off";

  ASSERT_TRUE(autostart.SetEnabled(true));
  EXPECT_TRUE(autostart.IsEnabled());
  EXPECT_EQ(Read(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=LUMAREK QZ4\n"
            "Comment=Starts the soundboard in the tray with the desktop\n"
            "Comment[zh_CN]=随桌面启动音效台，只显示托盘图标\n"
            "Exec=\"/opt/my apps/lumarek-qz4\" -hide\n"
            "Icon=lumarek-qz4\n"
            "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
    const CommandOutcome r = RunCommand("desktop-file-validate '" + entry + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "") << "no warnings either";
  }

  // Switched off by the desktop's own settings: an entry that hides itself.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(autostart.IsEnabled());
  ASSERT_TRUE(autostart.SetEnabled(true));  // written anew, with this program's command
  EXPECT_TRUE(autostart.IsEnabled());

  ASSERT_TRUE(autostart.SetEnabled(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(autostart.IsEnabled());
}

TEST_F(Autostart, WhatStandsAtTheEntryIsReadWithoutWaitingAndWithinALimit) {
  const std::string entryText = AutostartEntryText("lumarek-qz4 -hide");
  std::ofstream(PathOf("entry.desktop")) << entryText;
  ASSERT_EQ(::mkfifo(PathOf("fifo.desktop").c_str(), 0600), 0);  // no writer ever comes
  fs::create_symlink("/dev/zero", PathOf("zero.desktop"));       // endless, and no line ends
  // A valid entry made huge: more than an entry may be, so not read at all.
  std::ofstream(PathOf("huge.desktop")) << entryText;
  fs::resize_file(PathOf("huge.desktop"), 64u << 20);
  std::ofstream(PathOf("limit.desktop")) << entryText << std::string(kMaxAutostartEntryBytes - entryText.size(), '#');
  const struct {
    const char* name;
    bool enabled;
  } cases[] = {
      {"entry.desktop", true}, {"limit.desktop", true}, {"fifo.desktop", false},
      {"zero.desktop", false}, {"huge.desktop", false}, {"missing.desktop", false},
  };
  log::SetStderrEnabled(false);  // each refusal is logged
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<bool> enabled = IsEnabledWithin(CAutostart(PathOf(c.name), "lumarek-qz4 -hide"), 2000);
    if (!enabled.has_value()) {
      ADD_FAILURE() << "the menu would hang here";
      continue;
    }
    EXPECT_EQ(*enabled, c.enabled);
  }
  log::SetStderrEnabled(true);
  // Switching on replaces an entry it could not read, but a FIFO is no file of ours.
  EXPECT_TRUE(CAutostart(PathOf("huge.desktop"), "lumarek-qz4 -hide").SetEnabled(true));
  EXPECT_EQ(Read(PathOf("huge.desktop")), entryText);
  EXPECT_FALSE(CAutostart(PathOf("fifo.desktop"), "lumarek-qz4 -hide").SetEnabled(true));
  EXPECT_TRUE(fs::is_fifo(PathOf("fifo.desktop")));
}

TEST_F(Autostart, NothingIsWrittenWithoutAPlaceOrACommand) {
  EXPECT_FALSE(CAutostart("", "lumarek-qz4 -hide").SetEnabled(true));
  const std::string entry = PathOf("autostart/com.lumarek.Qz4.desktop");
  EXPECT_FALSE(CAutostart(entry, "").SetEnabled(true));
  EXPECT_FALSE(fs::exists(entry));
  // A folder where the entry should be is not ours to replace.
  fs::create_directories(entry);
  EXPECT_FALSE(CAutostart(entry, "lumarek-qz4 -hide").SetEnabled(true));
  EXPECT_TRUE(fs::is_directory(entry));
}

}  // namespace
}  // namespace qz4
