/*
 * Checks the pure translations behind the hotkey backends with tables of input and expected
 * output. A packed hotkey holds a virtual key in its low 16 bits and modifier bits above them; the
 * key becomes a keysym with a name, and the name with its modifiers becomes either the portal's
 * trigger text or GNOME's accelerator text. Further tables cover the choice of backend from the
 * session's environment. No display or bus is needed.
 */
#include "platform/hotkeys/KeyMap.h"

#include <gtest/gtest.h>

#include "platform/hotkeys/GlobalHotkeys.h"

namespace qz4 {
namespace {

using hotkeys::GnomeAccelerator;
using hotkeys::KeysymForVirtualKey;
using hotkeys::ShortcutTrigger;

struct KeyCase {
  std::uint32_t vk;
  std::uint32_t keysym;
  const char* name;
};

// Several ranges are plain offsets: number pad digits run from 0x60 to 0xFFB0 onwards and function
// keys from 0x70 to 0xFFBE onwards, so 0x7B is 11 further and gives 0xFFC9, F12. Two virtual keys,
// 0x2A and 0x2C, share the keysym Print.
TEST(KeyMapTest, VirtualKeysGiveTheirKeysyms) {
  const KeyCase cases[] = {
      // digit row and letters (lower case: the key's first level)
      {'0', 0x30, "0"},
      {'9', 0x39, "9"},
      {'A', 0x61, "a"},
      {'Z', 0x7A, "z"},
      // the number pad stays the number pad, never the digit row
      {0x60, 0xFFB0, "KP_0"},
      {0x61, 0xFFB1, "KP_1"},
      {0x68, 0xFFB8, "KP_8"},
      {0x69, 0xFFB9, "KP_9"},
      {0x6A, 0xFFAA, "KP_Multiply"},
      {0x6B, 0xFFAB, "KP_Add"},
      {0x6D, 0xFFAD, "KP_Subtract"},
      {0x6E, 0xFFAE, "KP_Decimal"},
      {0x6F, 0xFFAF, "KP_Divide"},
      {0x0C, 0xFF9D, "KP_Begin"},
      // punctuation row, US layout
      {0xBA, 0x3B, "semicolon"},
      {0xBB, 0x3D, "equal"},
      {0xBC, 0x2C, "comma"},
      {0xBD, 0x2D, "minus"},
      {0xBE, 0x2E, "period"},
      {0xBF, 0x2F, "slash"},
      {0xC0, 0x60, "grave"},
      {0xDB, 0x5B, "bracketleft"},
      {0xDC, 0x5C, "backslash"},
      {0xDD, 0x5D, "bracketright"},
      {0xDE, 0x27, "apostrophe"},
      {0xE2, 0x3C, "less"},
      // named keys
      {0x0D, 0xFF0D, "Return"},
      {0x1B, 0xFF1B, "Escape"},
      {0x20, 0x20, "space"},
      {0x21, 0xFF55, "Prior"},
      {0x22, 0xFF56, "Next"},
      {0x23, 0xFF57, "End"},
      {0x24, 0xFF50, "Home"},
      {0x25, 0xFF51, "Left"},
      {0x28, 0xFF54, "Down"},
      {0x2A, 0xFF61, "Print"},
      {0x2C, 0xFF61, "Print"},
      {0x2D, 0xFF63, "Insert"},
      {0x2E, 0xFFFF, "Delete"},
      {0x70, 0xFFBE, "F1"},
      {0x7B, 0xFFC9, "F12"},
      {0x87, 0xFFD5, "F24"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.vk);
    const auto k = KeysymForVirtualKey(c.vk);
    EXPECT_EQ(k.keysym, c.keysym);
    ASSERT_NE(k.name, nullptr);
    EXPECT_STREQ(k.name, c.name);
  }
}

TEST(KeyMapTest, KeysWithoutKeysymGiveNothing) {
  // The last value has 0x61 in its low 16 bits, which alone would be KP_1. It must still give
  // nothing: the lookup takes a bare virtual key, and modifier bits have to be split off before
  // it.
  for (std::uint32_t vk : {0x00u, 0x01u, 0x10u /* Shift alone */, 0x5Bu /* Win alone */, 0xFFu, 0x10061u}) {
    SCOPED_TRACE(vk);
    EXPECT_EQ(KeysymForVirtualKey(vk).keysym, 0u);
    EXPECT_EQ(KeysymForVirtualKey(vk).name, nullptr);
  }
}

// Modifier bits are 1 for Alt, 2 for Control, 4 for Shift and 8 for the logo key. So (6 << 16) |
// 0x74 is 2 + 4 with F5 and reads CTRL+SHIFT+F5. An empty text means that the combination cannot
// be expressed; an unknown bit refuses the whole hotkey instead of being dropped.
TEST(KeyMapTest, ShortcutTriggerText) {
  const struct {
    std::uint32_t packed;
    const char* text;
  } cases[] = {
      {0x61, "KP_1"},
      {(6u << 16) | 0x74, "CTRL+SHIFT+F5"},
      {(7u << 16) | 'Q', "CTRL+SHIFT+ALT+q"},  // fixed order whatever the bits
      {(8u << 16) | 0xBC, "LOGO+comma"},
      {(0x4000u << 16) | 'A', "a"},  // no-repeat adds nothing to the text
      {0x10u << 16 | 'A', ""},       // unknown modifier bit
      {0xFF, ""},                    // key without a keysym
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(ShortcutTrigger(c.packed), c.text);
  }
}

// Takes the same packed form and the same modifier order as the portal text, but wraps each
// modifier in angle brackets without plus signs and calls the logo key Super. The refusals are the
// same: unknown bit, key without a keysym, zero.
TEST(KeyMapTest, GnomeAcceleratorText) {
  const struct {
    std::uint32_t packed;
    const char* text;
  } cases[] = {
      {0x61, "KP_1"},
      {(6u << 16) | 0x74, "<Control><Shift>F5"},
      {(7u << 16) | 'Q', "<Control><Shift><Alt>q"},
      {(8u << 16) | 0xBC, "<Super>comma"},
      {(2u << 16) | '1', "<Control>1"},
      {0x10u << 16 | 'A', ""},
      {0xFF, ""},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(GnomeAccelerator(c.packed), c.text);
  }
}

// The initialisers follow the order override, session type, Wayland display, X display, desktop. A
// known override beats everything else. Without a session type the displays decide, as in the rows
// holding just "wayland-0" or ":1". The desktop is a colon-separated list in which GNOME must
// match a whole element: "ubuntu:GNOME" counts, "GNOMEISH" does not.
TEST(KeyMapTest, BackendFollowsTheSession) {
  const struct {
    HotkeyEnvironment env;
    HotkeyBackendKind kind;
  } cases[] = {
      {{"", "x11", "", ":0", ""}, HotkeyBackendKind::kX11},
      {{"", "wayland", "wayland-0", ":0", ""}, HotkeyBackendKind::kPortal},  // XWayland grabs see X windows only
      {{"", "", "wayland-0", "", ""}, HotkeyBackendKind::kPortal},
      {{"", "", "", ":1", ""}, HotkeyBackendKind::kX11},
      {{"", "tty", "", "", ""}, HotkeyBackendKind::kNone},
      {{"", "", "", "", ""}, HotkeyBackendKind::kNone},
      {{"x11", "wayland", "wayland-0", ":0", ""}, HotkeyBackendKind::kX11},
      {{"portal", "x11", "", ":0", ""}, HotkeyBackendKind::kPortal},
      {{"none", "x11", "", ":0", ""}, HotkeyBackendKind::kNone},
      {{"bogus", "x11", "", ":0", ""}, HotkeyBackendKind::kX11},  // an unknown override is ignored
      // GNOME on Wayland: its portal, else its own keybinding settings.
      {{"", "wayland", "wayland-0", ":0", "GNOME"}, HotkeyBackendKind::kPortalElseGnome},
      {{"", "wayland", "wayland-0", "", "ubuntu:GNOME"}, HotkeyBackendKind::kPortalElseGnome},
      {{"", "wayland", "wayland-0", "", "GNOME-Classic:GNOME"}, HotkeyBackendKind::kPortalElseGnome},
      {{"", "wayland", "wayland-0", "", "KDE"}, HotkeyBackendKind::kPortal},
      {{"", "wayland", "wayland-0", "", "GNOMEISH"}, HotkeyBackendKind::kPortal},
      {{"", "x11", "", ":0", "GNOME"}, HotkeyBackendKind::kX11},  // grabs work on GNOME's X11 session
      {{"gnome", "x11", "", ":0", ""}, HotkeyBackendKind::kGnome},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.override + "/" + c.env.sessionType + "/" + c.env.waylandDisplay + "/" + c.env.display + "/" +
                 c.env.desktop);
    EXPECT_EQ(ChooseHotkeyBackend(c.env), c.kind);
  }
}

// Choosing no backend still yields an object, so callers can register without a null check and
// simply get kFailed.
TEST(KeyMapTest, NoBackendRegistersNothing) {
  auto none = CreateGlobalHotkeys({"none", "", "", "", ""});
  EXPECT_STREQ(none->Name(), "none");
  EXPECT_EQ(none->Register(3600, 0x61, u"x"), HotkeyResult::kFailed);
  EXPECT_FALSE(none->IsRegistered(3600));
}

}  // namespace
}  // namespace qz4
