#include "platform/hotkeys/X11Hotkeys.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "HotkeyTestSupport.h"
#include "RunCommand.h"
#include "X11OtherClient.h"

namespace qz4 {
namespace {

using test::OtherClient;
using test::Pump;
using test::PumpUntil;

constexpr std::uint32_t kNumpad1 = 0x61;
constexpr std::uint32_t kNumpad2 = 0x62;
constexpr std::uint32_t kCtrlShiftF5 = (6u << 16) | 0x74;

class X11HotkeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::App();
    s_server = std::make_unique<test::ServerProcess>();
    const std::string number =
        s_server->Start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    if (!number.empty()) s_display = ":" + number;
  }
  static void TearDownTestSuite() { s_server.reset(); }

  void SetUp() override {
    if (s_display.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (RunCommand("command -v xdotool >/dev/null").status != 0) GTEST_SKIP() << "xdotool is not installed";
    m_other = std::make_unique<OtherClient>(s_display);
    ASSERT_TRUE(m_other->Ok());
    m_hotkeys = std::make_unique<CX11Hotkeys>(s_display);
    ASSERT_TRUE(m_hotkeys->Connected());
    m_hotkeys->SetActivatedHandler([this](int id) { m_fired.push_back(id); });
  }

  void Press(const std::string& keys) {
    ASSERT_EQ(RunCommand("DISPLAY=" + s_display + " xdotool key " + keys).status, 0) << keys;
  }

  // Presses `keys` and waits until either side has seen it.
  void PressAndSettle(const std::string& keys) {
    m_fired.clear();
    m_other->TakePresses();
    Press(keys);
    PumpUntil([this] { return !m_fired.empty(); }, 1500);
    Pump(100);
    m_seen = m_other->TakePresses();
  }

  static inline std::unique_ptr<test::ServerProcess> s_server;
  static inline std::string s_display;
  std::unique_ptr<OtherClient> m_other;
  std::unique_ptr<CX11Hotkeys> m_hotkeys;
  std::vector<int> m_fired;
  std::vector<xcb_keycode_t> m_seen;
};

TEST_F(X11HotkeysTest, NumberPadKeyFiresWhileAnotherWindowHasTheFocus) {
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  EXPECT_TRUE(m_hotkeys->IsRegistered(3600));
  PressAndSettle("KP_1");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  EXPECT_TRUE(m_seen.empty()) << "a grabbed key must not reach the focused window";
  // The digit row is another key.
  PressAndSettle("1");
  EXPECT_TRUE(m_fired.empty());
  EXPECT_EQ(m_seen.size(), 1u);
}

TEST_F(X11HotkeysTest, NumberPadKeyFiresWithNumLockOnAndOffAndWithCapsLock) {
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  // xdotool turns Num Lock on to reach KP_1; KP_End is the same number-pad key.
  PressAndSettle("KP_1");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  const std::uint16_t numLockOn = m_other->ModifierState();
  Press("Num_Lock");
  PressAndSettle("KP_End");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  const std::uint16_t numLockOff = m_other->ModifierState();
  EXPECT_NE(numLockOn, numLockOff) << "Num Lock did not change state";

  Press("Caps_Lock");
  PressAndSettle("KP_End");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  EXPECT_NE(m_other->ModifierState(), numLockOff) << "Caps Lock did not change state";
  Press("Caps_Lock");
  Pump(100);
  EXPECT_EQ(m_other->ModifierState(), numLockOff);
}

TEST_F(X11HotkeysTest, ModifiersMustMatch) {
  ASSERT_EQ(m_hotkeys->Register(3601, kCtrlShiftF5, u"b"), HotkeyResult::kRegistered);
  PressAndSettle("ctrl+shift+F5");
  EXPECT_EQ(m_fired, std::vector<int>{3601});
  PressAndSettle("F5");
  EXPECT_TRUE(m_fired.empty());
  EXPECT_EQ(m_seen.size(), 1u);
  PressAndSettle("ctrl+F5");
  EXPECT_TRUE(m_fired.empty());
}

TEST_F(X11HotkeysTest, GrabHeldByAnotherClientFailsAndTheRestWork) {
  const xcb_keycode_t kp2 = m_other->Keycode(0xFFB2 /* KP_2 */);
  ASSERT_NE(kp2, 0);
  m_other->GrabAnyModifier(kp2);
  EXPECT_EQ(m_hotkeys->Register(3601, kNumpad2, u"b"), HotkeyResult::kFailed);
  EXPECT_FALSE(m_hotkeys->IsRegistered(3601));
  EXPECT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);

