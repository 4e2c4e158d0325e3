#include <gtest/gtest.h>

#include <set>

#include "ControlNames.h"
#include "KitTestUtil.h"
#include "kit/Controls.h"
#include "kit/Edit.h"
#include "kit/HostWnd.h"
#include "kit/LayoutBuilder.h"
#include "kit/Progress.h"
#include "kit/ScrollView.h"
#include "kit/TabCtrl.h"

namespace qz4 {
namespace {

// The program registers its own slider under this element; the kit's slider stands in.
std::unique_ptr<SApplication> ShippedApp(const char* lang) {
  auto app = test::MakeShippedApp(lang);
  app->Registry().Register<SSliderBar>("vyslider", "sliderbar");
  return app;
}

struct Expect {
  const char* name;
  const char* element;  // what FindChildByName must find it as
};

// A layout and the named controls it must contain.
struct WindowCase {
  const char* layout;
  std::vector<Expect> controls;
};

// The two main windows have empty lists here because the test takes their controls from
// kMainControls instead.
const std::vector<WindowCase>& Windows() {
  static const std::vector<WindowCase> cases = {
      {"LAYOUT:XML_MAINWND_CHINSES", {}},
      {"LAYOUT:XML_MAINWND_ENGLISH", {}},
      {"LAYOUT:XML_MSGBOX",
       {{"msgtitle", "text"},
        {"msgtext", "text"},
        {"msgicon", "window"},
        {"btnSwitch", "tabctrl"},
        {"button1st", "button"},
        {"button2nd", "button"},
        {"button3rd", "button"}}},
      {"LAYOUT:XML_INPUTDLG",
       {{"txt_title", "text"},
        {"btn_close", "imgbtn"},
        {"btnOK", "button"},
        {"btnCancel", "button"},
        {"txt_input", "richedit"}}},
      {"LAYOUT:XML_HOTKEYDLG",
       {{"txt_title", "text"},
        {"btn_close", "imgbtn"},
        {"btnOK", "button"},
        {"btnCancel", "button"},
        {"txt_hotkey_input", "hotkey"}}},
      {"LAYOUT:XML_TOOLTIP", {{"txt_tip", "text"}}},
      {"LAYOUT:XML_SENDDATA", {{"txt_target", "text"}, {"mood_effect", "progress"}}},
  };
  return cases;
}

// Shared by both language versions of the main window, so a control added to one layout and
// forgotten in the other fails the test.
const std::vector<Expect> kMainControls = {
    {"btn_close", "imgbtn"},         {"moodwnd", "window"},
    {"moodwndtab", "tabctrl"},       {"mood_hotkey", "scrollview"},
    {"mood_favorite", "scrollview"}, {"mood_zonghe", "scrollview"},
    {"mood_human", "scrollview"},    {"mood_animal", "scrollview"},
    {"mood_custom", "scrollview"},   {"progress_mood_play", "progress"},
    {"btn_mood_stop", "imgbtn"},     {"slider_mood_volume", "sliderbar"},
    {"chk_enable_hotkey", "check"},
};

TEST(ShippedResources, EveryLayoutBuildsWithTheControlsItCarries) {
  auto app = ShippedApp("cn");
  // A set, because names recur: both main windows hold the same controls, and btn_close is found
  // in the dialogs as well.
  std::set<std::string> found;
  for (const auto& w : Windows()) {
    SCOPED_TRACE(w.layout);
    SHostWnd host(*app, w.layout);
    ASSERT_TRUE(host.Create());
    ASSERT_NE(host.Root(), nullptr);
    // Both branches are vectors of the same type that outlive the loop body, so the reference
    // binds to the list itself without a copy.
    const auto& controls = std::string(w.layout).find("MAINWND") != std::string::npos ? kMainControls : w.controls;
    for (const auto& c : controls) {
      SWindow* child = host.FindChildByName(c.name);
      ASSERT_NE(child, nullptr) << c.name;
      // The class is checked as well as the name, since code that looks a control up by type would
      // otherwise get null.
      EXPECT_TRUE(child->IsClass(c.element)) << c.name << " is a " << child->GetObjectClass();
      found.insert(c.name);
    }
  }
  // Every control name of the resource set is in the window it belongs to.
  EXPECT_EQ(found, test::ControlNamesTheCodeUses());
}

TEST(ShippedResources, EverySkinFindsItsPicture) {
  auto app = ShippedApp("cn");
  pugi::xml_document doc;
  ASSERT_TRUE(app->Res().LoadXml("VALUES", "skin", doc));
  int skins = 0;
  for (pugi::xml_node e : doc.document_element().children()) {
    // Comments and text between the elements are not skins.
    if (e.type() != pugi::node_element) continue;
    ++skins;
    EXPECT_NE(app->FindSkin(e.attribute("name").value()), nullptr) << e.attribute("name").value();
  }
  // Guards against an empty or misplaced skin list, with which the loop above would pass without
  // checking anything.
  EXPECT_GT(skins, 25);
  EXPECT_EQ(app->Styles().ResolveString("@string/title"), QStringLiteral("LUMAREK QZ4"));
  const QIcon icon = app->LoadIcon("ICON_LOGO");
  // QIcon does not scale pictures up, so an actual size equal to the one asked for shows that the
  // icon holds a picture at least that large.
  for (int px : {16, 24, 32, 48, 64, 256}) EXPECT_EQ(icon.actualSize(QSize(px, px)), QSize(px, px)) << px;
  // One size asked for (the tray's): that picture alone, or the nearest.
  for (const auto& [name, px] : {std::pair{"ICON_LOGO:16", 16}, std::pair{"ICON_LOGO:44", 48}}) {
    // The number after the colon need not exist: for 44 the nearest picture is 48, 4 away, while
    // 32 is 12 away.
    const QIcon one = app->LoadIcon(name);
    EXPECT_EQ(one.availableSizes(), QList<QSize>{QSize(px, px)}) << name;
  }
  // A limit leaves out the larger pictures, but never every one of them.
  const struct {
    int largest;
    QList<int> sizes;
  } limits[] = {{64, {16, 24, 32, 48, 64}}, {40, {16, 24, 32}}, {8, {16}}};
  // A limit of 40 keeps 16, 24 and 32, as 48 is already too large. A limit of 8 is below every
  // picture, and the smallest, 16, is kept so that the icon is not empty.
  for (const auto& limit : limits) {
    QList<QSize> expected;
    for (int px : limit.sizes) expected.push_back(QSize(px, px));
    EXPECT_EQ(app->LoadIcon("ICON_LOGO", limit.largest).availableSizes(), expected) << limit.largest;
  }
}

// Runs the same checks on both main windows, with the texts and the indent of the views as the
// differences between the languages.
TEST(ShippedResources, MainWindowsDifferAsTheLanguagesNeed) {
  struct Lang {
    const char* translator;
    const char* layout;
    // The left edge of the scroll views within their pages.
    int indent;
    std::vector<QString> tabs;
    QString hotkey;
    QString closeTip;
  };
  const Lang langs[] = {
      {"cn",
       "LAYOUT:XML_MAINWND_CHINSES",
       0,
       {"主持专用", "喊麦专用", "搞笑类", "人物类", "生活类", "自定义"},
       "热键",
       "关闭"},
      {"en", "LAYOUT:XML_MAINWND_ENGLISH", 20, {"Host", "MC", "Humor", "Human", "Living", "Custom"}, "Hotkey", "Close"},
  };
  // In the order of the tabs; this list, the scroll steps below and the expected titles share one
  // index, so a new tab needs an entry in all three.
  const char* views[] = {"mood_hotkey", "mood_favorite", "mood_zonghe", "mood_human", "mood_animal", "mood_custom"};
  const int steps[] = {55, 40, 39, 40, 20, 20};
  for (const auto& l : langs) {
    SCOPED_TRACE(l.layout);
    // A fresh application for each language, so no translator or style carries over from the
    // previous round.
    auto app = ShippedApp(l.translator);
    SHostWnd host(*app, l.layout);
    ASSERT_TRUE(host.Create());
    EXPECT_EQ(host.size(), QSize(427, 446));
    EXPECT_EQ(host.windowTitle(), QStringLiteral("LUMAREK QZ4"));
    EXPECT_TRUE(host.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(host.windowFlags() & Qt::FramelessWindowHint);
    // The taskbar's sizes, without the 256-pixel picture the menu entry's icon has.
    const QList<QSize> iconSizes = host.windowIcon().availableSizes();
    // Taking the ends of the list relies on the sizes being in ascending order.
    EXPECT_EQ(iconSizes.front(), QSize(16, 16));
    EXPECT_EQ(iconSizes.back(), QSize(64, 64));
    auto* tabs = host.FindChildByName2<STabCtrl>("moodwndtab");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetItemCount(), 6);
    for (int i = 0; i < 6; ++i) {
      // The title is kept untranslated in the page; the tab control translates it, so the test
      // asks the control for the text.
      EXPECT_EQ(tabs->Tr(tabs->GetItem(i)->GetTitle()), l.tabs[i]);
      auto* view = host.FindChildByName2<SScrollView>(views[i]);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->ScrollStep(), steps[i]);
      EXPECT_EQ(view->geometry().left(), l.indent);
      EXPECT_EQ(view->geometry().top(), 3);
    }
    SWindow* hotkey = host.FindChildByName("chk_enable_hotkey");
    EXPECT_EQ(hotkey->GetDisplayText(), l.hotkey);
    // The whole caption shows, inside the bottom bar with a margin, right of the slider.
    const QRect bar = hotkey->parentWidget()->rect();
    // The width the caption needs must not exceed the width the layout gives it; a longer
    // translation would fail here first.
    EXPECT_LE(hotkey->MeasureContent(-1).width(), hotkey->width());
    // Here and in the next check, 8 pixels is the least gap allowed at the control's sides,
    // measured between QRect edges.
    EXPECT_LE(hotkey->geometry().right() + 8, bar.right());
    EXPECT_GT(hotkey->geometry().left(), host.FindChildByName("slider_mood_volume")->geometry().right() + 8);
    EXPECT_EQ(host.FindChildByName("btn_close")->toolTip(), l.closeTip);
    // The main menu (the language) opens from the caption, left of the close button.
    SWindow* menu = host.FindChildByID(53);
    ASSERT_NE(menu, nullptr);
    // Both are compared by their geometry, which works only while they share a parent.
    EXPECT_LT(menu->geometry().right(), host.FindChildByName("btn_close")->geometry().left());
    auto* slider = host.FindChildByName2<SSliderBar>("slider_mood_volume");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetID(), 3325);
    EXPECT_EQ(slider->size(), QSize(250, 14));
    EXPECT_EQ(slider->Alpha(), 200);  // from its class
    EXPECT_EQ(host.FindChildByName("progress_mood_play")->height(), 3);
  }
}

