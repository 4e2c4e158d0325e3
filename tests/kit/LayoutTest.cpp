#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QWheelEvent>

#include "KitTestUtil.h"
#include "kit/Controls.h"
#include "kit/Edit.h"
#include "kit/HostWnd.h"
#include "kit/Progress.h"
#include "kit/ScrollView.h"
#include "kit/Skin.h"
#include "kit/TabCtrl.h"

namespace qz4 {
namespace {

std::string Png(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

constexpr const char* kUidef = R"(<uidef>
  <font face="宋体" size="12"/>
  <string><item name="title" value="Demo"/></string>
  <skin>
    <imglist name="btn3" src="IMG:btn" states="3"/>
    <imgframe name="frame" src="IMG:btn" states="3" margin="2,2,2,2"/>
    <imglist name="missing" src="IMG:nothing" states="1"/>
  </skin>
  <style><class name="wide" size="120,30"/></style>
  <defaults><scrollview scrollStep="60"/></defaults>
</uidef>)";

constexpr const char* kLayout = R"(<host name="demo" title="@string/title" width="400" height="300" trCtx="demo">
  <root>
    <window name="panel" pos="5,3,-5,-7">
      <caption name="cap" pos="0,0,-0,30" layout="hbox" gravity="center">
        <text name="spring" weight="1"></text>
        <imgbtn name="close" id="2" skin="btn3" extend_right="5"/>
      </caption>
      <window name="below" pos="6,[9,-6,-2"/>
      <button name="ok" id="1" pos="-100,10" class="wide">OK</button>
      <check name="chk" id="7102" pos="10,250">Hotkey</check>
      <progress name="bar" pos="15,0,-15,@3" min="0" max="100" value="40"/>
      <tabctrl name="tabs" pos="0,100,-0,-40" tabHeight="0" curSel="1">
        <page><text name="p0">zero</text><scrollview name="hiddenlist" pos="0,20,200,80"/></page>
        <page><text name="p1">one</text></page>
      </tabctrl>
      <scrollview name="list" pos="0,40,200,140" scrollStep="25"/>
      <window name="column" pos="250,40" layout="vbox" padding="2,3,4,5">
        <text name="a" size="50,10"/>
        <text name="b" size="-2,20" extend_top="-6"/>
      </window>
      <richedit name="input" pos="12,14,312,42" maxLength="5"/>
    </window>
  </root>
</host>)";

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = test::MakeApp({{"UIDEF", "XML_INIT", kUidef}, {"IMG", "btn", Png(90, 30)}, {"LAYOUT", "DEMO", kLayout}});
    ASSERT_TRUE(app->LoadDefinitions());
    host = std::make_unique<SHostWnd>(*app, "layout:demo");
    ASSERT_TRUE(host->Create());
  }
  QRect Geo(const char* name) {
    SWindow* w = host->FindChildByName(name);
    return w ? QRect(w->mapTo(host.get(), QPoint(0, 0)), w->size()) : QRect();
  }

  std::unique_ptr<SApplication> app;
  std::unique_ptr<SHostWnd> host;
};

TEST_F(LayoutTest, PlacesControlsByPositionSizeAndBoxes) {
  EXPECT_EQ(host->size(), QSize(400, 300));
  EXPECT_EQ(host->windowTitle(), QStringLiteral("Demo"));  // "@string/title"
  EXPECT_EQ(Geo("panel"), QRect(5, 3, 390, 290));
  // hbox: the weighted text takes the free room, the button keeps its skin frame size
  // with 5 px to its right and sits in the middle of the caption's height.
  EXPECT_EQ(Geo("close"), QRect(5 + 390 - 5 - 30, 3 + 0, 30, 30));
  EXPECT_EQ(Geo("spring").width(), 390 - 30 - 5);
  EXPECT_EQ(Geo("below"), QRect(5 + 6, 3 + 30 + 9, 390 - 12, 290 - 39 - 2));
  EXPECT_EQ(Geo("ok"), QRect(5 + 290, 3 + 10, 120, 30));  // size from its class
  EXPECT_EQ(Geo("bar").height(), 3);
  // vbox with padding: the -2 child fills the width, extend_top pulls it up.
  EXPECT_EQ(Geo("a"), QRect(5 + 250 + 2, 3 + 40 + 3, 50, 10));
  EXPECT_EQ(Geo("b"), QRect(5 + 250 + 2, 3 + 40 + 3 + 10 - 6, 50, 20));
  EXPECT_EQ(Geo("column").size(), QSize(2 + 50 + 4, 3 + 10 - 6 + 20 + 5));
}

