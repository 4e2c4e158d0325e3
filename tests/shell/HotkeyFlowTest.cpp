// The program's hotkeys against a fake backend: registration follows the panel, the
// switch and the set and delete commands, and a pressed hotkey plays through the panel.
// Also: every flow that writes the settings says so when the write fails.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "AppFixture.h"
#include "PlayerTestUtil.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "effects/panel/PanelDialogs.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/Edit.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"
#include "ui/InputDlg.h"
#include "ui/TipWnd.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;

// The hotkeys of a first start, as effect id to key: 3600 has 0x61, 3601 has 0x62, and so on up to
// 3607 with 0x68.
std::map<int, std::uint32_t> Defaults() {
  std::map<int, std::uint32_t> m;
  for (int i = 0; i < 8; ++i) m[3600 + i] = 0x61u + static_cast<std::uint32_t>(i);
  return m;
}

using HotkeyFlowTest = test::AppFixture;

// The caption under an effect's button.
QString CaptionOf(SHostWnd& w, int id) {
  // A missing button gives a text of its own, so that it cannot pass for an effect whose caption
  // is empty.
  SWindow* button = w.FindChildByID(id);
  if (!button) return QStringLiteral("<no button>");
  // Button and caption share a parent, so the caption is taken to be the first child that is not
  // the button.
  for (SWindow* sibling : static_cast<SWindow*>(button->parentWidget())->Children())
    if (sibling != button) return sibling->GetWindowText();
  return {};
}

// Modifiers sit in the upper 16 bits and the key in the lower 16, which makes this 0x60074.
constexpr std::uint32_t kCtrlShiftF5 = (6u << 16) | 0x74;

TEST_F(HotkeyFlowTest, RegistrationFollowsThePanelTheSwitchAndDelete) {
  auto app = MakeApp();
  EXPECT_TRUE(m_state->registered.empty()) << "nothing before the panel is set up";
  {
    // The inner scope ends the window before the application it refers to.
    CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
    ASSERT_TRUE(w.Create());
    // First start: the number pad plays the first eight effects.
    EXPECT_EQ(m_state->registered, Defaults());
    EXPECT_TRUE(m_state->Fire(3600));
    // Straight to the panel, as a click: the effect is the current one, its button marked.
    ASSERT_NE(w.Controller().MarkedButton(), nullptr);
    EXPECT_EQ(w.Controller().MarkedButton()->GetID(), 3600);

    // The switch takes the registrations away but leaves the stored keys alone, so switching on
    // again must bring back the same eight.
    w.Controller().SetHotkeysEnabled(false);
    EXPECT_TRUE(m_state->registered.empty());
    EXPECT_FALSE(m_state->Fire(3600));
    w.Controller().SetHotkeysEnabled(true);
    EXPECT_EQ(m_state->registered, Defaults());

    // A deletion has to reach three places: the backend's registrations, the running settings,
    // where 0 means no hotkey, and the file.
    w.Controller().DeleteHotkey(3601);
    auto expected = Defaults();
    expected.erase(3601);
    EXPECT_EQ(m_state->registered, expected);
    EXPECT_EQ(app->Settings().GetHotkey(3601), 0u);
    w.Controller().DeleteHotkey(100);   // not an effect: nothing changes
    w.Controller().DeleteHotkey(3700);  // no hotkey: nothing changes
    EXPECT_EQ(m_state->registered, expected);

    // A separate store reads the file afresh, so this sees what was written and not what the
    // application holds in memory. 3602 still having 0x63 shows that its neighbour's deletion did
    // not touch it.
    CSettingsStore stored;
    stored.ReadSettings((m_dir / "qz4config.ini").string());
    EXPECT_EQ(stored.GetHotkey(3601), 0u);
    EXPECT_EQ(stored.GetHotkey(3602), 0x63u);
    w.DestroyWindow();
  }
}

TEST_F(HotkeyFlowTest, SwitchedOffAtStartRegistersNothing) {
  {
    // The first run only leaves the switched-off state in the settings file. It ends with this
    // scope, and the second application starts from the same folder.
    auto app = MakeApp();
    CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
    ASSERT_TRUE(w.Create());
    w.Controller().SetHotkeysEnabled(false);
    w.DestroyWindow();
  }
  // The first run registered hotkeys before it was switched off, so the count starts again here.
  // Counting calls also catches a start that registers and then takes everything back, which the
  // empty map alone would not show.
  m_state->registerCalls = 0;
  auto app = MakeApp();
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(m_state->registerCalls, 0);
  EXPECT_TRUE(m_state->registered.empty());
  w.DestroyWindow();
}

