// The application reaches the card only on its stack's worker: a card that is slow to
// open never holds up the UI thread, and the operations run one at a time, in order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AppFixture.h"
#include "platform/hid/HidBackend.h"
#include "shell/MoodApp.h"

namespace qz4 {
namespace {

using namespace std::chrono_literals;

// One card whose opening waits until the test lets it go (or 10 s have passed).
struct SlowCard {
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  std::atomic<bool> opening{false};
  std::atomic<int> opens{0};
};

class SlowBackend final : public IHidBackend {
 public:
  explicit SlowBackend(std::shared_ptr<SlowCard> card) : m_card(std::move(card)) {}
  void Enumerate(std::uint16_t, std::uint16_t, std::vector<std::string>& paths) override {
    paths.push_back("/slow/hid#VID_1209&PID_0001#0");
  }
  bool Serves(const std::string& path) const override { return path.starts_with("/slow/"); }
  HidOpenResult Open(const std::string&) override {
    m_card->opening = true;
    std::unique_lock lk(m_card->lock);
    m_card->changed.wait_for(lk, 10s, [this] { return m_card->released; });
    m_card->opening = false;
    ++m_card->opens;
    return {};  // it never opens: only the wait matters here
  }

 private:
  std::shared_ptr<SlowCard> m_card;
};

class CardFollow : public test::AppFixture {
 protected:
  std::unique_ptr<CMoodApp> MakeSlowApp() {
    AppEnvironment env;
    env.watchPresence = false;
    env.settingsPath = SettingsPath();
    env.clipPackPath = (m_dir / "none.pak").string();
    env.deviceIdsPath = (m_dir / "data.dat").string();
    env.hotkeys = [state = m_state] { return std::make_unique<FakeGlobalHotkeys>(state); };
    env.dialogs = &m_dialogs;
    env.hidBackend = [card = m_card] { return std::make_unique<SlowBackend>(card); };
    env.sessionBusAhead = false;  // run under ThreadSanitizer
    auto app = std::make_unique<CMoodApp>(std::move(env));
    static int argc = 1;
    static char name[] = "card";
    static char* argv[] = {name, nullptr};
    EXPECT_TRUE(app->Init(argc, argv));
    return app;
  }
  void Release() {
    std::lock_guard lk(m_card->lock);
    m_card->released = true;
    m_card->changed.notify_all();
  }
  bool WaitIdle(CMoodApp& app) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (app.DeviceStackBusy() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(5ms);
    }
    return !app.DeviceStackBusy();
  }
  std::shared_ptr<SlowCard> m_card = std::make_shared<SlowCard>();
};

// Before, the start waited for the card on the UI thread (100 ms at least per connect,
// seconds with a busy link).
TEST_F(CardFollow, AStartDoesNotWaitForTheCard) {
  auto app = MakeSlowApp();
  // Init has returned while the card is still being opened on the worker.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!m_card->opening && m_card->opens == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(m_card->opening) << "the card's opening was over before the start returned";
  EXPECT_TRUE(app->DeviceStackBusy());
  ASSERT_NE(app->DeviceManager(), nullptr);
  EXPECT_FALSE(app->DeviceManager()->IsOpened());  // the UI thread may ask meanwhile
  Release();
  EXPECT_TRUE(WaitIdle(*app));
  EXPECT_EQ(m_card->opens, 1);
  app->Shutdown();
}

TEST_F(CardFollow, AShutdownDuringAConnectWaitsForItAndEnds) {
  auto app = MakeSlowApp();
  std::thread release([this] {
    std::this_thread::sleep_for(100ms);
    Release();
  });
  app->Shutdown();  // joins the worker: nothing of the stack is used after
  release.join();
  EXPECT_FALSE(app->DeviceStackBusy());
  EXPECT_EQ(m_card->opens, 1);
}

}  // namespace
}  // namespace qz4
