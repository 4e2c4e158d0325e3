// The pieces of a dump that need no crash: its name, its folder, the local time it
// carries, and the reading of a process's mappings.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/crash/DumpPath.h"
#include "platform/crash/LocalTime.h"
#include "platform/crash/ProcessReader.h"

namespace qz4::crash {
namespace {

// The folders cover no trailing separator, one trailing separator and the root alone. Each result
// has exactly one separator before the base name, and the fields after the year are padded to two
// digits.
TEST(DumpPath, FileNameCarriesBaseNameAndLocalTime) {
  struct Case {
    const char* folder;
    const char* base;
    CivilTime when;
    const char* expected;
  } cases[] = {
      {"/home/u/.local/share/LumarekQz4",
       "player",
       {2024, 3, 5, 7, 8, 9},
       "/home/u/.local/share/LumarekQz4/player_20240305070809.dmp"},
      {"/tmp/", "lumarek-qz4", {2026, 12, 31, 23, 59, 59}, "/tmp/lumarek-qz4_20261231235959.dmp"},
      {"/", "x", {999, 1, 1, 0, 0, 0}, "/x_9990101000000.dmp"},  // the year is not padded
  };
  for (const Case& c : cases) {
    char out[256];
    ASSERT_TRUE(FormatDumpPath(c.folder, c.base, c.when, out, sizeof out)) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(DumpPath, PathThatDoesNotFitIsRefusedNotCut) {
  char out[40];
  const CivilTime when{2024, 3, 5, 7, 8, 9};
  EXPECT_TRUE(FormatDumpPath("/tmp", "abc", when, out, sizeof out));  // 27 characters
  // This path would take 48 characters (25 for the folder, 23 for the separator, name, stamp and
  // extension), more than the 40 bytes of the buffer.
  EXPECT_FALSE(FormatDumpPath("/tmp/a-rather-long-folder", "abc", when, out, sizeof out));
  // The buffer still held the path of the successful call, so an empty string shows that a refusal
  // clears it and leaves no stale name behind.
  EXPECT_STREQ(out, "");
}

TEST(DumpPath, FolderTextExpandsSetVariablesOnly) {
  setenv("QZ4_TEST_DIR", "/var/dumps", 1);
  // A value inherited from the caller's environment would be expanded and break the unset case.
  unsetenv("QZ4_TEST_UNSET");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%QZ4_TEST_DIR%", "/var/dumps"},
      {"%QZ4_TEST_DIR%/LumarekQz4", "/var/dumps/LumarekQz4"},
      {"/a/%QZ4_TEST_UNSET%/b", "/a/%QZ4_TEST_UNSET%/b"},
      {"/a/50%/%QZ4_TEST_DIR%", "/a/50%//var/dumps"},  // a lone '%' stays and does not swallow the next name
      {"/plain/folder", "/plain/folder"},
      {"/x/%%/y", "/x/%%/y"},
  };
  // Text between percent signs that names no set variable stays as written, including the empty
  // name in "%%". Separators are not merged either: the slash before the variable and the one that
  // starts its value both remain.
  for (const Case& c : cases) EXPECT_EQ(ExpandFolderText(c.text), c.expected) << c.text;
}

// Only the last extension goes, so "lumarek-qz4.1.2" keeps its ".1". A dot in a folder name does
// not count, nor does one that starts the file name.
TEST(DumpPath, ModuleBaseNameDropsFolderAndExtension) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/opt/lumarek/lumarek-qz4", "lumarek-qz4"},
      {"/usr/bin/player.exe", "player"},
      {"/a.b/tool", "tool"},
      {"/home/u/.hidden", ".hidden"},
      {"lumarek-qz4.1.2", "lumarek-qz4.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModuleBaseName(c.path), c.expected) << c.path;
}

TEST(DumpPath, FolderChainIsCreatedLevelByLevel) {
  // The process id keeps parallel runs apart; the removal below clears what an earlier process
  // with the same id may have left.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("qz4-chain-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const std::string deep = (root / "a" / "b" / "c").string();
  // The root does not exist yet either, so this call has four levels to create.
  ASSERT_TRUE(MakeFolderChain(deep.c_str()));
  struct stat st {};
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(MakeFolderChain(deep.c_str()));  // existing folders are fine
  EXPECT_FALSE(MakeFolderChain("relative-without-separator"));
  std::filesystem::remove_all(root);
}

TEST(LocalTime, CivilDatesOfKnownMoments) {
  struct Case {
    int64_t seconds;
    CivilTime expected;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},          {951782400, {2000, 2, 29, 0, 0, 0}},      {951868800, {2000, 3, 1, 0, 0, 0}},
      {1709622489, {2024, 3, 5, 7, 8, 9}}, {4102444799, {2099, 12, 31, 23, 59, 59}}, {-1, {1969, 12, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    // The moment -1 needs division that rounds down: day -1 and second 86399, hence 23:59:59 on
    // the day before the epoch. Rounding toward zero would give day 0. The dates in 2000 check
    // that a century year divisible by 400 has a 29 February.
    const CivilTime t = CivilFromSeconds(c.seconds);
    EXPECT_EQ(t.year, c.expected.year) << c.seconds;
    EXPECT_EQ(t.month, c.expected.month) << c.seconds;
    EXPECT_EQ(t.day, c.expected.day) << c.seconds;
    EXPECT_EQ(t.hour, c.expected.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.expected.minute) << c.seconds;
    EXPECT_EQ(t.second, c.expected.second) << c.seconds;
  }
}

// The prepared table must agree with the C library to the second, across every
// change of offset in the window, in zones with and without summer time.
TEST(LocalTime, TableAgreesWithTheSystemAcrossOffsetChanges) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer only
  // tells whether the variable was set.
  const std::string savedTz = saved ? saved : "";
  const std::time_t from = 1704067200;  // 2024-01-01 00:00 UTC
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Shanghai"}) {
    setenv("TZ", zone, 1);
    // localtime_r need not reread TZ by itself, so without this call the expected values could
    // come from the previous zone.
    tzset();
    LocalTimeTable table;
    table.Build(from, 400);
    // Hourly over the window, plus the seconds around each transition hour.
    for (std::time_t t = from; t < from + 400 * 86400; t += 3600) {
      // Lord Howe shifts by half an hour and can change on a UTC half hour, so 1799 and 1800
      // straddle that point. 3599 and the next step's t straddle the full hour.
      for (std::time_t probe : {t, t + 1799, t + 1800, t + 3599}) {
        std::tm tm{};
        localtime_r(&probe, &tm);
        const CivilTime c = table.Local(probe);
        ASSERT_EQ(c.year, tm.tm_year + 1900) << zone << " " << probe;
        ASSERT_EQ(c.month, tm.tm_mon + 1) << zone << " " << probe;
        ASSERT_EQ(c.day, tm.tm_mday) << zone << " " << probe;
        ASSERT_EQ(c.hour, tm.tm_hour) << zone << " " << probe;
        ASSERT_EQ(c.minute, tm.tm_min) << zone << " " << probe;
        ASSERT_EQ(c.second, tm.tm_sec) << zone << " " << probe;
      }
    }
  }
  if (saved) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(ProcessReader, MapsLinesParseIntoMappings) {
  char text[] =
      "00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/lumarek qz4\n"
      "7f2c4000-7f2c6000 rw-p 00002000 fd:01 42   /lib/libx.so (deleted)\n"
      "7ffd1000-7ffd2000 rw-p 00000000 00:00 0          [stack]\n"
      "garbage line\n"
      "7f000000-7f001000 rw-s 00000000 00:05 99\n"
      "7e000000-7e001000 r--p 00000000 00:00 0";  // cut off: no newline
  char copy[sizeof text];
  // Taken before the first parse, so the capacity check below starts from the original text
  // whatever that parse does to its buffer.
  std::memcpy(copy, text, sizeof text);
  Mapping maps[8];
  const std::size_t n = ParseMaps(text, sizeof text - 1, maps, 8);
  // Six lines go in and four come out: the malformed line is skipped without ending the parse, and
  // the last one is dropped for want of a newline.
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(maps[0].start, 0x400000u);
  EXPECT_EQ(maps[0].end, 0x452000u);
  EXPECT_TRUE(maps[0].readable && maps[0].executable && !maps[0].writable);
  EXPECT_STREQ(maps[0].path, "/usr/bin/lumarek qz4");
  EXPECT_EQ(maps[0].inode, 173521u);
  EXPECT_EQ(maps[1].offset, 0x2000u);
  // Device numbers and offsets are hexadecimal in this format, while the inode checked above is
  // decimal.
  EXPECT_EQ(maps[1].devMajor, 0xfdu);
  EXPECT_STREQ(maps[1].path, "/lib/libx.so (deleted)");
  EXPECT_STREQ(maps[2].path, "[stack]");
  EXPECT_TRUE(maps[3].shared && maps[3].writable);
  EXPECT_STREQ(maps[3].path, "");
  EXPECT_EQ(ParseMaps(copy, sizeof copy - 1, maps, 2), 2u);  // stops at capacity
}

TEST(ProcessReader, UnreadablePagesComeBackAsZeros) {
  alignas(4096) static char pages[3 * 4096];
  std::memset(pages, 'x', sizeof pages);
  ASSERT_EQ(mprotect(pages + 4096, 4096, PROT_NONE), 0);
  static char out[3 * 4096];
  // Static storage starts as zeros, so without this fill the zero checks below would pass even if
  // nothing had been written there.
  std::memset(out, '?', sizeof out);
  // The count covers only bytes really read: 8192 of 12288. The unreadable middle page does not
  // stop the copy, and the third page still lands at its own offset.
  EXPECT_EQ(ReadRemote(getpid(), reinterpret_cast<uint64_t>(pages), out, sizeof out), 2u * 4096);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(out[4096], 0);
  EXPECT_EQ(out[2 * 4096 - 1], 0);
  EXPECT_EQ(out[2 * 4096], 'x');
  // The array outlives the test, and a repeated run in the same process would fault in its first
  // memset if the page stayed closed.
  mprotect(pages + 4096, 4096, PROT_READ | PROT_WRITE);
}

}  // namespace
}  // namespace qz4::crash
