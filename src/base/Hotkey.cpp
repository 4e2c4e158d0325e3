#include "base/Hotkey.h"

#include "base/VirtualKeys.h"

namespace qz4 {
namespace {

struct KeyName {
  std::uint32_t vk;
  const char16_t* name;
};

// The one table of key names: what the caption under an effect button and the hotkey
// dialog show.
constexpr KeyName kNamedKeys[] = {
    {vk::kReturn, u"Enter"},    {vk::kEscape, u"ESC"},    {vk::kSpace, u"Space"},    {vk::kPrior, u"PageUp"},
    {vk::kNext, u"PageDown"},   {vk::kEnd, u"End"},       {vk::kHome, u"Home"},      {vk::kLeft, u"Left"},
    {vk::kUp, u"Up"},           {vk::kRight, u"Right"},   {vk::kDown, u"Down"},      {vk::kPrint, u"Print"},
    {vk::kInsert, u"Insert"},   {vk::kDelete, u"Delete"}, {vk::kMultiply, u"Num *"}, {vk::kAdd, u"Num +"},
    {vk::kDecimal, u"Num Del"},
};

// What the US keyboard layout maps these keys to, limited to the characters the
// caption may show (' , - . / ; = [ \ ] `). Fixed so the text does not depend on
// the layout of the machine that happens to run the program.
constexpr KeyName kLayoutKeys[] = {
    {vk::kOem1, u";"}, {vk::kOemPlus, u"="}, {vk::kOemComma, u","}, {vk::kOemMinus, u"-"}, {vk::kOemPeriod, u"."},
    {vk::kOem2, u"/"}, {vk::kOem3, u"`"},    {vk::kOem4, u"["},     {vk::kOem5, u"\\"},    {vk::kOem6, u"]"},
    {vk::kOem7, u"'"}, {vk::kOem102, u"\\"}, {vk::kSubtract, u"-"}, {vk::kDivide, u"/"},
};

std::u16string KeyText(std::uint32_t key) {
  for (const auto& k : kNamedKeys)
    if (k.vk == key) return k.name;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::u16string(1, static_cast<char16_t>(key));
  if (key >= vk::kNumpad0 && key <= vk::kNumpad9)
    return u"Num " + std::u16string(1, static_cast<char16_t>(u'0' + key - vk::kNumpad0));
  if (key >= vk::kF1 && key <= vk::kF12) {
    const std::uint32_t n = key - vk::kF1 + 1;
    std::u16string text = u"F";
    if (n >= 10) text += u'1';
    text += static_cast<char16_t>(u'0' + n % 10);
    return text;
  }
  for (const auto& k : kLayoutKeys)
    if (k.vk == key) return k.name;
  return {};
}

}  // namespace

std::u16string FormatPackedHotkey(PackedHotkey hotkey) {
  if (hotkey == 0) return {};
  const std::uint32_t mods = HotkeyModifiers(hotkey);
  std::u16string text;
  if (mods & kModControl) text += u"Ctrl+";
  if (mods & kModShift) text += u"Shift+";
  if (mods & kModAlt) text += u"Alt+";
  return text + KeyText(HotkeyKey(hotkey));
}

}  // namespace qz4
