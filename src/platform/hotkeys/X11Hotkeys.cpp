#include "platform/hotkeys/X11Hotkeys.h"

#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>

#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include "base/Log.h"
#include "platform/hotkeys/KeyMap.h"

namespace qz4 {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint8_t kXcbError = 0;

}  // namespace

CX11Hotkeys::CX11Hotkeys(const std::string& display) : m_context(std::make_unique<QObject>()) {
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    QZ4_LOG("hotkeys: cannot open the X display %s", display.empty() ? "of $DISPLAY" : display.c_str());
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    QZ4_LOG("hotkeys: the X display has no screen %d", screenNumber);
    return;
  }
  m_conn = conn;
  m_root = it.data->root;
  if (!LoadKeyboard()) QZ4_LOG("hotkeys: the keyboard map of the X display cannot be read");
  m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context.get(), [this] { OnReadable(); });
  // Waiting for the map above may have queued a map change already.
  DrainSoon();
}

CX11Hotkeys::~CX11Hotkeys() {
  m_notifier.reset();
  m_context.reset();
  if (!m_conn) return;
  // Closing the connection drops its grabs; ungrabbing first keeps that explicit.
  for (const Grab& g : m_grabs) UngrabKey(g);
  xcb_flush(m_conn);
  xcb_disconnect(m_conn);
}

bool CX11Hotkeys::LoadKeyboard() {
  const xcb_setup_t* setup = xcb_get_setup(m_conn);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto mapCookie = xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<std::uint8_t>(count));
  auto modCookie = xcb_get_modifier_mapping(m_conn);
  XcbReply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(m_conn, mapCookie, nullptr));
  XcbReply<xcb_get_modifier_mapping_reply_t> mods(xcb_get_modifier_mapping_reply(m_conn, modCookie, nullptr));
  if (!map || !mods) return false;

  m_minKeycode = setup->min_keycode;
  m_keysymsPerKeycode = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));

  m_modifierKeys.assign(8, {});
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
  for (int m = 0; m < 8; ++m)
    for (int k = 0; k < mods->keycodes_per_modifier; ++k)
      if (const xcb_keycode_t c = codes[m * mods->keycodes_per_modifier + k]; c != 0)
        m_modifierKeys[static_cast<std::size_t>(m)].push_back(c);

  // Num Lock, Scroll Lock, Alt and Super sit on whichever modifier the map gives them.
  m_numLock = ModifierMaskFor(XK_Num_Lock);
  m_scrollLock = ModifierMaskFor(XK_Scroll_Lock);
  // The lowest when both sides sit on different modifiers.
  if (const unsigned alt = ModifierMaskFor(XK_Alt_L) | ModifierMaskFor(XK_Alt_R))
    m_alt = static_cast<std::uint16_t>(alt & (0u - alt));
  if (const unsigned super = ModifierMaskFor(XK_Super_L) | ModifierMaskFor(XK_Super_R))
    m_super = static_cast<std::uint16_t>(super & (0u - super));
  return true;
}

xcb_keycode_t CX11Hotkeys::KeycodeFor(std::uint32_t keysym) const {
  if (m_keysymsPerKeycode == 0) return 0;
  const std::size_t keys = m_keysyms.size() / m_keysymsPerKeycode;
  // A key's own first level wins over a level reached with Shift on another key.
  for (std::size_t level = 0; level < m_keysymsPerKeycode; ++level)
    for (std::size_t k = 0; k < keys; ++k)
      if (m_keysyms[k * m_keysymsPerKeycode + level] == keysym) return static_cast<xcb_keycode_t>(m_minKeycode + k);
  return 0;
}

std::uint16_t CX11Hotkeys::ModifierMaskFor(std::uint32_t keysym) const {
  const xcb_keycode_t code = KeycodeFor(keysym);
  if (code == 0) return 0;
  for (std::size_t m = 0; m < m_modifierKeys.size(); ++m)
    if (std::find(m_modifierKeys[m].begin(), m_modifierKeys[m].end(), code) != m_modifierKeys[m].end())
      return static_cast<std::uint16_t>(1u << m);
  return 0;
}

