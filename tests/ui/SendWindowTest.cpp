#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "AudioTestUtil.h"
#include "KitTestUtil.h"
#include "StackFixture.h"
#include "kit/NotifyCenter.h"
#include "kit/Progress.h"
#include "ui/SendWindow.h"

// Qt's own pool threads (image loading and scaling while the window paints) are not built
// with ThreadSanitizer, so their hand-offs look like races from outside. Only this widget
// suite's binary takes these suppressions; the job's own threads are checked in full by the
// download job suite.
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Core.so\nrace:libQt6Gui.so\n"; }

namespace qz4 {
namespace {

EffectRecord BuiltIn(std::u16string_view key) {
  EffectRecord record;
  record.kind = kEffectBuiltIn;
  key.copy(record.source, std::size(record.source) - 1);
  return record;
}

EffectRecord Custom(const std::string& path) {
  EffectRecord record;
  record.kind = kEffectCustom;
  audiotest::U16(path).copy(record.source, std::size(record.source) - 1);
  return record;
}

// The built-in clip "zcr_ccyx" is `clip` (which must outlive the lookup); no other is there.
ClipLookup OneClip(const std::vector<std::uint8_t>& clip) {
  return [&clip](std::u16string_view key) {
    if (key != u"zcr_ccyx") return ClipBytes{};
    return ClipBytes{std::shared_ptr<const std::uint8_t>(clip.data(), [](const std::uint8_t*) {}),
                     static_cast<std::uint32_t>(clip.size())};
  };
}

struct Shown {
  std::u16string text;
  std::u16string caption;
  std::uint64_t framesAtThatTime;  // what the card had received when the box came up
};

class SendWindowTest : public StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    m_app = test::MakeShippedApp();
  }

  ShowMessageFn Recorder(const CCardSim* card) {
    return [this, card](QWidget*, std::u16string_view text, std::u16string_view caption) {
      m_shown.push_back({std::u16string(text), std::u16string(caption), card ? card->FramesReceived() : 0});
    };
  }

  // Prepares and runs the window modally; a window that never ends fails the test instead
  // of hanging it.
  int Run(SendWindow& window, const CCardSim* card) {
    const PrepareResult prepared = window.Prepare();
    EXPECT_TRUE(prepared == PrepareResult::kReady || prepared == PrepareResult::kDecoding)
        << static_cast<int>(prepared);
    window.SetTimings(FastTransfer());
    window.SetMessageBox(Recorder(card));
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&window] {
      ADD_FAILURE() << "the window stayed open";
      window.EndDialog(-7);
    });
    watchdog.start(120000);
    return window.DoModal();
  }

  // Distinct data chunks the card received (a try repeated on a busy machine counts once).
  static std::size_t DataChunks(const CCardSim& card) {
    std::set<unsigned> indices;
    for (const SimFrame& f : card.ReceivedFrames())
      if (f[0] == CMD_DOWNLOAD_DATA) indices.insert(f[1] | (f[2] << 8));
    return indices.size();
  }

  std::unique_ptr<SApplication> m_app;
  SNotifyCenter m_notify;
  std::vector<Shown> m_shown;
};

TEST_F(SendWindowTest, ALongClipSendsItsFirst1400000BytesIn43750Chunks) {
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());
  const auto clip = Pattern(1472068);
  SendWindow window(*m_app, m_notify, *m_stack.GetManager(), BuiltIn(u"zcr_ccyx"), kKeyA, OneClip(clip));
  EXPECT_EQ(Run(window, card.get()), kIdCancel);
  EXPECT_TRUE(m_shown.empty()) << "success closes without a message";
  EXPECT_EQ(DataChunks(*card), 43750u);
  EXPECT_EQ(card->KeyData(kKeyA), std::vector<std::uint8_t>(clip.begin(), clip.begin() + 1400000));
  ASSERT_NE(window.ProgressControl(), nullptr);
  EXPECT_EQ(window.ProgressControl()->GetMax(), 1400000);
  EXPECT_EQ(window.ProgressControl()->GetValue(), 1400000);
}