  PressAndSettle("KP_1");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  // The other program keeps its key.
  PressAndSettle("KP_2");
  EXPECT_TRUE(m_fired.empty());
  EXPECT_EQ(m_seen, std::vector<xcb_keycode_t>{kp2});
}

TEST_F(X11HotkeysTest, UnregisteredKeyReachesTheFocusedWindow) {
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  m_hotkeys->Unregister(3600);
  EXPECT_FALSE(m_hotkeys->IsRegistered(3600));
  PressAndSettle("KP_1");
  EXPECT_TRUE(m_fired.empty());
  EXPECT_EQ(m_seen.size(), 1u);
  // And back on.
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  PressAndSettle("KP_1");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
}

TEST_F(X11HotkeysTest, OneCombinationPlaysOneEffect) {
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  EXPECT_EQ(m_hotkeys->Register(3700, kNumpad1, u"c"), HotkeyResult::kFailed);
  PressAndSettle("KP_1");
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  // An id registered again moves to its new key and frees the old one.
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad2, u"a"), HotkeyResult::kRegistered);
  EXPECT_EQ(m_hotkeys->Register(3700, kNumpad1, u"c"), HotkeyResult::kRegistered);
  PressAndSettle("KP_1");
  EXPECT_EQ(m_fired, std::vector<int>{3700});
}

TEST_F(X11HotkeysTest, CombinationsWithoutAKeyFail) {
  EXPECT_EQ(m_hotkeys->Register(3600, 0, u"a"), HotkeyResult::kFailed);
  EXPECT_EQ(m_hotkeys->Register(3600, 0xFF, u"a"), HotkeyResult::kFailed);
  EXPECT_EQ(m_hotkeys->Register(3600, (0x10u << 16) | 'A', u"a"), HotkeyResult::kFailed);
  EXPECT_FALSE(m_hotkeys->IsRegistered(3600));
  m_hotkeys->Unregister(4242);  // unknown ids are ignored
}

TEST_F(X11HotkeysTest, DestroyingTheBackendReleasesItsKeys) {
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  m_hotkeys.reset();
  PressAndSettle("KP_1");
  EXPECT_EQ(m_seen.size(), 1u);
}

// A keyboard map change (the server sends one with the first synthetic key of a session)
// makes the backend read the map again. A press that comes while it waits for the answer
// is read along with the answer, past the socket notifier, and must fire all the same.
TEST_F(X11HotkeysTest, KeyPressedWhileTheNewKeyboardMapIsReadFires) {
  if (!m_other->CanFakeKeys()) GTEST_SKIP() << "the X server has no XTEST";
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  const xcb_keycode_t kp1 = m_other->Keycode(0xFFB1 /* KP_1 */);
  ASSERT_NE(kp1, 0);
  Pump(100);
  m_other->TakePresses();
  // With the server grabbed, the backend's request for the new map waits until the press is in.
  std::thread driver([&] {
    m_other->GrabServer();
    m_other->TouchKeyboardMap();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the backend reads the change and asks
    m_other->FakeKey(kp1, true);
    m_other->FakeKey(kp1, false);
    m_other->UngrabServer();
  });
  PumpUntil([this] { return !m_fired.empty(); }, 3000);
  driver.join();
  Pump(100);
  EXPECT_EQ(m_fired, std::vector<int>{3600});
  EXPECT_TRUE(m_other->TakePresses().empty()) << "the hotkey reached the focused window";
}

