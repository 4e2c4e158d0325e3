// The resource set is complete and its parts refer to each other correctly.
#include "ControlNames.h"
#include "ResourceFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qz4 {

using namespace restest;

namespace {

// A file that cannot be opened reads as an empty string, so a missing README shows up as missing
// rows.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The names are copied into strings because the document they come from is destroyed on return.
// Being a set, it hides repeated names; the skin table test looks for those.
std::set<std::string> DefinedSkins() {
  std::set<std::string> names;
  const pugi::xml_document doc = Load("values/skin.xml");
  for (const pugi::xml_node& s : doc.child("skin").children()) names.insert(s.attribute("name").value());
  return names;
}

// Takes only the global classes; those a layout defines for itself are added by the test that
// needs them.
std::set<std::string> DefinedClasses() {
  std::set<std::string> names;
  const pugi::xml_document doc = Load("uidef/XML_INIT.xml");
  for (const pugi::xml_node& c : doc.child("uidef").child("style").children("class"))
    names.insert(c.attribute("name").value());
  return names;
}

// Empty fields in the middle are kept but one at the end is dropped: "a@@b" gives three parts and
// "a@" gives one.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream ss(s);
  for (std::string part; std::getline(ss, part, sep);) parts.push_back(part);
  return parts;
}

}  // namespace

TEST(ResourceSet, EveryResourceParsesWithItsRootAndIsMapped) {
  const std::string readme = ReadText(ResourcePath("README.md"));
  for (const ResourceEntry& e : XmlResources()) {
    SCOPED_TRACE(e.resource);
    const pugi::xml_document doc = Load(e.path);
    // document_element() steps over a declaration or comment in front of the root.
    EXPECT_STREQ(doc.document_element().name(), e.root);
    // The engine compiles the set in from the README's map: each row must be there.
    const std::string row = std::string("| `") + e.resource + "` | `" + e.path + "` |";
    // The row is searched for literally, for example "| `VALUES:skin` | `values/skin.xml` |", so
    // backticks and spacing in the README matter.
    EXPECT_NE(readme.find(row), std::string::npos) << "README lacks: " << row;
  }
  // Nothing in the set that the map does not know (the udev rule is not a UI resource).
  std::set<std::string> known;
  // The second half goes the other way, from the files on disk to the table, and catches an XML
  // file that was added without being listed.
  for (const ResourceEntry& e : XmlResources()) known.insert(e.path);
  const std::filesystem::path base = ResourcePath("");
  for (const auto& item : std::filesystem::recursive_directory_iterator(base)) {
    if (item.path().extension() != ".xml") continue;
    // The generic form uses forward slashes, as the table's paths do.
    const std::string rel = std::filesystem::relative(item.path(), base).generic_string();
    if (rel.rfind("udev/", 0) == 0) continue;
    EXPECT_TRUE(known.count(rel)) << "unmapped resource file " << rel;
  }
}