std::vector<std::uint16_t> CX11Hotkeys::LockCombinations() const {
  std::vector<std::uint16_t> locks{XCB_MOD_MASK_LOCK};
  for (std::uint16_t m : {m_numLock, m_scrollLock})
    if (m != 0 && std::find(locks.begin(), locks.end(), m) == locks.end()) locks.push_back(m);
  std::vector<std::uint16_t> combos;
  for (unsigned bits = 0; bits < (1u << locks.size()); ++bits) {
    std::uint16_t mask = 0;
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (bits & (1u << i)) mask |= locks[i];
    combos.push_back(mask);
  }
  return combos;
}

bool CX11Hotkeys::GrabKey(Grab& grab) {
  grab.masks.clear();
  for (std::uint16_t lock : LockCombinations()) {
    const auto mask = static_cast<std::uint16_t>(grab.mods | lock);
    if (std::find(grab.masks.begin(), grab.masks.end(), mask) == grab.masks.end()) grab.masks.push_back(mask);
  }
  // Grabbing what this client already holds is no error and leaves no moment without it.
  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t mask : grab.masks)
    cookies.push_back(
        xcb_grab_key_checked(m_conn, 1, m_root, mask, grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool all = true;
  std::vector<std::uint16_t> got;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(m_conn, cookies[i]));
    if (error)
      all = false;
    else
      got.push_back(grab.masks[i]);
  }
  if (!all) {
    // All lock states or none: a hotkey that fires only with Caps Lock on is worse than
    // one that is plainly taken.
    for (std::uint16_t mask : got) xcb_ungrab_key(m_conn, grab.keycode, m_root, mask);
    xcb_flush(m_conn);
    grab.masks.clear();
  }
  return all;
}

void CX11Hotkeys::UngrabKey(const Grab& grab) {
  for (std::uint16_t mask : grab.masks) xcb_ungrab_key(m_conn, grab.keycode, m_root, mask);
}

bool CX11Hotkeys::Holds(xcb_keycode_t keycode, std::uint16_t mask) const {
  return std::any_of(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) {
    return g.keycode == keycode && std::find(g.masks.begin(), g.masks.end(), mask) != g.masks.end();
  });
}

HotkeyResult CX11Hotkeys::Register(int id, PackedHotkey hotkey, std::u16string_view) {
  Unregister(id);
  if (!m_conn || hotkey == 0) return HotkeyResult::kFailed;
  m_wanted[id] = hotkey;
  const HotkeyResult result = Activate(id, hotkey);
  DrainSoon();
  return result;
}

HotkeyResult CX11Hotkeys::Activate(int id, std::uint32_t hotkey) {
  const std::uint32_t mods = HotkeyModifiers(hotkey);
  const hotkeys::KeySym key = hotkeys::KeysymForVirtualKey(HotkeyKey(hotkey));
  if ((mods & ~kKnownMods) || key.keysym == 0) {
    QZ4_LOG("hotkey %d: 0x%08X is no combination this program can grab", id, hotkey);
    return HotkeyResult::kFailed;
  }
  Grab grab;
  grab.id = id;
  grab.keycode = KeycodeFor(key.keysym);
  if (grab.keycode == 0) {
    QZ4_LOG_INFO("hotkey %d: no key of this keyboard gives %s", id, key.name);
    return HotkeyResult::kFailed;
  }
  if (mods & kModShift) grab.mods |= XCB_MOD_MASK_SHIFT;
  if (mods & kModControl) grab.mods |= XCB_MOD_MASK_CONTROL;
  if (mods & kModAlt) grab.mods |= m_alt;
  if (mods & kModWin) grab.mods |= m_super;
  // The server would let this client grab the same key twice; the first id keeps it.
  for (const Grab& g : m_grabs) {
    if (g.keycode == grab.keycode && g.mods == grab.mods) {
      QZ4_LOG_INFO("hotkey %d: its combination already plays %d", id, g.id);
      return HotkeyResult::kFailed;
    }
  }
  if (!GrabKey(grab)) {
    QZ4_LOG_INFO("hotkey %d: another program holds its combination (keycode %u, modifiers 0x%X)", id,
                 static_cast<unsigned>(grab.keycode), static_cast<unsigned>(grab.mods));
    return HotkeyResult::kFailed;
  }
  m_grabs.push_back(grab);
  return HotkeyResult::kRegistered;
}