// Tools that type keysyms missing from the map change it around every key they send. A
// hotkey pressed amid such a storm fires every time and never reaches the focused window.
TEST_F(X11HotkeysTest, KeysFireAmidAStormOfKeyboardMapChanges) {
  if (!m_other->CanFakeKeys()) GTEST_SKIP() << "the X server has no XTEST";
  ASSERT_EQ(m_hotkeys->Register(3600, kNumpad1, u"a"), HotkeyResult::kRegistered);
  ASSERT_EQ(m_hotkeys->Register(3601, kCtrlShiftF5, u"b"), HotkeyResult::kRegistered);
  const xcb_keycode_t kp1 = m_other->Keycode(0xFFB1 /* KP_1 */);
  ASSERT_NE(kp1, 0);
  Pump(100);
  m_other->TakePresses();
  constexpr int kPresses = 40;
  std::thread driver([&] {
    for (int i = 0; i < kPresses; ++i) {
      for (int n = 0; n <= i % 3; ++n) m_other->TouchKeyboardMap();
      // The press lands at different points of the backend's work on the change.
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
      m_other->FakeKey(kp1, true);
      m_other->FakeKey(kp1, false);
      m_other->Sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  PumpUntil([this] { return m_fired.size() >= kPresses; }, 10000);
  driver.join();
  Pump(200);
  EXPECT_EQ(m_fired.size(), std::size_t{kPresses}) << "presses that did not fire";
  EXPECT_EQ(std::count(m_fired.begin(), m_fired.end(), 3600), kPresses);
  EXPECT_TRUE(m_other->TakePresses().empty()) << "the hotkey reached the focused window";
  EXPECT_TRUE(m_hotkeys->IsRegistered(3601)) << "the other hotkey was lost in the storm";
  PressAndSettle("ctrl+shift+F5");
  EXPECT_EQ(m_fired, std::vector<int>{3601});
}

TEST(X11HotkeysNoDisplayTest, MissingDisplayIsNotConnected) {
  CX11Hotkeys hotkeys(":999");
  EXPECT_FALSE(hotkeys.Connected());
  EXPECT_EQ(hotkeys.Register(3600, kNumpad1, u"a"), HotkeyResult::kFailed);
}

// What the hotkey box records on other layouts is grabbed on the key that says it.
TEST_F(X11HotkeysTest, GrabsFollowTheKeyboardLayout) {
  if (RunCommand("command -v setxkbmap >/dev/null").status != 0) GTEST_SKIP() << "setxkbmap is not installed";
  const struct {
    const char* layout;
    std::uint32_t packed;
    const char* key;    // the key that says it
    const char* other;  // where the US layout has it
  } cases[] = {
      {"fr", (2u << 16) | '1', "ctrl+ampersand", "ctrl+KP_1"},  // AZERTY's unshifted "&" key is "1"
      {"fr", 'A', "a", "q"},
      {"fr", 'M', "m", "comma"},
      {"de", 'Z', "z", "y"},
      {"de", (4u << 16) | 'Y', "shift+y", "shift+z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.key);
    ASSERT_EQ(RunCommand("setxkbmap -display " + s_display + " " + c.layout).status, 0);
    // An X server that kept its US map would make the keys prove nothing.
    const std::string probe =
        std::string(c.layout) == "fr" ? "'<AE01>' | grep -q ampersand" : "'<AD06>' | grep -qE '\\[ *z,'";
    if (RunCommand("xkbcomp " + s_display + " - 2>/dev/null | grep -A2 " + probe).status != 0)
      GTEST_SKIP() << "this Xvfb does not take the " << c.layout << " keyboard map";
    Pump(300);  // the keyboard map change reaches the backend
    ASSERT_EQ(m_hotkeys->Register(3600, c.packed, u"a"), HotkeyResult::kRegistered);
    PressAndSettle(c.key);
    EXPECT_EQ(m_fired, std::vector<int>{3600});
    PressAndSettle(c.other);
    EXPECT_TRUE(m_fired.empty());
    m_hotkeys->Unregister(3600);
  }
  ASSERT_EQ(RunCommand("setxkbmap -display " + s_display + " us").status, 0);
  Pump(300);
}

}  // namespace
}  // namespace qz4