TEST_F(HotkeyFlowTest, SettingAHotkeyRefusesAKeyOfAnotherEffect) {
  const QString conflict = QStringLiteral("热键已经被其他特效占用，设置热键失败！");
  // The rows share one application, so their order matters: clearing 3602 frees 0x63, and the next
  // row gives that key to 3609. An answer of 0 clears the hotkey, while no answer leaves it as it
  // was.
  struct Case {
    const char* label;
    int id;
    std::optional<std::uint32_t> answer;  // nothing: Cancel
    std::uint32_t stored;                 // the effect's hotkey afterwards
    const char* caption;
    bool tip;
  } cases[] = {
      {"another effect's key", 3601, 0x61, 0x62, "Num 2", true},
      {"its own key again", 3600, 0x61, 0x61, "Num 1", false},
      {"a free combination", 3608, kCtrlShiftF5, kCtrlShiftF5, "Ctrl+Shift+F5", false},
      {"cleared in the dialog", 3602, 0u, 0, "", false},
      {"a key freed just now", 3609, 0x61 + 2, 0x63, "Num 3", false},
      {"cancelled", 3603, std::nullopt, 0x64, "Num 4", false},
  };
  auto app = MakeApp();
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  w.show();
  std::map<int, std::uint32_t> registeredWhileOpen;
  // Copies the registrations at the moment the dialog is up; by the time EditHotkey returns they
  // are back.
  m_dialogs.whileOpen = [&] { registeredWhileOpen = m_state->registered; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Takes down the tip of an earlier row, so that a tip found below belongs to this one.
    app->Tips()->HideTip();
    const std::uint32_t before = app->Settings().GetHotkey(c.id);
    m_dialogs.hotkeyAnswers = {c.answer};
    m_dialogs.hotkeysShown.clear();
    // A dummy entry that the hook must overwrite: if the dialog never opened, the map would not be
    // empty and the check below would fail.
    registeredWhileOpen = {{0, 0}};
    w.Controller().EditHotkey(c.id);
    EXPECT_EQ(m_dialogs.hotkeysShown, std::vector<std::uint32_t>{before}) << "the dialog shows the current key";
    EXPECT_TRUE(registeredWhileOpen.empty()) << "no hotkey is registered while the dialog is open";
    EXPECT_EQ(app->Settings().GetHotkey(c.id), c.stored);
    EXPECT_EQ(CaptionOf(w, c.id), QString::fromUtf8(c.caption));
    CSettingsStore stored;
    stored.ReadSettings(SettingsPath());
    EXPECT_EQ(stored.GetHotkey(c.id), c.stored) << "the file follows at once";
    // Registrations are back, as the table now stands.
    std::map<int, std::uint32_t> expected;
    // The table can hold entries with hotkey 0, which have nothing to register, so they are left
    // out of the expected map.
    for (const auto& [id, hotkey] : app->Settings().Hotkeys().Entries())
      if (hotkey != 0) expected[id] = hotkey;
    EXPECT_EQ(m_state->registered, expected);

    CTipWnd* tip = app->Tips()->Tip();
    if (!c.tip) {
      EXPECT_EQ(tip, nullptr);
      continue;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->Text(), conflict);
    EXPECT_EQ(tip->TimerInterval(CTipWnd::kTimerId), 3000);
    SWindow* button = w.FindChildByID(c.id);
    EXPECT_EQ(tip->Anchor(), button->mapToGlobal(QPoint(button->width() / 2, 0))) << "top centre of the button";
  }
  // Ids that are not effects never open the dialog.
  m_dialogs.hotkeysShown.clear();
  w.Controller().EditHotkey(100);
  w.Controller().EditHotkey(7000);
  EXPECT_TRUE(m_dialogs.hotkeysShown.empty());
  w.DestroyWindow();
}

TEST_F(HotkeyFlowTest, SwitchedOffTheDialogRegistersNothingAfterwards) {
  auto app = MakeApp();
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  w.Controller().SetHotkeysEnabled(false);
  // The key must be stored although the switch is off; only its registration is held back.
  m_dialogs.hotkeyAnswers = {kCtrlShiftF5};
  w.Controller().EditHotkey(3700);
  EXPECT_EQ(app->Settings().GetHotkey(3700), kCtrlShiftF5);
  EXPECT_TRUE(m_state->registered.empty());
  w.DestroyWindow();
}

