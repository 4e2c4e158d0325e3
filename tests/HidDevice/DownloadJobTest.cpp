/*
 * Tests CDownloadJob, which prepares a sample for a key and sends it to the card on a worker
 * thread, and the key letters. Preparing either takes a stored clip at once or starts a decode
 * whose end arrives as an event; StartTransfer then sends a begin command and chunks of up to 32
 * bytes and posts range, progress and done events. These wait in a CNotifyQueue until JobLog or
 * PrepareFrom drains it. The StackTest cases use a simulated card, the DownloadJob cases a
 * FakeDeviceManager whose callback decides whether a command is answered and can hold the worker
 * there.
 */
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
  // The value is a number of bytes for Range and Progress; for Done it is the result, 0 for
  // success and 1 for failure.
  std::vector<std::pair<TransferEvent, std::uint32_t>> events;
  std::vector<const void*> senders;
  // Stays set after a transfer, so a test that starts another one must clear it first.
  bool done = false;

  // The handlers keep `this`, so the log must not move or go away while the queue is still
  // drained.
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
  // Drains the queue on the calling thread, where the handlers set `done`. Gives up after 30
  // seconds, so a lost event fails the test instead of hanging it.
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
  // A copy going out of scope would unset TMPDIR while the first guard is still in use.
  TmpDirGuard(const TmpDirGuard&) = delete;
  TmpDirGuard& operator=(const TmpDirGuard&) = delete;
};

EffectRecord BuiltInRecord(std::u16string_view key) {
  EffectRecord record;
  record.kind = kEffectBuiltIn;
  // copy writes no terminator and is limited to one less than the array, so a longer key is cut
  // and the last element is left as it was.
  key.copy(record.source, std::size(record.source) - 1);
  return record;
}

EffectRecord CustomRecord(const std::string& path) {
  EffectRecord record;
  record.kind = kEffectCustom;
  audiotest::U16(path).copy(record.source, std::size(record.source) - 1);
  return record;
}

// Waits for the job's decoder event and prepares the sample from it.
PrepareResult PrepareFrom(CNotifyQueue& queue, CDownloadJob& job) {
  std::optional<PrepareResult> result;
  // Events of other jobs are passed over: the result is set only for an event this job calls its
  // own.
  const auto token = queue.Subscribe(EventDecoderFinsh::EventID, [&](const CNotifyEvent& e) {
    if (job.IsMine(e)) result = job.TakeDecoded(static_cast<const EventDecoderFinsh&>(e));
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!result && std::chrono::steady_clock::now() < end) queue.WaitAndDrain(100);
  // The handler refers to locals of this function, so it must be gone before the return.
  queue.Unsubscribe(token);
  // A wait that runs out looks the same as a failed decode.
  return result.value_or(PrepareResult::kDecodeFailed);
}

// 0 means no key, which is what D, a digit, an empty text, two letters or a leading space give.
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
      // Clearing bit 0x20 makes an ASCII letter upper case: a (0x61) becomes A (0x41).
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
  // Only its address is used, as the sender that the job's events must carry.
  int owner = 0;
  CDownloadJob job(queue, &owner);
  job.SetTimings(FastTransfer());
  const auto sample = Pattern(100);
  ASSERT_TRUE(job.StartTransfer(*m_stack.GetManager(), sample.data(), 100, kKeyB));
  ASSERT_TRUE(log.WaitDone(queue));

  // 100 bytes go out as chunks of 32, 32, 32 and 4, so the progress ends at 100 and not at 128.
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
  // The source is stereo; the sample must come out with one channel and the device's rate.
  const std::string mp3 = audiotest::MakeMp3(dir, "tone", 44100, 2, 2.0);
  if (mp3.empty()) GTEST_SKIP() << "lame is needed for this test";
  audiotest::TempDir tmp;
  // Set before the decode starts, so that temporary files would land in this folder, where the
  // check below can find them.
  const TmpDirGuard tmpGuard(tmp.Path());
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());

  CNotifyQueue queue;
  JobLog log;
  log.Listen(queue);
  CDownloadJob job(queue, &queue);
  job.SetTimings(FastTransfer());
  ASSERT_EQ(job.PrepareEffect(CustomRecord(mp3), kKeyC, {}), PrepareResult::kDecoding);
  ASSERT_EQ(PrepareFrom(queue, job), PrepareResult::kReady);
  ASSERT_NE(job.Sample(), nullptr);
  const std::vector<std::uint8_t> sample(job.Sample(), job.Sample() + job.SampleLength());
  // In a canonical WAV header the sample rate is at byte 24 and the channel count at byte 22.
  EXPECT_EQ(audiotest::Get32(sample, 24), kDeviceSampleRate);
  EXPECT_EQ(audiotest::Get16(sample, 22), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << "a file was made on the way";

  ASSERT_TRUE(job.StartTransfer(*m_stack.GetManager()));
  ASSERT_TRUE(log.WaitDone(queue));
  EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{0});
  EXPECT_EQ(card->KeyData(kKeyC), sample);
}

