#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Hotkey.h"
#include "base/VirtualKeys.h"
#include "kit/KeyCodes.h"
#include "HotkeyTestSupport.h"  // ServerProcess only: this suite has its own QApplication
#include "RunCommand.h"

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

// XKB keycodes (evdev + 8) of a few keys, by where they sit.
constexpr std::uint32_t kTop1 = 10, kTop2 = 11, kTop0 = 19, kUsQ = 24, kUsY = 29, kUsA = 38, kUsM = 58,
                        kUsSemicolon = 47, kUsMinus = 20, kUsApostrophe = 48, kUsComma = 59, kUsBracketLeft = 34,
                        kF5 = 71, kKp1 = 87;

TEST(KeyCodes, KeysAreNamedAsTheirLayoutSaysThem) {
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const struct {
    const char* what;
    NativeKeyPress press;
    std::uint32_t vk;
  } cases[] = {
      // AZERTY's top row types symbols unshifted; it is still the digit row.
      {"fr &", {Qt::Key_Ampersand, none, kTop1, '&'}, '1'},
      {"fr e-acute", {Qt::Key_Eacute, none, kTop2, 0xe9}, '2'},
      {"fr a-grave", {Qt::Key_Agrave, none, kTop0, 0xe0}, '0'},
      {"fr shift+1", {Qt::Key_1, Qt::ShiftModifier, kTop1, '1'}, '1'},
      {"fr ctrl+&", {Qt::Key_Ampersand, Qt::ControlModifier, kTop1, '&'}, '1'},
      // Letters are what they type, wherever they sit.
      {"fr a", {Qt::Key_A, none, kUsQ, 'a'}, 'A'},
      {"fr q", {Qt::Key_Q, none, kUsA, 'q'}, 'Q'},
      {"fr m", {Qt::Key_M, none, kUsSemicolon, 'm'}, 'M'},
      {"fr shift+a", {Qt::Key_A, Qt::ShiftModifier, kUsQ, 'A'}, 'A'},
      {"de z", {Qt::Key_Z, none, kUsY, 'z'}, 'Z'},
      // Punctuation by the character it types unshifted.
      {"fr comma", {Qt::Key_Comma, none, kUsM, ','}, vk::kOemComma},
      {"us minus", {Qt::Key_Minus, none, kUsMinus, '-'}, vk::kOemMinus},
      {"us shift+comma", {Qt::Key_Less, Qt::ShiftModifier, kUsComma, '<'}, vk::kOemComma},
      // Characters without a code are refused.
      {"fr u-grave", {Qt::Key_Ugrave, none, kUsApostrophe, 0xf9}, 0},
      {"de sharp s", {Qt::Key_ssharp, none, kUsMinus, 0xdf}, 0},
      {"de u-umlaut", {Qt::Key_Udiaeresis, none, kUsBracketLeft, 0xfc}, 0},
      {"fr dead circumflex", {Qt::Key_Dead_Circumflex, none, kUsBracketLeft, 0xfe52}, 0},
      {"ru e", {0x0435, none, 40, 0x6c5}, 0},
      // Function keys and the number pad as before.
      {"F5", {Qt::Key_F5, Qt::ControlModifier, kF5, 0xffc2}, vk::kF1 + 4},
      {"KP_1", {Qt::Key_1, Qt::KeypadModifier, kKp1, 0xffb1}, vk::kNumpad0 + 1},
      {"KP_End", {Qt::Key_End, Qt::KeypadModifier, kKp1, 0xff9c}, vk::kEnd},
      {"space", {Qt::Key_Space, none, 65, ' '}, vk::kSpace},
      // No native information (offscreen, synthetic events): the Qt key.
      {"synthetic !", {Qt::Key_Exclam, Qt::ShiftModifier, 0, 0}, '1'},
  };
  for (const auto& c : cases) EXPECT_EQ(NativeKeyToVk(c.press), c.vk) << c.what;
}

bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Records what each key press comes to, as the hotkey box would.
class KeyRecorder : public QWidget {
 public:
  std::vector<std::uint32_t> vks;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Shift || e->key() == Qt::Key_Control) return;
    vks.push_back(KeyEventToVk(*e));
  }
};

// Runs in a child with the xcb platform on an Xvfb whose layout the parent set; the
// keys come from xdotool through the X server, as a keyboard's would.
TEST(KeyCodesX11Child, RealKeysOnTheLayout) {
  const char* layout = std::getenv("QZ4_KEYCODES_LAYOUT");
  if (layout == nullptr) GTEST_SKIP() << "run by KeyCodesX11.*";
  const struct {
    const char* layout;
    const char* keys;  // xdotool key names: the key that types this
    std::uint32_t vk;
  } cases[] = {
      {"fr", "ampersand", '1'}, {"fr", "eacute", '2'}, {"fr", "ccedilla", '9'},
      {"fr", "agrave", '0'},    {"fr", "egrave", '7'}, {"fr", "1", '1'},
      {"fr", "a", 'A'},         {"fr", "q", 'Q'},      {"fr", "comma", vk::kOemComma},
      {"fr", "ugrave", 0},      {"de", "z", 'Z'},      {"de", "y", 'Y'},
      {"de", "ssharp", 0},      {"de", "1", '1'},      {"de", "minus", vk::kOemMinus},
  };
  KeyRecorder window;
  window.resize(100, 100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return window.isActiveWindow(); }));
  const std::string display = std::getenv("DISPLAY");
  for (const auto& c : cases) {
    if (std::string(c.layout) != layout) continue;
    SCOPED_TRACE(std::string(layout) + " " + c.keys);
    window.vks.clear();
    ASSERT_EQ(RunCommand("DISPLAY=" + display + " xdotool key " + c.keys).status, 0);
    ASSERT_TRUE(PumpUntil([&] { return !window.vks.empty(); }));
    EXPECT_EQ(window.vks, std::vector<std::uint32_t>{c.vk});
  }
}

TEST(KeyCodesX11, FrenchAndGermanKeyboardsThroughTheXServer) {
  if (RunCommand("command -v xdotool setxkbmap >/dev/null").status != 0)
    GTEST_SKIP() << "xdotool or setxkbmap is not installed";
  test::ServerProcess xvfb;
  const std::string number =
      xvfb.Start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
  if (number.empty()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  for (const char* layout : {"fr", "de"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(RunCommand("setxkbmap -display :" + number + " " + layout).status, 0);
    // An X server that kept its US map would make the keys prove nothing.
    const std::string probe =
        std::string(layout) == "fr" ? "'<AE01>' | grep -q ampersand" : "'<AD06>' | grep -qE '\\[ *z,'";
    if (RunCommand("xkbcomp :" + number + " - 2>/dev/null | grep -A2 " + probe).status != 0)
      GTEST_SKIP() << "this Xvfb does not take the " << layout << " keyboard map";
    const CommandOutcome child =
        RunCommand("env QT_QPA_PLATFORM=xcb DISPLAY=:" + number + " QZ4_KEYCODES_LAYOUT=" + layout + " '" + self +
                   "' --gtest_filter=KeyCodesX11Child.* 2>&1");
    EXPECT_EQ(child.status, 0) << child.out;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  }
}

}  // namespace
}  // namespace qz4
