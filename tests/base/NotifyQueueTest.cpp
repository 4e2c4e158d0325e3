/*
 * Checks the event queue from posting to delivery, using events that carry one number so that
 * handlers can log what reached them. Post stores an event; Drain or WaitAndDrain runs the
 * handlers subscribed to its id on the calling thread and returns how many events it took. The
 * handlers write to plain locals without a lock, which works because they run inside the drain
 * call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/NotifyQueue.h"

namespace qz4 {

namespace {

constexpr int kIdA = 100;
constexpr int kIdB = 200;

struct NumberEvent : CNotifyEvent {
  NumberEvent(int id, int v) : CNotifyEvent(id, "on_number", nullptr), value(v) {}
  int value;
};

NotifyEventPtr Make(int id, int v) { return std::make_shared<NumberEvent>(id, v); }
// The cast is unchecked, so handlers that use this may only subscribe to ids posted with
// NumberEvent objects, as Make creates them.
int ValueOf(const CNotifyEvent& e) { return static_cast<const NumberEvent&>(e).value; }

TEST(NotifyQueue, DeliversInOrderToSubscribersOfTheId) {
  CNotifyQueue q;
  std::vector<int> a, b, a2;
  q.Subscribe(kIdA, [&](const CNotifyEvent& e) { a.push_back(ValueOf(e)); });
  q.Subscribe(kIdB, [&](const CNotifyEvent& e) { b.push_back(ValueOf(e)); });
  q.Subscribe(kIdA, [&](const CNotifyEvent& e) { a2.push_back(ValueOf(e)); });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.Post(Make(i % 2 ? kIdB : kIdA, i)));
  ASSERT_TRUE(q.Post(Make(999, 9)));  // nobody listens: dropped, still counted
  EXPECT_FALSE(q.Post(nullptr));

  EXPECT_EQ(q.Pending(), 6u);
  EXPECT_EQ(q.Drain(), 6u);
  EXPECT_EQ(a, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b, (std::vector<int>{1, 3}));
  EXPECT_EQ(q.Drain(), 0u);
}

TEST(NotifyQueue, HandlersMayPostAndUnsubscribeWhileDraining) {
  CNotifyQueue q;
  std::vector<int> seen;
  // Declared before the Subscribe call and captured by reference, because the handler needs a
  // value that exists only once Subscribe has returned.
  std::uint64_t token = 0;
  token = q.Subscribe(kIdA, [&](const CNotifyEvent& e) {
    seen.push_back(ValueOf(e));
    if (ValueOf(e) == 1) q.Post(Make(kIdA, 10));  // waits for the next Drain
    if (ValueOf(e) == 2) {
      EXPECT_TRUE(q.Unsubscribe(token));
    }
  });
  EXPECT_NE(token, 0u);
  for (int v : {1, 2, 3}) q.Post(Make(kIdA, v));
  // Event 3 is still taken and counted, but the handler removed itself at 2, so it is not called
  // again.
  EXPECT_EQ(q.Drain(), 3u);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(q.Drain(), 1u);  // the event posted from the handler, nobody left to get it
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_FALSE(q.Unsubscribe(token));
  EXPECT_EQ(q.Subscribe(kIdA, nullptr), 0u);
}

TEST(NotifyQueue, ClassNames) {
  const NumberEvent e(kIdA, 0);
  EXPECT_TRUE(e.IsClass("on_number"));
  EXPECT_TRUE(e.IsClass("eventargs"));
  EXPECT_FALSE(e.IsClass("on_numbe"));
  EXPECT_EQ(e.GetId(), kIdA);
}

TEST(NotifyQueue, WaitAndDrainTimesOutWhenNothingComes) {
  CNotifyQueue q;
  EXPECT_EQ(q.WaitAndDrain(20), 0u);
}

// Several threads post while the receiver drains: every event arrives exactly once,
// each thread's events in its own order, and the wake hook runs once per post.
TEST(NotifyQueue, PostsFromManyThreadsArriveOnceInPerThreadOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  CNotifyQueue q;
  std::atomic<int> wakes{0};
  q.SetWakeHook([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  std::vector<int> last(kThreads, -1);
  int received = 0;
  bool ordered = true;
  q.Subscribe(kIdA, [&](const CNotifyEvent& e) {
    const int v = ValueOf(e);
    // Undoes the t * kEach + n of the posting threads: 1203 gives thread 2, event 203. A lost or
    // repeated event breaks the n == last[t] + 1 chain, which starts from -1.
    const int t = v / kEach, n = v % kEach;
    ordered = ordered && n == last[t] + 1;
    last[t] = n;
    ++received;
  });

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&q, t] {
      for (int n = 0; n < kEach; ++n) q.Post(Make(kIdA, t * kEach + n));
    });
  while (received < kThreads * kEach) q.WaitAndDrain(1000);
  // After the joins each Post has returned, so the wake count read below is final.
  for (auto& p : posters) p.join();

  EXPECT_TRUE(ordered);
  EXPECT_EQ(received, kThreads * kEach);
  EXPECT_EQ(wakes.load(), kThreads * kEach);
  q.SetWakeHook(nullptr);
  q.Post(Make(kIdA, 0));
  EXPECT_EQ(wakes.load(), kThreads * kEach);
}

}  // namespace

}  // namespace qz4
