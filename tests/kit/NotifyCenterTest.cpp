/*
 * Fires events from several worker threads at one notification center and checks that they arrive
 * complete, on the subscribing thread and in the order each worker sent them. The workers only
 * queue events; the test thread runs an event loop in which the handler is called, and the handler
 * ends that loop at the last event.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>
#include <vector>

#include "kit/NotifyCenter.h"

namespace qz4 {
namespace {

struct CountEvent : CNotifyEvent {
  static constexpr int kId = 10030000;
  CountEvent(int worker, int seq) : CNotifyEvent(kId, "on_event_decoder_staus", nullptr), worker(worker), seq(seq) {}
  int worker;
  int seq;
};

QCoreApplication& App() { return *QCoreApplication::instance(); }

TEST(NotifyCenter, DeliversEventsFromWorkersInOrderOnTheUiThread) {
  App();
  SNotifyCenter center;
  center.AddEvent(CountEvent::kId, "on_event_decoder_staus");
  EXPECT_TRUE(center.IsEventRegistered(CountEvent::kId));

  constexpr int kWorkers = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> seen(kWorkers);
  bool offThread = false;
  const auto uiThread = std::this_thread::get_id();
  int total = 0;
  QEventLoop loop;
  center.Subscribe(CountEvent::kId, [&](const CNotifyEvent& e) {
    // The cast holds because the test fires nothing but CountEvent under this id.
    const auto& c = static_cast<const CountEvent&>(e);
    if (std::this_thread::get_id() != uiThread) offThread = true;
    // No lock guards the lists and the counter: the handler belongs on this one thread, which
    // offThread verifies.
    seen[c.worker].push_back(c.seq);
    if (++total == kWorkers * kEach) loop.quit();
  });

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&center, w] {
      for (int i = 0; i < kEach; ++i) center.FireEventAsync(std::make_shared<CountEvent>(w, i));
    });
  }
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a hang fails the test, not the run
  loop.exec();
  // Joined before the asserts, since an early return with joinable threads would terminate the
  // program.
  for (auto& t : workers) t.join();

  EXPECT_FALSE(offThread);
  ASSERT_EQ(total, kWorkers * kEach);
  // Only the order within a worker is promised; how the four streams interleave is left open.
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[w][i], i) << "worker " << w;
  }
  EXPECT_FALSE(center.FireEventAsync(nullptr));
}

}  // namespace
}  // namespace qz4
