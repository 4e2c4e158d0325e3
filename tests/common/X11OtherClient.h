#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qz4::test {

// Another program on an X display: a window that holds the keyboard focus and sees the
// keys nobody grabs, and that can make grabs of its own.
class OtherClient {
 public:
  // Maps a 200x100 window at (x, y) and gives it the focus; Ok() says whether it could.
  explicit OtherClient(const std::string& display, std::int16_t x = 0, std::int16_t y = 0) {
    m_conn = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(m_conn)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_root = screen->root;
    m_window = xcb_generate_id(m_conn);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, x, y, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(m_conn, m_window);
    xcb_flush(m_conn);
    // Focus only takes on a viewable window.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Viewable() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    SyncWithServer();
  }
  ~OtherClient() {
    if (m_conn) xcb_disconnect(m_conn);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool Ok() const { return m_conn && !xcb_connection_has_error(m_conn); }

  bool HasFocus() {
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr), &std::free);
    return focus && focus->focus == m_window;
  }

  // The key that carries `keysym` on the server's map; 0 when none does.
  xcb_keycode_t Keycode(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(
            m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr),
        &std::free);
    if (!map) return 0;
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

  // The modifier and lock state of the keyboard (Mod2 carries Num Lock on the default map).
  std::uint16_t ModifierState() {
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> p(
        xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr), &std::free);
    return p ? p->mask : 0;
  }
  bool NumLockOn() { return (ModifierState() & XCB_MOD_MASK_2) != 0; }

  // While the server is grabbed, only this client's requests are carried out; the events
  // they cause still reach every client.
  void GrabServer() {
    xcb_grab_server(m_conn);
    SyncWithServer();
  }
  void UngrabServer() {
    xcb_ungrab_server(m_conn);
    SyncWithServer();
  }

  // Changes the map of the highest keycode (no key of the default map) as tools that type
  // unmapped keysyms do; every client gets a MappingNotify.
  void TouchKeyboardMap() {
    const xcb_keysym_t none = 0;
    xcb_change_keyboard_mapping(m_conn, 1, xcb_get_setup(m_conn)->max_keycode, 1, &none);
    xcb_flush(m_conn);
  }

  // Whether the server can take synthetic keys from FakeKey.
  bool CanFakeKeys() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &s_xtest);
    return ext && ext->present;
  }

  // A key press or release as the keyboard would send it (XTEST FakeInput, as xdotool
  // sends them), carried out in order with this client's other requests.
  void FakeKey(xcb_keycode_t keycode, bool press) {
    struct {
      std::uint8_t major = 0, minor = 2;  // filled in by xcb; FakeInput
      std::uint16_t length = 0;
      std::uint8_t type = 0, detail = 0;
      std::uint16_t pad0 = 0;
      std::uint32_t time = 0, root = 0, pad1 = 0, pad2 = 0;
      std::int16_t rootX = 0, rootY = 0;
      std::uint32_t pad3 = 0;
      std::uint16_t pad4 = 0;
      std::uint8_t pad5 = 0, device = 0;
    } request;
    static_assert(sizeof(request) == 36);
    request.type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    request.detail = keycode;
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    const xcb_protocol_request_t info = {2, &s_xtest, 2, 1};
    xcb_send_request(m_conn, 0, parts + 2, &info);
    xcb_flush(m_conn);
  }

  // Waits until the server has carried out every request sent so far.
  void Sync() { SyncWithServer(); }

 private:
  bool Viewable() {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, m_window), nullptr), &std::free);
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  void SyncWithServer() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_root = 0;
  xcb_window_t m_window = 0;
  std::vector<xcb_keycode_t> m_locks;
  static inline xcb_extension_t s_xtest = {"XTEST", 0};
};

}  // namespace qz4::test
