// Every way the card can misbehave, against the qz4-cardsim program: each ends with
// the right result and log line, within the tries of its command, and leaves a
// device stack that loads the next card's sound as if nothing had happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "CardProcess.h"
#include "StackFixture.h"

namespace qz4 {

namespace {

enum class Outcome { Stored, Failed, NotConnected };

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CardFaultMatrix : public StackTest {
 protected:
  bool WaitForCard(const std::string& name) {
    return WaitUntil([&] { return Exists(m_cards + "/hid#VID_1209&PID_0001#" + name); });
  }
  // Loads `sample` into key A of the first card; a hang ends the test instead of the run.
  // `accepted` is called on the transfer's thread each time a command was accepted.
  int Load(const std::vector<std::uint8_t>& sample, const std::function<void()>& accepted = {}) {
    auto transfer = std::async(std::launch::async, [&] {
      return TransmitSample(
          *m_stack.GetManager(), sample.data(), static_cast<std::uint32_t>(sample.size()), kKeyA,
          [&](TransferEvent e, std::uint32_t) {
            if (e != TransferEvent::Done && accepted) accepted();
          },
          FastTransfer());
    });
    if (transfer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the transfer hangs";
      m_stack.Disconnect();  // ends it, so the future can be collected
    }
    return transfer.get();
  }
};

TEST_F(CardFaultMatrix, EachFaultEndsRightAndTheStackWorksAgainAfterwards) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Outcome outcome;
    const char* logLine;      // names the fault in the diagnostic log; "" for none
    const char* failedCode;   // the command whose tries ran out; "" for none
    bool secondCard = false;  // another healthy card is plugged in as well
  };
  // 200 bytes: chunks 0 to 6.
  const Case cases[] = {
      {"a healthy card", {}, Outcome::Stored, "", ""},
      {"no reply at all", {"--silent"}, Outcome::Failed, "WaitTimeout. cmd=0x92", "0x92"},
      {"replies later than the try", {"--delay-ms", "150"}, Outcome::Failed, "WaitTimeout. cmd=0x94", "0x94"},
      {"a bad check byte once", {"--bad-check", "3"}, Outcome::Stored, "CheckReply error: reply crc", ""},
      {"a bad check byte always", {"--bad-check", "0"}, Outcome::Failed, "CheckReply error: reply crc", "0x92"},
      {"a wrong code", {"--bad-code", "0"}, Outcome::Failed, "WaitTimeout. cmd=0x92", "0x92"},
      {"a wrong flag", {"--bad-flag", "0"}, Outcome::Failed, "CheckReply error: reply falg", "0x92"},
      {"a flood of unsolicited reports", {"--flood", "50", "--unsolicited", "1000"}, Outcome::Stored, "", ""},
      {"vanishing at chunk 0", {"--vanish-at", "0"}, Outcome::Failed, "cmd=0x94", "0x94"},
      {"vanishing at chunk 1", {"--vanish-at", "1"}, Outcome::Failed, "cmd=0x94", "0x94"},
      {"vanishing mid-way", {"--vanish-at", "3"}, Outcome::Failed, "cmd=0x94", "0x94"},
      {"vanishing at the last chunk", {"--vanish-at", "6"}, Outcome::Failed, "cmd=0x94", "0x94"},
      {"vanishing once the last chunk is answered", {"--vanish-after", "6"}, Outcome::Stored, "", ""},
      {"a wrong output report length", {"--report-length", "63"}, Outcome::NotConnected, "", ""},
      {"a wrong input report length", {"--reply-length", "20"}, Outcome::Failed, "CheckReply error: reply crc", "0x92"},
      {"a wrong chunk index once", {"--bad-index", "4"}, Outcome::Stored, "WaitTimeout. cmd=0x94", ""},
      {"every reply twice", {"--twice"}, Outcome::Stored, "", ""},
      {"two cards at once", {}, Outcome::Stored, "", "", true},
  };
  const auto sample = Pattern(200);
  const auto next = Pattern(64);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = m_tmp.Sub("store" + std::to_string(++round));
    const std::string otherRecord = m_tmp.Path() + "/other" + std::to_string(round) + ".hex";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--store", store});
    CardProcess card(m_cards, args);
    std::unique_ptr<CardProcess> other;
    if (c.secondCard)
      other = std::make_unique<CardProcess>(m_cards, std::vector<std::string>{"--record", otherRecord}, "zz");
    ASSERT_TRUE(WaitForCard("qz4sim"));
    ASSERT_TRUE(!other || WaitForCard("zz"));

    {
      LogCapture log(m_tmp);
      std::string failedTail;
      ASSERT_EQ(ConnectFirstCard(), c.outcome != Outcome::NotConnected);
      if (c.outcome != Outcome::NotConnected) {
        // The log as it stood when the last command was accepted: what follows
        // belongs to the command that failed.
        std::size_t acceptedAt = 0;
        EXPECT_EQ(Load(sample, [&] { acceptedAt = log.Text().size(); }), c.outcome == Outcome::Stored ? 0 : 1);
        failedTail = log.Text().substr(std::min(acceptedAt, log.Text().size()));
        if (c.outcome == Outcome::Stored) {
          EXPECT_EQ(ReadAll(store + "/keyA.bin"), sample);
        } else {
          EXPECT_FALSE(Exists(store + "/keyA.bin")) << "the card holds no sound";
        }
      }
      if (*c.logLine != '\0') {
        EXPECT_TRUE(log.Has(c.logLine)) << log.Text();
      }
      if (*c.failedCode != '\0') {
        const std::string code = c.failedCode;
        auto count = [&](const std::string& line) {
          std::size_t n = 0;
          for (auto at = failedTail.find(line); at != std::string::npos; at = failedTail.find(line, at + 1)) ++n;
          return n;
        };
        const std::size_t tries = count("WaitTimeout. cmd=" + code) + count("Send failed. cmd=" + code);
        EXPECT_GE(tries, 1u);
        EXPECT_LE(tries, 3u) << "no wait beyond the tries";
      }
    }
    if (other) {
      EXPECT_FALSE(Exists(otherRecord)) << "the other card got nothing";
    }

    // Afterwards: the card comes back healthy, and the same stack loads into it.
    m_stack.Disconnect();
    card.Signal(SIGTERM);
    EXPECT_EQ(card.WaitExit(5000), 0);
    const std::string againStore = m_tmp.Sub("again" + std::to_string(round));
    CardProcess healthy(m_cards, {"--store", againStore});
    ASSERT_TRUE(WaitForCard("qz4sim"));
    ASSERT_TRUE(ConnectFirstCard());
    EXPECT_EQ(Load(next), 0);
    EXPECT_EQ(ReadAll(againStore + "/keyA.bin"), next);
    m_stack.Disconnect();
    healthy.Signal(SIGTERM);  // removes its socket, so the next round waits for its own card
    EXPECT_EQ(healthy.WaitExit(5000), 0);
    if (other) {
      other->Signal(SIGTERM);
      EXPECT_EQ(other->WaitExit(5000), 0);
    }
  }
}

}  // namespace

}  // namespace qz4
