/*
 * Picks and builds the global hotkey backend that suits the desktop session. The environment
 * variables are first gathered into a struct, then turned into a backend kind by plain string
 * tests, and only then is a backend made. When the X display cannot be opened or GNOME's settings
 * cannot be used, the caller gets an object that refuses registrations instead of a null pointer.
 */
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/GnomeHotkeys.h"
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/X11Hotkeys.h"

namespace qz4 {
namespace {

// An unset variable and an empty one look the same to the callers; constructing a string from
// getenv's null would be undefined.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The reason is logged at the first Register and not again, so a program that sets no hotkeys logs
// nothing.
class CNoHotkeys final : public IGlobalHotkeys {
 public:
  explicit CNoHotkeys(std::string why) : m_why(std::move(why)) {}
  const char* Name() const override { return "none"; }
  void SetActivatedHandler(ActivatedHandler) override {}
  HotkeyResult Register(int, PackedHotkey, std::u16string_view) override {
    if (!m_logged) QZ4_LOG_INFO("hotkeys are unavailable: %s", m_why.c_str());
    m_logged = true;
    return HotkeyResult::kFailed;
  }
  void Unregister(int) override {}
  bool IsRegistered(int) const override { return false; }

 private:
  std::string m_why;
  bool m_logged = false;
};

}  // namespace

HotkeyEnvironment HotkeyEnvironment::FromProcess() {
  HotkeyEnvironment env;
  env.override = Env("QZ4_HOTKEYS");
  env.sessionType = Env("XDG_SESSION_TYPE");
  env.waylandDisplay = Env("WAYLAND_DISPLAY");
  env.display = Env("DISPLAY");
  env.desktop = Env("XDG_CURRENT_DESKTOP");
  return env;
}

// The variable is a colon-separated list: "Vendor:GNOME" is read as "Vendor" and then "GNOME", and
// the second matches. Names are compared whole, so "GNOME-Other" does not.
bool IsGnomeDesktop(const std::string& currentDesktop) {
  std::istringstream names(currentDesktop);
  for (std::string name; std::getline(names, name, ':');)
    if (EqualsNoCase(name, std::string_view("GNOME"))) return true;
  return false;
}

// A known override wins over the session; an unknown one falls through to it. Wayland is tested
// before DISPLAY because Wayland sessions often set DISPLAY too, for X programs. WAYLAND_DISPLAY
// counts only when the session type is empty, so type "x11" with both displays set gives kX11.
HotkeyBackendKind ChooseHotkeyBackend(const HotkeyEnvironment& env) {
  if (env.override == "x11") return HotkeyBackendKind::kX11;
  if (env.override == "portal") return HotkeyBackendKind::kPortal;
  if (env.override == "gnome") return HotkeyBackendKind::kGnome;
  if (env.override == "none") return HotkeyBackendKind::kNone;
  if (env.sessionType == "wayland" || (env.sessionType.empty() && !env.waylandDisplay.empty()))
    return IsGnomeDesktop(env.desktop) ? HotkeyBackendKind::kPortalElseGnome : HotkeyBackendKind::kPortal;
  if (!env.display.empty()) return HotkeyBackendKind::kX11;
  return HotkeyBackendKind::kNone;
}

std::unique_ptr<IGlobalHotkeys> CreateNoHotkeys(std::string why) {
  return std::make_unique<CNoHotkeys>(std::move(why));
}

namespace {

// The qz4ctl the desktop's keybindings run: the one beside this program (installed or
// in the build tree), else the first on PATH.
std::string FindQz4ctl() {
  const std::string folder = ProgramFolder();
  if (!folder.empty()) {
    const std::string beside = folder + "/qz4ctl";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  std::istringstream dirs(Env("PATH"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // The desktop runs the command from a working folder of its own, so a relative entry could
    // lead elsewhere there; an empty entry means the current folder and is skipped too.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/qz4ctl";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // CGnomeHotkeys treats an empty path as unusable, which ends in the refusing backend.
  return {};
}

// An unusable CGnomeHotkeys is destroyed on return and replaced by one that refuses.
std::unique_ptr<IGlobalHotkeys> CreateGnomeHotkeys() {
  auto gnome = std::make_unique<CGnomeHotkeys>(FindQz4ctl());
  if (!gnome->Available()) return CreateNoHotkeys("GNOME's keybinding settings cannot be used");
  return gnome;
}

}  // namespace

std::unique_ptr<IGlobalHotkeys> CreateGlobalHotkeys(const HotkeyEnvironment& env) {
  // Only warns: ChooseHotkeyBackend ignores the unknown value by itself.
  if (!env.override.empty() && env.override != "x11" && env.override != "portal" && env.override != "gnome" &&
      env.override != "none")
    QZ4_LOG("QZ4_HOTKEYS=%s is not x11, portal, gnome or none; choosing by the session", env.override.c_str());
  switch (ChooseHotkeyBackend(env)) {
    case HotkeyBackendKind::kX11: {
      auto x11 = std::make_unique<CX11Hotkeys>(env.display);
      if (!x11->Connected()) return CreateNoHotkeys("the X display cannot be opened");
      return x11;
    }
    case HotkeyBackendKind::kPortal:
      return std::make_unique<CPortalHotkeys>();
    case HotkeyBackendKind::kPortalElseGnome:
      // The function is passed, not called: the search for qz4ctl and the removal of old
      // keybindings happen only if the portal turns out to be missing.
      return CreatePortalWithFallback(QDBusConnection::sessionBus(), CreateGnomeHotkeys);
    case HotkeyBackendKind::kGnome:
      return CreateGnomeHotkeys();
    case HotkeyBackendKind::kNone:
      break;
  }
  return CreateNoHotkeys("this session has neither an X display nor a desktop portal");
}

}  // namespace qz4
