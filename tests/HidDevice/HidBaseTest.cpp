/*
 * Drives the transport CHidBase through a virtual card backend, with simulated cards that listen
 * on sockets in a temporary folder. A card's socket path doubles as the device path that is
 * opened. The tests compare return values with the frames the card received and with the captured
 * log, over opening, writing, reading, closing and counting cards. Reads are also ended from a
 * second thread, by abort or by close.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceTestSupport.h"
#include "HidDevice/Device/HidBase.h"
#include "base/Text.h"
#include "platform/hid/VirtualCardBackend.h"

namespace qz4 {

namespace {

class HidBaseTest : public ::testing::Test {
 protected:
  std::u16string PathOf(const CCardSim& card) { return qz4::ToUtf16(card.SocketPath()); }

  // Members are initialised in this order: the folder must exist before its cards subfolder, and
  // the backend is built from that subfolder's path.
  TempFolder m_tmp;
  std::string m_cards = m_tmp.Sub("cards");
  CVirtualCardBackend m_backend{m_cards, 500};
};

TEST_F(HidBaseTest, OpensOnceWritesWholeReportsAndCloses) {
  auto card = StartCard(m_cards);
  CHidBase hid(PathOf(*card).c_str(), m_backend);
  EXPECT_FALSE(hid.IsOpened());
  ASSERT_TRUE(hid.OpenDevice());
  EXPECT_TRUE(hid.IsOpened());
  EXPECT_EQ(hid.GetOutputLength(), 40);
  EXPECT_EQ(hid.GetInputLength(), 40);
  {
    LogCapture log(m_tmp);
    EXPECT_FALSE(hid.OpenDevice());
    EXPECT_TRUE(log.Has("One device is already opened."));
    EXPECT_TRUE(hid.IsOpened());
  }

  std::uint8_t full[40];
  for (int i = 0; i < 40; ++i) full[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_TRUE(hid.Write(full, 40));
  const std::uint8_t shortPayload[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_TRUE(hid.Write(shortPayload, 3));
  {
    // 41 bytes is one more than the 40-byte report, and a null buffer or a length of 0 is refused
    // too. Each refusal logs one line, hence the count of 3.
    LogCapture log(m_tmp);
    std::uint8_t tooLong[41] = {};
    EXPECT_FALSE(hid.Write(tooLong, 41));
    EXPECT_FALSE(hid.Write(nullptr, 4));
    EXPECT_FALSE(hid.Write(full, 0));
    EXPECT_EQ(log.Count("invalide parameter."), 3u);
  }
  // The card receives independently of Write returning, so both accepted frames must be in before
  // frames[1] is indexed.
  ASSERT_TRUE(WaitUntil([&] { return card->FramesReceived() == 2; }));
  const auto frames = card->ReceivedFrames();
  EXPECT_EQ(std::memcmp(frames[0].data(), full, 40), 0);
  EXPECT_EQ(frames[1][0], 0xAA);
  EXPECT_EQ(frames[1][2], 0xCC);
  for (int i = 3; i < 40; ++i) EXPECT_EQ(frames[1][i], 0) << "padding at " << i;

  hid.CloseDevice();
  EXPECT_FALSE(hid.IsOpened());
  EXPECT_EQ(hid.GetOutputLength(), -1);
  hid.CloseDevice();  // harmless when closed
  ASSERT_TRUE(hid.OpenDevice()) << "a closed transport opens again";
}

TEST_F(HidBaseTest, ReadTimesOutAndAbortEndsAnEndlessReadWithZeros) {
  CardSimOptions quiet;
  quiet.silent = true;
  auto card = StartCard(m_cards, quiet);
  CHidBase hid(PathOf(*card).c_str(), m_backend);
  ASSERT_TRUE(hid.OpenDevice());
  const std::uint8_t* payload = nullptr;
  EXPECT_FALSE(hid.Read(&payload, 0));
  EXPECT_FALSE(hid.Read(&payload, 20));

  std::atomic<bool> done{false};
  bool result = false;
  std::uint8_t copy[40];
  // The filler gives the zero check its meaning: if the aborted read set no payload, copy would
  // stay 0xEE and fail below.
  std::memset(copy, 0xEE, sizeof copy);
  std::thread reader([&] {
    const std::uint8_t* p = nullptr;
    result = hid.Read(&p, kInfiniteWait);
    if (p != nullptr) std::memcpy(copy, p, sizeof copy);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load());
  hid.AbortRead();
  // The reader writes result and copy as plain variables, so they may be examined only after the
  // join.
  reader.join();
  EXPECT_TRUE(result);
  for (std::uint8_t b : copy) EXPECT_EQ(b, 0);
}

TEST_F(HidBaseTest, CloseWakesAReaderOnAnotherThread) {
  auto card = StartCard(m_cards, [] {
    CardSimOptions o;
    o.silent = true;
    return o;
  }());
  CHidBase hid(PathOf(*card).c_str(), m_backend);
  ASSERT_TRUE(hid.OpenDevice());
  // Only the waking matters, so no payload is asked for. If CloseDevice did not end this read, the
  // join would hang.
  std::thread reader([&] { hid.Read(nullptr, kInfiniteWait); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  hid.CloseDevice();
  reader.join();
  EXPECT_FALSE(hid.IsOpened());
}

TEST_F(HidBaseTest, RefusesCardsWhoseReportsDoNotFitAndMissingCards) {
  struct Case {
    int reportLength;
    bool opens;
    const char* message;
  };
  // 127 and 128 sit on either side of the upper limit, and 0 is refused as well. A length other
  // than 40 is no reason for the transport to refuse.
  const Case cases[] = {
      {63, true, nullptr},  // the transport takes it; the manager refuses it
      {127, true, nullptr},
      {0, false, "invalide device report byte length."},
      {128, false, "invalide device report byte length."},
  };
  for (const Case& c : cases) {
    CardSimOptions o;
    o.reportLength = c.reportLength;
    o.name = "len" + std::to_string(c.reportLength);
    auto card = StartCard(m_cards, o);
    CHidBase hid(PathOf(*card).c_str(), m_backend);
    LogCapture log(m_tmp);
    EXPECT_EQ(hid.OpenDevice(), c.opens) << c.reportLength;
    EXPECT_EQ(hid.IsOpened(), c.opens);
    if (c.opens) {
      EXPECT_EQ(hid.GetOutputLength(), c.reportLength);
    }
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Has(c.message)) << c.reportLength;
    }
  }
  LogCapture log(m_tmp);
  CHidBase missing(qz4::ToUtf16(m_cards + "/hid#VID_1209&PID_0001#nobody").c_str(), m_backend);
  EXPECT_FALSE(missing.OpenDevice());
  EXPECT_EQ(log.Text(), "") << "a card that is not there is not logged";
  CHidBase before(u"", m_backend);
  EXPECT_FALSE(before.OpenDevice());
  EXPECT_FALSE(before.Read(nullptr, 0));
  EXPECT_TRUE(log.Has("Please OpenDevice before Read."));
}

TEST_F(HidBaseTest, EnumDevicesCountsAllMatchesAndKeepsTheFirstTen) {
  std::vector<std::unique_ptr<CCardSim>> cards;
  // Names run from carda to cardl in order of creation, so cards[i] can be compared with the path
  // found at i.
  for (int i = 0; i < 12; ++i) {
    CardSimOptions o;
    o.name = "card" + std::string(1, static_cast<char>('a' + i));
    cards.push_back(StartCard(m_cards, o));
  }
  CardSimOptions other;
  other.pid = 0x0002;
  other.name = "other";
  cards.push_back(StartCard(m_cards, other));

  char16_t paths[kMaxFoundDevices][kDevicePathUnits] = {};
  EXPECT_EQ(CHidBase::EnumDevices(m_backend, paths, 0x1209, 0x0001), 12);
  for (int i = 0; i < kMaxFoundDevices; ++i)
    EXPECT_EQ(qz4::ToUtf8(qz4::FixedView(paths[i])), cards[static_cast<std::size_t>(i)]->SocketPath()) << i;
  // Without an array the call only counts. The product id must match as well, so the thirteenth
  // card is counted separately.
  EXPECT_EQ(CHidBase::EnumDevices(m_backend, nullptr, 0x1209, 0x0001), 12);
  EXPECT_EQ(CHidBase::EnumDevices(m_backend, nullptr, 0x1209, 0x0002), 1);

  // A socket left behind by a card that is gone is not a card.
  const std::string stale = m_cards + "/hid#VID_1209&PID_0001#stale";
  // Binding creates the socket file, and closing the descriptor leaves it behind with nobody
  // listening. Its name matches the ids, yet the count must stay 12, not 13.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, stale.c_str(), stale.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  EXPECT_EQ(CHidBase::EnumDevices(m_backend, nullptr, 0x1209, 0x0001), 12);
}

}  // namespace

}  // namespace qz4