TEST(ResourceSet, SkinTableCutsEveryImageAsListed) {
  // One expected line of the skin table. The src is null for the scrollbar skin made from two
  // pictures, whose sources are checked after the loop.
  struct SkinRow {
    const char* name;
    const char* kind;
    const char* src;
    int states;
    const char* margin;  // null: the kind has none
  };
  // A skin's name may differ from its picture's: "image_bg_bg_png" is cut from "IMG:image_bg_png".
  // A skin added to the XML needs a row here too.
  static const SkinRow kSkins[] = {
      {"image_shadow_png", "imgframe", "IMG:image_shadow_png", 1, "5,3,5,7"},
      {"image_bg_bg_png", "imgframe", "IMG:image_bg_png", 1, "0,0,0,0"},
      {"image_bg_bg1_png", "imgframe", "IMG:image_bg1_png", 1, "0,0,0,0"},
      {"image_bg_dlg_png", "imgframe", "IMG:image_bg_dlg_png", 1, "0,31,0,0"},
      {"image_btn_close0_png", "imglist", "IMG:image_btn_close0_png", 3, nullptr},
      {"image_btn_menu_png", "imglist", "IMG:image_btn_menu_png", 3, nullptr},
      {"image_btn_close_png", "imglist", "IMG:image_btn_close_png", 3, nullptr},
      {"image_btn_stop_png", "imglist", "IMG:image_btn_stop_png", 3, nullptr},
      {"image_btn_chkswitch_png", "imglist", "IMG:image_btn_chkswitch_png", 8, nullptr},
      {"image_dropbtn_png", "imglist", "IMG:image_dropbtn_png", 3, nullptr},
      {"image_btn_check_black_blue_png", "imgframe", "IMG:image_btn_check_black_blue_png", 3, "1,1,1,1"},
      {"image_btn_check_black_blue1_png", "imgframe", "IMG:image_btn_check_black_blue1_png", 3, "21,0,21,0"},
      {"image_btn_check_white_blue_png", "imglist", "IMG:image_btn_check_white_blue_png", 8, nullptr},
      {"image_edit_bk_png", "imgframe", "IMG:image_edit_bk_png", 1, "2,2,2,2"},
      {"image_split_png", "imgframe", "IMG:image_split_png", 1, "1,1,1,1"},
      {"image_progress_vertical_bg_png", "imglist", "IMG:image_progress_vertical_bg_png", 1, nullptr},
      {"skin_split_v_png", "imglist", "IMG:image_split_v_png", 1, nullptr},
      {"skin_tab_skin_png", "imgframe", "IMG:image_tab_skin_png", 4, "10,9,10,9"},
      {"image_slider_bg_png", "imgframe", "IMG:image_slider_bg_png", 4, "2,2,2,2"},
      {"image_slider_pos_png", "imgframe", "IMG:image_slider_pos_png", 4, "2,2,2,2"},
      {"image_slider_thumb_png", "imglist", "IMG:image_slider_thumb_png", 4, nullptr},
      {"image_vscrollbar_png", "vscrollbar", "IMG:image_vscrollbar_png", 3, "4"},
      {"skin_new_scrollbar", "newScrollbar", nullptr, 3, "4"},
      {"image_tip2_bg_png", "imgframe", "IMG:image_tip2_bg_png", 1, "30,7,9,17"},
      {"image_bg_round_white_png", "imgframe", "IMG:image_bg_round_white_png", 1, "5,5,5,5"},
      {"skin_menu_item_png", "imgframe", "IMG:image_menu_item_png", 2, "25,2,0,2"},
      {"skin_menu_arrow_png", "imglist", "IMG:image_menu_arrow_png", 2, nullptr},
      {"image_progress_bg_png", "imgframe", "IMG:image_progress_bg_png", 4, "2,2,2,2"},
      {"image_progress_bar_png", "imgframe", "IMG:image_progress_bar_png", 4, "2,2,2,2"},
  };
  const pugi::xml_document doc = Load("values/skin.xml");
  // The nodes are handles into doc, so the document must outlive this map.
  std::map<std::string, pugi::xml_node> byName;
  for (const pugi::xml_node& s : doc.child("skin").children()) {
    // emplace keeps the first definition, so a repeated skin is reported here and the first one is
    // compared below.
    EXPECT_TRUE(byName.emplace(s.attribute("name").value(), s).second)
        << "skin defined twice: " << s.attribute("name").value();
  }
  // Equal counts, together with every row being found below, leave no room for a skin that is not
  // listed.
  EXPECT_EQ(byName.size(), std::size(kSkins));
  for (const SkinRow& row : kSkins) {
    SCOPED_TRACE(row.name);
    const auto it = byName.find(row.name);
    ASSERT_NE(it, byName.end());
    const pugi::xml_node s = it->second;
    EXPECT_STREQ(s.name(), row.kind);
    // A missing attribute reads as 0, so the number of states has to be written out even where it
    // is 1.
    EXPECT_EQ(s.attribute("states").as_int(), row.states);
    // A missing attribute reads as "", which is how a kind without margins is recognised.
    EXPECT_STREQ(s.attribute("margin").value(), row.margin ? row.margin : "");
    if (row.src) {
      EXPECT_STREQ(s.attribute("src").value(), row.src);
    }
  }
  // The loop has asserted that this name exists, so operator[] finds it and adds nothing.
  const pugi::xml_node both = byName["skin_new_scrollbar"];
  EXPECT_STREQ(both.attribute("srcVert").value(), "IMG:image_vscrollbar_png");
  EXPECT_STREQ(both.attribute("srcHorz").value(), "IMG:image_hscrollbar_png");
}

