#include <cstdlib>

#include "base/Log.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/X11Hotkeys.h"

namespace qz4 {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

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
  return env;
}

HotkeyBackendKind ChooseHotkeyBackend(const HotkeyEnvironment& env) {
  if (env.override == "x11") return HotkeyBackendKind::kX11;
  if (env.override == "portal") return HotkeyBackendKind::kPortal;
  if (env.override == "none") return HotkeyBackendKind::kNone;
  if (env.sessionType == "wayland" || (env.sessionType.empty() && !env.waylandDisplay.empty()))
    return HotkeyBackendKind::kPortal;
  if (!env.display.empty()) return HotkeyBackendKind::kX11;
  return HotkeyBackendKind::kNone;
}

std::unique_ptr<IGlobalHotkeys> CreateNoHotkeys(std::string why) {
  return std::make_unique<CNoHotkeys>(std::move(why));
}

std::unique_ptr<IGlobalHotkeys> CreateGlobalHotkeys(const HotkeyEnvironment& env) {
  if (!env.override.empty() && env.override != "x11" && env.override != "portal" && env.override != "none")
    QZ4_LOG("QZ4_HOTKEYS=%s is not x11, portal or none; choosing by the session", env.override.c_str());
  switch (ChooseHotkeyBackend(env)) {
    case HotkeyBackendKind::kX11: {
      auto x11 = std::make_unique<CX11Hotkeys>(env.display);
      if (!x11->Connected()) return CreateNoHotkeys("the X display cannot be opened");
      return x11;
    }
    case HotkeyBackendKind::kPortal:
      return std::make_unique<CPortalHotkeys>();
    case HotkeyBackendKind::kNone:
      break;
  }
  return CreateNoHotkeys("this session has neither an X display nor a desktop portal");
}

}  // namespace qz4
