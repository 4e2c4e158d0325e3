#pragma once

#include <cstdint>
#include <string>

// The hotkey model every layer speaks: the packed value the settings file stores, its
// modifier flags and its key half (a Windows virtual-key code, base/VirtualKeys.h).
namespace qz4 {

// Modifier flags in the high 16 bits, a virtual-key code in the low 16 bits, 0 for none.
// The settings file stores exactly this value, so the Windows codes stay even where the
// platform's own key codes differ.
using PackedHotkey = std::uint32_t;

inline constexpr std::uint32_t kModAlt = 1;
inline constexpr std::uint32_t kModControl = 2;
inline constexpr std::uint32_t kModShift = 4;
inline constexpr std::uint32_t kModWin = 8;
inline constexpr std::uint32_t kModNoRepeat = 0x4000;  // accepted, changes nothing here
inline constexpr std::uint32_t kKnownMods = kModAlt | kModControl | kModShift | kModWin | kModNoRepeat;

constexpr PackedHotkey MakeHotkey(std::uint32_t modifiers, std::uint32_t virtualKey) {
  return (modifiers << 16) | (virtualKey & 0xFFFFu);
}
constexpr std::uint32_t HotkeyModifiers(PackedHotkey hotkey) { return hotkey >> 16; }
constexpr std::uint32_t HotkeyKey(PackedHotkey hotkey) { return hotkey & 0xFFFFu; }

// Display text of a packed hotkey, e.g. "Ctrl+Shift+F5" or "Num 1"; empty for 0.
std::u16string FormatPackedHotkey(PackedHotkey hotkey);

}  // namespace qz4
