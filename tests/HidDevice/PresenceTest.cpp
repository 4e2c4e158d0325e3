/*
 * Runs card arrivals and removals through the device stack and checks which card ends up
 * connected. Simulated cards appear and vanish in a folder, CDevicePresence reports that as
 * events, and Next passes them to the stack, which connects, disconnects or switches over. The
 * remaining tests call the stack directly for its path list and failed connects, and start the
 * presence watcher alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "StackFixture.h"
#include "platform/presence/DevicePresence.h"

namespace qz4 {

namespace {

// Feeds the presence events into the stack as the main window does.
class PresenceStackTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    ASSERT_TRUE(m_presence.AddSource(MakeVirtualCardPresence(m_cards)));
  }
  // Waits for the next event of `kind` and hands it to the stack.
  PresenceEvent Next(PresenceEvent::Kind kind, std::uint32_t pauseMs = kSwitchOverPauseMs) {
    // Fifty waits of 100 ms give an event about five seconds to show up. Events of the other kind
    // are handed to the stack on the way, but those behind the match in the same batch are
    // dropped.
    for (int round = 0; round < 50; ++round) {
      for (const PresenceEvent& e : m_presence.Wait(100)) {
        const std::u16string path = qz4::ToUtf16(e.path);
        if (e.kind == PresenceEvent::Kind::Arrived)
          OnDeviceArrived(m_stack, path, kDefaultVendorId, kDefaultProductId);
        else if (OnDeviceRemoved(m_stack, path)) {
          // Reached only when OnDeviceRemoved returns true, meaning the connected card went; the
          // pause comes before looking for another one.
          std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          ConnectRemainingCard(m_stack, kDefaultVendorId, kDefaultProductId);
        }
        if (e.kind == kind) return e;
      }
    }
    ADD_FAILURE() << "no presence event";
    // The failure is already recorded; the empty path only lets the caller carry on.
    return {kind, ""};
  }
  std::unique_ptr<CCardSim> Card(const std::string& name, std::uint16_t pid = kDefaultProductId) {
    CardSimOptions o;
    o.name = name;
    o.pid = pid;
    return StartCard(m_cards, o);
  }

  CDevicePresence m_presence;
};

TEST_F(PresenceStackTest, TheFirstCardIsConnectedAndTheSecondTakesOverWhenItGoes) {
  auto a = Card("a");
  auto b = Card("b");
  Next(PresenceEvent::Kind::Arrived);
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, kDefaultProductId), 2);
  ASSERT_TRUE(m_stack.ConnectFirst());
  EXPECT_EQ(CurrentPath(), a->SocketPath());
  EXPECT_EQ(m_controller.Manager(), m_stack.GetManager());

  a.reset();  // unplugged
  const PresenceEvent gone = Next(PresenceEvent::Kind::Removed);
  // The path is spelled out because the card object is gone and can no longer be asked for it.
  EXPECT_EQ(gone.path, m_cards + "/hid#VID_1209&PID_0001#a");
  EXPECT_EQ(CurrentPath(), b->SocketPath());
  EXPECT_TRUE(m_stack.GetManager()->IsOpened());

  const auto sample = Pattern(70);
  // A whole transfer shows that the manager really talks to the second card, beyond merely
  // reporting itself open.
  EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 70, kKeyB, {}, FastTransfer()), 0);
  EXPECT_EQ(b->KeyData(kKeyB), sample);

  // While connected, another arrival changes nothing.
  a = Card("a");
  Next(PresenceEvent::Kind::Arrived);
  EXPECT_EQ(CurrentPath(), b->SocketPath());
}

TEST_F(PresenceStackTest, ACardThatReturnsIsConnectedAgain) {
  auto a = Card("a");
  Next(PresenceEvent::Kind::Arrived);
  ASSERT_TRUE(ConnectFirstCard());
  a.reset();
  Next(PresenceEvent::Kind::Removed, 0);
  // The manager object outlives the connection, so it can be queried while closed; the current
  // path becomes null and the controller is detached.
  EXPECT_FALSE(m_stack.GetManager()->IsOpened());
  EXPECT_EQ(m_stack.GetCurrentPath(), nullptr);
  EXPECT_FALSE(m_controller.IsAttached());

  a = Card("a");
  Next(PresenceEvent::Kind::Arrived);
  EXPECT_TRUE(m_stack.GetManager()->IsOpened());
  EXPECT_EQ(CurrentPath(), a->SocketPath());
  EXPECT_EQ(m_controller.Manager(), m_stack.GetManager()) << "attached to the same manager again";
}

TEST_F(PresenceStackTest, ArrivalsOfOtherDevicesAndRemovalsOfOthersAreIgnored) {
  auto other = Card("other", 0x0002);
  Next(PresenceEvent::Kind::Arrived);
  EXPECT_FALSE(m_stack.GetManager()->IsOpened());
  EXPECT_FALSE(OnDeviceArrived(m_stack, u"/x/hid#VID_12G9&PID_0001#bad", kDefaultVendorId, kDefaultProductId));

  auto a = Card("a");
  Next(PresenceEvent::Kind::Arrived);
  ASSERT_TRUE(m_stack.GetManager()->IsOpened());
  other.reset();
  Next(PresenceEvent::Kind::Removed);
  EXPECT_EQ(CurrentPath(), a->SocketPath()) << "another device going leaves the connection alone";
  // The connected path matches without regard to case.
  std::u16string upper = qz4::ToUtf16(a->SocketPath());
  // Uppercasing needs the path taken before the reset. The removal is then reported by a direct
  // call, since a presence event would carry the original spelling.
  for (auto& ch : upper) ch = qz4::AsciiUpper(ch);
  a.reset();
  EXPECT_TRUE(OnDeviceRemoved(m_stack, upper));
  EXPECT_FALSE(ConnectRemainingCard(m_stack, kDefaultVendorId, kDefaultProductId));
  EXPECT_FALSE(m_stack.GetManager()->IsOpened());
}

TEST_F(StackTest, FindDevicesKeepsTenPathsAndAFailedConnectLeavesNothingBound) {
  std::vector<std::unique_ptr<CCardSim>> cards;
  for (int i = 0; i < 12; ++i) {
    CardSimOptions o;
    // Starting at 10 keeps every name at two digits, c10 to c21, so sorting by text gives the
    // order of creation and cards[9] is the tenth path.
    o.name = "c" + std::to_string(10 + i);
    cards.push_back(StartCard(m_cards, o));
  }
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, kDefaultProductId), 12);
  // FindDevices returns all 12 matches but stores ten, so valid indexes are 0 to 9 and 10 yields
  // null.
  EXPECT_EQ(m_stack.FoundCount(), 10);
  EXPECT_EQ(qz4::ToUtf8(m_stack.FoundPath(9)), cards[9]->SocketPath());
  EXPECT_EQ(m_stack.FoundPath(10), nullptr);

  EXPECT_FALSE(m_stack.ConnectPath(qz4::ToUtf16(m_cards + "/hid#VID_1209&PID_0001#gone").c_str()));
  EXPECT_EQ(m_stack.GetCurrentPath(), nullptr);
  EXPECT_EQ(m_stack.GetTransport(), nullptr);
  EXPECT_FALSE(m_stack.GetManager()->IsOpened());
  // Connecting while connected lets go of the first card cleanly.
  ASSERT_TRUE(m_stack.ConnectFirst());
  ASSERT_TRUE(m_stack.ConnectPath(qz4::ToUtf16(cards[1]->SocketPath()).c_str()));
  EXPECT_EQ(CurrentPath(), cards[1]->SocketPath());
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, 0x0BAD), 0);
}

TEST(DevicePresence, StartsWithTheVirtualCardsFolderEvenWithoutUdev) {
  TempFolder tmp;
  CDevicePresence presence;
  // Neither made nor here exists yet, so starting must cope with a missing folder.
  EXPECT_TRUE(presence.Start(tmp.Path() + "/made/here"));
  EXPECT_GE(presence.Fd(), 0);
  EXPECT_TRUE(presence.ReadEvents().empty());
}

}  // namespace

}  // namespace qz4
