/*
 * Checks the message box: which buttons, ids and captions a type gives, which id a press returns,
 * and that a message already on screen is not opened twice. Run and SMessageBox block in a nested
 * event loop, so the presses and closings are queued with timers beforehand and happen while the
 * call waits. The tests find the buttons through the selected page of the tab control named
 * btnSwitch. The repeat test nests several such calls, and the order in which they are ended
 * matters there.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "KitTestUtil.h"
#include "kit/Controls.h"
#include "kit/MessageBox.h"
#include "kit/TabCtrl.h"

namespace qz4 {
namespace {

struct Shown {
  std::string name;
  int id;
  QString caption;
};

// Searches the selected page and not the whole box, because the pages reuse the same button names.
// Names the page lacks are skipped, so the size of the result is the number of buttons; a box
// without the tab control gives an empty list.
std::vector<Shown> ButtonsOf(SMessageBoxWnd& box) {
  std::vector<Shown> out;
  auto* tabs = box.FindChildByName2<STabCtrl>("btnSwitch");
  if (!tabs) return out;
  STabPage* page = tabs->GetItem(tabs->GetCurSel());
  for (const char* name : {"button1st", "button2nd", "button3rd"}) {
    if (SWindow* b = page->FindChildByName(name)) out.push_back({name, b->GetID(), b->GetDisplayText()});
  }
  return out;
}

TEST(MessageBox, BoxTypesPickThePageCaptionsAndIds) {
  struct Case {
    unsigned type;
    std::vector<int> ids;
    // The English translator changes OK and Cancel; the other captions stay as the Chinese
    // template has them.
    std::vector<QString> en;  // captions with the English translator
  };
  const Case cases[] = {
      {kMbOk, {1}, {"OK"}},
      {kMbOkCancel, {1, 2}, {"OK", "Cancel"}},
      {kMbAbortRetryIgnore, {3, 4, 5}, {"中止", "重试", "忽略"}},
      {kMbYesNoCancel, {6, 7, 2}, {"是", "否", "Cancel"}},
      {kMbYesNo, {6, 7}, {"是", "否"}},
      {kMbRetryCancel, {4, 2}, {"重试", "Cancel"}},
  };
  auto app = test::MakeShippedApp("en");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SMessageBoxWnd box(*app, QStringLiteral("未连接设备"), QStringLiteral("提示"), c.type);
    ASSERT_TRUE(box.Create());
    // The page index is the number of buttons less one: kMbOk selects page 0, the two-button types
    // page 1 and the three-button types page 2.
    EXPECT_EQ(box.FindChildByName2<STabCtrl>("btnSwitch")->GetCurSel(), static_cast<int>(c.ids.size()) - 1);
    const auto shown = ButtonsOf(box);
    ASSERT_EQ(shown.size(), c.ids.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].id, c.ids[i]) << shown[i].name;
      EXPECT_EQ(shown[i].caption, c.en[i]) << shown[i].name;
    }
    EXPECT_EQ(box.FindChildByName("msgtext")->GetDisplayText(), QStringLiteral("Disconnected"));
    EXPECT_EQ(box.FindChildByName("msgtitle")->GetDisplayText(), QStringLiteral("Prompt"));
    // None of the types in the table carries an icon flag, so the icon window stays hidden; the
    // kMbIconWarning box below shows it.
    EXPECT_TRUE(box.FindChildByName("msgicon")->isHidden());
  }
  // In Chinese the captions are the template's own.
  ASSERT_TRUE(app->LoadTranslator("cn"));
  // Created after the switch to Chinese, so its captions are looked up with the new translator.
  SMessageBoxWnd cn(*app, QStringLiteral("x"), QStringLiteral("y"), kMbOkCancel | kMbIconWarning);
  ASSERT_TRUE(cn.Create());
  const auto shown = ButtonsOf(cn);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, QStringLiteral("确定"));
  EXPECT_EQ(shown[1].caption, QStringLiteral("取消"));
  EXPECT_FALSE(cn.FindChildByName("msgicon")->isHidden());
}

TEST(MessageBox, ResultIsThePressedButtonsId) {
  auto app = test::MakeShippedApp("cn");
  struct Case {
    unsigned type;
    const char* press;  // a button of the page, or "close"
    int result;
  };
  const Case cases[] = {
      {kMbYesNoCancel, "button2nd", kIdNo},
      {kMbYesNoCancel, "button3rd", kIdCancel},
      {kMbAbortRetryIgnore, "button1st", kIdAbort},
      {kMbOk, "button1st", kIdOk},
      {kMbYesNo, "close", kIdCancel},  // the close button ends the box with 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    SMessageBoxWnd box(*app, QStringLiteral("text"), QStringLiteral("title"), c.type);
    ASSERT_TRUE(box.Create());
    SButton* button = nullptr;
    if (std::string_view(c.press) == "close") {
      button = box.FindChildByID2<SButton>(2);
      // The page's cancel button shares id 2 on some types; the close button is in the caption.
      button = dynamic_cast<SButton*>(box.FindChildByID(101)->FindChildByID(2));
    } else {
      auto* tabs = box.FindChildByName2<STabCtrl>("btnSwitch");
      button = dynamic_cast<SButton*>(tabs->GetItem(tabs->GetCurSel())->FindChildByName(c.press));
    }
    ASSERT_NE(button, nullptr);
    // Queued before Run, which does not return until the box has ended; the click arrives from
    // within its event loop.
    QTimer::singleShot(20, [button] { button->Click(); });
    EXPECT_EQ(box.Run(), c.result);
    EXPECT_TRUE(box.IsDestroyed());
  }
}

// Counts a box only while it is modal and not destroyed, so one that has just been ended drops out
// even if Hosts() still lists it.
std::vector<SMessageBoxWnd*> OpenBoxes(SApplication& app) {
  std::vector<SMessageBoxWnd*> out;
  for (SHostWnd* host : app.Hosts())
    if (auto* box = dynamic_cast<SMessageBoxWnd*>(host); box && box->IsModal() && !box->IsDestroyed())
      out.push_back(box);
  return out;
}

TEST(MessageBox, ARepeatWhileTheSameBoxIsOpenOnlyBringsItForward) {
  auto app = test::MakeShippedApp("cn");
  const QString same = QStringLiteral("播放失败");
  std::vector<int> repeats;
  std::size_t mostOpen = 0;
  int otherResult = -1;
  std::size_t openWithOther = 0;
  bool watchdogFired = false;
  // Without the guard each repeat opens a nested box that nobody ends; the watchdog then
  // ends them so the test fails instead of hanging.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    watchdogFired = true;
    // After the first timeout it fires every 20 ms, because ending one set of boxes may let the
    // loop below go on and open the next one.
    watchdog.setInterval(20);
    for (SMessageBoxWnd* box : OpenBoxes(*app)) box->EndDialog(kIdCancel);
  });
  watchdog.start(5000);
  // Runs inside the event loop of the first box, opened further down, so that box is on screen for
  // all 50 repeats.
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 50; ++i) {
      // A suppressed repeat returns 0 at once. That is none of the button ids, which start at 1,
      // so a caller can tell it from an answer.
      repeats.push_back(SMessageBox(*app, nullptr, same, QStringLiteral("提示"), kMbOk));
      mostOpen = std::max(mostOpen, OpenBoxes(*app).size());
    }
    // Another text is another failure: it gets its own box, and waits for it.
    QTimer::singleShot(0, [&] {
      // Runs while the second box waits, so two are open: the first message and the different one.
      // Only the box that shows the second text is ended here.
      const auto open = OpenBoxes(*app);
      openWithOther = open.size();
      for (SMessageBoxWnd* box : open)
        if (box->Shows(QStringLiteral("未连接设备"), QStringLiteral("提示"), kMbOk)) box->EndDialog(kIdOk);
    });
    // Blocks until the callback queued just above ends it; queuing that callback after this call
    // would leave nothing to close the box.
    otherResult = SMessageBox(*app, nullptr, QStringLiteral("未连接设备"), QStringLiteral("提示"), kMbOk);
    // Ends the first box too, but only once the inner call has returned, and so lets the outermost
    // SMessageBox return kIdOk.
    for (SMessageBoxWnd* box : OpenBoxes(*app)) box->EndDialog(kIdOk);
  });
  const int first = SMessageBox(*app, nullptr, same, QStringLiteral("提示"), kMbOk);
  // Stopped before the last box below, so that it cannot end that one with kIdCancel.
  watchdog.stop();
  EXPECT_FALSE(watchdogFired);
  EXPECT_EQ(first, kIdOk);
  EXPECT_EQ(mostOpen, 1u);
  // All 50 calls must have been suppressed; a single nested box would put a button id into the
  // list.
  EXPECT_EQ(repeats, std::vector<int>(50, 0));
  EXPECT_EQ(openWithOther, 2u);
  EXPECT_EQ(otherResult, kIdOk);
  EXPECT_TRUE(OpenBoxes(*app).empty());
  // Once it is closed, the same text opens a box again.
  QTimer::singleShot(0, [&] {
    for (SMessageBoxWnd* box : OpenBoxes(*app)) box->EndDialog(kIdOk);
  });
  EXPECT_EQ(SMessageBox(*app, nullptr, same, QStringLiteral("提示"), kMbOk), kIdOk);
}

// An application made with no resources still gets a working box with two buttons for kMbYesNo,
// captioned in Chinese as no translator is loaded here.
TEST(MessageBox, WithoutATemplateTheKitsOwnServes) {
  auto app = test::MakeApp({});
  SMessageBoxWnd box(*app, QStringLiteral("a rather long message that wraps onto a few lines in the box"),
                     QStringLiteral("t"), kMbYesNo);
  ASSERT_TRUE(box.Create());
  EXPECT_EQ(ButtonsOf(box).size(), 2u);
  EXPECT_EQ(ButtonsOf(box)[0].caption, QStringLiteral("是"));
}

}  // namespace
}  // namespace qz4
