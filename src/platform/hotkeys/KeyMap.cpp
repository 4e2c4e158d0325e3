/*
 * Translates a packed hotkey into the key texts that desktop settings accept. Digits and letters
 * are computed from their offset in the range, and other keys come from a table that pairs each
 * virtual-key code with a keysym and its name. The two text builders share this lookup and differ
 * only in how they write the modifiers. Both give an empty string for a hotkey they cannot
 * express, which callers must test for.
 */
#include "platform/hotkeys/KeyMap.h"

#include "base/VirtualKeys.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace qz4::hotkeys {

namespace {

// One row of the table. The name is the keysym's X name without the XK_ prefix, and must belong to
// the same keysym as the number beside it.
struct Entry {
  std::uint32_t key;
  std::uint32_t keysym;
  const char* name;
};

// Windows virtual-key code -> keysym for every key the hotkey dialog can produce, plus
// the few more a hand-edited settings file may carry.
constexpr Entry kTable[] = {
    {vk::kBack, XK_BackSpace, "BackSpace"},
    {vk::kTab, XK_Tab, "Tab"},
    {vk::kClear, XK_KP_Begin, "KP_Begin"},  // number-pad 5 with Num Lock off
    {vk::kReturn, XK_Return, "Return"},
    {vk::kPause, XK_Pause, "Pause"},
    {vk::kEscape, XK_Escape, "Escape"},
    {vk::kSpace, XK_space, "space"},
    {vk::kPrior, XK_Prior, "Prior"},
    {vk::kNext, XK_Next, "Next"},
    {vk::kEnd, XK_End, "End"},
    {vk::kHome, XK_Home, "Home"},
    {vk::kLeft, XK_Left, "Left"},
    {vk::kUp, XK_Up, "Up"},
    {vk::kRight, XK_Right, "Right"},
    {vk::kDown, XK_Down, "Down"},
    {vk::kPrint, XK_Print, "Print"},
    {vk::kSnapshot, XK_Print, "Print"},  // the Print Screen key
    {vk::kInsert, XK_Insert, "Insert"},
    {vk::kDelete, XK_Delete, "Delete"},
    {vk::kNumpad0, XK_KP_0, "KP_0"},
    {vk::kNumpad0 + 1, XK_KP_1, "KP_1"},
    {vk::kNumpad0 + 2, XK_KP_2, "KP_2"},
    {vk::kNumpad0 + 3, XK_KP_3, "KP_3"},
    {vk::kNumpad0 + 4, XK_KP_4, "KP_4"},
    {vk::kNumpad0 + 5, XK_KP_5, "KP_5"},
    {vk::kNumpad0 + 6, XK_KP_6, "KP_6"},
    {vk::kNumpad0 + 7, XK_KP_7, "KP_7"},
    {vk::kNumpad0 + 8, XK_KP_8, "KP_8"},
    {vk::kNumpad0 + 9, XK_KP_9, "KP_9"},
    {vk::kMultiply, XK_KP_Multiply, "KP_Multiply"},
    {vk::kAdd, XK_KP_Add, "KP_Add"},
    {vk::kSeparator, XK_KP_Separator, "KP_Separator"},
    {vk::kSubtract, XK_KP_Subtract, "KP_Subtract"},
    {vk::kDecimal, XK_KP_Decimal, "KP_Decimal"},
    {vk::kDivide, XK_KP_Divide, "KP_Divide"},
    {vk::kF1, XK_F1, "F1"},
    {vk::kF1 + 1, XK_F2, "F2"},
    {vk::kF1 + 2, XK_F3, "F3"},
    {vk::kF1 + 3, XK_F4, "F4"},
    {vk::kF1 + 4, XK_F5, "F5"},
    {vk::kF1 + 5, XK_F6, "F6"},
    {vk::kF1 + 6, XK_F7, "F7"},
    {vk::kF1 + 7, XK_F8, "F8"},
    {vk::kF1 + 8, XK_F9, "F9"},
    {vk::kF1 + 9, XK_F10, "F10"},
    {vk::kF1 + 10, XK_F11, "F11"},
    {vk::kF1 + 11, XK_F12, "F12"},
    {vk::kF1 + 12, XK_F13, "F13"},
    {vk::kF1 + 13, XK_F14, "F14"},
    {vk::kF1 + 14, XK_F15, "F15"},
    {vk::kF1 + 15, XK_F16, "F16"},
    {vk::kF1 + 16, XK_F17, "F17"},
    {vk::kF1 + 17, XK_F18, "F18"},
    {vk::kF1 + 18, XK_F19, "F19"},
    {vk::kF1 + 19, XK_F20, "F20"},
    {vk::kF1 + 20, XK_F21, "F21"},
    {vk::kF1 + 21, XK_F22, "F22"},
    {vk::kF1 + 22, XK_F23, "F23"},
    {vk::kF1 + 23, XK_F24, "F24"},
    // The punctuation row by what it gives on the US layout, as the captions name it.
    {vk::kOem1, XK_semicolon, "semicolon"},
    {vk::kOemPlus, XK_equal, "equal"},
    {vk::kOemComma, XK_comma, "comma"},
    {vk::kOemMinus, XK_minus, "minus"},
    {vk::kOemPeriod, XK_period, "period"},
    {vk::kOem2, XK_slash, "slash"},
    {vk::kOem3, XK_grave, "grave"},
    {vk::kOem4, XK_bracketleft, "bracketleft"},
    {vk::kOem5, XK_backslash, "backslash"},
    {vk::kOem6, XK_bracketright, "bracketright"},
    {vk::kOem7, XK_apostrophe, "apostrophe"},
    {vk::kOem102, XK_less, "less"},  // the extra key of 102-key keyboards
};

// Keysym names of the digits and letters, which are their own codes.
constexpr const char* kDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Indexed by the distance from kA, so the order must stay alphabetical without gaps.
constexpr const char* kLetterNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};

}  // namespace

