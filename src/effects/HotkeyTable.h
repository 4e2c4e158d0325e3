#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qz4 {

// A packed hotkey: modifier flags in the high 16 bits, a Windows virtual-key code in
// the low 16 bits, 0 for none. The settings file stores exactly this value, so the
// Windows codes stay even where the platform's own key codes differ.
using PackedHotkey = std::uint32_t;

inline constexpr std::uint32_t kModAlt = 1;
inline constexpr std::uint32_t kModControl = 2;
inline constexpr std::uint32_t kModShift = 4;

constexpr PackedHotkey MakeHotkey(std::uint32_t modifiers, std::uint32_t virtualKey) {
  return (modifiers << 16) | (virtualKey & 0xFFFFu);
}

// Display text of a packed hotkey, e.g. "Ctrl+Shift+F5" or "Num 1"; empty for 0.
std::u16string FormatPackedHotkey(PackedHotkey hotkey);

// Effect id -> packed hotkey, ascending by id. Only non-zero hotkeys are kept.
class CHotkeyTable {
 public:
  using Map = std::map<int, PackedHotkey>;

  // Its packed hotkey, or 0.
  PackedHotkey GetHotkey(int id) const;

  // A non-zero hotkey sets the entry, 0 removes it. False (and nothing changed) for an
  // id that is not an effect id (3600..6999).
  bool SetHotkey(int id, PackedHotkey hotkey);

  // Removes the entry; true if there was one.
  bool RemoveHotkey(int id);

  // True when an effect other than `editingId` already holds this non-zero hotkey.
  bool IsHotkeyInUse(PackedHotkey hotkey, int editingId) const;

  // Display text for the effect's hotkey, empty without one.
  std::u16string FormatHotkeyText(int id) const;

  // Loading path: stores any id the file may carry (the reader filters).
  void Put(int id, PackedHotkey hotkey);

  // The first eight effects of the first page on the number-pad keys 1 to 8.
  void SetDefaults();

  void Clear() { m_entries.clear(); }
  bool Empty() const { return m_entries.empty(); }
  std::size_t Size() const { return m_entries.size(); }
  const Map& Entries() const { return m_entries; }

 private:
  Map m_entries;
};

}  // namespace qz4