// Space typed into the real hotkey dialog is the combination, not the stop key: the
// playing effect goes on, and the effect gets Space.
TEST_F(HotkeyFlowTest, SpaceInTheHotkeyDialogIsTakenAsTheKey) {
  // Five seconds of sound, so that the effect is still playing after the dialog has closed and a
  // stop can be told from a natural end.
  playertest::TempDir files;
  const std::string mp3 = files.File("long.mp3");
  if (!playertest::MakeMp3(files, playertest::MakeWav(playertest::Sine(48000 * 5, 1, 48000, 440.0)), mp3, "-b 64"))
    GTEST_SKIP() << "lame failed";
  auto app = MakeApp(/*realDialogs=*/true);
  EffectRecord r;
  r.kind = kEffectCustom;
  CopyToFixed(r.name, u"long");
  CopyToFixed(r.source, ToUtf16(mp3));
  ASSERT_EQ(app->Settings().AddCustomEffect(r), CSettingsStore::AddResult::kAdded);
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  w.show();
  w.Controller().PlayEffectById(6000);
  ASSERT_TRUE(app->Player().IsSounding());

  bool typed = false;
  // Queued beforehand because EditHotkey does not return until the dialog has ended; the timer
  // fires in the event loop that runs meanwhile.
  QTimer::singleShot(0, [&] {
    for (SHostWnd* h : app->Kit().Hosts())
      if (auto* dlg = dynamic_cast<SInputHotKeyDlg*>(h); dlg && dlg->HotkeyCtrl()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // sendEvent delivers the key before it returns, so the player can be asked right
        // afterwards whether Space stopped it.
        QCoreApplication::sendEvent(dlg->HotkeyCtrl(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(dlg->HotkeyCtrl(), &release);
        typed = app->Player().IsSounding();
        // Accepting the dialog lets EditHotkey return and store the key. Had no dialog been found,
        // typed would stay false and the test would fail.
        if (auto* ok = dlg->FindChildByName2<SButton>("btnOK")) ok->Click();
      }
  });
  w.Controller().EditHotkey(3610);
  EXPECT_TRUE(typed) << "Space stopped the effect while the dialog had it";
  EXPECT_TRUE(app->Player().IsSounding());
  EXPECT_EQ(app->Settings().GetHotkey(3610), 0x20u);
  EXPECT_EQ(CaptionOf(w, 3610), QStringLiteral("Space"));
  EXPECT_EQ(m_state->registered.at(3610), 0x20u);
  w.DestroyWindow();
}

// A failed write would leave a change that is gone at the next start: each flow that
// writes tells the user once, and the change stays in the running program.
TEST_F(HotkeyFlowTest, FailedSettingsWritesAreToldOncePerChange) {
  // Kept apart from m_dir, which is removed below: the file to be added must still exist then.
  playertest::TempDir outside;
  const std::string mp3 = outside.File("new.mp3");
  std::ofstream(mp3) << "x";
  auto app = MakeApp();
  EffectRecord r;
  r.kind = kEffectCustom;
  CopyToFixed(r.name, u"mine");
  CopyToFixed(r.source, ToUtf16(outside.File("mine.mp3")));
  ASSERT_EQ(app->Settings().AddCustomEffect(r), CSettingsStore::AddResult::kAdded);
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  // The settings folder becomes a file: no write can succeed, not even as root.
  fs::remove_all(m_dir);
  std::ofstream(m_dir) << "not a folder";

  CUIEventHandler& panel = w.Controller();
  // The rows build on each other: the rename works on effect 6000, the add makes a second one with
  // id 6001, and the deletion of 6001 brings the list back to one. Each changed() asks the running
  // settings, since the file can no longer be written.
  const struct {
    const char* flow;
    std::function<void()> run;
    std::function<bool()> changed;
  } cases[] = {
      {"set a hotkey",
       [&] {
         m_dialogs.hotkeyAnswers = {kCtrlShiftF5};
         panel.EditHotkey(3610);
       },
       [&] { return app->Settings().GetHotkey(3610) == kCtrlShiftF5; }},
      {"delete a hotkey", [&] { panel.DeleteHotkey(3601); }, [&] { return app->Settings().GetHotkey(3601) == 0; }},
      {"rename",
       [&] {
         m_dialogs.nameAnswers = {u"新名"};
         panel.RenameCustomEffect(6000);
       },
       [&] { return FixedView(app->Settings().CustomEffects()[0].name) == u"新名"; }},
      {"add",
       [&] {
         m_dialogs.nameAnswers = {u"新"};
         panel.AddCustomEffectFiles({mp3});
       },
       [&] { return app->Settings().CustomEffects().size() == 2; }},
      {"delete an effect", [&] { panel.DeleteCustomEffect(6001); },
       [&] { return app->Settings().CustomEffects().size() == 1; }},
      {"switch hotkeys off", [&] { panel.SetHotkeysEnabled(false); },
       [&] { return !app->Settings().HotkeysEnabled(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flow);
    // Cleared for each row, so that comparing the whole list fails on a missing message as well as
    // on a repeated one.
    m_dialogs.messages.clear();
    c.run();
    EXPECT_TRUE(c.changed());
    EXPECT_EQ(m_dialogs.messages, std::vector<std::u16string>{std::u16string(kMsgSettingsNotSaved)});
  }
  w.DestroyWindow();
}

}  // namespace
}  // namespace qz4