// The attribute is not one the kit has to understand; it must come through unchanged, both in the
// XML and in the built window, for other code to read.
TEST(ShippedResources, MoodItemLayoutIsReadableFromTheLayoutXml) {
  auto app = ShippedApp("cn");
  const struct {
    const char* name;
    const char* value;
  } layouts[] = {
      {"XML_MAINWND_CHINSES",
       "0@5@5@-27@0@cls_moodbtn_chinese@cls_btn_add@cls_moodbtn_hk_chinese@cls_mood_hk_txt_chinese"},
      {"XML_MAINWND_ENGLISH",
       "0@5@2@20@0@cls_moodbtn_english@cls_btn_add@cls_moodbtn_hk_english@cls_mood_hk_txt_english"},
  };
  for (const auto& l : layouts) {
    pugi::xml_document doc;
    ASSERT_TRUE(app->Res().LoadXml("layout", l.name, doc));  // any case
    // The node search starts from the host element and covers its descendants at any depth, so the
    // window may move within the layout without breaking the test.
    const pugi::xml_node host = LayoutHostNode(doc);
    ASSERT_TRUE(host);
    const pugi::xml_node mood = host.find_node(
        [](const pugi::xml_node& n) { return std::string_view(n.attribute("name").value()) == "moodwnd"; });
    // Compared as a whole string, so a change to any of its fields must be repeated in the table
    // above.
    EXPECT_STREQ(mood.attribute("moodItemLayout").value(), l.value);
    // The built window keeps it as well.
    SHostWnd wnd(*app, std::string("LAYOUT:") + l.name);
    ASSERT_TRUE(wnd.Create());
    EXPECT_EQ(wnd.FindChildByName("moodwnd")->GetAttribute("moodItemLayout"), l.value);
  }
}

