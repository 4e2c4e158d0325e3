#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys/GlobalHotkeys.h"

class QObject;
class QSocketNotifier;

namespace qz4 {

// Hotkeys as passive key grabs on the root window of an X display, over a connection of
// its own (so it works whatever Qt platform plugin runs the windows). Each combination
// is grabbed once for every state of Num Lock, Caps Lock and Scroll Lock, so the lock
// keys never stop a hotkey; the grabbed key goes to this program and not to the focused
// window. A combination another client has grabbed fails, all its lock states together.
// A keyboard map change (MappingNotify; the server sends one when the first synthetic key
// of a session arrives, and tools send storms of them) grabs the new keys before it
// releases the old ones, so a key pressed meanwhile is never let through to the focused
// window.
//
// Thread rules: as IGlobalHotkeys. The display connection is read by a socket notifier
// on the thread that made the object.
class CX11Hotkeys final : public IGlobalHotkeys {
 public:
  // `display` as in $DISPLAY; empty for the environment's.
  explicit CX11Hotkeys(const std::string& display = {});
  ~CX11Hotkeys() override;
  CX11Hotkeys(const CX11Hotkeys&) = delete;
  CX11Hotkeys& operator=(const CX11Hotkeys&) = delete;

  // False when the display could not be opened.
  bool Connected() const { return m_conn != nullptr; }

  const char* Name() const override { return "x11"; }
  void SetActivatedHandler(ActivatedHandler handler) override { m_handler = std::move(handler); }
  HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view description) override;
  void Unregister(int id) override;
  bool IsRegistered(int id) const override;

 private:
  struct Grab {
    int id = 0;
    xcb_keycode_t keycode = 0;
    std::uint16_t mods = 0;
    std::vector<std::uint16_t> masks;  // what the server holds: mods with each lock state
  };

  bool LoadKeyboard();
  xcb_keycode_t KeycodeFor(std::uint32_t keysym) const;
  std::uint16_t ModifierMaskFor(std::uint32_t keysym) const;
  std::vector<std::uint16_t> LockCombinations() const;
  bool GrabKey(Grab& grab);
  void UngrabKey(const Grab& grab);
  bool Holds(xcb_keycode_t keycode, std::uint16_t mask) const;
  HotkeyResult Activate(int id, std::uint32_t hotkey);
  void Deactivate(int id);
  void OnReadable();
  bool ReadEvents(std::vector<int>& fired);
  void DrainSoon();
  void Regrab();

  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_root = 0;
  std::unique_ptr<QSocketNotifier> m_notifier;
  std::unique_ptr<QObject> m_context;  // owns queued calls, so none outlives the object
  ActivatedHandler m_handler;
  // Keyboard map of the server.
  xcb_keycode_t m_minKeycode = 0;
  std::uint8_t m_keysymsPerKeycode = 0;
  std::vector<std::uint32_t> m_keysyms;
  std::vector<std::vector<xcb_keycode_t>> m_modifierKeys;  // 8 modifiers
  std::uint16_t m_numLock = 0;
  std::uint16_t m_scrollLock = 0;
  std::uint16_t m_alt = XCB_MOD_MASK_1;
  std::uint16_t m_super = XCB_MOD_MASK_4;
  std::map<int, std::uint32_t> m_wanted;  // every registered id, grabbed or not
  std::vector<Grab> m_grabs;              // what is grabbed now
  bool m_drainQueued = false;
};

}  // namespace qz4
