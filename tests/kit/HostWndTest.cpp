#include <gtest/gtest.h>

#include <QEventLoop>
#include <QKeyEvent>

#include <QTimer>

#include "KitTestUtil.h"
#include "base/VirtualKeys.h"
#include "kit/Controls.h"
#include "kit/HostWnd.h"

namespace qz4 {
namespace {

constexpr const char* kDialog =
    R"(<host name="dlg" title="Dialog" width="200" height="100" toolWindow="1" translucent="1"
    bigIcon="ICON_LOGO:32" smallIcon="ICON_LOGO:16">
  <root><caption name="cap" pos="0,0,-0,30"/><button name="ok" id="1" pos="10,40" size="50,20">OK</button>
  <button name="other" id="9" pos="70,40" size="50,20">Other</button></root></host>)";

struct Dialog : SHostWnd {
  using SHostWnd::SHostWnd;
  std::vector<int> timers;
  int inits = 0;
  void OnInitDialog() override { ++inits; }
  void OnTimer(int id) override {
    timers.push_back(id);
    if (timers.size() == 3) KillTimer(id);
  }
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
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!dlg.HasTimer(1004)) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hang fails the test, not the run
  loop.exec();
  EXPECT_EQ(dlg.timers, (std::vector<int>{1004, 1004, 1004}));
  EXPECT_FALSE(dlg.HasTimer(1004));
  EXPECT_FALSE(dlg.HasTimer(1011));
}

TEST(HostWnd, ModalRunsReturnTheEndingId) {
  auto app = test::MakeApp({{"LAYOUT", "dlg", kDialog}});
  struct Case {
    const char* press;
    int result;
  };
  for (const Case& c : {Case{"ok", kIdOk}, Case{"other", 42}, Case{"", kIdCancel}}) {
    SCOPED_TRACE(c.press);
    Dialog dlg(*app, "LAYOUT:dlg");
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
  EXPECT_TRUE(dlg.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Dialog"));
  EXPECT_EQ(dlg.GetName(), "dlg");
  // The class name the window system sees.
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromLatin1(kHostClassName));
  // The open window follows the application's list.
  EXPECT_NE(std::find(app->Hosts().begin(), app->Hosts().end(), &dlg), app->Hosts().end());
}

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
  ok->SubscribeEvent(EventCmd::kEventId, [&](EventArgs&) { return ++clicks, true; });
  ok->setFocusPolicy(Qt::StrongFocus);
  dlg.show();
  dlg.activateWindow();
  ok->setFocus();
  SpaceFilter filter;
  app->AddKeyDownFilter(&filter);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : ok, &press);
  app->RemoveKeyDownFilter(&filter);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : ok, &again);
  EXPECT_EQ(filter.seen, 1);
  EXPECT_EQ(clicks, 1);  // only the press the filter let through
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace qz4