// Adds seven cells one by one, five to a row, and checks where the first, second and sixth end up:
// side by side with an overlap, then on a new row.
TEST(ShippedResources, EffectCellTemplatesBuildInTheScrollViews) {
  auto app = ShippedApp("cn");
  // Registered before the cells are built, since their XML uses this element; the image button
  // takes its place.
  app->Registry().Register<SImageButton>("qz4button", "imgbtn");
  SHostWnd host(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(host.Create());
  auto* view = host.FindChildByName2<SScrollView>("mood_hotkey");
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < 7; ++i) {
    // True for cells 0 and 5, which open a row; the others continue it.
    const bool row = i % 5 == 0;
    // Cell 1 becomes "[-27,{0": 27 back from the right edge of its neighbour and level with its
    // top. Cell 5 becomes " 0,[0": at the left edge, directly below the cell before it. The marker
    // %5 occurs several times and is replaced everywhere by the same id, 3600 plus the index.
    const QString xml = QStringLiteral(
                            "<window pos=\"%1%2,%3%4\" layout=\"vbox\" gravity=\"center\"><qz4button id=\"%5\" "
                            "class=\"cls_moodbtn_hk_chinese\" dotted=\"1\">效果%5</qz4button><text extend_top=\"-6\" "
                            "align=\"center\" size=\"-2,-1\">Ctrl+%5</text></window>")
                            .arg(row ? " " : "[")
                            .arg(row ? 0 : -27)
                            .arg(row ? "[" : "{")
                            .arg(0)
                            .arg(3600 + i);
    // Each cell is placed relative to the one created before it, so the order of creation decides
    // the layout.
    ASSERT_NE(view->CreateChildren(xml.toStdString()), nullptr);
  }
  auto* first = host.FindChildByID2<SImageButton>(3600);
  auto* second = host.FindChildByID2<SImageButton>(3601);
  auto* sixth = host.FindChildByID2<SImageButton>(3605);
  ASSERT_TRUE(first && second && sixth);
  EXPECT_EQ(first->size(), QSize(101, 47));
  // Every button lies in a cell window of its own, so its own position says nothing about its
  // neighbours; mapping to the view gives all three a common origin.
  const QPoint p1 = first->mapTo(view, QPoint()), p2 = second->mapTo(view, QPoint()), p6 = sixth->mapTo(view, QPoint());
  // A button is 101 wide, so its neighbour starts 101 - 27 = 74 further right.
  EXPECT_EQ(p2.x() - p1.x(), 101 - 27);  // neighbours overlap by 27
  EXPECT_EQ(p2.y(), p1.y());
  EXPECT_EQ(p6.x(), p1.x());       // a new row starts at the left
  EXPECT_GT(p6.y(), p1.y() + 47);  // below the button and its hotkey text
}

}  // namespace
}  // namespace qz4
