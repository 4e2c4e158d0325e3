/*
 * Checks the 40-byte frame format without any transport: the check byte in byte 39, the acceptance
 * of replies, the scrambler hooks and the attach state of the controller. Frames are built by
 * hand, with the code in byte 0 and the reply flag in byte 3, and passed straight to
 * CParameterController. The host's check byte is also compared with the one CCardSim computes, so
 * the two sides cannot drift apart unnoticed. The check byte covers bytes 0 to 38, so it has to be
 * computed after all the others are set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CardSim.h"
#include "DeviceTestSupport.h"
#include "HidDevice/ParameterController.h"
#include "HidDevice/Protocol.h"

namespace qz4 {

namespace {

// Sets just the listed offsets; the cases below count on the remaining bytes being zero.
DeviceFrame Frame(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
  DeviceFrame f;
  for (auto [at, v] : bytes) f.bytes[at] = v;
  return f;
}

// Builds a reply that passes CheckReply for the given code. The check byte comes last because it
// depends on the code and the flag.
DeviceFrame ValidReply(std::uint8_t code) {
  DeviceFrame f = Frame({{0, code}, {3, 0xFF}});
  f.bytes[39] = ComputeCheckByte(f.bytes, 39);
  return f;
}

TEST(FrameCheck, TableIsTheXorClosureOfItsGenerators) {
  const std::uint8_t first32[32] = {0x00, 0x31, 0x62, 0x53, 0xC4, 0xF5, 0xA6, 0x97, 0x88, 0xB9, 0xEA,
                                    0xDB, 0x4C, 0x7D, 0x2E, 0x1F, 0x21, 0x10, 0x43, 0x72, 0xE5, 0xD4,
                                    0x87, 0xB6, 0xA9, 0x98, 0xCB, 0xFA, 0x6D, 0x5C, 0x0F, 0x3E};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(FrameCheckTable[i], first32[i]) << i;
  std::vector<bool> seen(256);
  for (int a = 0; a < 256; ++a) {
    seen[FrameCheckTable[a]] = true;
    // With this rule the entries at 1, 2, 4 and so on up to 128 fix the whole table: entry 3 is
    // entry 1 ^ entry 2, 0x31 ^ 0x62 = 0x53.
    for (int b = 0; b < 256; ++b) ASSERT_EQ(FrameCheckTable[a ^ b], FrameCheckTable[a] ^ FrameCheckTable[b]);
  }
  // 256 entries that reach all 256 values cannot repeat one, so two different bytes never share a
  // table entry.
  for (int v = 0; v < 256; ++v) EXPECT_TRUE(seen[v]) << "missing value " << v;
}

TEST(FrameCheck, KnownFrames) {
  struct Case {
    const char* what;
    DeviceFrame frame;
    std::uint8_t check;
  };
  // The zero frame checks to 0xFF, not 0, so a frame of 40 zero bytes does not pass as valid.
  const Case cases[] = {
      {"all zero", Frame({}), 0xFF},
      {"code 0x01", Frame({{0, 0x01}}), 0x39},
      {"code 0x92", Frame({{0, 0x92}}), 0xA7},
      {"begin, key B, 8 chunks", Frame({{0, 0x92}, {4, 2}, {5, 8}}), 0x82},
  };
  CParameterController protocol;
  for (const Case& c : cases) {
    DeviceFrame f = c.frame;
    EXPECT_EQ(protocol.FillCheckByte(f.bytes), c.check) << c.what;
    EXPECT_EQ(f.bytes[39], c.check) << c.what;
    // The frame already holds its check byte here, and the card side still gets the same value.
    EXPECT_EQ(CCardSim::CheckByte(f.bytes), c.check) << c.what << " (card side)";
  }
}

TEST(FrameCheck, HostAndCardAgreeAndEverySingleByteChangeShows) {
  // The fixed seed gives the same frames on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    DeviceFrame f;
    for (auto& b : f.bytes) b = static_cast<std::uint8_t>(rng());
    const std::uint8_t check = ComputeCheckByte(f.bytes, 39);
    ASSERT_EQ(check, CCardSim::CheckByte(f.bytes));
    // 200 rounds over 39 offsets change each covered byte at least five times.
    const int at = round % 39;
    // The mask lies in 1 to 255 and is never 0, so the byte really changes.
    f.bytes[at] = static_cast<std::uint8_t>(f.bytes[at] ^ (1 + rng() % 255));
    EXPECT_NE(ComputeCheckByte(f.bytes, 39), check) << "byte " << at;
  }
}

TEST(CheckReply, AcceptsOnlyAWellFormedReplyAndNamesTheFirstFault) {
  TempFolder tmp;
  struct Case {
    const char* what;
    DeviceFrame reply;
    std::int32_t expected;
    bool ok;
    const char* message;
  };
  DeviceFrame badFlag = Frame({{0, 0x93}, {3, 0xFE}});
  // A correct check byte lets the frame get as far as the flag comparison; otherwise the check
  // byte would be reported instead.
  badFlag.bytes[39] = ComputeCheckByte(badFlag.bytes, 39);
  DeviceFrame allWrong = Frame({{0, 0x10}, {3, 0x00}, {39, 0x00}});
  const std::uint8_t allWrongCheck = ComputeCheckByte(allWrong.bytes, 39);
  // Built at run time because the text contains the computed check byte. The string has to outlive
  // the cases, which keep its c_str().
  const std::string crcMessage = [&] {
    char m[96];
    std::snprintf(m, sizeof m, "CheckReply error: reply crc 0x00 != 0x%02x  cmd=0x10", allWrongCheck);
    return std::string(m);
  }();
  // The expected code may exceed a byte: 0xFF + 1 = 0x100, of which a reply can only carry the low
  // byte, 0x00.
  const Case cases[] = {
      {"valid", ValidReply(0x93), 0x93, true, nullptr},
      {"0xFF request expects code 0", ValidReply(0x00), 0x100, true, nullptr},
      {"wrong code", ValidReply(0x95), 0x93, false, "CheckReply error: reply cmd 0x95 != 0x93"},
      {"flag 0xFE", badFlag, 0x93, false, "CheckReply error: reply falg 0xfe != 0xff  cmd=0x93"},
      {"bad check byte wins over code and flag", allWrong, 0x93, false, crcMessage.c_str()},
  };
  for (const Case& c : cases) {
    LogCapture log(tmp);
    CParameterController protocol;
    DeviceFrame copy = c.reply;
    EXPECT_EQ(protocol.CheckReply(copy.bytes, c.expected), c.ok) << c.what;
    EXPECT_EQ(std::memcmp(copy.bytes, c.reply.bytes, 40), 0) << c.what << ": the frame must not change";
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Has(c.message)) << c.what << "\n" << log.Text();
    }
  }
}

// XOR with the same value undoes itself, so Decrypt after Encrypt restores the frame, and a
// changed byte 4 shows that a hook was called.
class XorScrambler final : public ICommEncrypt {
 public:
  void Encrypt(std::uint8_t* frame) override { frame[4] ^= 0x5A; }
  void Decrypt(std::uint8_t* frame) override {
    frame[4] ^= 0x5A;
    ++decrypts;
  }
  int decrypts = 0;
};

TEST(Protocol, ScramblerHooksForwardOnlyWhenAttached) {
  DeviceFrame f = Frame({{4, 1}});
  CParameterController bare;
  bare.EncryptFrame(f.bytes);
  bare.DecryptFrame(f.bytes);
  EXPECT_EQ(f.bytes[4], 1);
  EXPECT_EQ(bare.GetFrameLength(), 40);

  XorScrambler scrambler;
  // Empty overrides suffice, since only the base's constructor and its two frame hooks are
  // exercised.
  struct Scrambled final : CProtocol {
    using CProtocol::CProtocol;
    void OnDeviceFrame(const std::uint8_t*) override {}
    void AttachManager(ICommDeviceMgmt*) override {}
    std::int32_t DetachManager() override { return 0; }
  } protocol(&scrambler);
  protocol.EncryptFrame(f.bytes);
  EXPECT_EQ(f.bytes[4], 1 ^ 0x5A);
  protocol.DecryptFrame(f.bytes);
  EXPECT_EQ(f.bytes[4], 1);
}

TEST(ParameterController, AttachesAndDetachesAndIgnoresDeviceFrames) {
  CParameterController controller;
  EXPECT_FALSE(controller.IsAttached());
  auto* manager = reinterpret_cast<ICommDeviceMgmt*>(&controller);  // only compared, never used
  controller.AttachManager(manager);
  EXPECT_TRUE(controller.IsAttached());
  EXPECT_EQ(controller.Manager(), manager);
  const DeviceFrame f = ValidReply(0x7E);
  controller.OnDeviceFrame(f.bytes);
  EXPECT_TRUE(controller.IsAttached());
  EXPECT_EQ(controller.DetachManager(), 0);
  EXPECT_FALSE(controller.IsAttached());
  EXPECT_EQ(controller.Manager(), nullptr);
}

}  // namespace

}  // namespace qz4
