#include "kit/KeyCodes.h"

#include <array>

#include "base/Hotkey.h"
#include "base/VirtualKeys.h"

namespace qz4 {
namespace {

struct KeyMap {
  int qt;
  std::uint32_t vk;
};

// Keys of the number pad that differ from the main keys. With Num Lock off the pad's keys
// arrive as Home, End, ... and fall through to the main table, as Windows reports them.
constexpr KeyMap kKeypad[] = {
    {Qt::Key_Asterisk, vk::kMultiply}, {Qt::Key_Plus, vk::kAdd},      {Qt::Key_Minus, vk::kSubtract},
    {Qt::Key_Period, vk::kDecimal},    {Qt::Key_Comma, vk::kDecimal}, {Qt::Key_Slash, vk::kDivide},
};

constexpr KeyMap kMain[] = {
    {Qt::Key_Backspace, vk::kBack},
    {Qt::Key_Tab, vk::kTab},
    {Qt::Key_Backtab, vk::kTab},
    {Qt::Key_Clear, vk::kClear},
    {Qt::Key_Return, vk::kReturn},
    {Qt::Key_Enter, vk::kReturn},
    {Qt::Key_Pause, vk::kPause},
    {Qt::Key_CapsLock, vk::kCapital},
    {Qt::Key_Escape, vk::kEscape},
    {Qt::Key_Space, vk::kSpace},
    {Qt::Key_PageUp, vk::kPrior},
    {Qt::Key_PageDown, vk::kNext},
    {Qt::Key_End, vk::kEnd},
    {Qt::Key_Home, vk::kHome},
    {Qt::Key_Left, vk::kLeft},
    {Qt::Key_Up, vk::kUp},
    {Qt::Key_Right, vk::kRight},
    {Qt::Key_Down, vk::kDown},
    {Qt::Key_Print, vk::kSnapshot},
    {Qt::Key_Insert, vk::kInsert},
    {Qt::Key_Delete, vk::kDelete},
    {Qt::Key_NumLock, vk::kNumLock},
    {Qt::Key_ScrollLock, vk::kScroll},
    // The US layout's shifted digits report the digit key under them.
    {Qt::Key_ParenRight, '0'},
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    // The punctuation row, plain and shifted.
    {Qt::Key_Semicolon, vk::kOem1},
    {Qt::Key_Colon, vk::kOem1},
    {Qt::Key_Equal, vk::kOemPlus},
    {Qt::Key_Plus, vk::kOemPlus},
    {Qt::Key_Comma, vk::kOemComma},
    {Qt::Key_Less, vk::kOemComma},
    {Qt::Key_Minus, vk::kOemMinus},
    {Qt::Key_Underscore, vk::kOemMinus},
    {Qt::Key_Period, vk::kOemPeriod},
    {Qt::Key_Greater, vk::kOemPeriod},
    {Qt::Key_Slash, vk::kOem2},
    {Qt::Key_Question, vk::kOem2},
    {Qt::Key_QuoteLeft, vk::kOem3},
    {Qt::Key_AsciiTilde, vk::kOem3},
    {Qt::Key_BracketLeft, vk::kOem4},
    {Qt::Key_BraceLeft, vk::kOem4},
    {Qt::Key_Backslash, vk::kOem5},
    {Qt::Key_Bar, vk::kOem5},
    {Qt::Key_BracketRight, vk::kOem6},
    {Qt::Key_BraceRight, vk::kOem6},
    {Qt::Key_Apostrophe, vk::kOem7},
    {Qt::Key_QuoteDbl, vk::kOem7},
};

template <std::size_t N>
std::uint32_t Find(const KeyMap (&table)[N], int key) {
  for (const KeyMap& m : table)
    if (m.qt == key) return m.vk;
  return 0;
}

}  // namespace

std::uint32_t QtKeyToVk(int key, bool keypad) {
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return vk::kNumpad0 + static_cast<std::uint32_t>(key - Qt::Key_0);
    if (const std::uint32_t code = Find(kKeypad, key)) return code;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return vk::kA + static_cast<std::uint32_t>(key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return vk::k0 + static_cast<std::uint32_t>(key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::kF1 + static_cast<std::uint32_t>(key - Qt::Key_F1);
  return Find(kMain, key);
}

std::uint32_t QtModsToHotkeyMods(Qt::KeyboardModifiers mods) {
  std::uint32_t out = 0;
  if (mods & Qt::AltModifier) out |= kModAlt;
  if (mods & Qt::ControlModifier) out |= kModControl;
  if (mods & Qt::ShiftModifier) out |= kModShift;
  return out;
}

}  // namespace qz4