TEST_F(LayoutTest, FindsChildrenByNameAndIdWithTheExpectedType) {
  EXPECT_NE(host->FindChildByName2<SButton>("ok"), nullptr);
  EXPECT_NE(host->FindChildByName2<SButton>("close"), nullptr);  // an image button is a button
  EXPECT_NE(host->FindChildByName2<SImageButton>("close"), nullptr);
  EXPECT_EQ(host->FindChildByName2<SImageButton>("ok"), nullptr);  // a button is not an image button
  EXPECT_EQ(host->FindChildByName2<SProgress>("chk"), nullptr);
  EXPECT_NE(host->FindChildByName2<SProgress>("bar"), nullptr);
  EXPECT_EQ(host->FindChildByName("nothing"), nullptr);
  ASSERT_NE(host->FindChildByID2<SCheckBox>(7102), nullptr);
  EXPECT_EQ(host->FindChildByID2<SCheckBox>(7102)->GetName(), "chk");
  EXPECT_EQ(host->FindChildByID(1)->GetName(), "ok");
  // Pages that do not show are still searched.
  EXPECT_NE(host->FindChildByName("p0"), nullptr);
}

TEST_F(LayoutTest, TabControlWithoutVisibleTabsSwitchesPages) {
  auto* tabs = host->FindChildByName2<STabCtrl>("tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetItemCount(), 2);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(tabs->GetItem(0)->isHidden());
  EXPECT_FALSE(tabs->GetItem(1)->isHidden());
  EXPECT_TRUE(tabs->TabRect(0).isEmpty());
  EXPECT_EQ(tabs->GetItem(0)->geometry(), tabs->rect());  // pages take the whole control
  int changes = 0;
  tabs->SubscribeEvent(EventTabSelChanged::kEventId, [&](EventArgs&) { return ++changes, true; });
  EXPECT_TRUE(tabs->SetCurSel(0));
  EXPECT_FALSE(tabs->SetCurSel(2));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(tabs->GetItem(0)->isHidden());
}

// Views on pages of other tabs are laid out only when they show; one that missed its layout
// would show its cells piled up at the top left.
TEST_F(LayoutTest, AScrollViewOnAHiddenPageIsLaidOutWhenItShows) {
  auto* view = host->FindChildByName2<SScrollView>("hiddenlist");
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(view->CreateChildren("<window pos=\" 0,[5\" size=\"60,40\" id=\"" + std::to_string(200 + i) + "\"/>"),
              nullptr);
  host->show();
  ASSERT_TRUE(host->FindChildByName2<STabCtrl>("tabs")->SetCurSel(0));
  EXPECT_EQ(host->FindChildByID(202)->geometry(), QRect(0, 2 * 45 + 5, 60, 40));
  EXPECT_EQ(view->GetViewSize().height(), 3 * 45);
  // Again after the page was away: built while hidden, the same size, so no resize comes.
  ASSERT_TRUE(host->FindChildByName2<STabCtrl>("tabs")->SetCurSel(1));
  ASSERT_NE(view->CreateChildren(R"(<window pos=" 0,[5" size="60,40" id="203"/>)"), nullptr);
  ASSERT_TRUE(host->FindChildByName2<STabCtrl>("tabs")->SetCurSel(0));
  EXPECT_EQ(host->FindChildByID(203)->geometry(), QRect(0, 3 * 45 + 5, 60, 40));
}

TEST_F(LayoutTest, ScrollViewTakesItsContentSizeFromRunTimeChildren) {
  auto* list = host->FindChildByName2<SScrollView>("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ScrollStep(), 25);  // own attribute over the default 60
  // Rows of three 60×40 items, as the mood panel builds them.
  for (int i = 0; i < 7; ++i) {
    const bool newRow = i % 3 == 0;
    const std::string xml = std::string("<window pos=\"") + (newRow ? " 0,[5" : "[4,{0") + "\" size=\"60,40\" id=\"" +
                            std::to_string(100 + i) + "\"/>";
    ASSERT_NE(list->CreateChildren(xml), nullptr);
  }
  list->CreateChildren(R"(<window pos="0,[0" size="-2,20"/>)");
  // 3 rows of 45 + the full-width spacer of 20.
  EXPECT_EQ(list->GetViewSize(), QSize(200, 3 * 45 + 20));
  EXPECT_EQ(host->FindChildByID(106)->geometry().topLeft(), QPoint(0, 2 * 45 + 5));
  EXPECT_EQ(list->SetScrollPos(1000), 155 - 100);  // clamped to content - view
  // Unparsable text builds nothing.
  EXPECT_EQ(list->CreateChildren("<window pos=\"0,0\"><b></window>"), nullptr);
  EXPECT_EQ(list->Children().size(), 8u);
  list->DestroyAllChildren();
  EXPECT_TRUE(list->Children().empty());
  EXPECT_EQ(list->GetViewSize(), QSize(0, 0));
}

// Cells of a row where only some texts are filled: were an empty text 0 px tall, the next
// row (placed below the row's last cell) would cover the filled texts above it.
TEST_F(LayoutTest, EmptyTextKeepsOneLineSoCellsLineUp) {
  auto* list = host->FindChildByName2<SScrollView>("list");
  ASSERT_NE(list, nullptr);
  for (const auto& [id, text] : {std::pair{"1", "Num 6"}, std::pair{"2", ""}}) {
    const std::string xml = std::string("<window id=\"") + id + R"(" pos=" 0,[0" layout="vbox"><text id=")" + id +
                            "0\" size=\"-2,-1\">" + text + "</text></window>";
    ASSERT_NE(list->CreateChildren(xml), nullptr);
  }
  const int filled = host->FindChildByID(10)->height();
  EXPECT_GT(filled, 0);
  EXPECT_EQ(host->FindChildByID(20)->height(), filled);
  EXPECT_EQ(host->FindChildByID(2)->height(), host->FindChildByID(1)->height());
}

TEST_F(LayoutTest, ScrollViewWheelScrollsAStepANotch) {
  auto* list = host->FindChildByName2<SScrollView>("list");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->CreateChildren(R"(<window pos="0,0" size="50,1000"/>)"), nullptr);
  auto turn = [list](int angle) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list, &e);
    return list->GetScrollPos().y();
  };
  EXPECT_EQ(turn(-120), 25);
  EXPECT_EQ(turn(-240), 75);
  // Parts of a notch, as a high-resolution wheel sends them, add up to one step.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(turn(-15), 75) << i;
  EXPECT_EQ(turn(-15), 100);
  EXPECT_EQ(turn(120), 75);
}

TEST_F(LayoutTest, SliderWheelMovesTwoANotch) {
  auto* slider = dynamic_cast<SSliderBar*>(host->FindChildByName("list")->CreateChildren(
      R"(<sliderbar pos="0,0" size="100,10" min="0" max="100" value="50"/>)"));
  ASSERT_NE(slider, nullptr);
  auto turn = [slider](QPoint angle) {
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(slider, &e);
    return slider->GetValue();
  };
  EXPECT_EQ(turn({0, 120}), 52);
  EXPECT_EQ(turn({0, -240}), 48);
  EXPECT_EQ(turn({120, 0}), 48);  // sideways
  for (int i = 0; i < 7; ++i) EXPECT_EQ(turn({0, 15}), 48) << i;
  EXPECT_EQ(turn({0, 15}), 50);
}

TEST_F(LayoutTest, ControlsTakeTheirAttributes) {
  auto* bar = host->FindChildByName2<SProgress>("bar");
  EXPECT_EQ(bar->GetValue(), 40);
  bar->SetValue(500);
  EXPECT_EQ(bar->GetValue(), 100);
  auto* edit = host->FindChildByName2<SRichEdit>("input");
  ASSERT_NE(edit, nullptr);
  // The limit stops typing; a text the program puts in stays whole.
  EXPECT_EQ(edit->GetLimitText(), 5);
  edit->SetWindowText(QStringLiteral("abcdefgh"));
  EXPECT_EQ(edit->GetText(), QStringLiteral("abcdefgh"));
  // A skin whose picture is missing leaves the control without it; unknown skins likewise.
  EXPECT_EQ(app->FindSkin("missing"), nullptr);
  EXPECT_NE(app->FindSkin("frame"), nullptr);
  EXPECT_EQ(app->FindSkin("btn3")->FrameSize(), QSize(30, 30));
}

TEST_F(LayoutTest, ClicksAndCheckChangesReachTheHostAsEvents) {
  struct Host : SHostWnd {
    using SHostWnd::SHostWnd;
    std::vector<std::string> seen;
    bool OnEvent(EventArgs& e) override {
      seen.push_back(std::string(e.GetName()) + ":" + std::to_string(e.idFrom));
      return true;
    }
  } h(*app, "LAYOUT:DEMO");
  ASSERT_TRUE(h.Create());
  h.FindChildByName2<SButton>("ok")->Click();
  auto* chk = h.FindChildByName2<SCheckBox>("chk");
  bool changed = false;
  chk->SubscribeEvent(EventStateChanged::kEventId, [&](EventArgs& e) {
    changed = static_cast<EventStateChanged&>(e).CheckedChanged();
    return false;  // not handled: travels on to the host
  });
  chk->Click();
  EXPECT_TRUE(changed);
  EXPECT_TRUE(chk->GetCheck());
  EXPECT_EQ(chk->SkinFrame(), 4);
  EXPECT_EQ(h.seen, (std::vector<std::string>{"on_command:1", "on_state_changed:7102", "on_command:7102"}));
}

struct CMyButton : SImageButton {
  static constexpr const char* kElement = "mybutton";
  using SImageButton::SImageButton;
  bool IsClass(std::string_view e) const override { return e == kElement || SImageButton::IsClass(e); }
};

TEST_F(LayoutTest, RegisteredElementsBuildAndTakeTheirBaseDefaults) {
  app->Styles().AddDefaults("imgbtn", {{"class", "wide"}});
  app->Registry().Register<CMyButton>("mybutton", "imgbtn");
  SWindow* panel = host->FindChildByName("panel");
  SWindow* made = panel->CreateChildren(R"(<mybutton name="mine" pos="1,1">x</mybutton>)");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(host->FindChildByName2<CMyButton>("mine"), nullptr);
  EXPECT_NE(host->FindChildByName2<SImageButton>("mine"), nullptr);
  EXPECT_EQ(made->size(), QSize(120, 30));  // "wide" came with the imgbtn defaults
  // An unknown element still builds, as a plain window.
  EXPECT_NE(panel->CreateChildren(R"(<nosuchthing name="odd"/>)"), nullptr);
  EXPECT_NE(host->FindChildByName("odd"), nullptr);
}

TEST_F(LayoutTest, TextsFollowTheInstalledTranslator) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<language name="x"><context name="demo">
      <message><source>OK</source><translation>好</translation></message></context>
      <context><message><source>Hotkey</source><translation>热键</translation></message>
      <message><source>Demo</source><translation>演示</translation></message></context></language>)"));
  auto tr = std::make_unique<CTranslator>();
  ASSERT_TRUE(tr->Load(doc.child("language")));
  SWindow* ok = host->FindChildByName("ok");
  EXPECT_EQ(ok->GetDisplayText(), QStringLiteral("OK"));
  app->InstallTranslator(std::move(tr));  // open windows follow at once
  EXPECT_EQ(ok->GetDisplayText(), QStringLiteral("好"));
  EXPECT_EQ(host->FindChildByName("chk")->GetDisplayText(), QStringLiteral("热键"));
  EXPECT_EQ(host->windowTitle(), QStringLiteral("演示"));
  // Texts set at run time pass through it too, formatted ones as a whole.
  ok->SetWindowText(QStringLiteral("Hotkey"));
  EXPECT_EQ(ok->GetDisplayText(), QStringLiteral("热键"));
  ok->SetWindowText(QStringLiteral("Hotkey %1").arg(2));
  EXPECT_EQ(ok->GetDisplayText(), QStringLiteral("Hotkey 2"));
}

TEST(LayoutErrors, MissingOrForeignLayoutsBuildNothing) {
  auto app = test::MakeApp({{"LAYOUT", "NOTHOST", "<menu/>"}, {"LAYOUT", "BROKEN", "<host><root>"}});
  SHostWnd missing(*app, "LAYOUT:NOPE");
  EXPECT_FALSE(missing.Create());
  SHostWnd foreign(*app, "LAYOUT:NOTHOST");
  EXPECT_FALSE(foreign.Create());
  SHostWnd broken(*app, "LAYOUT:BROKEN");
  EXPECT_FALSE(broken.Create());
  EXPECT_EQ(broken.Root(), nullptr);
  EXPECT_EQ(broken.FindChildByName("x"), nullptr);
}

}  // namespace
}  // namespace qz4