TEST(ResourceSet, EverySkinAndClassThatIsNamedIsDefined) {
  // Only these attributes are followed. A new attribute that names a skin has to be added, or its
  // values go unchecked.
  static const char* const kSkinAttributes[] = {"skin",    "focusSkin", "bkgndSkin", "posSkin",  "thumbSkin",
                                                "tabSkin", "interSkin", "sbSkin",    "itemSkin", "arrowSkin"};
  const std::set<std::string> skins = DefinedSkins();
  std::set<std::string> classes = DefinedClasses();
  std::vector<std::string> files = LayoutFiles();
  for (const std::string& m : MenuFiles()) files.push_back(m);
  // The style definitions name skins themselves, so that file is searched along with the layouts
  // and menus.
  files.emplace_back("uidef/XML_INIT.xml");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const pugi::xml_document doc = Load(file);
    // A fresh copy for each file keeps classes defined in one layout from excusing a missing class
    // in another.
    std::set<std::string> local = classes;  // the message box adds its own classes
    for (const pugi::xml_node& c : doc.document_element().child("style").children("class"))
      local.insert(c.attribute("name").value());
    ForEachElement(doc, [&](const pugi::xml_node& e) {
      for (const char* attr : kSkinAttributes) {
        const std::string skin = e.attribute(attr).value();
        // "_skin.sys." skins are the toolkit's own.
        if (skin.empty() || skin.rfind("_skin.sys.", 0) == 0) continue;
        // EXPECT lets the walk go on, so one run lists every undefined skin instead of the first.
        EXPECT_TRUE(skins.count(skin)) << e.name() << " " << attr << "=\"" << skin << "\"";
      }
      const std::string cls = e.attribute("class").value();
      // "cls_txt_red" is named by the message box and deliberately left undefined.
      if (!cls.empty() && cls != "cls_txt_red") {
        EXPECT_TRUE(local.count(cls)) << "class " << cls;
      }
    });
  }
}

TEST(ResourceSet, MainVariantsDifferOnlyInPanelGridAndIndent) {
  const pugi::xml_document cn = Load("layout/XML_MAINWND_CHINSES.xml");
  const pugi::xml_document en = Load("layout/XML_MAINWND_ENGLISH.xml");
  // Both trees are flattened in document order and compared by index. The nodes point into cn and
  // en, which must stay alive.
  std::vector<pugi::xml_node> a, b;
  ForEachElement(cn, [&](const pugi::xml_node& e) { a.push_back(e); });
  ForEachElement(en, [&](const pugi::xml_node& e) { b.push_back(e); });
  // The loop indexes both lists with the same i, so unequal lengths must end the test here.
  ASSERT_EQ(a.size(), b.size());
  int differences = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_STREQ(a[i].name(), b[i].name());
    EXPECT_STREQ(a[i].child_value(), b[i].child_value());
    size_t attrsA = 0, attrsB = 0;
    for (auto it = a[i].attributes_begin(); it != a[i].attributes_end(); ++it) ++attrsA;
    for (auto it = b[i].attributes_begin(); it != b[i].attributes_end(); ++it) ++attrsB;
    // The loop below looks only from the first file's attributes to the second's, so one that
    // exists only in the second would be missed without this count.
    EXPECT_EQ(attrsA, attrsB) << a[i].name();
    for (const pugi::xml_attribute& attr : a[i].attributes()) {
      // If the second element lacks the attribute, vb is "" and the pair is treated as a
      // difference, unless the first value is empty too.
      const std::string name = attr.name(), va = attr.value(), vb = b[i].attribute(attr.name()).value();
      if (va == vb) continue;
      ++differences;
      const bool panel = name == "skin" && va == "image_bg_bg_png" && vb == "image_bg_bg1_png";
      const bool grid = name == "moodItemLayout";
      const bool indent =
          name == "pos" && std::string(a[i].name()) == "scrollview" && va == "0,3,-1,-0" && vb == "20,3,-1,-0";
      EXPECT_TRUE(panel || grid || indent) << a[i].name() << " " << name << ": " << va << " / " << vb;
    }
  }
  // One panel skin, one mood grid and six scrollview indents. The exact total also catches a
  // difference that has vanished: with the same panel in both files it would be 7.
  EXPECT_EQ(differences, 1 + 1 + 6);
}

TEST(ResourceSet, MoodItemLayoutNamesTheGridOfEachLanguage) {
  struct Case {
    const char* file;
    const char* value;
  };
  static const Case kCases[] = {
      {"layout/XML_MAINWND_CHINSES.xml",
       "0@5@5@-27@0@cls_moodbtn_chinese@cls_btn_add@cls_moodbtn_hk_chinese@cls_mood_hk_txt_chinese"},
      {"layout/XML_MAINWND_ENGLISH.xml",
       "0@5@2@20@0@cls_moodbtn_english@cls_btn_add@cls_moodbtn_hk_english@cls_mood_hk_txt_english"},
  };
  const std::set<std::string> classes = DefinedClasses();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const pugi::xml_document doc = Load(c.file);
    // The search goes through the whole tree and returns the first match, or a null node, which
    // the assertion below catches.
    const pugi::xml_node mood =
        doc.find_node([](const pugi::xml_node& n) { return std::string(n.attribute("name").value()) == "moodwnd"; });
    ASSERT_TRUE(mood);
    const std::string value = mood.attribute("moodItemLayout").value();
    EXPECT_EQ(value, c.value);
    // The fields count from 0. In the Chinese value field 3 is "-27", field 6 is "cls_btn_add",
    // and fields 7 and 8 are the two classes looked up below.
    const std::vector<std::string> fields = Split(value, '@');
    ASSERT_EQ(fields.size(), 9u);
    // The button class and the hotkey caption class are applied, so they must exist.
    EXPECT_TRUE(classes.count(fields[7])) << fields[7];
    EXPECT_TRUE(classes.count(fields[8])) << fields[8];
    // Field 6 names this class although it is not defined. Defining it would start to affect
    // elements that carry the name, so its absence is pinned.
    EXPECT_FALSE(classes.count("cls_btn_add"));
  }
}

