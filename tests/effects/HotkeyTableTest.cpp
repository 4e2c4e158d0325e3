/*
 * Checks how a packed hotkey turns into text and how the table from effect id to hotkey keeps its
 * entries. The text cases go through the Text helper, which formats a packed value and converts
 * the result to UTF-8 so that it compares with plain literals; the modifier cases pack their value
 * with MakeHotkey first. The table test is one sequence on a single object, so later expectations
 * rest on the calls before them.
 */
#include <gtest/gtest.h>

#include "base/Text.h"
#include "effects/HotkeyTable.h"

namespace qz4 {

namespace {
std::string Text(PackedHotkey h) { return qz4::ToUtf8(FormatPackedHotkey(h)); }
}  // namespace

TEST(HotkeyText, KeyNameTable) {
  const struct {
    PackedHotkey hotkey;
    const char* text;
  } cases[] = {
      {0, ""},
      {0x0D, "Enter"},
      {0x1B, "ESC"},
      {0x20, "Space"},
      {0x21, "PageUp"},
      {0x22, "PageDown"},
      {0x23, "End"},
      {0x24, "Home"},
      {0x25, "Left"},
      {0x26, "Up"},
      {0x27, "Right"},
      {0x28, "Down"},
      {0x2A, "Print"},
      {0x2D, "Insert"},
      {0x2E, "Delete"},
      {'0', "0"},
      {'9', "9"},
      {'A', "A"},
      {'Z', "Z"},
      {0x60, "Num 0"},
      {0x61, "Num 1"},
      {0x68, "Num 8"},
      {0x69, "Num 9"},
      {0x6A, "Num *"},
      {0x6B, "Num +"},
      {0x6E, "Num Del"},
      {0x70, "F1"},
      {0x79, "F10"},
      {0x7B, "F12"},
      {0x7C, ""},  // F13 has no name
      // Punctuation as the US layout gives it.
      {0xBA, ";"},
      {0xBB, "="},
      {0xBC, ","},
      {0xBD, "-"},
      {0xBE, "."},
      {0xBF, "/"},
      {0xC0, "`"},
      {0xDB, "["},
      {0xDC, "\\"},
      {0xDD, "]"},
      {0xDE, "'"},
      {0x6D, "-"},
      {0x6F, "/"},
      {0x10, ""},
      {0x2C, ""},  // Shift alone, PrintScreen: nothing
  };
  // A failing key prints in hex, the way the table writes it: 6e rather than 110.
  for (const auto& c : cases) EXPECT_EQ(Text(c.hotkey), c.text) << std::hex << c.hotkey;
}

TEST(HotkeyText, ModifiersComeInFixedOrder) {
  const struct {
    std::uint32_t mods;
    std::uint32_t vk;
    const char* text;
  } cases[] = {
      {kModControl | kModShift, 0x74, "Ctrl+Shift+F5"},
      {kModAlt | kModShift | kModControl, 'A', "Ctrl+Shift+Alt+A"},
      {kModAlt, 0x61, "Alt+Num 1"},
      {kModControl | 8, 'W', "Ctrl+W"},  // the Windows-key flag adds no word
      {kModControl, 0x07, "Ctrl+"},      // unnamed key: the modifiers alone
  };
  for (const auto& c : cases) EXPECT_EQ(Text(MakeHotkey(c.mods, c.vk)), c.text);
}

TEST(HotkeyTable, SetRemoveAndConflicts) {
  CHotkeyTable t;
  t.SetDefaults();
  EXPECT_EQ(t.Size(), 8u);
  // The defaults start with 3600 on Num 1 (0x61) and end with 3607 on Num 8 (0x68); the id after
  // them formats as empty text.
  EXPECT_EQ(qz4::ToUtf8(t.FormatHotkeyText(3607)), "Num 8");
  EXPECT_EQ(qz4::ToUtf8(t.FormatHotkeyText(3608)), "");

  EXPECT_TRUE(t.IsHotkeyInUse(0x61, 3700));   // another effect holds it
  EXPECT_FALSE(t.IsHotkeyInUse(0x61, 3600));  // giving an effect its own hotkey again
  EXPECT_FALSE(t.IsHotkeyInUse(0, 3700));     // "none" is never taken
  // The whole packed value is compared, so Ctrl+Num 1 does not clash with plain Num 1.
  EXPECT_FALSE(t.IsHotkeyInUse(MakeHotkey(kModControl, 0x61), 3700));

  EXPECT_TRUE(t.SetHotkey(6999, 'X'));
  EXPECT_EQ(t.GetHotkey(6999), static_cast<PackedHotkey>('X'));
  EXPECT_TRUE(t.SetHotkey(6999, 0));  // 0 removes
  EXPECT_EQ(t.Entries().count(6999), 0u);
  // 3599 and 7000 lie just outside the ids that SetHotkey takes; 6999 above is the last one
  // inside.
  EXPECT_FALSE(t.SetHotkey(3599, 'X'));
  EXPECT_FALSE(t.SetHotkey(7000, 'X'));
  EXPECT_TRUE(t.RemoveHotkey(3600));
  EXPECT_FALSE(t.RemoveHotkey(3600));
  EXPECT_EQ(t.Entries().begin()->first, 3601);  // ascending ids
}

}  // namespace qz4
