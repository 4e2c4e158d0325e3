/*
 * Drives a VySlider with synthetic mouse, key and wheel events and checks its value, part
 * rectangles, raised events and value tip. SliderFixture builds the application, skins, parent
 * widget and one slider, and logs the value of each EventSliderPos, so a test can compare the
 * sequence of notifications as well as the final value. Pixels turn into values by 101 / 236, the
 * number of values over the rail length, with the fraction dropped.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "KitTestUtil.h"
#include "UiTestUtil.h"
#include "kit/Window.h"
#include "ui/SimpleToolTip.h"
#include "ui/VySlider.h"

namespace qz4 {
namespace {

using test::SendMouse;

// The volume slider of the main window: 250 x 14, 0..100, a 15 px thumb and an 8 px rail,
// so the click rail runs from 7 to 243 (236 px) and the thumb starts at 235 * value / 100.
struct SliderFixture {
  // Members are destroyed in reverse order: the parent takes its sliders with it while the tip
  // share and the application still exist. Keep this order when adding members.
  std::unique_ptr<SApplication> app = test::MakeApp({});
  std::shared_ptr<CToolTipShare> tips = std::make_shared<CToolTipShare>();
  // A plain widget: an SWindow parent would lay the control out to fill it.
  std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
  // Not owned here; it dangles as soon as the parent widget is reset.
  VySlider* slider = nullptr;
  // Values in the order they were raised. A further slider from Make() logs into the same list.
  std::vector<int> events;

  explicit SliderFixture(bool vertical = false, int value = 50) {
    app->Skins().Add("thumb", test::FrameSkin(QSize(15, 15), 4));
    app->Skins().Add("rail", test::FrameSkin(QSize(20, 8), 4));
    app->Skins().Add("bar", test::FrameSkin(QSize(17, 8), 4));
    parent->resize(300, 300);
    slider = Make(vertical, value);
  }

  VySlider* Make(bool vertical, int value) {
    auto made = std::make_unique<VySlider>(*app, tips);
    VySlider* s = made.release();  // owned by the parent widget
    s->setParent(parent.get());
    // The range goes in before SetValue below, so the starting value meets 0..100 already in
    // place.
    for (const auto& [name, v] : AttrList{{"thumbSkin", "thumb"},
                                          {"bkgndSkin", "rail"},
                                          {"posSkin", "bar"},
                                          {"min", "0"},
                                          {"max", "100"},
                                          {"showPercent", "1"},
                                          {"focusable", "1"},
                                          {"vertical", vertical ? "1" : "0"}})
      s->SetAttribute(name, v);
    s->SetValue(value);
    if (vertical)
      s->setGeometry(0, 0, 14, 250);
    else
      s->setGeometry(0, 0, 250, 14);
    // Subscribed last, so nothing raised during set-up gets into the log. The handler captures
    // this, so the fixture must stay where it was built.
    s->SubscribeEvent(EventSliderPos::kEventId, [this](EventArgs& e) {
      events.push_back(static_cast<EventSliderPos&>(e).value);
      return true;
    });
    return s;
  }

  // QRect::center() works in whole pixels: at value 50 the thumb is (117, 0, 15, 15) and its
  // centre (124, 7).
  QPoint ThumbCentre() const { return slider->GetPartRect(VySlider::kPartThumb).center(); }
  void Press(QPoint pt) { SendMouse(*slider, QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton); }
  // Moves name no button of their own; the held mask alone tells a drag from a hover. A release
  // likewise reports its button as no longer held.
  void Drag(QPoint pt) { SendMouse(*slider, QEvent::MouseMove, pt, Qt::NoButton, Qt::LeftButton); }
  void Hover(QPoint pt) { SendMouse(*slider, QEvent::MouseMove, pt, Qt::NoButton, Qt::NoButton); }
  void Release(QPoint pt) { SendMouse(*slider, QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton); }
};

TEST(VySlider, GeometryFollowsTheValue) {
  SliderFixture f;
  // Half a thumb is 15 / 2 = 7, so the rail starts at 7; across, (14 - 8) / 2 = 3. The thumb
  // starts at 235 * 50 / 100 = 117, and the position bar runs 117 px from the rail's start to 124,
  // the middle of the thumb.
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartRail), QRect(7, 3, 236, 8));
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartThumb), QRect(117, 0, 15, 15));
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartPosBar), QRect(7, 3, 117, 8));
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartPaintRail), QRect(7, 3, 236, 8));
  // The attribute widens only the painted rail to the full 250 px; the click rail is not affected
  // by it here.
  f.slider->SetAttribute("thumbInRail", "1");
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartPaintRail), QRect(0, 3, 250, 8));
  f.slider->SetValue(100);
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartThumb), QRect(235, 0, 15, 15));
}

TEST(VySlider, ClickOnTheRailJumpsAndTheDragGoesOnFromThere) {
  SliderFixture f;
  // 53 * 101 / 236 is 22.7, cut to 22. The drag that follows counts from this press at x = 60 and
  // value 22, so 24 px further on gives 22 + 10 = 32. The one-pixel move comes to 0 and raises no
  // event.
  f.Press({60, 7});  // (60 - 7) * 101 / 236
  EXPECT_EQ(f.slider->GetValue(), 22);
  EXPECT_EQ(f.events, (std::vector<int>{22}));
  f.Drag({61, 7});  // one pixel on: no jump back to where the thumb was
  EXPECT_EQ(f.slider->GetValue(), 22);
  f.Drag({84, 7});  // 24 px: 24 * 101 / 236 = 10
  EXPECT_EQ(f.slider->GetValue(), 32);
  f.Release({84, 7});
  EXPECT_FALSE(f.slider->IsDragging());
  EXPECT_EQ(f.events, (std::vector<int>{22, 32}));
}

TEST(VySlider, PressOnTheThumbDragsWithoutAJump) {
  SliderFixture f;
  // Grabbed 3 px off centre, to show that the thumb does not snap its middle to the pointer.
  const QPoint grab = f.ThumbCentre() + QPoint(3, 0);
  f.Press(grab);
  EXPECT_EQ(f.slider->GetValue(), 50);
  EXPECT_TRUE(f.events.empty());  // a press on the thumb raises nothing
  f.Drag(grab + QPoint(50, 0));   // 50 * 101 / 236 = 21
  EXPECT_EQ(f.slider->GetValue(), 71);
  f.Drag(grab + QPoint(500, 0));  // far past the end: clamped
  EXPECT_EQ(f.slider->GetValue(), 100);
  f.Drag(grab + QPoint(-500, 0));
  EXPECT_EQ(f.slider->GetValue(), 0);
  EXPECT_EQ(f.events, (std::vector<int>{71, 100, 0}));
  f.Release(grab);
  f.Drag(grab + QPoint(40, 0));  // after the release a move is only a hover
  EXPECT_EQ(f.slider->GetValue(), 0);
}

// Home goes to the maximum and End to the minimum; a page is 20 and an arrow key 1. Unlike a drag,
// a key raises the event even when the value stays, as with Up at 100.
TEST(VySlider, KeysMoveAndClampAndRaiseTheEvent) {
  const struct {
    int key;
    int from;
    int to;
  } cases[] = {
      {Qt::Key_Home, 30, 100},   {Qt::Key_End, 30, 0},       {Qt::Key_PageUp, 90, 100}, {Qt::Key_PageUp, 50, 70},
      {Qt::Key_PageDown, 10, 0}, {Qt::Key_PageDown, 50, 30}, {Qt::Key_Left, 50, 49},    {Qt::Key_Down, 50, 49},
      {Qt::Key_Right, 50, 51},   {Qt::Key_Up, 50, 51},       {Qt::Key_Up, 100, 100},    {Qt::Key_Left, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " from " << c.from);
    // A new slider for each case, so the log holds the events of that one key.
    SliderFixture f(false, c.from);
    QTest::keyClick(f.slider, static_cast<Qt::Key>(c.key));
    EXPECT_EQ(f.slider->GetValue(), c.to);
    EXPECT_EQ(f.events, (std::vector<int>{c.to}));  // also when the clamp kept the value
  }
  SliderFixture f;
  QTest::keyClick(f.slider, Qt::Key_A);
  EXPECT_TRUE(f.events.empty());
}

TEST(VySlider, WheelMovesTwoPerNotchAndTakesTheFocus) {
  // One notch is 120 units of angle and moves the value by 2, so 240 moves it by 4. From 99 a
  // notch would reach 101 and is clamped to 100.
  const struct {
    int from;
    int delta;
    int to;
  } cases[] = {{50, 120, 52}, {50, -120, 48}, {50, 240, 54}, {99, 120, 100}, {1, -120, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.delta);
    SliderFixture f(false, c.from);
    f.parent->show();
    QWheelEvent wheel(QPointF(20, 7), QPointF(f.slider->mapToGlobal(QPoint(20, 7))), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.slider, &wheel);
    EXPECT_EQ(f.slider->GetValue(), c.to);
    EXPECT_EQ(f.events, (std::vector<int>{c.to}));
    // focusWidget() of the parent names the child that last asked for the focus, so the check does
    // not need an active window.
    EXPECT_EQ(f.parent->focusWidget(), f.slider);
  }
}

TEST(VySlider, VerticalSliderFillsFromTheBottom) {
  SliderFixture f(true, 0);
  // Value 0: the thumb sits at the bottom; across, it takes the wider rail's 20 px.
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartThumb), QRect(-3, 235, 20, 15));
  f.slider->SetValue(100);
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartThumb), QRect(-3, 0, 20, 15));
  // At 50 the thumb starts at 235 - 117 = 118. Widget y grows downwards, so a drag of -50 px has
  // to add 50 * 101 / 236 = 21.
  f.slider->SetValue(50);
  const QPoint grab = f.ThumbCentre();
  f.Press(grab);
  f.Drag(grab - QPoint(0, 50));  // up raises the value
  EXPECT_EQ(f.slider->GetValue(), 71);
  f.Release(grab);
  // A click near the bottom of the rail jumps low.
  f.Press({7, 240});  // (243 - 240) * 101 / 236
  // Distance counts from the rail's lower end at 243: 3 * 101 / 236 is 1.3, cut to 1.
  EXPECT_EQ(f.slider->GetValue(), 1);
}

TEST(VySlider, ValueTipFollowsTheThumb) {
  SliderFixture f;
  f.parent->show();
  f.Hover({20, 7});  // on the rail, not the thumb
  EXPECT_EQ(f.slider->Tip(), nullptr);
  f.Hover(f.ThumbCentre());
  ASSERT_NE(f.slider->Tip(), nullptr);
  // This pointer is used to the end of the test: leaving the thumb hides the tip, and the drag
  // shows the same object again.
  const SSimpleToolTip* tip = f.slider->Tip();
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->Text(), QStringLiteral("50"));
  // Below the thumb, centred on it: x = 117 + (15 - 12 - 10) / 2, y = 15 + 10.
  EXPECT_EQ(tip->pos(), f.slider->mapToGlobal(QPoint(114, 25)));
  // The frame follows the pointer: 1 over the thumb, 0 away from it and 2 while the thumb is
  // pressed.
  EXPECT_EQ(f.slider->PartFrame(), 1);

  f.Hover({20, 7});  // off the thumb: hidden
  EXPECT_FALSE(tip->isVisible());
  EXPECT_EQ(f.slider->PartFrame(), 0);

  const QPoint grab = f.ThumbCentre();
  f.Press(grab);
  EXPECT_EQ(f.slider->PartFrame(), 2);
  f.Drag(grab + QPoint(50, 0));
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->Text(), QStringLiteral("71"));
  // 124 + 200 lies beyond the 250 px slider, so the pointer cannot be over the thumb when the
  // button goes up.
  f.Release(grab + QPoint(200, 0));  // released away from the thumb
  EXPECT_FALSE(tip->isVisible());
}

TEST(VySlider, TheTipIsSharedAndGoesWithTheLastSlider) {
  SliderFixture f;
  f.parent->show();
  VySlider* second = f.Make(false, 10);
  second->move(0, 100);
  f.Hover(f.ThumbCentre());
  // Sent straight to the second slider, so neither stacking nor the real pointer matters. The tip
  // must now show this slider's value, 10.
  SendMouse(*second, QEvent::MouseMove, second->GetPartRect(VySlider::kPartThumb).center(), Qt::NoButton, Qt::NoButton);
  ASSERT_NE(f.slider->Tip(), nullptr);
  EXPECT_EQ(f.slider->Tip(), second->Tip());
  EXPECT_EQ(second->Tip()->Text(), QStringLiteral("10"));
  // Both slider pointers are dead from here on. The fixture still holds the share object, which is
  // why Alive() can be asked.
  f.parent.reset();  // both sliders go
  EXPECT_FALSE(f.tips->Alive());
}

TEST(VySlider, ShowingTheTipLeavesTheFocusWhereItWas) {
  SliderFixture f;
  f.parent->show();
  QLineEdit other;
  other.show();
  other.activateWindow();
  // The other window has to be active before the hover, or the checks below would prove nothing
  // about the tip.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  other.setFocus();
  f.Hover(f.ThumbCentre());
  // Lets an activation change queued by showing the tip arrive before the focus is checked.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &other);
  ASSERT_NE(f.slider->Tip(), nullptr);
  EXPECT_TRUE(f.slider->Tip()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(f.slider->Tip()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(f.slider->Tip()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(QApplication::focusWidget(), &other);
}

TEST(VySlider, AnEmptyRangeNeitherDividesByZeroNorMoves) {
  SliderFixture f;
  // With min and max both 0 the span that divides the thumb position is 0. The value was 50,
  // outside the new range, and has to end at 0.
  f.slider->SetAttribute("max", "0");
  f.Press({120, 7});
  f.Drag({200, 7});
  EXPECT_EQ(f.slider->GetValue(), 0);
  EXPECT_EQ(f.slider->GetPartRect(VySlider::kPartThumb).left(), 0);
  QImage img(f.slider->size(), QImage::Format_ARGB32);
  // Sends the empty range through painting as well; the pixels are not compared.
  f.slider->render(&img);
}

}  // namespace
}  // namespace qz4