TEST(ResourceSet, EachWindowHoldsItsNamedControls) {
  struct Control {
    const char* name;
    const char* element;
    // An absent id and an explicit 0 are not told apart, since as_int(0) gives 0 for both.
    int id;  // 0: none
  };
  struct Window {
    const char* file;
    std::vector<Control> controls;
  };
  // Both language layouts are held to this one list, so a control added to one must be added to
  // the other.
  const std::vector<Control> mainControls = {
      {"btn_close", "imgbtn", 0},          {"moodwnd", "window", 0},
      {"moodwndtab", "tabctrl", 0},        {"mood_hotkey", "scrollview", 0},
      {"mood_favorite", "scrollview", 0},  {"mood_zonghe", "scrollview", 0},
      {"mood_human", "scrollview", 0},     {"mood_animal", "scrollview", 0},
      {"mood_custom", "scrollview", 0},    {"progress_mood_play", "progress", 0},
      {"btn_mood_stop", "imgbtn", 7101},   {"slider_mood_volume", "vyslider", 3325},
      {"chk_enable_hotkey", "check", 7102}};
  const std::vector<Control> dialog = {
      {"txt_title", "text", 0}, {"btn_close", "imgbtn", 0}, {"btnOK", "button", 1}, {"btnCancel", "button", 0}};
  // Each dialog starts from a copy of the four common controls and adds its own input field,
  // making five.
  std::vector<Control> input = dialog, hotkey = dialog;
  input.push_back({"txt_input", "richedit", 0});
  hotkey.push_back({"txt_hotkey_input", "hotkey", 0});
  const std::vector<Window> kWindows = {
      {"layout/XML_MAINWND_CHINSES.xml", mainControls},
      {"layout/XML_MAINWND_ENGLISH.xml", mainControls},
      {"layout/XML_MSGBOX.xml",
       {{"msgtitle", "text", 0},
        {"msgicon", "window", 0},
        {"msgtext", "text", 0},
        {"btnSwitch", "tabctrl", 0},
        {"button1st", "button", 0},
        {"button2nd", "button", 0},
        {"button3rd", "button", 0}}},
      {"layout/XML_INPUTDLG.xml", input},
      {"layout/XML_HOTKEYDLG.xml", hotkey},
      {"layout/XML_TOOLTIP.xml", {{"txt_tip", "text", 0}}},
      {"layout/XML_SENDDATA.xml", {{"txt_target", "text", 0}, {"mood_effect", "progress", 0}}},
  };
  // Collects the names of all windows for the last check; a name shared by several windows, such
  // as "btn_close", counts once.
  std::set<std::string> all;
  for (const Window& w : kWindows) {
    SCOPED_TRACE(w.file);
    const pugi::xml_document doc = Load(w.file);
    std::map<std::string, pugi::xml_node> named;
    // Only the part below "root" is walked, so the names of classes in a layout's style section
    // are not taken for controls.
    ForEachElement(doc.document_element().child("root"), [&](const pugi::xml_node& e) {
      // value() gives "" and not null for a missing attribute, so testing the first character is
      // enough to skip unnamed elements.
      if (const char* n = e.attribute("name").value(); *n) {
        all.insert(n);
        named.emplace(n, e);  // the message box repeats its button names on each page
      }
    });
    for (const Control& c : w.controls) {
      const auto it = named.find(c.name);
      // The iterator is used in the next two lines, so a missing control has to stop the test.
      ASSERT_NE(it, named.end()) << c.name;
      EXPECT_STREQ(it->second.name(), c.element) << c.name;
      EXPECT_EQ(it->second.attribute("id").as_int(0), c.id) << c.name;
    }
    // Every expected control was found above, so a larger count means the layout has a named
    // control that is not listed.
    EXPECT_EQ(named.size(), w.controls.size()) << "unexpected named controls";
  }
  // Together the windows define exactly the names the code looks for.
  EXPECT_EQ(all, test::ControlNamesTheCodeUses());
}

