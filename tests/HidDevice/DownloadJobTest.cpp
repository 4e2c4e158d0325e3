#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "AudioTestUtil.h"
#include "FakeDeviceManager.h"
#include "HidDevice/DownloadJob.h"
#include "StackFixture.h"
#include "audio/WaveFormat.h"

namespace qz4 {

namespace {

// What one job reported through the queue, in order, as the transfer's own events.
struct JobLog {
  std::vector<std::pair<TransferEvent, std::uint32_t>> events;
  std::vector<const void*> senders;
  bool done = false;

  void Listen(CNotifyQueue& queue) {
    queue.Subscribe(EventSendRange::EventID, [this](const CNotifyEvent& e) {
      Note(e, TransferEvent::Range, static_cast<const EventSendRange&>(e).bytes);
    });
    queue.Subscribe(EventSendProgress::EventID, [this](const CNotifyEvent& e) {
      Note(e, TransferEvent::Progress, static_cast<const EventSendProgress&>(e).sent);
    });
    queue.Subscribe(EventSendDone::EventID, [this](const CNotifyEvent& e) {
      Note(e, TransferEvent::Done, static_cast<std::uint32_t>(static_cast<const EventSendDone&>(e).result));
      done = true;
    });
  }
  void Note(const CNotifyEvent& e, TransferEvent kind, std::uint32_t value) {
    events.emplace_back(kind, value);
    senders.push_back(e.Sender());
  }
  bool WaitDone(CNotifyQueue& queue) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end) queue.WaitAndDrain(100);
    return done;
  }
  std::vector<std::uint32_t> Values(TransferEvent kind) const {
    std::vector<std::uint32_t> out;
    for (auto& [e, v] : events)
      if (e == kind) out.push_back(v);
    return out;
  }
};

// Points TMPDIR somewhere for the life of the guard.
class TmpDirGuard {
 public:
  explicit TmpDirGuard(const std::string& path) { setenv("TMPDIR", path.c_str(), 1); }
  ~TmpDirGuard() { unsetenv("TMPDIR"); }
  TmpDirGuard(const TmpDirGuard&) = delete;
  TmpDirGuard& operator=(const TmpDirGuard&) = delete;
};

// Waits for the job's decoder event and prepares the sample from it.
PrepareResult PrepareFrom(CNotifyQueue& queue, CDownloadJob& job) {
  std::optional<PrepareResult> result;
  const auto token = queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    if (job.IsMine(e)) result = job.TakeDecoded(static_cast<const EventDecoderFinsh&>(e));
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!result && std::chrono::steady_clock::now() < end) queue.WaitAndDrain(100);
  queue.Unsubscribe(token);
  return result.value_or(PrepareResult::kDecodeFailed);
}

TEST(KeyLetters, EitherCaseNamesTheKey) {
  const struct {
    const char* text;
    std::uint16_t key;
  } cases[] = {{"A", 1}, {"a", 1}, {"B", 2},  {"b", 2}, {"C", 3}, {"c", 3},
               {"D", 0}, {"", 0},  {"AB", 0}, {"1", 0}, {" A", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseKeyLetter(c.text), c.key);
    if (c.key != 0) {
      EXPECT_EQ(KeyLetter(c.key), c.text[0] & ~0x20);
    }
  }
  EXPECT_EQ(KeyLetter(0), '?');
  EXPECT_EQ(KeyLetter(4), '?');
}

TEST_F(StackTest, ASampleReachesTheCardWithItsEventsInOrder) {
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());
  CNotifyQueue queue;
  JobLog log;
  log.Listen(queue);
  int owner = 0;
  CDownloadJob job(queue, &owner);
  job.SetTimings(FastTransfer());
  const auto sample = Pattern(100);
  ASSERT_TRUE(job.StartTransfer(*m_stack.GetManager(), sample.data(), 100, kKeyB));
  ASSERT_TRUE(log.WaitDone(queue));

  const std::vector<std::pair<TransferEvent, std::uint32_t>> expected = {
      {TransferEvent::Range, 100},   {TransferEvent::Progress, 32},  {TransferEvent::Progress, 64},
      {TransferEvent::Progress, 96}, {TransferEvent::Progress, 100}, {TransferEvent::Done, 0}};
  EXPECT_EQ(log.events, expected);
  for (const void* sender : log.senders) EXPECT_EQ(sender, &owner);
  EXPECT_FALSE(job.IsTransferring());
  EXPECT_EQ(card->KeyData(kKeyB), sample);
}

