#pragma once

#include "base/Language.h"
#include "effects/ClipPack.h"

namespace qz4 {

class CDeviceManager;
class CEffectPlayer;
class CSettingsStore;
class CTipHolder;
class IPanelDialogs;
class SApplication;

// The services the mood panel uses and does not own: the toolkit, the player, the stored
// settings, the dialogs it asks through, the system's hotkeys and the device link. The
// application object implements it; tests use a fake. UI thread only.
class IMoodPanelHost {
 public:
  virtual ~IMoodPanelHost() = default;

  virtual SApplication& Kit() = 0;
  virtual CEffectPlayer& Player() = 0;
  // The hotkeys, their switch and the custom effects, as stored.
  virtual CSettingsStore& Settings() = 0;
  // Every question and message box of the panel: tests answer in place.
  virtual IPanelDialogs& Dialogs() = 0;
  // The timed tip window; null when there is none.
  virtual CTipHolder* Tips() = 0;
  virtual Language CurrentLanguage() const = 0;

  // Gives the system every stored hotkey, or takes back every one given.
  virtual void RegisterAllHotkeys() = 0;
  virtual void UnregisterAllHotkeys() = 0;

  // Null when the program has no device stack.
  virtual CDeviceManager* DeviceManager() = 0;
  // The built-in clips as stored, for a key load.
  virtual ClipLookup Clips() const = 0;
};

}  // namespace qz4
