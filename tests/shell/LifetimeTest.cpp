// The program's lifetime around its dialogs and its socket: a quit ends whatever box or
// dialog is open, and a second start that meets a closing first one waits for it and runs.
#include <gtest/gtest.h>
#include <poll.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "AppFixture.h"
#include "effects/panel/PanelDialogs.h"
#include "kit/App.h"
#include "kit/HostWnd.h"
#include "kit/MessageBox.h"
#include "platform/instance/SingleInstance.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/Program.h"

namespace qz4 {
namespace {

using namespace std::chrono_literals;
using Lifetime = test::AppFixture;

int OpenModalHosts(SApplication& kit) {
  int n = 0;
  for (SHostWnd* h : kit.Hosts()) n += h->IsModal() ? 1 : 0;
  return n;
}

// Before, a quit with a box open closed the main window but its run went on under the
// box: the process stayed, with no window and no way to reach it.
TEST_F(Lifetime, QuitEndsTheOpenBoxOrDialogAndTheRun) {
  const struct {
    const char* what;
    std::function<void(CMoodApp&)> open;  // returns once the box or dialog has ended
  } cases[] = {
      {"message box",
       [](CMoodApp& app) { app.Dialogs().ShowMessage(app.MainWindow(), u"未连接设备", u"提示", kMbOk); }},
      {"hotkey dialog", [](CMoodApp& app) { app.MainWindow()->Controller().EditHotkey(3600); }},
      {"name dialog, then the rest of a batch",
       [](CMoodApp& app) {
         app.MainWindow()->Controller().AddCustomEffectFiles({"/etc/hostname", "/etc/hostname"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = MakeApp(/*realDialogs=*/true);
    int modalWhileOpen = -1;
    bool returned = false;
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(100, [&] {
        modalWhileOpen = OpenModalHosts(app->Kit());
        app->Quit();
      });
      c.open(*app);
      returned = true;
      // What the flow would show next is not shown any more.
      app->Dialogs().ShowMessage(app->MainWindow(), u"未找到声音资源", u"错误", kMbOk);
    });
    app->Run(false);
    EXPECT_TRUE(returned);
    EXPECT_GE(modalWhileOpen, 1) << "the box or dialog was open when the quit came";
    EXPECT_EQ(OpenModalHosts(app->Kit()), 0);
    EXPECT_TRUE(app->Quitting());
    EXPECT_FALSE(app->RestartRequested());
    EXPECT_EQ(app->MainWindow(), nullptr);
  }
}

// A "show" while the window goes for good is "not done", so that the new start waits for
// the lock; while the window is rebuilt (a restart) it is taken by the next window.
TEST_F(Lifetime, ShowWhileTheWindowClosesIsNotDoneUnlessItIsRebuilt) {
  auto app = MakeApp();
  std::vector<bool> answers;
  const auto ask = [&] {
    app->OnInstanceRequest(InstanceRequest{InstanceRequest::Kind::kShow, 0},
                           [&](bool done) { answers.push_back(done); });
  };
  QTimer::singleShot(0, [&] {
    ask();  // shown
    app->RequestRestart();
    app->MainWindow()->close();
    ask();  // being rebuilt
    app->ClearRestart();
    ask();                          // going for good
    app->MainWindow()->CloseNow();  // not waiting for the shrinking picture
  });
  app->Run(false);
  ask();  // no window at all
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false}));
}

// The asking side, against a first instance that answers as it is told.
TEST_F(Lifetime, ASecondStartHearsWhetherTheFirstShowsOrGoes) {
  const std::string folder = m_dir.string();
  CInstanceServer server;
  std::atomic<bool> done{true};
  ASSERT_TRUE(server.Listen(folder + "/" + kInstanceSocketName, [&](const InstanceRequest&) { return done.load(); }));
  std::atomic<bool> stop{false};
  std::thread serve([&] {
    while (!stop) {
      pollfd p{server.Fd(), POLLIN, 0};
      if (poll(&p, 1, 20) > 0) server.Dispatch();
    }
  });
  EXPECT_EQ(AskRunningInstance(folder, 2000ms), AskResult::kShown);
  done = false;
  EXPECT_EQ(AskRunningInstance(folder, 2000ms), AskResult::kGoingAway);
  stop = true;
  serve.join();
  server.Close();
  EXPECT_EQ(AskRunningInstance(folder, 200ms), AskResult::kNoAnswer);

  // The lock of the closing one is taken once it lets go, and not before.
  CInstanceLock first;
  ASSERT_EQ(first.Acquire(folder), CInstanceLock::Result::kAcquired);
  CInstanceLock second;
  EXPECT_FALSE(WaitForInstanceLock(second, folder, 100ms));
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    first.Release();
  });
  EXPECT_TRUE(WaitForInstanceLock(second, folder, 5000ms));
  release.join();
}

}  // namespace
}  // namespace qz4
