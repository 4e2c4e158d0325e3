/*
 * Shows tips through a CTipHolder and checks where the window lands, when it ends and which window
 * flags it carries. A test builds its application first, since the holder is constructed on it,
 * then calls ShowTip with a point, a text and a lifetime, and reads the outcome through Tip().
 * Tip() is null again once the tip was hidden, has timed out or could not be built.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "KitTestUtil.h"
#include "ui/TipWnd.h"

namespace qz4 {
namespace {

std::unique_ptr<SApplication> TipApp(const char* translator = "cn") {
  auto app = test::MakeShippedApp(translator);
  return app;
}

// The bottom-left corner, right and bottom edges counted exclusive.
QPoint BottomLeft(const QWidget& w) { return {w.x(), w.y() + w.height()}; }

TEST(TipWnd, RisesAboveItsPointWhateverTheTextLength) {
  auto app = TipApp();
  CTipHolder tips(*app);
  const QString texts[] = {QStringLiteral("短"), QStringLiteral("输入文本不能为空！"),
                           QString(QStringLiteral("热键已经被其他特效占用，设置热键失败！")).repeated(6)};
  // A default QSize has height -1, so the first comparison below passes; after that the texts grow
  // longer and a tip may not be lower than the one before it.
  QSize last;
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    ASSERT_TRUE(tips.ShowTip(QPoint(300, 400), text, 3000));
    CTipWnd* tip = tips.Tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->Text(), text);
    EXPECT_EQ(BottomLeft(*tip), QPoint(300, 400));
    EXPECT_GE(tip->height(), last.height());
    last = tip->size();
  }
  // The long text wraps at the tip's width limit instead of running off wide.
  EXPECT_LT(last.width(), 400);
}

TEST(TipWnd, NextTipReplacesTheFirstAtOnceAndKeepsItsOwnTime) {
  auto app = TipApp();
  CTipHolder tips(*app);
  // 50 ms runs out inside the 120 ms wait below, while the second tip's 60000 cannot, so a
  // leftover first timer would show up as a hidden window.
  ASSERT_TRUE(tips.ShowTip(QPoint(100, 100), QStringLiteral("一"), 50));
  CTipWnd* first = tips.Tip();
  ASSERT_TRUE(tips.ShowTip(QPoint(200, 300), QStringLiteral("二"), 60000));
  EXPECT_EQ(tips.Tip(), first);  // one tip window, shown again
  EXPECT_EQ(first->Text(), QStringLiteral("二"));
  EXPECT_EQ(BottomLeft(*first), QPoint(200, 300));
  EXPECT_EQ(first->TimerInterval(CTipWnd::kTimerId), 60000);
  QTest::qWait(120);  // the first tip's time has passed; the second stays
  EXPECT_EQ(tips.Tip(), first);
  EXPECT_TRUE(first->isVisible());
}

TEST(TipWnd, TimerEndsTheTipAndTheHolderForgetsIt) {
  auto app = TipApp();
  CTipHolder tips(*app);
  ASSERT_TRUE(tips.ShowTip(QPoint(10, 50), QStringLiteral("一"), 1));
  // The timer fires only from the event loop, which QTRY_VERIFY keeps running while it polls.
  QTRY_VERIFY(tips.Tip() == nullptr);
  // A later tip makes a new window.
  ASSERT_TRUE(tips.ShowTip(QPoint(10, 50), QStringLiteral("二"), 1000));
  EXPECT_NE(tips.Tip(), nullptr);
  tips.HideTip();
  EXPECT_EQ(tips.Tip(), nullptr);
}

TEST(TipWnd, TextPassesThroughTheTranslator) {
  auto app = TipApp("en");
  CTipHolder tips(*app);
  ASSERT_TRUE(tips.ShowTip(QPoint(10, 50), QStringLiteral("输入文本不能为空！"), 1000));
  const SWindow* text = tips.Tip()->FindChildByName("txt_tip");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetDisplayText(), QStringLiteral("Input text cannot be empty"));
}

TEST(TipWnd, NeverTakesTheFocus) {
  auto app = TipApp();
  CTipHolder tips(*app);
  ASSERT_TRUE(tips.ShowTip(QPoint(10, 50), QStringLiteral("一"), 1000));
  EXPECT_TRUE(tips.Tip()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(tips.Tip()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(tips.Tip()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(TipWnd, MissingLayoutFailsWithoutATip) {
  auto app = test::MakeApp({});
  // No layout of this name exists in the application, so ShowTip has to return false and leave
  // Tip() null.
  CTipHolder tips(*app, "LAYOUT:NO_SUCH_TIP");
  EXPECT_FALSE(tips.ShowTip(QPoint(10, 50), QStringLiteral("一"), 1000));
  EXPECT_EQ(tips.Tip(), nullptr);
}

}  // namespace
}  // namespace qz4
