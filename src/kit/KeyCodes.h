#pragma once

#include <Qt>
#include <cstdint>

// Qt key events as the program stores keys: Windows virtual-key codes with the modifier
// flags of a packed hotkey. Names and packing live with the hotkey model.
namespace qz4 {

// The virtual-key code of a Qt key: letters, digits, F1-F24, the navigation keys, the
// number pad and the punctuation row of the US layout (a shifted character reports the key
// under it). `keypad` tells a number-pad key: with Num Lock on its digits are VK_NUMPAD0-9,
// with Num Lock off it reports the navigation key printed on it, as Windows does. 0 for a
// key without a code.
std::uint32_t QtKeyToVk(int qtKey, bool keypad = false);
// The modifier flags (Alt 1, Ctrl 2, Shift 4) of Qt keyboard modifiers.
std::uint32_t QtModsToHotkeyMods(Qt::KeyboardModifiers mods);

}  // namespace qz4