TEST_F(StackTest, AnMp3IsPreparedThenSentAndLeavesNoFiles) {
  audiotest::TempDir dir;
  const std::string mp3 = audiotest::MakeMp3(dir, "tone", 44100, 2, 2.0);
  if (mp3.empty()) GTEST_SKIP() << "lame is needed for this test";
  audiotest::TempDir tmp;
  const TmpDirGuard tmpGuard(tmp.Path());
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());

  CNotifyQueue queue;
  JobLog log;
  log.Listen(queue);
  CDownloadJob job(queue, &queue);
  job.SetTimings(FastTransfer());
  ASSERT_TRUE(job.StartDecode(kKeyC, audiotest::U16(mp3)));
  ASSERT_EQ(PrepareFrom(queue, job), PrepareResult::kReady);
  ASSERT_NE(job.Sample(), nullptr);
  const std::vector<std::uint8_t> sample(job.Sample(), job.Sample() + job.SampleLength());
  EXPECT_EQ(audiotest::Get32(sample, 24), kDeviceSampleRate);
  EXPECT_EQ(audiotest::Get16(sample, 22), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "the decoded file stays behind";

  ASSERT_TRUE(job.StartTransfer(*m_stack.GetManager()));
  ASSERT_TRUE(log.WaitDone(queue));
  EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{0});
  EXPECT_EQ(card->KeyData(kKeyC), sample);
}

TEST(DownloadJob, WhatADecodeGivesDecidesThePreparation) {
  audiotest::TempDir dir;
  // A decoded file whose data chunk is empty, and one with sound.
  const std::string empty = dir.File("empty.wav"), tone = dir.File("tone.wav");
  ASSERT_TRUE(
      audiotest::WriteAll(empty, audiotest::Riff({audiotest::Chunk("fmt ", audiotest::FmtPayload(1, 1, 48000, 16)),
                                                  audiotest::Chunk("data", {})})));
  ASSERT_TRUE(audiotest::WriteSineWav(tone, 48000, 1, 0.1, 440));
  const struct {
    const char* name;
    int success;
    int truncated;
    std::string wav;
    PrepareResult result;
  } cases[] = {
      {"nothing decoded", 0, 0, "", PrepareResult::kDecodeFailed},
      {"empty sound", 1, 0, empty, PrepareResult::kNoSample},
      {"decoded file gone", 1, 0, dir.File("gone.wav"), PrepareResult::kNoSample},
      {"whole sound", 1, 0, tone, PrepareResult::kReady},
      {"cut sound", 1, 1, tone, PrepareResult::kTruncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wav == tone) {
      ASSERT_TRUE(audiotest::WriteSineWav(tone, 48000, 1, 0.1, 440));
    }
    CNotifyQueue queue;
    CDownloadJob job(queue, &queue);
    // A run for key A (of a file that is not there) gives the job its key; the outcome
    // under test is then handed in by hand.
    ASSERT_TRUE(job.StartDecode(kKeyA, audiotest::U16(dir.File("none.mp3"))));
    ASSERT_EQ(PrepareFrom(queue, job), PrepareResult::kDecodeFailed);
    EventDecoderFinsh status(&queue);
    status.success = c.success;
    status.truncated = c.truncated;
    status.wavPath = audiotest::U16(c.wav);
    EXPECT_EQ(job.TakeDecoded(status), c.result);
    const bool ready = c.result == PrepareResult::kReady || c.result == PrepareResult::kTruncated;
    EXPECT_EQ(job.Sample() != nullptr, ready);
    if (ready) {
      EXPECT_EQ(job.SampleLength(), kCanonicalHeaderSize + 9600u);
    }
    if (!c.wav.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.wav)) << "the decoded file must go";
    }
    // No sample, no transfer.
    FakeDeviceManager manager;
    if (!ready) {
      EXPECT_FALSE(job.StartTransfer(manager));
    }
  }
}

