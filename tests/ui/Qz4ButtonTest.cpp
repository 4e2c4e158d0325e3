/*
 * Checks which skin frame the effect button paints, and how its current-effect flag, click command
 * and class names behave, both on a lone button and on one built from a layout. The drawing tests
 * put the button into a state, render it and identify the frame from a pixel, so they test the
 * visible result and not just the stored flag.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "KitTestUtil.h"
#include "UiTestUtil.h"
#include "kit/Window.h"
#include "ui/Qz4Button.h"
#include "ui/UiElements.h"
#include "ui/VySlider.h"

namespace qz4 {
namespace {

using test::FrameAt;

// Holds a button with a four-frame skin. Members are destroyed in reverse order, so the parent
// widget, and the button it owns, go before the application they use.
struct ButtonFixture {
  std::unique_ptr<SApplication> app = test::MakeApp({});
  // A plain widget: an SWindow parent would lay the control out to fill it.
  std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
  CQz4Button* button = nullptr;

  ButtonFixture() {
    app->Skins().Add("frames", test::FrameSkin(QSize(8, 8), 4));
    parent->resize(40, 40);
    auto made = std::make_unique<CQz4Button>(*app);
    button = made.release();  // owned by the parent widget
    button->setParent(parent.get());
    button->SetAttribute("skin", "frames");
    button->setGeometry(0, 0, 20, 20);
  }
};

enum class Press { Normal, Hover, Pushed, Disabled };

// Pushed presses the mouse without releasing it, and nothing here returns the button to normal, so
// each case needs a new fixture.
void PutInState(CQz4Button& b, Press state) {
  switch (state) {
    case Press::Normal:
      break;
    case Press::Hover: {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(&b, &enter);
      break;
    }
    case Press::Pushed:
      QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
      break;
    case Press::Disabled:
      b.setEnabled(false);
      break;
  }
}

TEST(Qz4Button, CurrentEffectShowsFrameOneInEveryState) {
  // Hover's own frame is already 1, so the flag makes no visible difference there. The other rows
  // show the override: a disabled button goes from frame 3 to 1 and back to 3.
  const struct {
    Press state;
    int stateFrame;
  } cases[] = {{Press::Normal, 0}, {Press::Hover, 1}, {Press::Pushed, 2}, {Press::Disabled, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stateFrame);
    ButtonFixture f;
    PutInState(*f.button, c.state);
    EXPECT_EQ(FrameAt(*f.button, {10, 10}, 4), c.stateFrame);
    f.button->SetCurrentEffect(1);
    EXPECT_EQ(f.button->GetCurrentEffect(), 1);
    EXPECT_EQ(FrameAt(*f.button, {10, 10}, 4), 1);
    // Clearing the flag gives the state's frame back at once.
    f.button->SetCurrentEffect(0);
    EXPECT_EQ(FrameAt(*f.button, {10, 10}, 4), c.stateFrame);
  }
}

TEST(Qz4Button, ThePanelsPropertySetsTheFlag) {
  ButtonFixture f;
  f.button->setProperty(CQz4Button::kCurrentEffectProperty, true);
  EXPECT_EQ(f.button->GetCurrentEffect(), 1);
  EXPECT_EQ(FrameAt(*f.button, {10, 10}, 4), 1);
  f.button->setProperty(CQz4Button::kCurrentEffectProperty, false);
  EXPECT_EQ(f.button->GetCurrentEffect(), 0);
  EXPECT_EQ(FrameAt(*f.button, {10, 10}, 4), 0);
}

TEST(Qz4Button, WithoutSkinDrawsNothingNotEvenItsText) {
  ButtonFixture f;
  f.button->SetAttribute("skin", "");
  f.button->SetWindowText(QStringLiteral("出场音效"));
  // Text and a solid colour are set so that any text drawn would leave visible pixels.
  f.button->SetAttribute("colorText", "#ff0000");
  QImage img(f.button->size(), QImage::Format_ARGB32);
  // Starting from full transparency, a pixel with nonzero alpha means something was painted.
  img.fill(Qt::transparent);
  // The empty flags leave out Qt's default window background, which would otherwise fill the
  // image.
  f.button->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
}

TEST(Qz4Button, ClickRaisesTheCommandAndTypeNamesAnswer) {
  ButtonFixture f;
  f.button->SetID(3605);
  int clicked = 0;
  f.button->SubscribeEvent(EventCmd::kEventId, [&](EventArgs& e) {
    clicked = e.idFrom;
    return true;
  });
  QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicked, 3605);
  EXPECT_STREQ(f.button->GetObjectClass(), "qz4button");
  // The class check must also accept the names of the base controls, not only the button's own.
  for (const char* type : {"qz4button", "imgbtn", "button"}) EXPECT_TRUE(f.button->IsClass(type)) << type;
  EXPECT_FALSE(f.button->IsClass("vyslider"));
}

TEST(UiElements, LayoutsBuildTheProgramsOwnControls) {
  auto app = test::MakeApp({});
  // The element names have to be registered before CreateChildren meets them in the layout.
  RegisterUiElements(app->Registry());
  SWindow root(*app);
  SWindow* made = root.CreateChildren(R"(<window><qz4button name="b" id="3600"/><vyslider name="s"/></window>)");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(root.FindChildByName2<CQz4Button>("b"), nullptr);
  EXPECT_NE(root.FindChildByName2<VySlider>("s"), nullptr);
  // Found as their bases too, as the panel's lookups ask.
  EXPECT_NE(root.FindChildByName2<SImageButton>("b"), nullptr);
  EXPECT_NE(root.FindChildByName2<SSliderBar>("s"), nullptr);
}

}  // namespace
}  // namespace qz4
