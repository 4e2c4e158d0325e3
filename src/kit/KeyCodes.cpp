#include "kit/KeyCodes.h"

#include <QKeyEvent>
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

// Characters of the punctuation keys, by the US code of the key that types them there.
constexpr struct {
  char c;
  std::uint32_t vk;
} kPunctuation[] = {
    {';', vk::kOem1},      {'=', vk::kOemPlus}, {',', vk::kOemComma}, {'-', vk::kOemMinus},
    {'.', vk::kOemPeriod}, {'/', vk::kOem2},    {'`', vk::kOem3},     {'[', vk::kOem4},
    {'\\', vk::kOem5},     {']', vk::kOem6},    {'\'', vk::kOem7},    {'<', vk::kOem102},
};

// XKB keycodes of the top row's digit keys 1-9 and 0 (evdev codes 2-11).
constexpr std::uint32_t kTopRowFirst = 10;
constexpr std::uint32_t kTopRowLast = 19;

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

std::uint32_t NativeKeyToVk(const NativeKeyPress& press) {
  const bool keypad = (press.mods & Qt::KeypadModifier) != 0;
  if (keypad || press.scanCode == 0) return QtKeyToVk(press.qtKey, keypad);
  // The digit row is named by position, as the Windows layouts name it: AZERTY types
  // "&", "é", ... there unshifted.
  if (press.scanCode >= kTopRowFirst && press.scanCode <= kTopRowLast)
    return press.scanCode == kTopRowLast ? vk::k0 : vk::k0 + 1 + (press.scanCode - kTopRowFirst);
  const std::uint32_t sym = press.keysym;
  if (sym >= 'a' && sym <= 'z') return vk::kA + (sym - 'a');
  if (sym >= 'A' && sym <= 'Z') return vk::kA + (sym - 'A');
  // Function, navigation and editing keys (keysyms 0xff00-0xffff) and keys without a
  // keysym: Qt names them the same on every layout.
  if (sym == 0 || (sym >= 0xff00 && sym <= 0xffff) || sym == ' ') return QtKeyToVk(press.qtKey, false);
  // With Shift the keysym is the key's second level; the character of its first level is
  // not known here, so the US layout's pairs stand in, as before.
  if (press.mods & Qt::ShiftModifier) return sym < 0x80 ? QtKeyToVk(press.qtKey, false) : 0;
  if (sym >= '0' && sym <= '9') return vk::k0 + (sym - '0');
  for (const auto& p : kPunctuation)
    if (sym == static_cast<std::uint32_t>(static_cast<unsigned char>(p.c))) return p.vk;
  return 0;
}

std::uint32_t KeyEventToVk(const QKeyEvent& e) {
  return NativeKeyToVk({e.key(), e.modifiers(), e.nativeScanCode(), e.nativeVirtualKey()});
}

std::uint32_t QtModsToHotkeyMods(Qt::KeyboardModifiers mods) {
  std::uint32_t out = 0;
  if (mods & Qt::AltModifier) out |= kModAlt;
  if (mods & Qt::ControlModifier) out |= kModControl;
  if (mods & Qt::ShiftModifier) out |= kModShift;
  return out;
}

}  // namespace qz4
