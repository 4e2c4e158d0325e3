/*
 * Tests how CDeviceManager sends requests, matches replies to them and opens and closes its link.
 * The first group drives it through FakeTransport, which lets a test push replies by hand or block
 * reads and writes; the DeviceManagerCard group runs it over CHidBase against a simulated card. In
 * both, frames that answer no request end up in RecordingProtocol. Tests that must act while
 * SendAndReceive is busy run it on a second thread and first wait until its write has been
 * reached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "DeviceTestSupport.h"
#include "FakeDevice.h"
#include "HidDevice/Device/HidBase.h"
#include "HidDevice/DeviceManager.h"
#include "HidDevice/ParameterController.h"
#include "base/Text.h"
#include "platform/hid/VirtualCardBackend.h"

namespace qz4 {

namespace {

// Shortens the pauses so that retries do not slow the tests; the other timings keep their
// defaults.
DeviceManagerTimings Fast() {
  DeviceManagerTimings t;
  t.readFailPauseMs = 20;
  t.restartPauseMs = 0;
  t.wakePauseMs = 0;
  return t;
}

// Sets only the command code. SendAndReceive fills in the check byte itself, in the caller's
// buffer.
DeviceFrame Request(std::uint8_t code) {
  DeviceFrame f;
  f.bytes[0] = code;
  return f;
}

TEST(DeviceManagerFake, ZeroTriesWriteNothingAndUnboundManagerRefuses) {
  CDeviceManager manager(Fast());
  DeviceFrame req = Request(CMD_REMOTE_SWITCH);
  DeviceFrame reply;
  EXPECT_FALSE(manager.SendAndReceive(req.bytes, reply.bytes, 1, 10)) << "nothing bound";
  EXPECT_FALSE(manager.SendNotReceive(req.bytes));
  EXPECT_FALSE(manager.Open(nullptr, nullptr));

  FakeTransport transport;
  RecordingProtocol protocol;
  ASSERT_TRUE(manager.Open(&transport, &protocol));
  EXPECT_EQ(protocol.Manager(), &manager);
  // No try means no write, and the call fails although the link is open.
  EXPECT_FALSE(manager.SendAndReceive(req.bytes, reply.bytes, 0, 10));
  EXPECT_EQ(transport.Writes(), 0u);
  EXPECT_TRUE(manager.SendAndReceive(req.bytes, reply.bytes, 1, 1000));
  // A reply carries the request's code plus one: 0x33 for 0x32.
  EXPECT_EQ(reply.bytes[0], CMD_REMOTE_SWITCH + 1);
  EXPECT_TRUE(manager.SendNotReceive(req.bytes));
  manager.Close();
  EXPECT_EQ(protocol.Manager(), nullptr);
}

// The reply code would be 0xFF + 1, which wraps to 0 in a byte. A reply of code 0 is not taken as
// an answer, so the three tries of 20 ms time out and their three replies go to the protocol.
TEST(DeviceManagerFake, RequestCodeFFIsNeverAnswered) {
  TempFolder tmp;
  CDeviceManager manager(Fast());
  FakeTransport transport;
  RecordingProtocol protocol;
  ASSERT_TRUE(manager.Open(&transport, &protocol));
  LogCapture log(tmp);
  DeviceFrame req = Request(0xFF);
  DeviceFrame reply;
  EXPECT_FALSE(manager.SendAndReceive(req.bytes, reply.bytes, 3, 20));
  EXPECT_EQ(log.Count("WaitTimeout. cmd=0xff"), 3u);
  EXPECT_EQ(transport.Writes(), 3u);
  ASSERT_TRUE(WaitUntil([&] { return protocol.Codes().size() == 3; }));
  EXPECT_EQ(protocol.Codes()[0], 0x00) << "the replies of code 0 went to OnDeviceFrame";
  manager.Close();
}

TEST(DeviceManagerFake, OutputReportOtherThanOneFrameIsRefused) {
  CDeviceManager manager(Fast());
  FakeTransport transport(63);
  RecordingProtocol protocol;
  EXPECT_FALSE(manager.Open(&transport, &protocol));
  EXPECT_FALSE(manager.IsOpened());
  EXPECT_FALSE(transport.IsOpened()) << "the transport is closed again";
  EXPECT_EQ(protocol.Manager(), nullptr);
  DeviceFrame req = Request(CMD_REMOTE_SWITCH);
  DeviceFrame reply;
  EXPECT_FALSE(manager.SendAndReceive(req.bytes, reply.bytes, 1, 10)) << "nothing stays bound";
}

TEST(DeviceManagerFake, DestroyingAnOpenManagerClosesItFirst) {
  FakeTransport transport;
  RecordingProtocol protocol;
  {
    // The manager's scope ends before the transport's and the protocol's, so its destructor can
    // still reach both.
    CDeviceManager manager(Fast());
    ASSERT_TRUE(manager.Open(&transport, &protocol));
  }
  EXPECT_FALSE(transport.IsOpened());
  EXPECT_EQ(protocol.Manager(), nullptr);
}

// Builds a reply that passes the check, which is why the check byte is computed last. Bytes 1 and
// 2 hold the chunk index, low byte first, and the marker lets a test tell which reply it got.
DeviceFrame Reply(std::uint8_t code, std::uint8_t index0, std::uint8_t index1, std::uint8_t marker = 0) {
  DeviceFrame f;
  f.bytes[0] = code;
  f.bytes[1] = index0;
  f.bytes[2] = index1;
  f.bytes[3] = 0xFF;
  f.bytes[4] = marker;
  f.bytes[39] = ComputeCheckByte(f.bytes, 39);
  return f;
}

TEST(DeviceManagerFake, AReplyCountsOnlyWithTheRequestsChunkIndexOrNone) {
  struct Case {
    const char* what;
    std::uint8_t index0, index1;
    bool accepted;
  };
  // The request asks for chunk 0x0105 = 261; the two refused replies carry 260 and 5.
  const Case cases[] = {
      {"the request's own index", 0x05, 0x01, true},
      {"no index (both bytes 0)", 0x00, 0x00, true},
      {"the chunk before", 0x04, 0x01, false},
      {"the same low byte of another chunk", 0x05, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDeviceManager manager(Fast());
    FakeTransport transport(40, false);
    RecordingProtocol protocol;
    ASSERT_TRUE(manager.Open(&transport, &protocol));
    auto pending = std::async(std::launch::async, [&] {
      DeviceFrame req = Request(CMD_DOWNLOAD_DATA);
      req.bytes[1] = 0x05;  // chunk 261
      req.bytes[2] = 0x01;
      DeviceFrame reply;
      // A reply that counts ends the wait early, so its limit can be generous; a refused one makes
      // the test wait out the whole time.
      return manager.SendAndReceive(req.bytes, reply.bytes, 1, c.accepted ? 10000 : 200);
    });
    ASSERT_TRUE(WaitUntil([&] { return transport.Writes() == 1; }));
    transport.Push(Reply(CMD_DOWNLOAD_DATA + 1, c.index0, c.index1));
    EXPECT_EQ(pending.get(), c.accepted);
    if (!c.accepted) {
      ASSERT_TRUE(WaitUntil([&] { return protocol.Codes().size() == 1; })) << "it went to the protocol";
    }
    manager.Close();
  }
}

TEST(DeviceManagerFake, AWriteThatHangsHoldsUpNeitherIsOpenedNorClose) {
  CDeviceManager manager(Fast());
  FakeTransport transport;
  RecordingProtocol protocol;
  ASSERT_TRUE(manager.Open(&transport, &protocol));
  transport.StallWrites();
  auto pending = std::async(std::launch::async, [&] {
    DeviceFrame req = Request(CMD_DOWNLOAD_DATA);
    DeviceFrame reply;
    return manager.SendAndReceive(req.bytes, reply.bytes, 3, 100000);
  });
  ASSERT_TRUE(transport.WaitForStalledWrite());
  // Both would wait for the write for ever if a lock were held across it.
  EXPECT_TRUE(manager.IsOpened());
  EXPECT_TRUE(manager.IsTransportInUse(&transport));
  // Close has to end the stalled write, and the call must then give up its two remaining tries.
  manager.Close();
  EXPECT_FALSE(manager.IsOpened());
  EXPECT_FALSE(pending.get()) << "closing the transport ended the write, and no try followed";
  EXPECT_EQ(transport.Writes(), 0u);
  EXPECT_FALSE(manager.IsTransportInUse(&transport));
}

TEST(DeviceManagerFake, AReceiveLoopStuckInItsTransportIsLeftBehindAndANewThreadServes) {
  DeviceManagerTimings t = Fast();
  // Short waits, as the test has to sit through them while the loop is stuck.
  t.closeWaitMs = 50;
  t.idleWaitMs = 50;
  t.stopWaitMs = 50;
  TempFolder tmp;
  LogCapture log(tmp);
  RecordingProtocol protocol;
  FakeTransport stuck(40, false);
  FakeTransport fresh(40, false);
  CDeviceManager manager(t);  // goes before the transports it uses
  stuck.StickReads();
  ASSERT_TRUE(manager.Open(&stuck, &protocol));
  ASSERT_TRUE(stuck.WaitForStuckReader());
  manager.Close();  // gives up on the loop after its wait
  EXPECT_FALSE(manager.IsOpened());
  EXPECT_TRUE(manager.IsTransportInUse(&stuck)) << "its owner must keep it";

  ASSERT_TRUE(manager.Open(&fresh, &protocol));
  EXPECT_TRUE(log.Has("receive loop stuck"));
  auto pending = std::async(std::launch::async, [&] {
    DeviceFrame req = Request(CMD_REMOTE_SWITCH);
    DeviceFrame reply;
    const bool ok = manager.SendAndReceive(req.bytes, reply.bytes, 1, 10000);
    // 0 stands for failure; the markers 0xAA and 0x55 tell which link answered.
    return ok ? reply.bytes[4] : 0;
  });
  ASSERT_TRUE(WaitUntil([&] { return fresh.Writes() == 1; }));
  // The old loop wakes with a frame that would answer the new request: it must not count.
  stuck.Push(Reply(CMD_REMOTE_SWITCH + 1, 0, 0, 0xAA));
  stuck.ReleaseReads();
  // Waiting for the old loop to leave gives its stale frame the chance to be taken wrongly before
  // the right reply comes.
  ASSERT_TRUE(WaitUntil([&] { return !manager.IsTransportInUse(&stuck); }));
  fresh.Push(Reply(CMD_REMOTE_SWITCH + 1, 0, 0, 0x55));
  EXPECT_EQ(pending.get(), 0x55) << "answered by the new link's loop";
  manager.Close();
  ASSERT_TRUE(manager.Open(&fresh, &protocol)) << "and the manager goes on working";
}

// Members are destroyed in reverse order, so the transport and the card go before the manager.
// TearDown therefore closes the manager while both still exist. m_tmp comes first because m_cards,
// and through it m_backend, is built from it.
class DeviceManagerCard : public ::testing::Test {
 protected:
  void Connect(CardSimOptions options = {}) {
    m_card = StartCard(m_cards, options);
    m_transport = std::make_unique<CHidBase>(qz4::ToUtf16(m_card->SocketPath()).c_str(), m_backend);
    ASSERT_TRUE(m_manager.Open(m_transport.get(), &m_protocol));
    ASSERT_TRUE(m_manager.IsOpened());
  }
  void TearDown() override { m_manager.Close(); }

  TempFolder m_tmp;
  std::string m_cards = m_tmp.Sub("cards");
  CVirtualCardBackend m_backend{m_cards, 500};
  RecordingProtocol m_protocol;
  CDeviceManager m_manager{Fast()};
  std::unique_ptr<CCardSim> m_card;
  std::unique_ptr<CHidBase> m_transport;
};

TEST_F(DeviceManagerCard, RequestGetsItsReplyAndTheManagerReopens) {
  Connect();
  // The second round shows that the manager and the same transport work again after a close.
  for (int round = 0; round < 2; ++round) {
    DeviceFrame req = Request(CMD_REMOTE_SWITCH);
    req.bytes[4] = 0xAA;
    DeviceFrame reply;
    ASSERT_TRUE(m_manager.SendAndReceive(req.bytes, reply.bytes, kRemoteSwitchTries, 1000)) << round;
    EXPECT_EQ(reply.bytes[0], 0x33);
    EXPECT_EQ(reply.bytes[3], 0xFF);
    EXPECT_EQ(req.bytes[39], ComputeCheckByte(req.bytes, 39)) << "the request was prepared in place";

    m_manager.Close();  // the receive loop is waiting in Read
    EXPECT_FALSE(m_manager.IsOpened());
    EXPECT_FALSE(m_transport->IsOpened());
    EXPECT_EQ(m_protocol.Manager(), nullptr);
    ASSERT_TRUE(m_manager.Open(m_transport.get(), &m_protocol)) << "a new receive loop on the same thread";
  }
}

TEST_F(DeviceManagerCard, FramesNobodyAwaitsGoToTheProtocol) {
  CardSimOptions o;
  o.unsolicitedHz = 200;
  Connect(o);
  ASSERT_TRUE(WaitUntil([&] { return m_protocol.Codes().size() >= 3; }));
  EXPECT_EQ(m_protocol.Codes()[0], 0x7E);
  // The frames of code 0x7E keep arriving during this request.
  DeviceFrame req = Request(CMD_REMOTE_SWITCH);
  DeviceFrame reply;
  EXPECT_TRUE(m_manager.SendAndReceive(req.bytes, reply.bytes, 1, 1000)) << "they do not disturb a request";
}

TEST_F(DeviceManagerCard, AReplyFailingItsCheckCountsAsMissing) {
  CardSimOptions o;
  o.badCheck = 0;
  Connect(o);
  LogCapture log(m_tmp);
  DeviceFrame req = Request(CMD_REMOTE_SWITCH);
  DeviceFrame reply;
  // The bad reply is dropped and the try goes on waiting, so the log shows the check error before
  // the time-out, and both tries time out.
  EXPECT_FALSE(m_manager.SendAndReceive(req.bytes, reply.bytes, 2, 200));
  const std::string text = log.Text();
  const auto crc = text.find("CheckReply error: reply crc");
  const auto timeout = text.find("WaitTimeout. cmd=0x32");
  ASSERT_NE(crc, std::string::npos) << text;
  ASSERT_NE(timeout, std::string::npos) << text;
  EXPECT_LT(crc, timeout);
  EXPECT_EQ(log.Count("WaitTimeout. cmd=0x32"), 2u);
}

// The first try gives up after 50 ms and the request is sent again. The reply to the first arrives
// at about 80 ms, 30 ms into the second try, and is accepted because nothing in it ties it to one
// try.
TEST_F(DeviceManagerCard, AReplyLateForItsTryServesTheNextTry) {
  CardSimOptions o;
  o.delayMs = 80;
  Connect(o);
  DeviceFrame req = Request(CMD_REMOTE_SWITCH);
  DeviceFrame reply;
  EXPECT_TRUE(m_manager.SendAndReceive(req.bytes, reply.bytes, 3, 50));
}

TEST_F(DeviceManagerCard, CloseEndsATransactionOnAnotherThreadWithinItsTry) {
  CardSimOptions o;
  o.silent = true;
  Connect(o);
  LogCapture log(m_tmp);
  auto pending = std::async(std::launch::async, [&] {
    DeviceFrame req = Request(CMD_DOWNLOAD_BEGIN);
    DeviceFrame reply;
    return m_manager.SendAndReceive(req.bytes, reply.bytes, 3, 5000);
  });
  // From here on the card has the request and stays silent, so Close meets the call while it waits
  // for a reply.
  ASSERT_TRUE(WaitUntil([&] { return m_card->FramesReceived() == 1; }));
  m_manager.Close();
  EXPECT_FALSE(pending.get());
  // A try that waited out its time would have logged its time-out.
  EXPECT_FALSE(log.Has("WaitTimeout. cmd=0x92")) << "it must not wait out its try";
  EXPECT_EQ(m_card->FramesReceived(), 1u) << "no try after the close";
  ASSERT_TRUE(m_manager.Open(m_transport.get(), &m_protocol)) << "the manager is reusable";
}

TEST_F(DeviceManagerCard, ALostCardMakesReadsFailUntilClosed) {
  CardSimOptions o;
  // The card still answers one request and then goes away.
  o.vanishAfter = 0;
  Connect(o);
  LogCapture log(m_tmp);
  DeviceFrame req = Request(CMD_DOWNLOAD_DATA);
  DeviceFrame reply;
  EXPECT_TRUE(m_manager.SendAndReceive(req.bytes, reply.bytes, 1, 1000));
  // The receive loop must have noticed the loss before the next request is sent.
  ASSERT_TRUE(WaitUntil([&] { return log.Has(" CDeviceManager::RecvThreadProc() -- read return 0"); }));
  EXPECT_FALSE(m_manager.SendAndReceive(req.bytes, reply.bytes, 2, 50));
  m_manager.Close();
  EXPECT_FALSE(m_manager.IsOpened());
}

}  // namespace

}  // namespace qz4
