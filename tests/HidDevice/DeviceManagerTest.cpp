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

DeviceManagerTimings Fast() {
  DeviceManagerTimings t;
  t.readFailPauseMs = 20;
  t.restartPauseMs = 0;
  t.wakePauseMs = 0;
  return t;
}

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
  EXPECT_FALSE(manager.SendAndReceive(req.bytes, reply.bytes, 0, 10));
  EXPECT_EQ(transport.Writes(), 0u);
  EXPECT_TRUE(manager.SendAndReceive(req.bytes, reply.bytes, 1, 1000));
  EXPECT_EQ(reply.bytes[0], CMD_REMOTE_SWITCH + 1);
  EXPECT_TRUE(manager.SendNotReceive(req.bytes));
  manager.Close();
  EXPECT_EQ(protocol.Manager(), nullptr);
}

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
    CDeviceManager manager(Fast());
    ASSERT_TRUE(manager.Open(&transport, &protocol));
  }
  EXPECT_FALSE(transport.IsOpened());
  EXPECT_EQ(protocol.Manager(), nullptr);
}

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
  EXPECT_FALSE(m_manager.SendAndReceive(req.bytes, reply.bytes, 2, 200));
  const std::string text = log.Text();
  const auto crc = text.find("CheckReply error: reply crc");
  const auto timeout = text.find("WaitTimeout. cmd=0x32");
  ASSERT_NE(crc, std::string::npos) << text;
  ASSERT_NE(timeout, std::string::npos) << text;
  EXPECT_LT(crc, timeout);
  EXPECT_EQ(log.Count("WaitTimeout. cmd=0x32"), 2u);
}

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
  o.vanishAfter = 0;
  Connect(o);
  LogCapture log(m_tmp);
  DeviceFrame req = Request(CMD_DOWNLOAD_DATA);
  DeviceFrame reply;
  EXPECT_TRUE(m_manager.SendAndReceive(req.bytes, reply.bytes, 1, 1000));
  ASSERT_TRUE(WaitUntil([&] { return log.Has(" CDeviceManager::RecvThreadProc() -- read return 0"); }));
  EXPECT_FALSE(m_manager.SendAndReceive(req.bytes, reply.bytes, 2, 50));
  m_manager.Close();
  EXPECT_FALSE(m_manager.IsOpened());
}

}  // namespace

}  // namespace qz4
