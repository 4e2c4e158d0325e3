/*
 * Exercises starting, stopping and restarting a CThreadObject through a small subclass whose Run
 * polls for a stop, returns at once, or ignores stop requests until released. Each mode returns
 * its own exit code (7, 3 or 9), so ExitCode shows which path ended. Run counts and exit codes are
 * read after Stop has returned, when Run is over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/ThreadObject.h"
#include "base/Log.h"

namespace qz4 {

namespace {

using namespace std::chrono_literals;

// Behaviour of Run is picked per test.
class Worker : public CThreadObject {
 public:
  enum class Mode { LoopUntilStop, EndAtOnce, IgnoreStop };
  explicit Worker(Mode mode) : m_mode(mode) {}
  // Stop has to come in this destructor: the members Run uses are destroyed right after it, even
  // when a failed ASSERT leaves a test early.
  ~Worker() override { Stop(1000); }

  std::atomic<int> runs{0};
  std::atomic<bool> sawStart{false};
  std::atomic<bool> release{false};

 protected:
  int Run() override {
    ++runs;
    sawStart = IsRunning();
    switch (m_mode) {
      case Mode::LoopUntilStop:
        while (!WaitForStop(1000)) {
        }
        return 7;
      case Mode::EndAtOnce:
        return 3;
      case Mode::IgnoreStop:
        while (!release) std::this_thread::sleep_for(1ms);
        return 9;
    }
    return 0;
  }

 private:
  Mode m_mode;
};

}  // namespace

TEST(ThreadObject, StartWaitsForRunAndRefusesASecondStart) {
  Worker w(Worker::Mode::LoopUntilStop);
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(w.IsRunning());
  EXPECT_FALSE(w.Start());
  EXPECT_TRUE(w.Stop(2000));
  EXPECT_EQ(w.runs.load(), 1);
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.ExitCode(), 7);
}

TEST(ThreadObject, StopWithoutStartDoesNothing) {
  Worker w(Worker::Mode::LoopUntilStop);
  EXPECT_TRUE(w.Stop(10));
  EXPECT_EQ(w.runs.load(), 0);
}

TEST(ThreadObject, RunThatEndsAtOnceStillLetsStartReturn) {
  Worker w(Worker::Mode::EndAtOnce);
  // Reuses one object, so 50 rounds must add up to exactly 50 runs.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(w.Start());  // must not hang when Run is already over
    ASSERT_TRUE(w.Stop(1000));
  }
  EXPECT_EQ(w.runs.load(), 50);
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.ExitCode(), 3);
}

TEST(ThreadObject, StopClearsRequestForTheNextRun) {
  Worker w(Worker::Mode::LoopUntilStop);
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.Stop(2000));
  // The request outlives Stop; if the next Start kept it, the polling loop could end at once.
  EXPECT_TRUE(w.IsStopRequested());
  ASSERT_TRUE(w.Start());
  EXPECT_FALSE(w.IsStopRequested());
  EXPECT_TRUE(w.Stop(2000));
}

TEST(ThreadObject, UnresponsiveRunIsWaitedForNotAbandoned) {
  qz4::log::SetStderrEnabled(false);
  Worker w(Worker::Mode::IgnoreStop);
  ASSERT_TRUE(w.Start());
  // Releases Run after about 100 ms, well past Stop's 20 ms limit, so finding release set
  // afterwards shows that Stop outlasted it.
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    w.release = true;
  });
  EXPECT_TRUE(w.Stop(20));  // times out, logs, and keeps waiting until Run returns
  EXPECT_TRUE(w.release.load());
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.ExitCode(), 9);
  releaser.join();
  qz4::log::SetStderrEnabled(true);
}

}  // namespace qz4
