#include "platform/hotkeys/KeyMap.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace qz4::hotkeys {

namespace {

struct Entry {
  std::uint32_t vk;
  std::uint32_t keysym;
  const char* name;
};

// Windows virtual-key code -> keysym for every key the hotkey dialog can produce, plus
// the few more a hand-edited settings file may carry.
constexpr Entry kTable[] = {
    {0x08, XK_BackSpace, "BackSpace"},
    {0x09, XK_Tab, "Tab"},
    {0x0C, XK_KP_Begin, "KP_Begin"},  // number-pad 5 with Num Lock off
    {0x0D, XK_Return, "Return"},
    {0x13, XK_Pause, "Pause"},
    {0x1B, XK_Escape, "Escape"},
    {0x20, XK_space, "space"},
    {0x21, XK_Prior, "Prior"},
    {0x22, XK_Next, "Next"},
    {0x23, XK_End, "End"},
    {0x24, XK_Home, "Home"},
    {0x25, XK_Left, "Left"},
    {0x26, XK_Up, "Up"},
    {0x27, XK_Right, "Right"},
    {0x28, XK_Down, "Down"},
    {0x2A, XK_Print, "Print"},
    {0x2C, XK_Print, "Print"},  // the Print Screen key
    {0x2D, XK_Insert, "Insert"},
    {0x2E, XK_Delete, "Delete"},
    {0x60, XK_KP_0, "KP_0"},
    {0x61, XK_KP_1, "KP_1"},
    {0x62, XK_KP_2, "KP_2"},
    {0x63, XK_KP_3, "KP_3"},
    {0x64, XK_KP_4, "KP_4"},
    {0x65, XK_KP_5, "KP_5"},
    {0x66, XK_KP_6, "KP_6"},
    {0x67, XK_KP_7, "KP_7"},
    {0x68, XK_KP_8, "KP_8"},
    {0x69, XK_KP_9, "KP_9"},
    {0x6A, XK_KP_Multiply, "KP_Multiply"},
    {0x6B, XK_KP_Add, "KP_Add"},
    {0x6C, XK_KP_Separator, "KP_Separator"},
    {0x6D, XK_KP_Subtract, "KP_Subtract"},
    {0x6E, XK_KP_Decimal, "KP_Decimal"},
    {0x6F, XK_KP_Divide, "KP_Divide"},
    {0x70, XK_F1, "F1"},
    {0x71, XK_F2, "F2"},
    {0x72, XK_F3, "F3"},
    {0x73, XK_F4, "F4"},
    {0x74, XK_F5, "F5"},
    {0x75, XK_F6, "F6"},
    {0x76, XK_F7, "F7"},
    {0x77, XK_F8, "F8"},
    {0x78, XK_F9, "F9"},
    {0x79, XK_F10, "F10"},
    {0x7A, XK_F11, "F11"},
    {0x7B, XK_F12, "F12"},
    {0x7C, XK_F13, "F13"},
    {0x7D, XK_F14, "F14"},
    {0x7E, XK_F15, "F15"},
    {0x7F, XK_F16, "F16"},
    {0x80, XK_F17, "F17"},
    {0x81, XK_F18, "F18"},
    {0x82, XK_F19, "F19"},
    {0x83, XK_F20, "F20"},
    {0x84, XK_F21, "F21"},
    {0x85, XK_F22, "F22"},
    {0x86, XK_F23, "F23"},
    {0x87, XK_F24, "F24"},
    // The punctuation row by what it gives on the US layout, as the captions name it.
    {0xBA, XK_semicolon, "semicolon"},
    {0xBB, XK_equal, "equal"},
    {0xBC, XK_comma, "comma"},
    {0xBD, XK_minus, "minus"},
    {0xBE, XK_period, "period"},
    {0xBF, XK_slash, "slash"},
    {0xC0, XK_grave, "grave"},
    {0xDB, XK_bracketleft, "bracketleft"},
    {0xDC, XK_backslash, "backslash"},
    {0xDD, XK_bracketright, "bracketright"},
    {0xDE, XK_apostrophe, "apostrophe"},
    {0xE2, XK_less, "less"},  // the extra key of 102-key keyboards
};

// Keysym names of the digits and letters, which are their own codes.
constexpr const char* kDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr const char* kLetterNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                        "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};

}  // namespace

KeySym KeysymForVirtualKey(std::uint32_t vk) {
  if (vk >= '0' && vk <= '9') return {XK_0 + (vk - '0'), kDigitNames[vk - '0']};
  if (vk >= 'A' && vk <= 'Z') return {XK_a + (vk - 'A'), kLetterNames[vk - 'A']};
  for (const Entry& e : kTable)
    if (e.vk == vk) return {e.keysym, e.name};
  return {};
}

std::string ShortcutTrigger(std::uint32_t packedHotkey) {
  const std::uint32_t mods = packedHotkey >> 16;
  if (mods & ~kKnownMods) return {};
  const KeySym key = KeysymForVirtualKey(packedHotkey & 0xFFFFu);
  if (key.keysym == 0) return {};
  std::string text;
  if (mods & kModControl) text += "CTRL+";
  if (mods & kModShift) text += "SHIFT+";
  if (mods & kModAlt) text += "ALT+";
  if (mods & kModWin) text += "LOGO+";
  return text + key.name;
}

}  // namespace qz4::hotkeys