// The job chooses the sample of an effect once, whoever asks: a built-in effect's clip as
// stored, or the reason there is none; a custom effect's MP3 through the decoder, or at
// once the news that its file is gone (as playing it says). Only a started decode posts.
TEST(DownloadJob, TheSampleOfAnEffectIsChosenByTheJob) {
  audiotest::TempDir dir;
  const std::vector<std::uint8_t> clip = Pattern(300);
  int lookups = 0;
  // The shared_ptr has a deleter that does nothing, since the vector owns the bytes; `clip` must
  // therefore outlive the jobs that use it. An unknown key gives an empty ClipBytes.
  const ClipLookup clips = [&](std::u16string_view key) {
    ++lookups;
    if (key == u"zcr_ccyx") return ClipBytes{std::shared_ptr<const std::uint8_t>(clip.data(), [](const auto*) {}), 300};
    if (key == u"empty") return ClipBytes{std::shared_ptr<const std::uint8_t>(clip.data(), [](const auto*) {}), 0};
    return ClipBytes{};
  };
  const std::string notMp3 = dir.File("text.mp3");
  // The file exists, so preparing it starts a decode, and the failure shows only in the decoder's
  // event.
  ASSERT_TRUE(audiotest::WriteAll(notMp3, audiotest::Bytes(2000, 'x')));
  const struct {
    const char* name;
    EffectRecord record;
    ClipLookup clips;
    PrepareResult prepared;
    PrepareResult decoded;  // for kDecoding: what the decoder's event gives
  } cases[] = {
      {"built-in clip", BuiltInRecord(u"zcr_ccyx"), clips, PrepareResult::kReady, {}},
      {"missing clip", BuiltInRecord(u"zcr_nope"), clips, PrepareResult::kNoSoundResource, {}},
      {"empty clip", BuiltInRecord(u"empty"), clips, PrepareResult::kNoSoundResource, {}},
      {"no clips at all", BuiltInRecord(u"zcr_ccyx"), {}, PrepareResult::kNoSoundResource, {}},
      {"custom file gone", CustomRecord(dir.File("gone.mp3")), clips, PrepareResult::kFileLost, {}},
      {"custom folder gone", CustomRecord(dir.File("no/x.mp3")), clips, PrepareResult::kFileLost, {}},
      {"custom path empty", CustomRecord(""), clips, PrepareResult::kFileLost, {}},
      {"custom not an MP3", CustomRecord(notMp3), clips, PrepareResult::kDecoding, PrepareResult::kDecodeFailed},
      {"custom a folder", CustomRecord(dir.Path()), clips, PrepareResult::kDecoding, PrepareResult::kDecodeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CNotifyQueue queue;
    CDownloadJob job(queue, &queue);
    EXPECT_EQ(job.PrepareEffect(c.record, kKeyB, c.clips), c.prepared);
    if (c.prepared == PrepareResult::kDecoding) {
      EXPECT_EQ(PrepareFrom(queue, job), c.decoded);
    } else {
      EXPECT_EQ(queue.WaitAndDrain(20), 0u) << "no decode, no event";
    }
    const bool ready = c.prepared == PrepareResult::kReady;
    EXPECT_EQ(job.Sample() != nullptr, ready);
    if (ready) {
      EXPECT_EQ(job.Sample(), clip.data()) << "the clip as stored, not a copy";
      EXPECT_EQ(job.SampleLength(), 300u);
      EXPECT_EQ(job.KeyNumber(), kKeyB);
    }
    // No sample, no transfer.
    FakeDeviceManager manager;
    if (!ready) {
      EXPECT_FALSE(job.StartTransfer(manager));
    }
  }
  // The three built-in cases with a lookup count; the one without clips has none to call.
  EXPECT_EQ(lookups, 3) << "custom effects never look for a clip";
}

// What a decode's event gives decides what is sent.
TEST(DownloadJob, WhatADecodeGivesDecidesThePreparation) {
  const auto sound = [](std::size_t bytes) {
    auto s = std::make_shared<DecodedSound>();
    // PCM, one channel, 48000 Hz, 16 bits: 2 bytes a sample make 96000 bytes a second, so the 9600
    // bytes used below last 0.1 s.
    s->format = WAVEFORMATEX{1, 1, 48000, 96000, 2, 16, 0};
    s->pcm = Pattern(bytes);
    return s;
  };
  const struct {
    const char* name;
    int success;
    int truncated;
    int lost;
    std::shared_ptr<const DecodedSound> sound;
    PrepareResult result;
  } cases[] = {
      {"nothing decoded", 0, 0, 0, nullptr, PrepareResult::kDecodeFailed},
      {"file gone meanwhile", 0, 0, 1, nullptr, PrepareResult::kFileLost},
      {"empty sound", 1, 0, 0, sound(0), PrepareResult::kNoSample},
      {"no sound given", 1, 0, 0, nullptr, PrepareResult::kNoSample},
      {"whole sound", 1, 0, 0, sound(9600), PrepareResult::kReady},
      {"cut sound", 1, 1, 0, sound(9600), PrepareResult::kTruncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audiotest::TempDir dir;
    const std::string mp3 = dir.File("text.mp3");
    ASSERT_TRUE(audiotest::WriteAll(mp3, audiotest::Bytes(100, 'x')));
    CNotifyQueue queue;
    CDownloadJob job(queue, &queue);
    // A run for key A (of a file that is no MP3) gives the job its key; the outcome
    // under test is then handed in by hand.
    ASSERT_EQ(job.StartDecode(kKeyA, audiotest::U16(mp3)), PrepareResult::kDecoding);
    // Taking this event off the queue first keeps it from being mixed up with the outcome handed
    // in below.
    ASSERT_EQ(PrepareFrom(queue, job), PrepareResult::kDecodeFailed);
    EventDecoderFinsh status(&queue);
    status.success = c.success;
    status.truncated = c.truncated;
    status.sourceLost = c.lost;
    status.sound = c.sound;
    EXPECT_EQ(job.TakeDecoded(status), c.result);
    const bool ready = c.result == PrepareResult::kReady || c.result == PrepareResult::kTruncated;
    EXPECT_EQ(job.Sample() != nullptr, ready);
    if (ready) {
      // The job puts a header in front of the PCM data and leaves the data unchanged.
      ASSERT_EQ(job.SampleLength(), kCanonicalHeaderSize + 9600u);
      EXPECT_TRUE(std::equal(c.sound->pcm.begin(), c.sound->pcm.end(), job.Sample() + kCanonicalHeaderSize));
    }
    FakeDeviceManager manager;
    if (!ready) {
      EXPECT_FALSE(job.StartTransfer(manager));
    }
  }
}

TEST(DownloadJob, ADecodeThatCannotStartSaysSoAndPostsNothing) {
  CNotifyQueue queue;
  CDownloadJob job(queue, &queue);
  EXPECT_EQ(job.StartDecode(4, u"/x.mp3"), PrepareResult::kFileLost);  // checked first
  // With a file that exists, key 4 is what stops the decode: the keys run from 1 to 3.
  EXPECT_EQ(job.StartDecode(4, audiotest::U16(QZ4_SOURCE_DIR "/README.md")), PrepareResult::kDecodeFailed);
  EXPECT_EQ(queue.WaitAndDrain(50), 0u);
}

// The sample may not change under a running transfer, which reads it.
TEST(DownloadJob, NothingIsPreparedWhileATransferRuns) {
  std::atomic<bool> release{false};
  // The callback holds the worker at its first command until `release` is set, so the transfer is
  // surely running during the calls below.
  FakeDeviceManager manager([&](const FakeDeviceManager::Frame&, std::size_t) {
    while (!release.load()) std::this_thread::yield();
    return true;
  });
  CNotifyQueue queue;
  JobLog log;
  log.Listen(queue);
  CDownloadJob job(queue, &queue);
  const std::vector<std::uint8_t> clip = Pattern(64);
  const ClipLookup clips = [&](std::u16string_view) {
    return ClipBytes{std::shared_ptr<const std::uint8_t>(clip.data(), [](const auto*) {}), 64};
  };
  ASSERT_EQ(job.PrepareEffect(BuiltInRecord(u"zcr_ccyx"), kKeyA, clips), PrepareResult::kReady);
  ASSERT_TRUE(job.StartTransfer(manager));
  EXPECT_EQ(job.PrepareEffect(BuiltInRecord(u"zcr_ccyx"), kKeyB, clips), PrepareResult::kNoSample);
  EXPECT_EQ(job.StartDecode(kKeyB, audiotest::U16(QZ4_SOURCE_DIR "/README.md")), PrepareResult::kDecodeFailed);
  EXPECT_EQ(job.Sample(), clip.data());
  release.store(true);
  ASSERT_TRUE(log.WaitDone(queue));
  EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{0});
  // Byte 4 of the begin command is the key: still A, not the B of the refused calls.
  EXPECT_EQ(manager.Requests()[0][4], kKeyA);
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
    // Returning false stands for a command without an answer. For 100 bytes, index 0 is the begin
    // command and 1 to 4 are the chunks, so failing at 4 leaves the progress at 96.
    FakeDeviceManager manager([&](const FakeDeviceManager::Frame&, std::size_t index) { return index != c.failAt; });
    CNotifyQueue queue;
    JobLog log;
    log.Listen(queue);
    CDownloadJob job(queue, &queue);
    const auto sample = Pattern(100);
    ASSERT_TRUE(job.StartTransfer(manager, sample.data(), 100, kKeyA));
    ASSERT_TRUE(log.WaitDone(queue));
    // The range is posted only after the begin command was answered, and progress only after its
    // chunk was.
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
  // 64 bytes take a begin command and two chunks, three requests for each transfer, so requests[3]
  // is the second begin.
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
      // Requests 0 to 10 make 11, and the worker is held in the last of them while the test acts;
      // no further request may follow.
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
      // reset blocks until the worker ends, so another thread has to open the gate. The pause lets
      // reset begin first.
      std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reached.store(false);
      });
      job.reset();  // waits for the worker, which fails at its next command
      release.join();
    } else {
      // Cancel comes before the gate opens; the other way round, the worker could send more
      // commands first.
      job->Cancel();
      reached.store(false);
    }
    // The Done event can still be read after the job is gone, because the queue outlives it.
    ASSERT_TRUE(log.WaitDone(queue));
    EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{1});
    EXPECT_EQ(manager.Requests().size(), 11u);
  }
}

}  // namespace

}  // namespace qz4
