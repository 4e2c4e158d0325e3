#pragma once

#include <cstdint>
#include <string>

#include "base/Hotkey.h"

// From the Windows key codes of a packed hotkey to the X keysyms both backends speak.
namespace qz4::hotkeys {

struct KeySym {
  std::uint32_t keysym = 0;    // 0: the key has no keysym here
  const char* name = nullptr;  // its keysym name, as the shortcut trigger text spells it
};

// The keysym of a Windows virtual-key code. Letters give their lower-case keysym (the
// one on the key's first level); the number-pad codes give the number-pad keysyms, so
// they never grab the digit row.
KeySym KeysymForVirtualKey(std::uint32_t vk);

// The trigger text a desktop's shortcut settings take: "CTRL+SHIFT+F5", "KP_1",
// "LOGO+a". Empty when the key has no keysym or the flags hold an unknown bit.
std::string ShortcutTrigger(PackedHotkey packedHotkey);

// The accelerator GNOME's keybinding settings take: "<Control><Shift>F5", "KP_1",
// "<Super>a". Empty when the key has no keysym or the flags hold an unknown bit.
std::string GnomeAccelerator(PackedHotkey packedHotkey);

}  // namespace qz4::hotkeys
