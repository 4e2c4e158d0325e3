#include "effects/HotkeyTable.h"

#include "effects/EffectCatalogue.h"

namespace qz4 {

namespace {

// Windows virtual-key codes the display table names.
enum : std::uint32_t {
  kVkReturn = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
  kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
  kVkPrint = 0x2A, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkNumpad0 = 0x60, kVkNumpad9 = 0x69,
  kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F,
  kVkF1 = 0x70, kVkF12 = 0x7B,
};

struct KeyName {
  std::uint32_t vk;
  const char16_t* name;
};

constexpr KeyName kNamedKeys[] = {
    {kVkReturn, u"Enter"},    {kVkEscape, u"ESC"},     {kVkSpace, u"Space"},   {kVkPrior, u"PageUp"},
    {kVkNext, u"PageDown"},   {kVkEnd, u"End"},        {kVkHome, u"Home"},     {kVkLeft, u"Left"},
    {kVkUp, u"Up"},           {kVkRight, u"Right"},    {kVkDown, u"Down"},     {kVkPrint, u"Print"},
    {kVkInsert, u"Insert"},   {kVkDelete, u"Delete"},  {kVkMultiply, u"Num *"}, {kVkAdd, u"Num +"},
    {kVkDecimal, u"Num Del"},
};

// What the US keyboard layout maps these keys to, limited to the characters the
// caption may show (' , - . / ; = [ \ ] `). Fixed so the text does not depend on
// the layout of the machine that happens to run the program.
constexpr KeyName kLayoutKeys[] = {
    {0xBA, u";"}, {0xBB, u"="}, {0xBC, u","}, {0xBD, u"-"}, {0xBE, u"."},  {0xBF, u"/"},
    {0xC0, u"`"}, {0xDB, u"["}, {0xDC, u"\\"}, {0xDD, u"]"}, {0xDE, u"'"}, {0xE2, u"\\"},
    {kVkSubtract, u"-"}, {kVkDivide, u"/"},
};

std::u16string KeyText(std::uint32_t vk) {
  for (const auto& k : kNamedKeys)
    if (k.vk == vk) return k.name;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return std::u16string(1, static_cast<char16_t>(vk));
  if (vk >= kVkNumpad0 && vk <= kVkNumpad9) return u"Num " + std::u16string(1, static_cast<char16_t>(u'0' + vk - kVkNumpad0));
  if (vk >= kVkF1 && vk <= kVkF12) {
    const std::uint32_t n = vk - kVkF1 + 1;
    std::u16string text = u"F";
    if (n >= 10) text += u'1';
    text += static_cast<char16_t>(u'0' + n % 10);
    return text;
  }
  for (const auto& k : kLayoutKeys)
    if (k.vk == vk) return k.name;
  return {};
}

}  // namespace

std::u16string FormatPackedHotkey(PackedHotkey hotkey) {
  if (hotkey == 0) return {};
  const std::uint32_t mods = hotkey >> 16;
  std::u16string text;
  if (mods & kModControl) text += u"Ctrl+";
  if (mods & kModShift) text += u"Shift+";
  if (mods & kModAlt) text += u"Alt+";
  return text + KeyText(hotkey & 0xFFFFu);
}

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
  constexpr std::uint32_t kVkNumpad1 = 0x61;
  for (int i = 0; i < 8; ++i) m_entries[kFirstEffectId + i] = kVkNumpad1 + static_cast<std::uint32_t>(i);
}

}  // namespace qz4
