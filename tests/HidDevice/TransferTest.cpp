/*
 * Runs whole sample downloads from TransmitSample through the connected manager to a simulated
 * card, and compares what the card received with what was sent. A transfer is one begin frame,
 * with key, chunk count and length, followed by data frames of up to 32 sample bytes, each
 * answered by the card. CardSimOptions makes the card answer late, wrongly, twice or not at all,
 * and the frame counts then show which frames were sent again. TransferLog collects the events
 * reported on the way. A card must be started before ConnectFirstCard, and the loops close the
 * manager before the next card takes over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "StackFixture.h"

namespace qz4 {

namespace {

// Reads two bytes, low byte first, as the frames store chunk counts, lengths and indexes.
std::uint32_t U16(const SimFrame& f, int at) { return f[at] | (f[at + 1] << 8); }

TEST_F(StackTest, SmallSamplesGoOutInWholeChunks) {
  struct Case {
    std::uint32_t length;
    std::uint16_t key;
    std::vector<std::uint32_t> progress;
  };
  // 100 bytes are three full chunks and one of 4 bytes, so progress ends at 100 and not at 128. 64
  // bytes fill two chunks with no empty third one. An empty sample sends the begin frame alone and
  // still succeeds.
  const Case cases[] = {
      {100, kKeyA, {32, 64, 96, 100}},
      {64, kKeyC, {32, 64}},
      {0, kKeyB, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto card = StartCard(m_cards);
    ASSERT_TRUE(ConnectFirstCard());
    const auto sample = Pattern(c.length);
    TransferLog log;
    EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), c.length, c.key, log.Callback(), FastTransfer()), 0);
    EXPECT_EQ(log.Values(TransferEvent::Range), std::vector<std::uint32_t>{c.length});
    EXPECT_EQ(log.Values(TransferEvent::Progress), c.progress);
    EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{0});

    const auto frames = card->ReceivedFrames();
    // One begin frame and one data frame per progress event; more would mean that something was
    // sent again.
    ASSERT_EQ(frames.size(), 1 + c.progress.size());
    const SimFrame& begin = frames[0];
    EXPECT_EQ(begin[0], CMD_DOWNLOAD_BEGIN);
    EXPECT_EQ(begin[4], c.key);
    EXPECT_EQ(U16(begin, 5), c.progress.size());
    EXPECT_EQ(U16(begin, 7), c.length);
    for (int i : {1, 2, 3}) EXPECT_EQ(begin[i], 0);
    // Stops before byte 39, which holds the check byte and need not be zero.
    for (int i = 9; i < 39; ++i) EXPECT_EQ(begin[i], 0);
    for (std::size_t k = 1; k < frames.size(); ++k) {
      const SimFrame& data = frames[k];
      EXPECT_EQ(data[0], CMD_DOWNLOAD_DATA);
      // Chunk indexes count from 0, so frame 1 carries index 0. The sample bytes follow in bytes 4
      // to 35.
      EXPECT_EQ(U16(data, 1), k - 1);
      EXPECT_EQ(data[3], 0);
      for (int i = 36; i < 39; ++i) EXPECT_EQ(data[i], 0);
    }
    if (c.length == 100) {
      const SimFrame& last = frames.back();
      // The last chunk starts at 3 x 32 = 96 and has 4 bytes left, in frame bytes 4 to 7; the rest
      // of its 32 bytes is padding.
      EXPECT_EQ(std::memcmp(last.data() + 4, sample.data() + 96, 4), 0);
      for (int i = 8; i < 36; ++i) EXPECT_EQ(last[i], 0) << "padding at " << i;
    }
    EXPECT_TRUE(card->KeyComplete(c.key));
    // The card goes by the length in the begin frame: it holds 100 bytes, not the 128 that arrived
    // with the padding.
    EXPECT_EQ(card->KeyData(c.key), sample);
    m_stack.GetManager()->Close();
  }
}

TEST_F(StackTest, ALongSampleIsCappedAtMaxSampleBytes) {
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());
  const auto sample = Pattern(1472068);
  TransferLog log;
  // 43,750 answers in a row: on a loaded machine (or under a sanitizer) one may take
  // longer than 100 ms, and the retry it causes would add a frame to the count below.
  TransferTimings patient = FastTransfer();
  patient.dataWaitMs = 2000;
  ASSERT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 1472068, kKeyB, log.Callback(), patient), 0);
  const auto frames = card->ReceivedFrames();
  // 43,750 x 32 = 1,400,000 bytes; the 72,068 bytes beyond that are not sent.
  ASSERT_EQ(frames.size(), 1u + 43750u);
  EXPECT_EQ(frames[0][4], 2);
  EXPECT_EQ(U16(frames[0], 5), 43750u);
  // The length field has only 16 bits: 1,400,000 - 21 x 65,536 = 23,744. The chunk count still
  // fits, so it is the field that tells the true size.
  EXPECT_EQ(U16(frames[0], 7), 23744u);
  EXPECT_EQ(U16(frames.back(), 1), 43749u);
  const auto progress = log.Values(TransferEvent::Progress);
  ASSERT_EQ(progress.size(), 43750u);
  EXPECT_EQ(progress.back(), MaxSampleBytes);
  EXPECT_EQ(log.Values(TransferEvent::Range), std::vector<std::uint32_t>{MaxSampleBytes});
  EXPECT_EQ(card->KeyData(kKeyB), std::vector<std::uint8_t>(sample.begin(), sample.begin() + MaxSampleBytes));
}

TEST_F(StackTest, AnUnansweredBeginFailsAfterItsThreeTries) {
  CardSimOptions o;
  o.silent = true;
  auto card = StartCard(m_cards, o);
  ASSERT_TRUE(ConnectFirstCard());
  const auto sample = Pattern(100);
  TransferLog log;
  EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 100, kKeyA, log.Callback(), FastTransfer()), 1);
  // All three are the begin frame: without an answer to it no data frame goes out, and no Range
  // event is reported.
  EXPECT_EQ(card->FramesReceived(), 3u);
  EXPECT_TRUE(log.Values(TransferEvent::Range).empty());
  EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{1});
}

TEST_F(StackTest, EveryFaultOfTheCard) {
  struct Case {
    const char* what;
    CardSimOptions options;
    bool ok;
    std::uint64_t frames;  // frames the card receives for 100 bytes (begin + 4 chunks)
  };
  // Builds the options inside the table, so that each case names only the field it changes.
  auto with = [](auto set) {
    CardSimOptions o;
    set(o);
    return o;
  };
  // A clean run takes 1 + 4 = 5 frames and a single bad reply adds one, giving 6. Reply 1 answers
  // the begin frame and reply 5 the last chunk. A fault on every reply stops the transfer at the
  // begin frame after 3 tries.
  const Case cases[] = {
      {"bad check on the 2nd reply: chunk 0 sent again", with([](auto& o) { o.badCheck = 2; }), true, 6},
      {"bad code on the 1st reply: begin sent again", with([](auto& o) { o.badCode = 1; }), true, 6},
      {"bad flag on the 5th reply: last chunk sent again", with([](auto& o) { o.badFlag = 5; }), true, 6},
      {"bad check on every reply", with([](auto& o) { o.badCheck = 0; }), false, 3},
      {"bad code on every reply", with([](auto& o) { o.badCode = 0; }), false, 3},
      {"bad flag on every reply", with([](auto& o) { o.badFlag = 0; }), false, 3},
      {"replies delayed within the wait", with([](auto& o) { o.delayMs = 20; }), true, 5},
      {"frames nobody asked for", with([](auto& o) { o.unsolicitedHz = 500; }), true, 5},
      {"silent", with([](auto& o) { o.silent = true; }), false, 3},
  };
  const auto sample = Pattern(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = StartCard(m_cards, c.options);
    ASSERT_TRUE(ConnectFirstCard());
    EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 100, kKeyC, {}, FastTransfer()), c.ok ? 0 : 1);
    EXPECT_EQ(card->FramesReceived(), c.frames);
    if (c.ok) {
      EXPECT_EQ(card->KeyData(kKeyC), sample) << "a chunk sent again is stored once";
    }
    m_stack.GetManager()->Close();
  }
}

TEST_F(StackTest, ReplyForAnotherTryOrChunkNeverCountsSoATransferStoresAllOrFails) {
  struct Case {
    const char* what;
    CardSimOptions options;
    int result;  // -1: either, as long as success means every chunk was stored
  };
  auto with = [](auto set) {
    CardSimOptions o;
    set(o);
    return o;
  };
  // A late answer to one try can arrive during the next, and the second of two answers to a chunk
  // arrives while the following chunk is waited for. Neither may confirm a chunk the card has not
  // stored. Where the delay is longer than a try, the result depends on timing, so both outcomes
  // are allowed.
  const Case cases[] = {
      {"answers 150 ms late, after each try of 100 ms", with([](auto& o) { o.delayMs = 150; }), -1},
      {"answers 60 ms late, within the try", with([](auto& o) { o.delayMs = 60; }), 0},
      {"answers every request twice", with([](auto& o) { o.twice = true; }), 0},
      {"answers twice and late", with([](auto& o) {
         o.twice = true;
         o.delayMs = 120;
       }),
       -1},
      {"echoes a wrong chunk index once", with([](auto& o) { o.badIndex = 3; }), 0},
      {"echoes a wrong chunk index always", with([](auto& o) { o.badIndex = 0; }), 1},
      {"carries no chunk index", with([](auto& o) { o.zeroIndex = true; }), 0},
  };
  const auto sample = Pattern(330);  // 11 chunks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = StartCard(m_cards, c.options);
    ASSERT_TRUE(ConnectFirstCard());
    TransferLog log;
    const int result = TransmitSample(*m_stack.GetManager(), sample.data(), 330, kKeyA, log.Callback(), FastTransfer());
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result);
    }
    // Exactly one Done event, with the same value the call returned, also in the cases where
    // either result is accepted.
    EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{static_cast<std::uint32_t>(result)});
    if (result == 0) {
      EXPECT_TRUE(card->KeyComplete(kKeyA)) << "success only once the card holds every chunk";
      EXPECT_EQ(card->KeyData(kKeyA), sample);
    }
    m_stack.GetManager()->Close();
  }
}

TEST_F(StackTest, ACardWithAnotherReportLengthIsNotConnected) {
  CardSimOptions o;
  o.reportLength = 63;
  auto card = StartCard(m_cards, o);
  // The search goes by vendor and product id and still lists the card; the report length only
  // counts on connecting.
  EXPECT_EQ(m_stack.FindDevices(kDefaultVendorId, kDefaultProductId), 1);
  EXPECT_FALSE(m_stack.ConnectFirst());
  EXPECT_EQ(m_stack.GetCurrentPath(), nullptr);
  EXPECT_FALSE(m_stack.GetManager()->IsOpened());
  // A refused card leaves nothing half open: no path, no transport and no attached controller.
  EXPECT_EQ(m_stack.GetTransport(), nullptr);
  EXPECT_FALSE(m_controller.IsAttached());
}

TEST_F(StackTest, UnpluggingDuringATransferFailsItAndLeavesTheManagerReusable) {
  CardSimOptions o;
  o.vanishAfter = 5;
  o.name = "a";
  auto card = StartCard(m_cards, o);
  ASSERT_TRUE(ConnectFirstCard());
  // Copied while connected, because the current path is null after the removal and OnDeviceRemoved
  // needs to be told which card went.
  const std::u16string path = m_stack.GetCurrentPath();
  const auto sample = Pattern(1000);
  TransferLog log;
  EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 1000, kKeyA, log.Callback(), FastTransfer()), 1);
  // All 1000 bytes would give 32 progress events, so six show that the transfer broke off early.
  EXPECT_EQ(log.Values(TransferEvent::Progress).size(), 6u);
  EXPECT_TRUE(card->Vanished());

  EXPECT_TRUE(OnDeviceRemoved(m_stack, path));
  EXPECT_FALSE(ConnectRemainingCard(m_stack, kDefaultVendorId, kDefaultProductId)) << "no other card";
  EXPECT_FALSE(m_stack.GetManager()->IsOpened());
  EXPECT_EQ(m_stack.GetCurrentPath(), nullptr);

  CardSimOptions again;
  // The same name gives the same socket path, as when a card is plugged back in, and the same
  // manager has to work with it again.
  again.name = "a";
  auto back = StartCard(m_cards, again);
  EXPECT_TRUE(OnDeviceArrived(m_stack, qz4::ToUtf16(back->SocketPath()), kDefaultVendorId, kDefaultProductId));
  EXPECT_EQ(TransmitSample(*m_stack.GetManager(), sample.data(), 1000, kKeyA, {}, FastTransfer()), 0);
  EXPECT_EQ(back->KeyData(kKeyA), sample);
}

TEST_F(StackTest, ClosingTheManagerDuringATransferEndsIt) {
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());
  const auto sample = Pattern(MaxSampleBytes);
  TransferLog log;
  // TransmitSample blocks until the transfer is over, so it runs on its own thread while this one
  // closes the manager. Should the wait below fail, the future's destructor still waits for that
  // thread before log and sample go away.
  auto transfer = std::async(std::launch::async, [&] {
    return TransmitSample(*m_stack.GetManager(), sample.data(), MaxSampleBytes, kKeyA, log.Callback(), FastTransfer());
  });
  // More than 100 of the 43,751 frames means the data phase is well under way but far from its
  // end.
  ASSERT_TRUE(WaitUntil([&] { return card->FramesReceived() > 100; }));
  m_stack.GetManager()->Close();
  // Waits for the thread to finish, which has to happen before its log is read.
  EXPECT_EQ(transfer.get(), 1);
  EXPECT_EQ(log.Values(TransferEvent::Done), std::vector<std::uint32_t>{1});
  EXPECT_FALSE(card->KeyComplete(kKeyA));
}

}  // namespace

}  // namespace qz4
