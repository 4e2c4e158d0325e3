#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "effects/EffectCatalogue.h"

namespace qz4 {

class CDeviceManager;
class CEffectPlayer;
class SApplication;
class SHostWnd;

// What the mood panel reaches of the application: the toolkit, the player, the stored
// settings, the device link and the work of the hotkey, custom-effect and device-key
// flows. The application object implements it; tests use a fake. UI thread only.
class IMoodPanelHost {
 public:
  virtual ~IMoodPanelHost() = default;

  virtual SApplication& Kit() = 0;
  virtual CEffectPlayer& Player() = 0;

  // 0 Simplified Chinese, 1 English.
  virtual int Language() const = 0;
  virtual void SetLanguage(int language) = 0;
  // The user picked `language`: it is kept for the next starts.
  virtual void KeepLanguageChoice(int language) = 0;
  // The main window is built again once this run of it ends.
  virtual void RequestRestart() = 0;
  // The live main window, or null between runs.
  virtual SHostWnd* LiveMainWindow() = 0;

  // Null when the program has no device stack.
  virtual CDeviceManager* DeviceManager() = 0;
  // A built-in clip's bytes, null when there is none.
  virtual const std::uint8_t* FindClip(const char16_t* key, std::uint32_t& size) = 0;

  virtual bool HotkeysEnabled() const = 0;
  // Stores the switch; registers or unregisters the hotkeys with `host`.
  virtual void SetHotkeysEnabled(bool on, SHostWnd& host) = 0;
  virtual std::u16string FormatHotkeyText(int id) const = 0;
  virtual std::uint32_t GetHotkey(int id) const = 0;
  virtual std::span<const EffectRecord> CustomEffects() const = 0;

  // The flows of the effect menus and the add button.
  virtual void RegisterAllHotkeys(SHostWnd& host) = 0;
  virtual void UnregisterAllHotkeys(SHostWnd& host) = 0;
  virtual void EditHotkey(int id, SHostWnd& host) = 0;
  virtual void DeleteHotkey(int id, SHostWnd& host) = 0;
  virtual void RenameCustomEffect(int id, SHostWnd& host) = 0;
  virtual void DeleteCustomEffect(int id, SHostWnd& host) = 0;
  virtual void AddCustomEffect(SHostWnd& host) = 0;
  // MP3 files dropped on the custom page, each added through the naming dialog in turn.
  virtual void AddCustomEffectFiles(const std::vector<std::string>& paths, SHostWnd& host) = 0;
  // Loads a custom effect's file (`clip` null) or a built-in clip's bytes into device key
  // 1, 2 or 3; the link is open when this is called.
  virtual void LoadToDeviceKey(const EffectRecord& record, const std::uint8_t* clip, std::uint32_t size, int key,
                               SHostWnd& host) = 0;
  // Closes the timed tip window, if one is open.
  virtual void CloseTipWindow() = 0;
};

}  // namespace qz4
