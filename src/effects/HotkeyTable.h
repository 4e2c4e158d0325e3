#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/Hotkey.h"

namespace qz4 {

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