TEST_F(SendWindowTest, ALongMp3ShowsTheNoticeFirstThenSendsFifteenSeconds) {
  audiotest::TempDir dir;
  const std::string mp3 = audiotest::MakeMp3(dir, "long", 44100, 2, 20.0);
  if (mp3.empty()) GTEST_SKIP() << "lame is needed for this test";
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());
  SendWindow window(*m_app, m_notify, *m_stack.GetManager(), Custom(mp3), kKeyB, {});
  EXPECT_EQ(Run(window, card.get()), kIdCancel);
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, kMsgKeyHoldsFifteenSeconds);
  EXPECT_EQ(m_shown[0].caption, kCaptionPrompt);
  EXPECT_EQ(m_shown[0].framesAtThatTime, 0u) << "the transfer starts once the notice is dismissed";
  // 15 s at 48000 Hz mono 16-bit is 1,440,044 bytes with its header; the card takes the first 1,400,000.
  const auto stored = card->KeyData(kKeyB);
  ASSERT_EQ(stored.size(), 1400000u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "RIFF");
  EXPECT_EQ(audiotest::Get32(stored, 24), 48000u);
  EXPECT_EQ(DataChunks(*card), 43750u);
}

TEST_F(SendWindowTest, TheWindowSaysWhatGoesWhereAndShowsThePercentage) {
  auto card = StartCard(m_cards);
  ASSERT_TRUE(ConnectFirstCard());
  const auto clip = Pattern(4096);
  struct Case {
    const char* language;
    std::uint16_t key;
    EffectRecord record;
    QString target;
  };
  EffectRecord builtIn = BuiltIn(u"zcr_ccyx");
  std::u16string_view(u"出场音效").copy(builtIn.name, std::size(builtIn.name) - 1);
  EffectRecord custom = Custom("/nowhere/song.mp3");
  std::u16string_view(u"我的歌").copy(custom.name, std::size(custom.name) - 1);
  const Case cases[] = {
      {"cn", kKeyA, builtIn, QStringLiteral("出场音效 → 按键A")},
      {"en", kKeyA, builtIn, QStringLiteral("Come to the stage → Button A")},
      {"en", kKeyC, custom, QStringLiteral("我的歌 → Button C")},  // a user's name stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(m_app->LoadTranslator(c.language));
    SendWindow window(*m_app, m_notify, *m_stack.GetManager(), c.record, c.key, OneClip(clip));
    EXPECT_EQ(window.TargetText(), c.target);
    // Unprepared, the window ends as soon as it is built; its looks stay to be read.
    window.SetMessageBox(Recorder(nullptr));
    ASSERT_TRUE(window.Create());
    ASSERT_NE(window.FindChildByName(SendWindow::kTargetName), nullptr);
    EXPECT_EQ(window.FindChildByName(SendWindow::kTargetName)->GetDisplayText(), c.target);
    ASSERT_NE(window.ProgressControl(), nullptr);
    EXPECT_TRUE(window.ProgressControl()->ShowPercent());
  }
}

TEST_F(SendWindowTest, EveryFailureClosesTheWindowWithItsMessage) {
  audiotest::TempDir dir;
  const std::string corrupt = dir.File("corrupt.mp3");
  ASSERT_TRUE(audiotest::WriteAll(corrupt, audiotest::Samples(4000, 0x55)));
  CardSimOptions vanishing;
  vanishing.vanishAfter = 50;
  CardSimOptions silent;
  silent.silent = true;
  const struct {
    const char* what;
    CardSimOptions card;
    std::string mp3;  // a custom effect when set
    std::u16string_view text;
  } cases[] = {
      {"the card vanishes mid-way", vanishing, "", kMsgSaveFailed},
      {"the card never answers", silent, "", kMsgSaveFailed},
      {"a corrupt MP3", {}, corrupt, kMsgDecodeFailed},
  };
  const auto sample = Pattern(32 * 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_shown.clear();
    auto card = StartCard(m_cards, c.card);
    ASSERT_TRUE(ConnectFirstCard());
    {
      SendWindow window(*m_app, m_notify, *m_stack.GetManager(), c.mp3.empty() ? BuiltIn(u"zcr_ccyx") : Custom(c.mp3),
                        kKeyC, OneClip(sample));
      EXPECT_EQ(Run(window, card.get()), kIdCancel);
    }
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, c.text);
    EXPECT_EQ(m_shown[0].caption, kCaptionPrompt);
    EXPECT_FALSE(card->KeyComplete(kKeyC));
    if (!c.mp3.empty()) {
      EXPECT_EQ(card->FramesReceived(), 0u) << "nothing is sent without a sample";
    }
    m_stack.Disconnect();
    card.reset();
  }
}

