/*
 * Checks the pure parsers that identify a HID device and size its reports, with no device or
 * socket involved. Vendor and product ids are read from interface paths and from the udev id
 * property, and hidraw node names are turned into such paths and back. Report descriptors are
 * given as raw bytes and reduced to the longest input and output length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hid/InterfacePath.h"
#include "platform/hid/ReportDescriptor.h"
#include "platform/presence/HidId.h"

namespace qz4 {

namespace {

TEST(ParseVidPid, ReadsTheIdsAfterTheMarker) {
  struct Case {
    const char16_t* path;
    bool ok;
    std::uint16_t vid;
    std::uint16_t pid;
  };
  // The ids sit at fixed offsets from the marker: four hex digits, five skipped characters
  // (normally &PID_), four more digits. Too few digits, or a character such as G among them, fails
  // the whole parse.
  const Case cases[] = {
      {u"\\\\?\\hid#VID_1A2B&PID_0C3D#7&1&0000#{4d1e55b2}", true, 0x1A2B, 0x0C3D},
      {u"/tmp/cards/hid#VID_1209&PID_0001#qz4sim", true, 0x1209, 0x0001},
      {u"/dev/hidraw3#VID_abcd&PID_ef01#", true, 0xABCD, 0xEF01},
      {u"#VID_1209xxxxx0002", true, 0x1209, 0x0002},  // the 5 characters between are not checked
      {u"/dev/hidraw3", false, 0, 0},
      {u"#vid_1209&PID_0001#", false, 0, 0},  // the marker is case-sensitive
      {u"#VID_12G9&PID_0001#", false, 0, 0},
      {u"#VID_1209&PID_00x1#", false, 0, 0},
      {u"#VID_1209&PID_00", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Preset to a value no case expects, so a parse that fails after reading only the vendor id
    // would show up as a change.
    std::uint16_t vid = 0x7777;
    std::uint16_t pid = 0x7777;
    EXPECT_EQ(ParseVidPid(std::u16string_view(c.path), vid, pid), c.ok);
    if (c.ok) {
      EXPECT_EQ(vid, c.vid);
      EXPECT_EQ(pid, c.pid);
    } else {
      EXPECT_EQ(vid, 0x7777) << "a failed parse leaves the ids alone";
    }
  }
}

TEST(InterfacePath, HidrawPathsRoundTrip) {
  const std::string path = HidrawInterfacePath("/dev/hidraw12", 0x1209, 0x00AB);
  EXPECT_EQ(path, "/dev/hidraw12#VID_1209&PID_00AB#");
  EXPECT_EQ(HidrawNodeOf(path), "/dev/hidraw12");
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  ASSERT_TRUE(ParseVidPid(std::string_view(path), vid, pid));
  EXPECT_EQ(vid, 0x1209);
  EXPECT_EQ(pid, 0x00AB);
  EXPECT_TRUE(IsHidrawNode("/dev/hidraw0"));
  EXPECT_FALSE(IsHidrawNode("/dev/hidraw"));
  // The name must be digits to its very end; a valid prefix followed by a path elsewhere does not
  // count as a node.
  EXPECT_FALSE(IsHidrawNode("/dev/hidraw0/../sda"));
  EXPECT_FALSE(IsHidrawNode("/tmp/x/hid#VID_1209&PID_0001#a"));
}

TEST(HidId, ParsesUdevProperty) {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  EXPECT_TRUE(ParseHidId("0003:00001209:00000001", vid, pid));
  EXPECT_EQ(vid, 0x1209);
  EXPECT_EQ(pid, 0x0001);
  EXPECT_FALSE(ParseHidId("0003:00001209", vid, pid));
  // 0x11209 does not fit 16 bits. It has to be refused, because cutting it down would give 0x1209,
  // a different and valid id.
  EXPECT_FALSE(ParseHidId("0003:00011209:00000001", vid, pid));
  EXPECT_FALSE(ParseHidId("0003:00001209:00000001x", vid, pid));
  EXPECT_FALSE(ParseHidId(nullptr, vid, pid));
}

TEST(ReportDescriptor, LengthsOfTheLongestReportWithItsIdByte) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool ok;
    int input;
    int output;
    bool numbered;
  };
  // Lengths are size times count in bits, as bytes, plus one for the id even when reports are
  // unnumbered: 8 x 40 bits gives 41. Fields of one report add up, so 5 x 1 and 1 x 3 bits make
  // one byte, hence 2. In the wrapping case four fields of 2^62 bits total 2^64, which is 0 in 64
  // bits; the last 40 bytes would then pass for 41, so the sum must stay at the maximum.
  const Case cases[] = {
      {"card: 40 in, 40 out",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x28, 0x09,
        0x01, 0x81, 0x02, 0x96, 0x28, 0x00, 0x09, 0x02, 0x91, 0x02, 0xC0},
       true,
       41,
       41,
       false},
      {"numbered reports: the longest counts",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02, 0x85, 0x02, 0x95, 0x3F, 0x81, 0x02, 0x95, 0x08, 0x91, 0x02},
       true,
       64,
       9,
       true},
      {"bit fields add up per report",
       {0x75, 0x01, 0x95, 0x05, 0x81, 0x02, 0x75, 0x03, 0x95, 0x01, 0x81, 0x01},
       true,
       2,
       0,
       false},
      {"push and pop restore globals",
       {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x20, 0x81, 0x02, 0xB4, 0x91, 0x02},
       true,
       33,
       5,
       false},
      {"long item skipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02}, true, 0, 3, false},
      {"four-byte data", {0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x80, 0x00, 0x00, 0x00, 0x91, 0x02}, true, 0, 129, false},
      {"sizes that would wrap round stay huge",
       {0x77, 0x00, 0x00, 0x00, 0x80, 0x97, 0x00, 0x00, 0x00, 0x80, 0x91, 0x02,
        0x91, 0x02, 0x91, 0x02, 0x91, 0x02, 0x75, 0x08, 0x95, 0x28, 0x91, 0x02},
       true,
       0,
       0x7FFFFFFF,
       false},
      {"truncated item", {0x75, 0x08, 0x96, 0x28}, false, 0, 0, false},
      {"pop without push", {0xB4}, false, 0, 0, false},
      {"truncated long item", {0xFE, 0x05, 0x10, 0x00}, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    ReportLengths l;
    EXPECT_EQ(ParseReportLengths(c.bytes.data(), c.bytes.size(), l), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(l.input, c.input) << c.what;
    EXPECT_EQ(l.output, c.output) << c.what;
    EXPECT_EQ(l.numbered, c.numbered) << c.what;
  }
}

}  // namespace

}  // namespace qz4
