/*
 * Drives host windows built from in-memory XML layouts and checks their timers, modal results,
 * window flags, ownership, keyboard handling, hover state and tips. Each test makes its own
 * application, then a host on it, and either calls Create or goes straight to DoModal. Input is
 * synthetic: events are sent directly to a control or host, and anything that must happen inside a
 * modal run is queued on a timer beforehand. Results come back through overridden hooks, event
 * subscriptions and the value DoModal returns.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include "KitTestUtil.h"
#include "base/VirtualKeys.h"
#include "kit/Controls.h"
#include "kit/HostWnd.h"

namespace qz4 {
namespace {

// The two buttons end a modal run by different routes: "other" has id 9, which Dialog::OnEvent
// turns into 42, while "ok" is left to the host's own handling.
constexpr const char* kDialog =
    R"(<host name="dlg" title="Dialog" width="200" height="100" toolWindow="1" translucent="1"
    bigIcon="ICON_LOGO:32" smallIcon="ICON_LOGO:16">
  <root><caption name="cap" pos="0,0,-0,30"/><button name="ok" id="1" pos="10,40" size="50,20">OK</button>
  <button name="other" id="9" pos="70,40" size="50,20">Other</button></root></host>)";

// Records the hooks a host calls, so tests can compare what ran and how often.
struct Dialog : SHostWnd {
  using SHostWnd::SHostWnd;
  std::vector<int> timers;
  int inits = 0;
  void OnInitDialog() override { ++inits; }
  void OnTimer(int id) override {
    timers.push_back(id);
    // Kills the timer from inside its own callback. A firing after that would add a fourth entry
    // and fail the comparison in the timer test.
    if (timers.size() == 3) KillTimer(id);
  }
  // Returns true only for id 9. False for the others lets the click on "ok" go on to end the
  // dialog with kIdOk.
  bool OnEvent(EventArgs& e) override {
    if (e.idFrom == 9) EndDialog(42);
    return e.idFrom == 9;
  }
};

TEST(HostWnd, TimersByIdFireUntilKilled) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}});
  Dialog dlg(*app, "LAYOUT:dlg");
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_TRUE(dlg.SetTimer(1004, 5));
  EXPECT_TRUE(dlg.HasTimer(1004));
  // Runs until the third firing has killed the timer, however slow the machine.
  QEventLoop loop;
  // Declared after the loop, so it is destroyed first and its lambda never sees a dead loop.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!dlg.HasTimer(1004)) loop.quit();
  });
  poll.start(1);
  // With the loop as receiver, a shot still pending when the test returns is dropped along with
  // it.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hang fails the test, not the run
  loop.exec();
  EXPECT_EQ(dlg.timers, (std::vector<int>{1004, 1004, 1004}));
  EXPECT_FALSE(dlg.HasTimer(1004));
  // An id that was never set reads as not running.
  EXPECT_FALSE(dlg.HasTimer(1011));
}

TEST(HostWnd, ModalRunsReturnTheEndingId) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}});
  struct Case {
    const char* press;
    int result;
  };
  // An empty name selects the close path, which must give kIdCancel. Each case gets a fresh
  // dialog.
  for (const Case& c : {Case{"ok", kIdOk}, Case{"other", 42}, Case{"", kIdCancel}}) {
    SCOPED_TRACE(c.press);
    Dialog dlg(*app, "LAYOUT:dlg");
    // Queued before DoModal, which blocks: the shot fires from within the modal loop, the only
    // time IsModal is true.
    QTimer::singleShot(20, [&dlg, &c] {
      EXPECT_TRUE(dlg.IsModal());
      if (*c.press)
        dlg.FindChildByName2<SButton>(c.press)->Click();
      else
        dlg.close();  // the window manager's close
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsModal());
  }
}

TEST(HostWnd, WindowLooksAndNames) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}});
  Dialog dlg(*app, "LAYOUT:dlg");
  ASSERT_TRUE(dlg.Create());
  EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(dlg.windowFlags() & Qt::Tool);
  EXPECT_TRUE(dlg.testAttribute(Qt::WA_TranslucentBackground));  // over no other window
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Dialog"));
  EXPECT_EQ(dlg.GetName(), "dlg");
  // The class name the window system sees.
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromLatin1(kHostClassName));
  // The open window follows the application's list.
  EXPECT_NE(std::find(app->Hosts().begin(), app->Hosts().end(), &dlg), app->Hosts().end());
}

// The same 30 px high button twice: a long text in 60 px, which gets cut, and a short one in 200
// px, which fits.
constexpr const char* kMain =
    R"(<host name="main" title="Main" width="400" height="300" appWnd="1" translucent="1">
  <root><imgbtn name="hovered" id="3600" pos="10,10" size="60,30" dotted="1">Come to the stage</imgbtn>
  <imgbtn name="fits" id="3601" pos="80,10" size="200,30" dotted="1">Pit</imgbtn></root></host>)";

TEST(HostWnd, AWindowOpenedOverAnotherIsTransientForTheVisibleMainWindowAndCentredOnIt) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}, {"LAYOUT", "main", kMain}});
  Dialog main(*app, "LAYOUT:main");
  ASSERT_TRUE(main.Create());
  EXPECT_EQ(main.Owner(), nullptr) << "the application window is nobody's";
  main.move(100, 80);
  main.show();
  // Lets the move and show take effect before other windows are placed against this one.
  QCoreApplication::processEvents();
  // Given as owner, and without one (the boxes the program opens with no owner): both
  // belong to the visible main window.
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given);
    Dialog dlg(*app, "LAYOUT:dlg");
    // The owner given is a control inside the main window, yet Owner must be the host that
    // contains it.
    ASSERT_TRUE(dlg.Create(given ? main.FindChildByName("hovered") : nullptr));
    EXPECT_EQ(dlg.Owner(), &main);
    // Create alone must produce the native window, as the dialog is never shown; the next line
    // dereferences it.
    ASSERT_NE(dlg.windowHandle(), nullptr);
    EXPECT_EQ(dlg.windowHandle()->transientParent(), main.windowHandle());
    EXPECT_EQ(dlg.geometry().center(), main.frameGeometry().center());
    // Drawn opaque over the window it belongs to.
    EXPECT_FALSE(dlg.testAttribute(Qt::WA_TranslucentBackground));
  }
  // A hidden owner does not count: the window then belongs to no one and sits mid-screen.
  main.hide();
  Dialog alone(*app, "LAYOUT:dlg");
  // The main window is still alive and passed explicitly, so only its being hidden can explain the
  // missing owner.
  ASSERT_TRUE(alone.Create(&main));
  EXPECT_EQ(alone.Owner(), nullptr);
  EXPECT_TRUE(alone.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(HostWnd, EnterPressesTheDefaultButtonAndEscCancels) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}});
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    int result;
  } cases[] = {{Qt::Key_Return, Qt::NoModifier, kIdOk},
               {Qt::Key_Enter, Qt::KeypadModifier, kIdOk},
               {Qt::Key_Escape, Qt::NoModifier, kIdCancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Dialog dlg(*app, "LAYOUT:dlg");
    std::vector<std::string> clicked;
    ASSERT_TRUE(dlg.Create());
    // Returning false leaves the click unhandled, so it travels on to the host and ends the
    // dialog. True would stop it here.
    dlg.FindChildByName("ok")->SubscribeEvent(EventCmd::kEventId, [&](EventArgs& e) {
      clicked.push_back(e.nameFrom);
      return false;
    });
    // Sent to the focused control, as a key press goes, and passed up when it is not its own.
    QTimer::singleShot(0, [&] {
      QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
      QCoreApplication::sendEvent(dlg.FindChildByName("cap"), &press);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    // Escape must cancel without any click on "ok".
    EXPECT_EQ(clicked.size(), c.result == kIdOk ? 1u : 0u) << "Enter goes through the button, so its checks run";
  }
}

TEST(HostWnd, HoverEndsWhenAMenuOrADialogTakesThePointerOrTheWindowLosesTheFocus) {
  auto app = test::MakeApp({{"LAYOUT", "main", kMain}});
  const struct {
    const char* why;
    QEvent::Type event;
  } cases[] = {{"left the window", QEvent::Leave},
               {"a modal window blocks it", QEvent::WindowBlocked},
               {"it lost the focus", QEvent::ActivationChange}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Dialog main(*app, "LAYOUT:main");
    ASSERT_TRUE(main.Create());
    SWindow* button = main.FindChildByName("hovered");
    // Puts the button in the hover state without a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    // Without this precondition the final check would pass on a button that never hovered.
    ASSERT_TRUE(button->State() & kStateHover);
    QEvent e(c.event);
    // Sent to the host, not the button, so the host has to clear the hover of its child.
    QCoreApplication::sendEvent(&main, &e);
    EXPECT_FALSE(button->State() & kStateHover);
  }
}

TEST(HostWnd, ACutTextShowsWholeAsTheTip) {
  auto app = test::MakeApp({{"LAYOUT", "main", kMain}});
  Dialog main(*app, "LAYOUT:main");
  ASSERT_TRUE(main.Create());
  SWindow* cut = main.FindChildByName("hovered");
  EXPECT_TRUE(cut->IsTextCut());
  EXPECT_EQ(cut->ToolTipShown(), QStringLiteral("Come to the stage"));
  SWindow* fits = main.FindChildByName("fits");
  EXPECT_FALSE(fits->IsTextCut());
  EXPECT_TRUE(fits->ToolTipShown().isEmpty());
  // A tip of its own wins.
  cut->SetToolTipText(QStringLiteral("own"));
  EXPECT_EQ(cut->ToolTipShown(), QStringLiteral("own"));
}

// Takes the space key by returning true, which keeps it from the focused control, and counts each
// one taken. Other keys pass.
struct SpaceFilter : IKeyDownFilter {
  int seen = 0;
  bool OnKeyDown(std::uint32_t virtualKey) override {
    if (virtualKey == vk::kSpace) return ++seen, true;
    return false;
  }
};

TEST(HostWnd, KeyFiltersSeeKeysBeforeTheFocusedControl) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}});
  Dialog dlg(*app, "LAYOUT:dlg");
  ASSERT_TRUE(dlg.Create());
  int clicks = 0;
  auto* ok = dlg.FindChildByName2<SButton>("ok");
  // True marks the click as handled, so it does not reach the host and end the dialog.
  ok->SubscribeEvent(EventCmd::kEventId, [&](EventArgs&) { return ++clicks, true; });
  ok->setFocusPolicy(Qt::StrongFocus);
  dlg.show();
  dlg.activateWindow();
  ok->setFocus();
  SpaceFilter filter;
  app->AddKeyDownFilter(&filter);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  // Falls back to the button when no widget has the focus, as when the platform does not activate
  // the window.
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : ok, &press);
  // The application was given the address of a local, so the filter is taken out before it goes
  // out of scope.
  app->RemoveKeyDownFilter(&filter);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : ok, &again);
  // Two presses were sent; the second came after removal and must not be counted.
  EXPECT_EQ(filter.seen, 1);
  EXPECT_EQ(clicks, 1);  // only the press the filter let through
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace qz4
