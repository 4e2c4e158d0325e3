/*
 * Checks that ReadDeviceIds takes decimal vid and pid values from the [Config] section and
 * replaces each one it does not find by its own default, 0x1209 or 0x0001.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "shell/settings/DeviceIds.h"

namespace qz4 {

using DeviceIds = TempFolderTest;

TEST_F(DeviceIds, ReadsWhatUsersWriteAndDefaultsTheRest) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int vid, pid;
  } cases[] = {
      {"UTF-16 with BOM", WindowsFile("[Config]\nvid=1155\npid=22352\n"), 1155, 22352},
      {"plain ASCII, LF", Bytes("[Config]\nvid=1155\npid=22352\n"), 1155, 22352},
      {"UTF-8 BOM, odd case and blanks", Bytes("\xEF\xBB\xBF[config]\r\n  VID = 1155 \r\n"), 1155, 0x0001},
      {"pid only", Bytes("[Config]\npid=7\n"), 0x1209, 7},
      {"wrong section", Bytes("[Device]\nvid=1\npid=2\n"), 0x1209, 0x0001},
      {"empty file", Bytes(""), 0x1209, 0x0001},
  };
  for (const auto& c : cases) {
    WriteBytes(PathOf("data.dat"), c.bytes);
    // -1 is no expected id, so an output left unset shows up.
    int vid = -1, pid = -1;
    // The result is true whenever the file could be read, even if it is empty and both ids are
    // defaults.
    EXPECT_TRUE(qz4::ReadDeviceIds(PathOf("data.dat"), vid, pid)) << c.name;
    EXPECT_EQ(vid, c.vid) << c.name;
    EXPECT_EQ(pid, c.pid) << c.name;
  }
}

TEST_F(DeviceIds, MissingFileGivesTheCardsOwnIds) {
  int vid = -1, pid = -1;
  // Both ids are filled in despite the false result.
  EXPECT_FALSE(qz4::ReadDeviceIds(PathOf("data.dat"), vid, pid));
  EXPECT_EQ(vid, 0x1209);
  EXPECT_EQ(pid, 0x0001);
}

}  // namespace qz4
