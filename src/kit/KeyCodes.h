#pragma once

#include <Qt>
#include <cstdint>

class QKeyEvent;

// Qt key events as the program stores keys: Windows virtual-key codes with the modifier
// flags of a packed hotkey. Names and packing live with the hotkey model.
namespace qz4 {

// The virtual-key code of a Qt key: letters, digits, F1-F24, the navigation keys, the
// number pad and the punctuation row of the US layout (a shifted character reports the key
// under it). `keypad` tells a number-pad key: with Num Lock on its digits are VK_NUMPAD0-9,
// with Num Lock off it reports the navigation key printed on it, as Windows does. 0 for a
// key without a code.
std::uint32_t QtKeyToVk(int qtKey, bool keypad = false);
// A key press as the window system reported it (xcb and Wayland report alike).
struct NativeKeyPress {
  int qtKey = 0;
  Qt::KeyboardModifiers mods;
  std::uint32_t scanCode = 0;  // the XKB keycode (evdev code + 8); 0 when unknown (offscreen)
  std::uint32_t keysym = 0;    // the keysym the press gave in the current layout; 0 when unknown
};

// The virtual-key code of a key press as the Windows edition names keys on any layout:
// a letter key gives the letter it types (Z on a German keyboard is where the Z is
// printed), the top-row keys give their digit even where the digit needs Shift (the "&"
// key of AZERTY is "1"), and the punctuation keys give the US code of the character
// they type. Keys whose character has no code (é, ù, ß, dead keys, other scripts) give
// 0. Without native information it is QtKeyToVk of the Qt key.
std::uint32_t NativeKeyToVk(const NativeKeyPress& press);
// NativeKeyToVk of a Qt key event.
std::uint32_t KeyEventToVk(const QKeyEvent& e);

// The modifier flags (Alt 1, Ctrl 2, Shift 4) of Qt keyboard modifiers.
std::uint32_t QtModsToHotkeyMods(Qt::KeyboardModifiers mods);

}  // namespace qz4
