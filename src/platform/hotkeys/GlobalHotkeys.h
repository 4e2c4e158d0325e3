#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Hotkey.h"

// System-wide hotkeys: keys that play an effect while another program has the focus.
//
// Thread rules: a backend is made, used and destroyed on one thread, the one running
// the Qt event loop (the UI thread). It starts no thread; activations are delivered
// from that loop, never from inside Register or Unregister.
namespace qz4 {

// What a registration came to. Callers may ignore it: a hotkey that cannot be had
// simply does not fire.
enum class HotkeyResult {
  kRegistered,  // active now
  kPending,     // asked for; the desktop answers later
  kFailed,      // held by another program, not on this keyboard, or no backend
};

class IGlobalHotkeys {
 public:
  using ActivatedHandler = std::function<void(int id)>;

  virtual ~IGlobalHotkeys() = default;

  // "x11", "portal", "gnome" or "none", for the log and the tests.
  virtual const char* Name() const = 0;

  // Called with the registration id each time its key combination is pressed.
  virtual void SetActivatedHandler(ActivatedHandler handler) = 0;

  // An id registered again takes its new combination. `description` names the action where the desktop shows
  // it to the user.
  virtual HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view description) = 0;
  // Unknown ids are ignored.
  virtual void Unregister(int id) = 0;
  virtual bool IsRegistered(int id) const = 0;
};

// The environment the backend is chosen from; empty fields are unset variables.
struct HotkeyEnvironment {
  std::string override;        // QZ4_HOTKEYS: "x11", "portal", "gnome" or "none"
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string desktop;         // XDG_CURRENT_DESKTOP, such as "GNOME" or "ubuntu:GNOME"
  static HotkeyEnvironment FromProcess();
};

enum class HotkeyBackendKind { kX11, kPortal, kPortalElseGnome, kGnome, kNone };

// A Wayland session gets the portal (grabs through XWayland only see X11 windows); on
// GNOME, whose portal may lack global shortcuts, GNOME's own keybindings stand in when it
// does. An X11 session gets the key grabs, anything else none. The override wins when
// it is valid.
HotkeyBackendKind ChooseHotkeyBackend(const HotkeyEnvironment& env);

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
bool IsGnomeDesktop(const std::string& currentDesktop);

// The backend for this session, on the session bus or the X display the environment
// names. Never null: without a usable backend, one that registers nothing (and says so
// once in the log).
std::unique_ptr<IGlobalHotkeys> CreateGlobalHotkeys(const HotkeyEnvironment& env = HotkeyEnvironment::FromProcess());

// A backend for nothing, for sessions without any hotkey facility.
std::unique_ptr<IGlobalHotkeys> CreateNoHotkeys(std::string why);

}  // namespace qz4