void CX11Hotkeys::Deactivate(int id) {
  const auto it = std::find_if(m_grabs.begin(), m_grabs.end(), [id](const Grab& g) { return g.id == id; });
  if (it == m_grabs.end()) return;
  UngrabKey(*it);
  m_grabs.erase(it);
}

void CX11Hotkeys::Unregister(int id) {
  if (!m_conn || !m_wanted.erase(id)) return;
  Deactivate(id);
  xcb_flush(m_conn);
}

bool CX11Hotkeys::IsRegistered(int id) const {
  return std::any_of(m_grabs.begin(), m_grabs.end(), [id](const Grab& g) { return g.id == id; });
}

void CX11Hotkeys::Regrab() {
  if (!LoadKeyboard()) {
    QZ4_LOG("hotkeys: the new keyboard map cannot be read; the keys stay grabbed as they were");
    return;
  }
  // The new keys first, then release only what they no longer cover: releasing all first
  // would let a key pressed in between through to the focused window.
  std::vector<Grab> old = std::move(m_grabs);
  m_grabs.clear();
  for (const auto& [id, hotkey] : m_wanted) Activate(id, hotkey);
  for (const Grab& g : old)
    for (std::uint16_t mask : g.masks)
      if (!Holds(g.keycode, mask)) xcb_ungrab_key(m_conn, g.keycode, m_root, mask);
  xcb_flush(m_conn);
}

void CX11Hotkeys::DrainSoon() {
  // The error checks above may have read events into xcb's queue, where the socket
  // notifier cannot see them.
  if (m_drainQueued) return;
  m_drainQueued = true;
  QMetaObject::invokeMethod(
      m_context.get(),
      [this] {
        m_drainQueued = false;
        OnReadable();
      },
      Qt::QueuedConnection);
}

void CX11Hotkeys::OnReadable() {
  if (!m_conn) return;
  std::vector<int> fired;
  // A remap waits for replies, and whatever events arrive meanwhile land in xcb's queue,
  // where the socket notifier never sees them: read the queue again after each remap.
  while (ReadEvents(fired)) Regrab();
  if (!m_conn) return;
  // Handlers last: one may register or unregister.
  for (int id : fired)
    if (m_handler) m_handler(id);
}

// Takes every event xcb holds or can read now; true when the keyboard map changed.
bool CX11Hotkeys::ReadEvents(std::vector<int>& fired) {
  bool remap = false;
  while (XcbReply<xcb_generic_event_t> ev{xcb_poll_for_event(m_conn)}) {
    const std::uint8_t type = ev->response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
      const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
      const std::uint16_t locks = XCB_MOD_MASK_LOCK | m_numLock | m_scrollLock;
      const std::uint16_t mods = press->state & ~locks & 0xFF;
      for (const Grab& g : m_grabs)
        if (g.keycode == press->detail && g.mods == mods) fired.push_back(g.id);
    } else if (type == XCB_MAPPING_NOTIFY) {
      const auto* notify = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev.get());
      if (notify->request != XCB_MAPPING_POINTER) remap = true;
    } else if (type == kXcbError) {
      const auto* error = reinterpret_cast<const xcb_generic_error_t*>(ev.get());
      QZ4_LOG_DEBUG("hotkeys: X error %u on request %u", static_cast<unsigned>(error->error_code),
                    static_cast<unsigned>(error->major_code));
    }
  }
  if (xcb_connection_has_error(m_conn)) {
    // The server went away: nothing will fire again, and the notifier would spin.
    QZ4_LOG("hotkeys: the X connection is lost");
    m_notifier.reset();
    m_grabs.clear();
    xcb_disconnect(m_conn);
    m_conn = nullptr;
    return false;
  }
  return remap;
}

}  // namespace qz4
