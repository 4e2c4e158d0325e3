/*
 * Keeps effect hotkeys in a map sorted by id, where a missing entry reads as 0, so edits store or
 * erase but do not write a zero.
 */
#include "effects/HotkeyTable.h"

#include "base/VirtualKeys.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

PackedHotkey CHotkeyTable::GetHotkey(int id) const {
  const auto it = m_entries.find(id);
  return it == m_entries.end() ? 0 : it->second;
}

bool CHotkeyTable::SetHotkey(int id, PackedHotkey hotkey) {
  if (!IsEffectId(id)) return false;
  if (hotkey == 0)
    m_entries.erase(id);
  else
    m_entries[id] = hotkey;
  return true;
}

bool CHotkeyTable::RemoveHotkey(int id) { return m_entries.erase(id) > 0; }

bool CHotkeyTable::IsHotkeyInUse(PackedHotkey hotkey, int editingId) const {
  if (hotkey == 0) return false;
  for (const auto& [id, value] : m_entries)
    if (value == hotkey && id != editingId) return true;
  return false;
}

std::u16string CHotkeyTable::FormatHotkeyText(int id) const { return FormatPackedHotkey(GetHotkey(id)); }

void CHotkeyTable::Put(int id, PackedHotkey hotkey) {
  if (hotkey != 0) m_entries[id] = hotkey;
}

void CHotkeyTable::SetDefaults() {
  // Id 3600 gets number-pad 1 and 3607 gets 8. Other entries stay, so clear the table first when
  // only the defaults should remain.
  for (int i = 0; i < 8; ++i) m_entries[kFirstEffectId + i] = vk::kNumpad0 + 1 + static_cast<std::uint32_t>(i);
}

}  // namespace qz4
