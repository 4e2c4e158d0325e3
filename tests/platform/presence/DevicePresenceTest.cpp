// The presence watch: one report per arrival or removal however often it is
// started, none once stopped, and the ids of each device with its path.
#include <gtest/gtest.h>

#include <fstream>

#include "DeviceTestSupport.h"
#include "platform/presence/DevicePresence.h"

namespace qz4 {

namespace {

// A virtual card's entry appearing and going, as the watch of its folder sees it.
void Plug(const std::string& folder, const std::string& name) { std::ofstream(folder + "/" + name).put('x'); }
void Unplug(const std::string& folder, const std::string& name) { std::remove((folder + "/" + name).c_str()); }

std::vector<PresenceEvent> Drain(CDevicePresence& presence) {
  std::vector<PresenceEvent> all;
  // A short wait for the first event, then whatever else is already there.
  for (auto batch = presence.Wait(200); !batch.empty(); batch = presence.Wait(50))
    all.insert(all.end(), batch.begin(), batch.end());
  return all;
}

TEST(DevicePresence, StartingAgainReplacesTheWatchAndStopEndsIt) {
  TempFolder tmp;
  const std::string cards = tmp.Sub("cards");
  const std::string other = tmp.Sub("other");
  CDevicePresence presence;
  const int fd = presence.Fd();
  ASSERT_TRUE(presence.Start(cards));
  ASSERT_TRUE(presence.Start(cards)) << "started again, as when the main window is rebuilt";
  EXPECT_EQ(presence.Fd(), fd) << "the descriptor a caller watches stays the same";

  Plug(cards, "hid#VID_1209&PID_0001#a");
  auto events = Drain(presence);
  ASSERT_EQ(events.size(), 1u) << "reported once, not once per Start";
  EXPECT_EQ(events[0].kind, PresenceEvent::Kind::Arrived);
  EXPECT_EQ(events[0].path, cards + "/hid#VID_1209&PID_0001#a");
  EXPECT_EQ(events[0].vid, 0x1209);
  EXPECT_EQ(events[0].pid, 0x0001);

  // Watching another folder: the first one is no longer reported.
  ASSERT_TRUE(presence.Start(other));
  Unplug(cards, "hid#VID_1209&PID_0001#a");
  Plug(other, "hid#VID_ABCD&PID_0002#b");
  events = Drain(presence);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, other + "/hid#VID_ABCD&PID_0002#b");
  EXPECT_EQ(events[0].vid, 0xABCD);
  EXPECT_EQ(events[0].pid, 0x0002);

  presence.Stop();
  EXPECT_FALSE(presence.IsWatching());
  Unplug(other, "hid#VID_ABCD&PID_0002#b");
  EXPECT_TRUE(presence.Wait(100).empty()) << "nothing once stopped";
  presence.Stop();  // harmless when stopped

  ASSERT_TRUE(presence.Start(other)) << "a stopped watch starts again";
  Plug(other, "plain-name");
  events = Drain(presence);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].vid, 0) << "a path without ids matches no card";
  EXPECT_EQ(events[0].pid, 0);
}

}  // namespace

}  // namespace qz4
