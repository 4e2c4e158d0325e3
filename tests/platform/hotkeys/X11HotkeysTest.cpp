#include "platform/hotkeys/X11Hotkeys.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "HotkeyTestSupport.h"
#include "RunCommand.h"

namespace qz4 {
namespace {

using test::Pump;
using test::PumpUntil;

constexpr std::uint32_t kNumpad1 = 0x61;
constexpr std::uint32_t kNumpad2 = 0x62;
constexpr std::uint32_t kCtrlShiftF5 = (6u << 16) | 0x74;

// Another program on the same display: a focused window that sees the keys nobody
// grabs, and grabs of its own.
class OtherClient {
 public:
  explicit OtherClient(const std::string& display) {
    m_conn = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_conn)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_root = screen->root;
    m_window = xcb_generate_id(m_conn);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(m_conn, m_window);
    xcb_flush(m_conn);
    // Focus only takes on a viewable window.
    for (int i = 0; i < 200; ++i) {
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
          xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, m_window), nullptr), &std::free);
      if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) break;
      Pump(10);
    }
    xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    SyncWithServer();
  }
  ~OtherClient() {
    if (m_conn) xcb_disconnect(m_conn);
  }

  bool Ok() const { return m_conn && !xcb_connection_has_error(m_conn); }

  xcb_keycode_t Keycode(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(
            m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr),
        &std::free);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k)
      for (int l = 0; l < map->keysyms_per_keycode; ++l)
        if (syms[k * map->keysyms_per_keycode + l] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + k);
    return 0;
  }

  void GrabAnyModifier(xcb_keycode_t keycode) {
    xcb_grab_key(m_conn, 1, m_root, XCB_MOD_MASK_ANY, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    SyncWithServer();
  }

  // Key presses that reached this client since the last call, without the lock keys
  // xdotool presses on its own to reach a key's level.
  std::vector<xcb_keycode_t> TakePresses() {
    if (m_locks.empty())
      for (xcb_keysym_t lock : {0xFF7Fu /* Num_Lock */, 0xFFE5u /* Caps_Lock */}) m_locks.push_back(Keycode(lock));
    std::vector<xcb_keycode_t> presses;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
      const xcb_keycode_t code = reinterpret_cast<xcb_key_press_event_t*>(ev)->detail;
      if ((ev->response_type & 0x7F) == XCB_KEY_PRESS &&
          std::find(m_locks.begin(), m_locks.end(), code) == m_locks.end())
        presses.push_back(code);
      std::free(ev);
    }
    return presses;
  }

  std::uint16_t ModifierState() {
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> p(
        xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr), &std::free);
    return p ? p->mask : 0;
  }

 private:
  void SyncWithServer() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_root = 0;
  xcb_window_t m_window = 0;
  std::vector<xcb_keycode_t> m_locks;
};

class X11HotkeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::App();
    s_server = std::make_unique<test::ServerProcess>();
    const std::string number =
        s_server->Start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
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

TEST(X11HotkeysNoDisplayTest, MissingDisplayIsNotConnected) {
  CX11Hotkeys hotkeys(":999");
  EXPECT_FALSE(hotkeys.Connected());
  EXPECT_EQ(hotkeys.Register(3600, kNumpad1, u"a"), HotkeyResult::kFailed);
}

}  // namespace
}  // namespace qz4
