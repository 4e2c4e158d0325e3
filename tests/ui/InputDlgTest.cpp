/*
 * Drives the name dialog and the hotkey dialog through the controls a user touches, found by name,
 * and then reads the end code and the stored result. Tests that need only the outcome of OK create
 * the dialog and click without an event loop, while those about leaving it or pressing Enter run
 * it modally with the user's actions queued beforehand. Throughout, edits stay in the control
 * until OK accepts them, so a refusal or a cancel must leave the dialog's stored value as it was.
 * The application object is made first in each test because the dialogs and the tip holder refer
 * to it.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "KitTestUtil.h"
#include "effects/HotkeyTable.h"
#include "base/VirtualKeys.h"
#include "kit/Controls.h"
#include "kit/Edit.h"
#include "ui/InputDlg.h"
#include "ui/TipWnd.h"

namespace qz4 {
namespace {

// ASSERT_NE returns from this helper only: a missing button is recorded as a failure, but the
// calling test carries on.
void Click(SHostWnd& dlg, const char* name) {
  auto* button = dlg.FindChildByName2<SButton>(name);
  ASSERT_NE(button, nullptr) << name;
  button->Click();
}

// Runs the dialog modally while `act` plays the user once the loop runs.
int RunModal(SHostWnd& dlg, std::function<void()> act) {
  // The zero timer is queued now but fires only when DoModal runs its event loop. The action has
  // to end the dialog, or DoModal does not return. With the dialog as context object, the call is
  // dropped if the dialog is destroyed first.
  QTimer::singleShot(0, &dlg, std::move(act));
  return dlg.DoModal();
}

struct NameCase {
  const char* label;
  QString typed;
  // Counted in UTF-16 units after trimming; -1 turns the check off.
  int limit;
  QString refusal;  // empty: accepted
  // Compared only when the name is accepted.
  QString accepted;
};

TEST(InputDlg, ChecksTheNameOnOk) {
  // With a limit of 5, "ab" + face + "cd" counts 2 + 2 + 2 = 6 and is refused, while "ab" + face +
  // "c" counts 5 and passes.
  const QString face = QString::fromUtf16(u"\U0001F600");  // two UTF-16 units
  // The "trimmed" case also fixes the order of the checks: the typed text has 6 units, over the
  // limit of 5, yet it is accepted because only the 2 left after trimming are counted.
  const NameCase cases[] = {
      {"trimmed", QStringLiteral(" \t名字\t "), 5, {}, QStringLiteral("名字")},
      {"blank", QStringLiteral(" \t\r\n "), 5, QStringLiteral("输入文本不能为空！"), {}},
      {"empty", QString(), 5, QStringLiteral("输入文本不能为空！"), {}},
      {"at the limit", QStringLiteral("一二三四五"), 5, {}, QStringLiteral("一二三四五")},
      {"over the limit", QStringLiteral("一二三四五六"), 5, QStringLiteral("输入的字符个数大于5！"), {}},
      {"pair counts two, over",
       QStringLiteral("ab") + face + QStringLiteral("cd"),
       5,
       QStringLiteral("输入的字符个数大于5！"),
       {}},
      {"pair counts two, at",
       QStringLiteral("ab") + face + QStringLiteral("c"),
       5,
       {},
       QStringLiteral("ab") + face + QStringLiteral("c")},
      {"no limit", QString(40, u'x'), -1, {}, QString(40, u'x')},
  };
  auto app = test::MakeShippedApp("cn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new holder for each case, so a tip left by an earlier refusal cannot be mistaken for this
    // one's.
    CTipHolder tips(*app);
    SDlgInput dlg(*app, tips, c.typed, c.limit);
    ASSERT_TRUE(dlg.Create());
    auto* box = dlg.FindChildByName2<SRichEdit>("txt_input");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetText(), c.typed);  // never cut to the limit
    Click(dlg, "btnOK");
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(dlg.IsDestroyed());
      EXPECT_EQ(dlg.EndCode(), kIdOk);
      EXPECT_EQ(dlg.GetText(), c.accepted);
      EXPECT_EQ(tips.Tip(), nullptr);
      continue;
    }
    EXPECT_FALSE(dlg.IsDestroyed());
    ASSERT_NE(tips.Tip(), nullptr);
    EXPECT_EQ(tips.Tip()->Text(), c.refusal);
    // The tip points 50 right and 15 down from the box's top left corner, converted to screen
    // coordinates.
    EXPECT_EQ(tips.Tip()->Anchor(), box->mapToGlobal(QPoint(50, 15)));
    EXPECT_EQ(box->GetText(), c.typed);  // kept as typed
    EXPECT_EQ(dlg.GetText(), c.typed);   // the caller's text untouched
  }
}

TEST(InputDlg, EnglishRefusalsAreTranslated) {
  auto app = test::MakeShippedApp("en");
  // 22 characters are one over the limit of 21 passed below, and the number in the message is that
  // limit. Two spaces count as empty once trimmed.
  const struct {
    QString typed;
    const char* shown;
  } cases[] = {{QString(22, u'x'), "The number of characters entered is greater than 21 !"},
               {QStringLiteral("  "), "Input text cannot be empty"}};
  for (const auto& c : cases) {
    CTipHolder tips(*app);
    SDlgInput dlg(*app, tips, c.typed, 21);
    ASSERT_TRUE(dlg.Create());
    Click(dlg, "btnOK");
    ASSERT_NE(tips.Tip(), nullptr);
    EXPECT_EQ(tips.Tip()->FindChildByName("txt_tip")->GetDisplayText().toStdString(), c.shown);
    EXPECT_EQ(dlg.FindChildByName("txt_title")->GetDisplayText(), QStringLiteral("Modify Name"));
  }
}

TEST(InputDlg, TypingStopsAtTheLimit) {
  auto app = test::MakeShippedApp("cn");
  CTipHolder tips(*app);
  SDlgInput dlg(*app, tips, QStringLiteral("abc"), 5);
  ASSERT_TRUE(dlg.Create());
  QLineEdit* line = dlg.FindChildByName2<SRichEdit>("txt_input")->LineEdit();
  EXPECT_EQ(line->selectedText(), QStringLiteral("abc"));  // selected, ready to be replaced
  // Moves the cursor to the end and drops the selection; otherwise the first key would replace
  // "abc" instead of adding to it.
  line->end(false);
  // Three characters are there already, so "d" and "e" fill the limit of 5 and "f" and "g" are
  // dropped.
  QTest::keyClicks(line, QStringLiteral("defg"));
  EXPECT_EQ(line->text(), QStringLiteral("abcde"));
  // Deleting one character makes room for exactly one more, so reaching the limit does not lock
  // the field.
  QTest::keyClick(line, Qt::Key_Backspace);
  QTest::keyClicks(line, QStringLiteral("z"));
  EXPECT_EQ(line->text(), QStringLiteral("abcdz"));
}

TEST(InputDlg, CancelCloseAndEscLeaveTheTextAlone) {
  auto app = test::MakeShippedApp("cn");
  const std::function<void(SHostWnd&)> ways[] = {
      [](SHostWnd& d) { Click(d, "btnCancel"); },
      [](SHostWnd& d) { Click(d, "btn_close"); },
      [](SHostWnd& d) { QTest::keyClick(&d, Qt::Key_Escape); },
  };
  for (const auto& way : ways) {
    CTipHolder tips(*app);
    SDlgInput dlg(*app, tips, QStringLiteral("原名"), 5);
    const int result = RunModal(dlg, [&] {
      // Changes the text first, so that an unchanged result proves the edit was discarded and not
      // merely that nothing had happened.
      dlg.FindChildByName2<SRichEdit>("txt_input")->SetWindowText(QStringLiteral("新名"));
      way(dlg);
    });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_EQ(dlg.GetText(), QStringLiteral("原名"));
  }
}

// ---- hotkey ---------------------------------------------------------------------------

void Press(SHotKeyCtrl& ctrl, int key, Qt::KeyboardModifiers mods) {
  // sendEvent delivers synchronously, so the control has handled both press and release when this
  // returns, and the events can live on the stack.
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(&ctrl, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QCoreApplication::sendEvent(&ctrl, &release);
}

TEST(HotKeyDlg, CapturesCombinationsAsVirtualKeys) {
  // The keypad modifier alone does not decide the result: with it, Key_1 becomes the number pad's
  // own code, while Key_End gives the ordinary End key. For Shift+[ Qt reports the shifted
  // character, a brace, which must be traced back to the bracket key. F5 is written as kF1 + 4,
  // and a key without modifiers packs to its bare virtual key code.
  const struct {
    const char* label;
    int key;
    Qt::KeyboardModifiers mods;
    std::uint32_t packed;
    const char* text;
  } cases[] = {
      {"Ctrl+Alt+F5", Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, MakeHotkey(kModControl | kModAlt, vk::kF1 + 4),
       "Ctrl+Alt+F5"},
      {"Num 1, Num Lock on", Qt::Key_1, Qt::KeypadModifier, vk::kNumpad0 + 1, "Num 1"},
      {"pad End, Num Lock off", Qt::Key_End, Qt::KeypadModifier, vk::kEnd, "End"},
      {"Shift+[", Qt::Key_BraceLeft, Qt::ShiftModifier, MakeHotkey(kModShift, vk::kOem4), "Shift+["},
      {"plain letter", Qt::Key_Q, Qt::NoModifier, 'Q', "Q"},
      {"pad decimal, Num Lock on", Qt::Key_Period, Qt::KeypadModifier, vk::kDecimal, "Num Del"},
  };
  auto app = test::MakeShippedApp("cn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SInputHotKeyDlg dlg(*app, 0);
    ASSERT_TRUE(dlg.Create());
    ASSERT_NE(dlg.HotkeyCtrl(), nullptr);
    Press(*dlg.HotkeyCtrl(), c.key, c.mods);
    EXPECT_EQ(dlg.HotkeyCtrl()->GetDisplayText().toStdString(), c.text);
    Click(dlg, "btnOK");
    EXPECT_EQ(dlg.EndCode(), kIdOk);
    EXPECT_EQ(dlg.GetHotkey(), c.packed);
    EXPECT_EQ(dlg.GetHotkeyText().toStdString(), c.text);
  }
}

TEST(HotKeyDlg, ShowsTheGivenCombinationAndReturnsItUnchanged) {
  auto app = test::MakeShippedApp("cn");
  // No key is pressed in this test, so OK must hand back exactly the value the dialog was opened
  // with.
  const std::uint32_t given = MakeHotkey(kModControl | kModAlt, vk::kF1 + 4);
  SInputHotKeyDlg dlg(*app, given);
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.HotkeyCtrl()->GetDisplayText(), QStringLiteral("Ctrl+Alt+F5"));
  EXPECT_EQ(dlg.FindChildByName("txt_title")->GetWindowText(), QStringLiteral("请输入热键"));
  Click(dlg, "btnOK");
  EXPECT_EQ(dlg.GetHotkey(), given);
}

TEST(HotKeyDlg, BackspaceOrDeleteClearsToNoHotkey) {
  auto app = test::MakeShippedApp("cn");
  for (int key : {Qt::Key_Backspace, Qt::Key_Delete}) {
    // Starts from Shift+A, so the 0 read at the end comes from the clearing and not from a dialog
    // that began empty.
    SInputHotKeyDlg dlg(*app, MakeHotkey(kModShift, 'A'));
    ASSERT_TRUE(dlg.Create());
    Press(*dlg.HotkeyCtrl(), key, Qt::NoModifier);
    Click(dlg, "btnOK");
    EXPECT_EQ(dlg.GetHotkey(), 0u);
    EXPECT_EQ(dlg.GetHotkeyText(), QString());
  }
}

TEST(HotKeyDlg, CancelCloseAndEscKeepTheGivenHotkey) {
  auto app = test::MakeShippedApp("cn");
  const std::uint32_t given = MakeHotkey(kModControl, 'W');
  const std::function<void(SInputHotKeyDlg&)> ways[] = {
      [](SInputHotKeyDlg& d) { Click(d, "btnCancel"); },
      [](SInputHotKeyDlg& d) { Click(d, "btn_close"); },
      [](SInputHotKeyDlg& d) { QTest::keyClick(d.HotkeyCtrl(), Qt::Key_Escape); },
  };
  for (const auto& way : ways) {
    SInputHotKeyDlg dlg(*app, given);
    const int result = RunModal(dlg, [&] {
      // Leaves a captured Shift+F9 in the control, so there is something for the cancel to
      // discard.
      Press(*dlg.HotkeyCtrl(), Qt::Key_F9, Qt::ShiftModifier);
      way(dlg);
    });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_EQ(dlg.GetHotkey(), given);
  }
}

// Enter and the number pad's Enter, sent where the user types, press OK: the name dialog
// still checks the name, the hotkey dialog saves the captured key.
TEST(InputDialogs, EnterPressesOkWhereTheUserTypes) {
  auto app = test::MakeShippedApp("cn");
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
  } enters[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& enter : enters) {
    SCOPED_TRACE(enter.key);
    {
      SInputHotKeyDlg dlg(*app, 0);
      const int result = RunModal(dlg, [&] {
        Press(*dlg.HotkeyCtrl(), Qt::Key_F9, Qt::ShiftModifier);
        // Enter also goes to the capturing control. The result must still be Shift+F9, kF1 + 8
        // with Shift, which shows that Enter was not captured in its place.
        QTest::keyClick(dlg.HotkeyCtrl(), static_cast<Qt::Key>(enter.key), enter.mods);
      });
      EXPECT_EQ(result, kIdOk);
      EXPECT_EQ(dlg.GetHotkey(), MakeHotkey(kModShift, vk::kF1 + 8));
    }
    {
      CTipHolder tips(*app);
      SDlgInput dlg(*app, tips, QStringLiteral("原名"), 5);
      // Noted inside the modal loop, because the second Enter ends the dialog and its state after
      // DoModal can no longer tell whether the first one was refused.
      bool refusedStaysOpen = false;
      const int result = RunModal(dlg, [&] {
        QLineEdit* line = dlg.FindChildByName2<SRichEdit>("txt_input")->LineEdit();
        line->setText(QStringLiteral("   "));
        QTest::keyClick(line, static_cast<Qt::Key>(enter.key), enter.mods);
        refusedStaysOpen = !dlg.IsDestroyed();  // an empty name is refused, not accepted
        line->setText(QStringLiteral(" 新名 "));
        QTest::keyClick(line, static_cast<Qt::Key>(enter.key), enter.mods);
      });
      EXPECT_TRUE(refusedStaysOpen);
      EXPECT_EQ(result, kIdOk);
      EXPECT_EQ(dlg.GetText(), QStringLiteral("新名"));
    }
  }
}

}  // namespace
}  // namespace qz4
