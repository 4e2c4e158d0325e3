/*
 * Checks the edit box, its menu and the hotkey box by driving real widgets and reading back their
 * state. Each test builds its own application object first, since the widgets and the menu are
 * constructed on it. Edit commands go straight to the box, while typing is simulated on the inner
 * QLineEdit and read back through the box. Hotkey presses are hand-built key events, which lets
 * them carry the native codes of foreign keyboards.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "KitTestUtil.h"
#include "base/Hotkey.h"
#include "base/VirtualKeys.h"
#include "kit/Edit.h"
#include "kit/Menu.h"

namespace qz4 {
namespace {

TEST(EditMenu, ComesFromTheResourcesThroughTheTranslator) {
  const struct {
    const char* translator;
    std::vector<QString> shown;
  } cases[] = {
      {"cn",
       {QStringLiteral("剪切"), QStringLiteral("复制"), QStringLiteral("粘贴"), QStringLiteral("删除"),
        QStringLiteral("全选")}},
      {"en",
       {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Delete"),
        QStringLiteral("Select All")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.translator);
    auto app = test::MakeShippedApp(c.translator);
    SMenu menu(*app);
    ASSERT_TRUE(menu.LoadMenu("SMENU:XML_EDITMENU"));
    std::vector<QString> shown;
    std::vector<int> ids;
    for (int i = 0; i < menu.GetItemCount(); ++i) {
      if (menu.IsSeparator(i)) continue;
      // The menu holds untranslated text; the translation is looked up under the menu's own
      // context, as the expected words are.
      shown.push_back(app->Tr(menu.TrContext(), menu.GetItemText(i)));
      ids.push_back(menu.GetItemId(i));
    }
    EXPECT_EQ(shown, c.shown);
    // Same order as the labels, so each command id is tied to its word in both languages.
    EXPECT_EQ(ids, (std::vector<int>{SRichEdit::kEditCut, SRichEdit::kEditCopy, SRichEdit::kEditPaste,
                                     SRichEdit::kEditDelete, SRichEdit::kEditSelectAll}));
  }
}

TEST(EditMenu, CommandsActOnTheBox) {
  auto app = test::MakeShippedApp("cn");
  SRichEdit edit(*app);
  edit.SetWindowText(QStringLiteral("名字"));
  QLineEdit* line = edit.LineEdit();
  EXPECT_TRUE(edit.RunEditCommand(SRichEdit::kEditSelectAll));
  EXPECT_EQ(line->selectedText(), QStringLiteral("名字"));
  EXPECT_TRUE(edit.RunEditCommand(SRichEdit::kEditDelete));
  EXPECT_EQ(edit.GetText(), QString());
  // An id that is no edit command is reported as not handled.
  EXPECT_FALSE(edit.RunEditCommand(99));

  // A read-only box copies but does not change.
  edit.SetWindowText(QStringLiteral("abc"));
  edit.SetAttribute("readOnly", "1");
  // Cut and delete work on the selection; without one the text would survive even in a writable
  // box.
  edit.RunEditCommand(SRichEdit::kEditSelectAll);
  edit.RunEditCommand(SRichEdit::kEditCut);
  edit.RunEditCommand(SRichEdit::kEditDelete);
  EXPECT_EQ(edit.GetText(), QStringLiteral("abc"));
}

TEST(EditLimit, TypingStopsAtTheLimitButAGivenTextStaysWhole) {
  auto app = test::MakeApp({});
  SRichEdit edit(*app);
  edit.SetLimitText(3);
  edit.SetWindowText(QStringLiteral("abcdef"));  // put in by the program: kept whole
  EXPECT_EQ(edit.GetText(), QStringLiteral("abcdef"));
  QLineEdit* line = edit.LineEdit();
  // Puts the cursor at the end with nothing selected, because typing over a selection would
  // replace text instead of adding to it.
  line->end(false);
  QTest::keyClicks(line, QStringLiteral("g"));
  EXPECT_EQ(edit.GetText(), QStringLiteral("abcdef"));  // no growth past the limit
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_EQ(edit.GetText(), QStringLiteral("abcde"));  // shortening always works
  edit.SetWindowText(QString());
  // Four keys against a limit of 3: the last one is dropped.
  QTest::keyClicks(line, QStringLiteral("wxyz"));
  EXPECT_EQ(edit.GetText(), QStringLiteral("wxy"));
  // A negative length lifts the limit, so the full box grows from three characters to four.
  edit.SetAttribute("maxLength", "-1");
  QTest::keyClicks(line, QStringLiteral("z"));
  EXPECT_EQ(edit.GetText(), QStringLiteral("wxyz"));
}

// Presses as xcb and Wayland deliver them on French and German keyboards (XKB keycode and
// keysym): the box records what the key says, as the Windows edition names it.
TEST(HotKeyBox, RecordsWhatTheKeySaysOnOtherLayouts) {
  // Digit-row keys are expected under their digit, not the character typed: keycode 10 gives '&'
  // on AZERTY and is recorded as '1'. Letters follow the layout instead: keycode 29 is Y on a US
  // keyboard but Z here.
  const struct {
    const char* label;
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scanCode;
    quint32 keysym;
    std::uint32_t packed;  // 0: refused, the box keeps what it had
    const char* text;
  } cases[] = {
      {"AZERTY &", Qt::Key_Ampersand, Qt::ControlModifier, 10, '&', MakeHotkey(kModControl, '1'), "Ctrl+1"},
      {"AZERTY e-acute", Qt::Key_Eacute, Qt::NoModifier, 11, 0xe9, '2', "2"},
      {"AZERTY c-cedilla", Qt::Key_Ccedilla, Qt::AltModifier, 18, 0xe7, MakeHotkey(kModAlt, '9'), "Alt+9"},
      {"AZERTY a", Qt::Key_A, Qt::NoModifier, 24, 'a', 'A', "A"},
      {"AZERTY comma", Qt::Key_Comma, Qt::NoModifier, 58, ',', vk::kOemComma, ","},
      {"QWERTZ z", Qt::Key_Z, Qt::ShiftModifier, 29, 'Z', MakeHotkey(kModShift, 'Z'), "Shift+Z"},
      {"QWERTZ sharp s", Qt::Key_ssharp, Qt::NoModifier, 20, 0xdf, 0, ""},
      {"AZERTY u-grave", Qt::Key_Ugrave, Qt::NoModifier, 48, 0xf9, 0, ""},
  };
  auto app = test::MakeShippedApp("cn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new box for each case, so the 0 expected after a refused key cannot be confused with a
    // value left by the case before.
    SHotKeyCtrl box(*app);
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.scanCode, c.keysym, 0);
    QCoreApplication::sendEvent(&box, &press);
    // A refused key must also stay unaccepted, which lets Qt offer the event to a parent widget.
    EXPECT_EQ(press.isAccepted(), c.packed != 0);
    EXPECT_EQ(box.GetHotkey(), c.packed);
    EXPECT_EQ(box.GetDisplayText().toStdString(), c.text);
  }
}

}  // namespace
}  // namespace qz4