TEST(ResourceSet, MenusCarryTheirCommandsInOrder) {
  struct Item {
    int id;
    const char* text;
    int depth;  // 1: inside a submenu ("载入设备", "语言", "输出设备")
  };
  const std::vector<Item> load = {{5243, "载入设备", 0}, {100, "按键A", 1}, {101, "按键B", 1}, {102, "按键C", 1}};
  // Both hotkey menus begin with the same device submenu and differ only in the items that follow.
  std::vector<Item> noHotkey = load, withHotkey = load;
  noHotkey.push_back({5222, "设置热键", 0});
  withHotkey.push_back({5222, "修改热键", 0});
  withHotkey.push_back({5223, "删除热键", 0});
  const std::vector<Item> language = {{5244, "语言", 0}, {54, "中文", 1}, {55, "English", 1}};
  std::vector<Item> tray = {{7, "显示窗口", 0}};
  // The tray repeats the language submenu of the main menu after its first item, so one list
  // serves both expectations.
  tray.insert(tray.end(), language.begin(), language.end());
  tray.insert(tray.end(), {{5245, "输出设备", 0},
                           {59, "自动（声卡优先）", 1},
                           {60, "系统默认", 1},
                           {5246, "监听输出", 0},
                           {110, "关闭", 1},
                           {5247, "监听音量", 0},
                           {150, "100%", 1},
                           {151, "75%", 1},
                           {152, "50%", 1},
                           {153, "25%", 1},
                           {56, "随桌面启动", 0},
                           {10, "退出", 0}});
  const std::map<std::string, std::vector<Item>> kMenus = {
      {"smenu/menu_main.xml", language},
      {"smenu/menu_tray.xml", tray},
      {"smenu/menu_mood_hotkey.xml", noHotkey},
      {"smenu/menu_mood_hotkey2.xml", withHotkey},
  };
  std::string sharedLook;
  for (const auto& [file, expected] : kMenus) {
    SCOPED_TRACE(file);
    const pugi::xml_document doc = Load(file);
    const pugi::xml_node menu = doc.child("menu");
    EXPECT_STREQ(menu.attribute("trCtx").value(), "dlg_main");
    // Attribute names, values and order all go into the text, so the same attributes in another
    // order count as a different look.
    std::string look;
    for (const pugi::xml_attribute& a : menu.attributes()) look += std::string(a.name()) + "=" + a.value() + ";";
    // The first menu visited sets the standard; the map is sorted by path, so that is
    // menu_main.xml.
    if (sharedLook.empty()) sharedLook = look;
    EXPECT_EQ(look, sharedLook) << "all menus share one look";

    std::vector<pugi::xml_node> found;
    std::vector<int> depths;
    // The lambda receives itself as an argument in order to recurse, and its return type is
    // written out because it cannot be deduced from a body that calls itself.
    auto walk = [&](auto&& self, const pugi::xml_node& m, int depth) -> void {
      // Children other than "item" are passed over. An item is recorded before its submenu, so
      // "语言" at depth 0 is followed by "中文" and "English" at depth 1, the order of the expected
      // lists.
      for (const pugi::xml_node& item : m.children("item")) {
        found.push_back(item);
        depths.push_back(depth);
        if (const pugi::xml_node sub = item.child("menu")) self(self, sub, depth + 1);
      }
    };
    walk(walk, menu, 0);
    // The loop indexes found, depths and expected together, so the sizes must agree first.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
      // An item without an id reads as -1, which no expected entry uses.
      EXPECT_EQ(found[i].attribute("id").as_int(-1), expected[i].id);
      // child_value() takes text directly inside the item, so the captions of a nested submenu do
      // not mix in.
      EXPECT_STREQ(found[i].child_value(), expected[i].text);
      EXPECT_EQ(depths[i], expected[i].depth);
    }
  }
  // The custom-effect items go in right after the hotkey items: positions 2 and 3, 3 and 4.
  EXPECT_EQ(Load("smenu/menu_mood_hotkey.xml").child("menu").select_nodes("item").size(), 2u);
  // The XPath "item" matches direct children only, so the three entries inside the device submenu
  // are not counted: the device item and two hotkey items make 3.
  EXPECT_EQ(Load("smenu/menu_mood_hotkey2.xml").child("menu").select_nodes("item").size(), 3u);
}

}  // namespace qz4
