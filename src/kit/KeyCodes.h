#pragma once

#include <QString>
#include <cstdint>

// Keys as the program stores them: Windows virtual-key codes with the modifier flags of a
// global hotkey registration.
namespace qz4 {

enum HotKeyMod : unsigned { kModAlt = 0x1, kModCtrl = 0x2, kModShift = 0x4 };

// The virtual-key code of a Qt key (letters, digits, F1-F24, navigation, keypad and
// punctuation keys); 0 for keys without one. `keypad` tells a keypad key.
unsigned QtKeyToVk(int qtKey, bool keypad = false);
// The modifier flags (Alt 1, Ctrl 2, Shift 4) of Qt keyboard modifiers.
unsigned QtModsToHotKeyMods(Qt::KeyboardModifiers mods);
// "Ctrl+Shift+Alt+F5"; the key alone without modifiers; empty for no key.
QString HotKeyText(unsigned vk, unsigned mods);
// Name of a virtual key ("A", "5", "F5", "Space", "Num 1", ...); empty for 0.
QString VkName(unsigned vk);

inline std::uint32_t PackHotKey(unsigned vk, unsigned mods) { return (mods & 0xFFFFu) << 16 | (vk & 0xFFFFu); }

}  // namespace qz4