TEST_F(SendWindowTest, TheWindowCannotBeClosedBeforeTheTransferEnds) {
  CardSimOptions slow;
  slow.delayMs = 2;
  auto card = StartCard(m_cards, slow);
  ASSERT_TRUE(ConnectFirstCard());
  const auto sample = Pattern(32 * 150);
  SendWindow window(*m_app, m_notify, *m_stack.GetManager(), BuiltIn(u"zcr_ccyx"), kKeyA, OneClip(sample));
  bool stillOpen = true;
  bool tried = false;
  // Once the transfer is under way (a loaded machine can take a while to start it).
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (tried || !window.Job().IsTransferring()) return;
    tried = true;
    window.close();  // the frame's close
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(&window, &press);
    }
    for (const int id : {kIdOk, kIdCancel}) {
      EventCmd cmd(nullptr);
      cmd.idFrom = id;
      window.DispatchEvent(cmd);
    }
    EventCmd closeButton(nullptr);
    closeButton.nameFrom = "btn_close";
    window.DispatchEvent(closeButton);
    stillOpen = window.IsModal() && !window.IsDestroyed() && window.Job().IsTransferring();
  });
  watch.start();
  EXPECT_EQ(Run(window, card.get()), kIdCancel);
  EXPECT_TRUE(tried);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(m_shown.empty());
  EXPECT_EQ(card->KeyData(kKeyA), sample) << "the transfer ran to its end";
}

// The panel's entry: no window at all while there is no card, or when the job finds no
// sample to send before any transfer (a clip that is not there, a file that is gone - the
// player's words for it - or a decode that cannot start).
TEST_F(SendWindowTest, ThePanelEntryTellsWhatEndsALoadBeforeAnyWindow) {
  auto card = StartCard(m_cards);
  const auto clip = Pattern(300);
  const ClipLookup clips = OneClip(clip);
  audiotest::TempDir dir;
  const std::string notMp3 = dir.File("text.mp3");
  ASSERT_TRUE(audiotest::WriteAll(notMp3, audiotest::Bytes(100, 'x')));
  const ShowMessageFn show = Recorder(card.get());

  // No card connected yet.
  EXPECT_EQ(
      LoadEffectToDeviceKey(*m_app, m_notify, m_stack.GetManager(), clips, nullptr, BuiltIn(u"zcr_ccyx"), kKeyA, show),
      -1);
  EXPECT_EQ(LoadEffectToDeviceKey(*m_app, m_notify, nullptr, clips, nullptr, BuiltIn(u"zcr_ccyx"), kKeyA, show), -1);
  ASSERT_EQ(m_shown.size(), 2u);
  for (const Shown& shown : m_shown) {
    EXPECT_EQ(shown.text, kMsgDisconnected);
    EXPECT_EQ(shown.caption, kCaptionPrompt);
  }

  ASSERT_TRUE(ConnectFirstCard());
  const struct {
    const char* what;
    EffectRecord record;
    std::uint16_t key;
    std::u16string_view text;
    std::u16string_view caption;
  } cases[] = {
      {"an id beyond a page's effects", EffectRecord{}, kKeyA, kMsgNoSoundResource, kCaptionError},
      {"a clip that is not there", BuiltIn(u"zcr_gone"), kKeyA, kMsgNoSoundResource, kCaptionError},
      {"a custom effect whose file is gone", Custom(dir.File("gone.mp3")), kKeyB, kMsgFileLost, kCaptionPrompt},
      {"a decode that cannot start", Custom(notMp3), 4, kMsgDecodeFailed, kCaptionPrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_shown.clear();
    EXPECT_EQ(LoadEffectToDeviceKey(*m_app, m_notify, m_stack.GetManager(), clips, nullptr, c.record, c.key, show), -1);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, c.text);
    EXPECT_EQ(m_shown[0].caption, c.caption);
  }
  EXPECT_EQ(card->FramesReceived(), 0u);

  m_shown.clear();
  EXPECT_EQ(
      LoadEffectToDeviceKey(*m_app, m_notify, m_stack.GetManager(), clips, nullptr, BuiltIn(u"zcr_ccyx"), kKeyC, show),
      kIdCancel);
  EXPECT_TRUE(m_shown.empty());
  EXPECT_EQ(card->KeyData(kKeyC), clip);
}

}  // namespace
}  // namespace qz4
