// The virtual card as a separate program, the way scripts and users run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "CardProcess.h"
#include "StackFixture.h"

extern char** environ;

namespace qz4 {

namespace {

class CardProcessTest : public StackTest {
 protected:
  // Pads the product id with a fixed "000", so only a one-digit pid gives a four-digit field:
  // SocketOf("a") is m_cards + "/hid#VID_1209&PID_0001#a". The vendor is fixed too, so a card with
  // another vendor id needs its path spelled out.
  std::string SocketOf(const std::string& name, std::uint16_t pid = 1) {
    return m_cards + "/hid#VID_1209&PID_000" + std::to_string(pid) + "#" + name;
  }
  // The card starts in a process of its own, so its socket file is polled for; connecting before
  // the file exists would find no card.
  bool WaitForCard(const std::string& name, std::uint16_t pid = 1) {
    return WaitUntil([&] { return Exists(SocketOf(name, pid)); });
  }
};

TEST_F(CardProcessTest, StoresAndRecordsADownloadAndCleansUpOnSigterm) {
  const std::string store = m_tmp.Sub("store");
  const std::string record = m_tmp.Path() + "/frames.hex";
  CardProcess card(m_cards, {"--store", store, "--record", record});
  ASSERT_TRUE(card.Started());
  ASSERT_TRUE(WaitForCard("qz4sim"));
  ASSERT_TRUE(ConnectFirstCard());
  const auto sample = Pattern(1000);
  ASSERT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 1000, kKeyB, {}, FastTransfer()), 0);

  // The other process writes this file, so it is waited for rather than expected the moment the
  // transfer returns.
  ASSERT_TRUE(WaitUntil([&] { return Exists(store + "/keyB.bin"); }));
  std::ifstream stored(store + "/keyB.bin", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, sample);

  std::ifstream lines(record);
  std::vector<std::string> frames;
  for (std::string line; std::getline(lines, line);) frames.push_back(line);
  // One begin frame plus the data frames: 1000 / 32 = 31.25, rounded up to 32.
  ASSERT_EQ(frames.size(), 1u + 32u);
  // 18 hex digits are 9 bytes: code 92, three zeros, key 02, then 2000 and e803 with the low byte
  // first, 0x0020 = 32 and 0x03E8 = 1000.
  EXPECT_EQ(frames[0].substr(0, 18), "92000000022000e803") << "begin: key B, 32 chunks, 1000 bytes";
  // 40 bytes at two digits each.
  EXPECT_EQ(frames[0].size(), 80u);

  m_stack.GetManager()->Close();
  card.Signal(SIGTERM);
  EXPECT_EQ(card.WaitExit(5000), 0);
  EXPECT_FALSE(Exists(SocketOf("qz4sim")));
}

TEST_F(CardProcessTest, FaultsOfTheProgram) {
  struct Case {
    std::vector<std::string> args;
    bool connects;
    bool ok;
  };
  // A fault on one numbered reply is made good by a retry, while 0 spoils every reply and uses up
  // the tries.
  const Case cases[] = {
      {{"--bad-check", "3"}, true, true},        {{"--bad-flag", "0"}, true, false},
      {{"--bad-code", "1"}, true, true},         {{"--delay-ms", "5"}, true, true},
      {{"--unsolicited", "200"}, true, true},    {{"--silent"}, true, false},
      {{"--report-length", "63"}, false, false},
  };
  const auto sample = Pattern(200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    CardProcess card(m_cards, c.args);
    ASSERT_TRUE(WaitForCard("qz4sim"));
    EXPECT_EQ(ConnectFirstCard(), c.connects);
    if (c.connects) {
      EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 200, kKeyA, {}, FastTransfer()), c.ok ? 0 : 1);
    }
    m_stack.Disconnect();
    card.Signal(SIGTERM);
    // The next round's card takes the same default name, so this one has to be gone first;
    // otherwise WaitForCard could be satisfied by the old socket.
    EXPECT_EQ(card.WaitExit(5000), 0);
  }
}

TEST_F(CardProcessTest, VanishingEndsTheTransferAndTheProgram) {
  CardProcess card(m_cards, {"--vanish-after", "2"});
  ASSERT_TRUE(WaitForCard("qz4sim"));
  ASSERT_TRUE(ConnectFirstCard());
  const auto sample = Pattern(500);
  // 500 bytes need 1 + 16 frames, far more than the card stays for.
  EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 500, kKeyA, {}, FastTransfer()), 1);
  // No signal is sent here: the program ends by itself once the card vanishes.
  EXPECT_EQ(card.WaitExit(5000), 0);
  EXPECT_FALSE(Exists(SocketOf("qz4sim")));
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, kDefaultProductId), 0);
}

TEST_F(CardProcessTest, TwoProgramsAppearAsTwoCards) {
  // "b" is started ahead of "a" so that connecting to "a" below cannot be put down to the order of
  // starting.
  CardProcess second(m_cards, {}, "b");
  CardProcess first(m_cards, {}, "a");
  CardProcess foreign(m_cards, {"--vid", "abcd", "--pid", "2"}, "c");
  ASSERT_TRUE(WaitForCard("a") && WaitForCard("b"));
  ASSERT_TRUE(WaitUntil([&] { return Exists(m_cards + "/hid#VID_ABCD&PID_0002#c"); }));
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, kDefaultProductId), 2);
  EXPECT_EQ(m_stack.FindDevices(0xABCD, 0x0002), 1);
  // Searched again after the foreign ids, because ConnectFirst takes no ids and has to follow a
  // search for the default ones.
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, kDefaultProductId), 2);
  ASSERT_TRUE(m_stack.ConnectFirst());
  EXPECT_EQ(CurrentPath(), SocketOf("a"));

  // A second program cannot take a name that is in use.
  CardProcess clash(m_cards, {}, "a");
  EXPECT_EQ(clash.WaitExit(5000), 1);
}

TEST(CardProgram, RefusesBadArguments) {
  TempFolder tmp;
  // In turn: a value that is no number, an id of five hex digits (0x12345 is above 0xFFFF), an
  // unknown option and an option without its value. Exit code 2 keeps these apart from the 1 of a
  // name in use.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--delay-ms", "soon"}, {"--vid", "12345"}, {"--frobnicate"}, {"--bad-check"}}) {
    CardProcess card(tmp.Path(), args);
    EXPECT_EQ(card.WaitExit(5000), 2) << args[0];
  }
}

}  // namespace

}  // namespace qz4
