#include <gtest/gtest.h>

#include "base/Hotkey.h"
#include "base/VirtualKeys.h"
#include "kit/KeyCodes.h"

namespace qz4 {
namespace {

TEST(KeyCodes, QtKeysMapToTheVirtualKeysWindowsReports) {
  const struct {
    int key;
    bool keypad;
    std::uint32_t vk;
  } cases[] = {
      {Qt::Key_A, false, 'A'},
      {Qt::Key_Z, false, 'Z'},
      {Qt::Key_0, false, '0'},
      {Qt::Key_9, false, '9'},
      {Qt::Key_F1, false, vk::kF1},
      {Qt::Key_F12, false, vk::kF12},
      {Qt::Key_F24, false, vk::kF24},
      {Qt::Key_Escape, false, vk::kEscape},
      {Qt::Key_Return, false, vk::kReturn},
      {Qt::Key_Space, false, vk::kSpace},
      {Qt::Key_PageUp, false, vk::kPrior},
      {Qt::Key_PageDown, false, vk::kNext},
      {Qt::Key_Home, false, vk::kHome},
      {Qt::Key_End, false, vk::kEnd},
      {Qt::Key_Left, false, vk::kLeft},
      {Qt::Key_Down, false, vk::kDown},
      {Qt::Key_Insert, false, vk::kInsert},
      {Qt::Key_Delete, false, vk::kDelete},
      {Qt::Key_Print, false, vk::kSnapshot},
      // Number pad, Num Lock on: its own codes.
      {Qt::Key_0, true, vk::kNumpad0},
      {Qt::Key_7, true, vk::kNumpad0 + 7},
      {Qt::Key_Asterisk, true, vk::kMultiply},
      {Qt::Key_Plus, true, vk::kAdd},
      {Qt::Key_Minus, true, vk::kSubtract},
      {Qt::Key_Slash, true, vk::kDivide},
      {Qt::Key_Period, true, vk::kDecimal},
      {Qt::Key_Comma, true, vk::kDecimal},  // layouts with a decimal comma
      {Qt::Key_Enter, true, vk::kReturn},
      // Number pad, Num Lock off: the navigation key printed on it.
      {Qt::Key_Insert, true, vk::kInsert},
      {Qt::Key_End, true, vk::kEnd},
      {Qt::Key_Down, true, vk::kDown},
      {Qt::Key_PageDown, true, vk::kNext},
      {Qt::Key_Clear, true, vk::kClear},
      {Qt::Key_Home, true, vk::kHome},
      {Qt::Key_PageUp, true, vk::kPrior},
      {Qt::Key_Delete, true, vk::kDelete},
      // The US punctuation row, plain and shifted.
      {Qt::Key_BracketLeft, false, vk::kOem4},
      {Qt::Key_BraceLeft, false, vk::kOem4},
      {Qt::Key_Semicolon, false, vk::kOem1},
      {Qt::Key_Colon, false, vk::kOem1},
      {Qt::Key_Equal, false, vk::kOemPlus},
      {Qt::Key_Plus, false, vk::kOemPlus},
      {Qt::Key_Minus, false, vk::kOemMinus},
      {Qt::Key_QuoteLeft, false, vk::kOem3},
      {Qt::Key_Apostrophe, false, vk::kOem7},
      {Qt::Key_Backslash, false, vk::kOem5},
      {Qt::Key_Exclam, false, '1'},
      {Qt::Key_Asterisk, false, '8'},
      // Keys without a code.
      {Qt::Key_Shift, false, 0},
      {Qt::Key_Meta, false, 0},
      {Qt::Key_unknown, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(QtKeyToVk(c.key, c.keypad), c.vk) << std::hex << c.key << " pad " << c.keypad;
}

TEST(KeyCodes, ModifiersBecomeHotkeyFlags) {
  EXPECT_EQ(QtModsToHotkeyMods(Qt::NoModifier), 0u);
  EXPECT_EQ(QtModsToHotkeyMods(Qt::ControlModifier | Qt::AltModifier), kModControl | kModAlt);
  EXPECT_EQ(QtModsToHotkeyMods(Qt::ShiftModifier | Qt::KeypadModifier | Qt::MetaModifier), kModShift);
}

}  // namespace
}  // namespace qz4
