#pragma once

#include <map>
#include <string>

#include "platform/hotkeys/GlobalHotkeys.h"

// GIO's types, declared as GIO declares them, so includers need no GLib headers.
typedef struct _GSettings GSettings;
typedef struct _GSettingsBackend GSettingsBackend;

namespace qz4 {

// Hotkeys as custom keybindings of GNOME's own keyboard settings, for GNOME on Wayland,
// where no program may grab keys and GNOME offers no global-shortcut portal. Each
// registered id is one relocatable custom keybinding (name, binding, command) whose
// command is `qz4ctl play ID`; the desktop runs it on the key, and qz4ctl hands the play
// to the running program or plays it itself. Only bindings under our own path prefix
// are ever touched; the user's others stay as they are. Leftovers of a run that
// crashed are removed when the backend is made, and everything is removed when it is
// destroyed.
//
// Thread rules: as IGlobalHotkeys. Settings writes go through GIO on the calling
// thread; the activations never reach this object (they come back as remote plays).
class CGnomeHotkeys final : public IGlobalHotkeys {
 public:
  // The path prefix of every keybinding this program makes.
  static constexpr const char* kOwnPathPrefix =
      "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumarek-qz4-";

  // `qz4ctl` is the full path of the command-line tool the bindings run. `backend` is
  // the settings store (null: the desktop's own); it is referenced, not taken.
  explicit CGnomeHotkeys(std::string qz4ctl, GSettingsBackend* backend = nullptr);
  ~CGnomeHotkeys() override;
  CGnomeHotkeys(const CGnomeHotkeys&) = delete;
  CGnomeHotkeys& operator=(const CGnomeHotkeys&) = delete;

  // False when GNOME's keybinding schema is not installed or the tool path cannot be
  // stored; nothing registers then.
  bool Available() const { return m_list != nullptr; }

  const char* Name() const override { return "gnome"; }
  void SetActivatedHandler(ActivatedHandler) override {}
  HotkeyResult Register(int id, PackedHotkey hotkey, std::u16string_view description) override;
  void Unregister(int id) override;
  bool IsRegistered(int id) const override { return m_registered.count(id) != 0; }

  // The keybinding path of an id, and the command its binding runs.
  static std::string PathFor(int id);
  static std::string CommandFor(const std::string& qz4ctl, int id);

 private:
  bool AddToList(const std::string& path);
  bool RemoveFromList(const std::string& path);
  void ResetEntry(const std::string& path);
  void RemoveLeftovers();
  void Unusable(const char* why);

  std::string m_qz4ctl;
  GSettingsBackend* m_backend = nullptr;
  GSettings* m_list = nullptr;
  std::map<int, std::uint32_t> m_registered;
  bool m_loggedFailure = false;
};

}  // namespace qz4