// A code that is found nowhere gives keysym 0 and a null name, so callers must check the keysym
// before they use the name.
KeySym KeysymForVirtualKey(std::uint32_t key) {
  // The code k0 + 5 gives XK_0 + 5, which is XK_5, with the name "5". The range test keeps the
  // index within the ten names.
  if (key >= vk::k0 && key <= vk::k0 + 9) return {XK_0 + (key - vk::k0), kDigitNames[key - vk::k0]};
  // The code kA + 2 gives XK_c and "c". Shift is not folded into the letter; it stays a modifier
  // of its own.
  if (key >= vk::kA && key <= vk::kA + 25) return {XK_a + (key - vk::kA), kLetterNames[key - vk::kA]};
  // A plain scan in which the first matching row wins, so a second row for the same code would
  // have no effect.
  for (const Entry& e : kTable)
    if (e.key == key) return {e.keysym, e.name};
  return {};
}

// Control, Alt and the A key give "CTRL+ALT+a". The modifiers come out in a fixed order, whatever
// their bit values, so equal hotkeys give equal texts.
std::string ShortcutTrigger(PackedHotkey packedHotkey) {
  const std::uint32_t mods = HotkeyModifiers(packedHotkey);
  // An unknown flag refuses the whole hotkey; dropping the flag would bind a different combination
  // from the one that was asked for.
  if (mods & ~kKnownMods) return {};
  const KeySym key = KeysymForVirtualKey(HotkeyKey(packedHotkey));
  // This must come before key.name is used: the name is null here, and a std::string cannot be
  // built from null.
  if (key.keysym == 0) return {};
  std::string text;
  if (mods & kModControl) text += "CTRL+";
  if (mods & kModShift) text += "SHIFT+";
  if (mods & kModAlt) text += "ALT+";
  if (mods & kModWin) text += "LOGO+";
  return text + key.name;
}

// The same steps as ShortcutTrigger with GNOME's spelling: Control, Alt and the A key give
// "<Control><Alt>a". Modifier names stand in angle brackets with no plus sign between them.
std::string GnomeAccelerator(PackedHotkey packedHotkey) {
  const std::uint32_t mods = HotkeyModifiers(packedHotkey);
  // A new modifier needs a line in both builders as well as a bit in kKnownMods; with the bit
  // alone it would pass this test and be left out of the text.
  if (mods & ~kKnownMods) return {};
  const KeySym key = KeysymForVirtualKey(HotkeyKey(packedHotkey));
  if (key.keysym == 0) return {};
  std::string text;
  if (mods & kModControl) text += "<Control>";
  if (mods & kModShift) text += "<Shift>";
  if (mods & kModAlt) text += "<Alt>";
  if (mods & kModWin) text += "<Super>";
  return text + key.name;
}

}  // namespace qz4::hotkeys