TEST(DownloadJob, ADecodeThatCannotStartSaysSoAndPostsNothing) {
  CNotifyQueue queue;
  CDownloadJob job(queue, &queue);
  EXPECT_FALSE(job.StartDecode(4, u"/x.mp3"));  // no such key
  {
    const TmpDirGuard nowhere("/nonexistent/qz4");  // nowhere to decode to
    EXPECT_FALSE(job.StartDecode(kKeyA, u"/x.mp3"));
  }
  EXPECT_EQ(queue.WaitAndDrain(50), 0u);
}

TEST(DownloadJob, AFailedCommandEndsTheTransferWithFailure) {
  const struct {
    const char* name;
    std::size_t failAt;  // request index: 0 is the begin command
    std::vector<std::uint32_t> range;
    std::vector<std::uint32_t> progress;
  } cases[] = {
      {"begin unanswered", 0, {}, {}},
      {"first chunk unanswered", 1, {100}, {}},
      {"last chunk unanswered", 4, {100}, {32, 64, 96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeviceManager manager([&](const FakeDeviceManager::Frame&, std::size_t index) { return index != c.failAt; });
    CNotifyQueue queue;
    JobLog log;
    log.Listen(queue);
    CDownloadJob job(queue, &queue);
    const auto sample = Pattern(100);
    ASSERT_TRUE(job.StartTransfer(manager, sample.data(), 100, kKeyA));
    ASSERT_TRUE(log.WaitDone(queue));
    EXPECT_EQ(log.Values(TransferEvent::Range), c.range);
    EXPECT_EQ(log.Values(TransferEvent::Progress), c.progress);
    EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{1});
    EXPECT_EQ(manager.Requests().size(), c.failAt + 1) << "nothing is sent after a failure";
  }
}

TEST(DownloadJob, OneTransferAtATimeAndAJobRunsAgainAfterItsEnd) {
  std::atomic<bool> release{false};
  FakeDeviceManager manager([&](const FakeDeviceManager::Frame&, std::size_t) {
    while (!release.load()) std::this_thread::yield();
    return true;
  });
  CNotifyQueue queue;
  JobLog log;
  log.Listen(queue);
  CDownloadJob job(queue, &queue);
  const auto sample = Pattern(64);
  ASSERT_TRUE(job.StartTransfer(manager, sample.data(), 64, kKeyA));
  EXPECT_TRUE(job.IsTransferring());
  EXPECT_FALSE(job.StartTransfer(manager, sample.data(), 64, kKeyB));
  release.store(true);
  ASSERT_TRUE(log.WaitDone(queue));
  log.done = false;
  ASSERT_TRUE(job.StartTransfer(manager, sample.data(), 64, kKeyB));
  ASSERT_TRUE(log.WaitDone(queue));
  EXPECT_EQ(log.Values(TransferEvent::Done), (std::vector<std::uint32_t>{0, 0}));
  const auto requests = manager.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3][4], kKeyB);
}

TEST(DownloadJob, CancellingOrDestroyingAJobEndsItsTransferAtTheNextCommand) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
    CNotifyQueue queue;
    JobLog log;
    log.Listen(queue);
    auto job = std::make_unique<CDownloadJob>(queue, &queue);
    std::atomic<bool> reached{false};
    FakeDeviceManager manager([&](const FakeDeviceManager::Frame&, std::size_t index) {
      if (index == 10) {
        reached.store(true);
        while (reached.load()) std::this_thread::yield();  // held until the test has acted
      }
      return true;
    });
    const auto sample = Pattern(MaxSampleBytes);
    ASSERT_TRUE(job->StartTransfer(manager, sample.data(), MaxSampleBytes, kKeyA));
    while (!reached.load()) std::this_thread::yield();
    if (destroy) {
      std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reached.store(false);
      });
      job.reset();  // waits for the worker, which fails at its next command
      release.join();
    } else {
      job->Cancel();
      reached.store(false);
    }
    ASSERT_TRUE(log.WaitDone(queue));
    EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{1});
    EXPECT_EQ(manager.Requests().size(), 11u);
  }
}

}  // namespace

}  // namespace qz4
