/*
 * Checks how the style pool merges attributes and how colours, value tables and fonts are read
 * from text. Each test builds its own pool or parses literals, so none relies on what another has
 * left behind. Elements come from a pugi document that is reloaded between cases, so a node has to
 * be resolved before the next load_string replaces the tree it points into.
 */
#include <gtest/gtest.h>

#include "KitTestUtil.h"
#include "kit/Style.h"

namespace qz4 {
namespace {

std::string Value(const AttrList& list, const char* name) {
  const std::string* v = FindAttr(list, name);
  return v ? *v : "<none>";
}

TEST(Style, ResolvesDefaultsThenClassThenOwnAttributes) {
  CStylePool pool;
  // The test never names "normalbtn" on an element: it is reached only through the class attribute
  // in the defaults of "button".
  pool.AddClass("normalbtn", {{"colorText", "#385e8b"}, {"cursor", "hand"}, {"textMode", "0x25"}});
  pool.AddClass("big", {{"font", "size:20"}, {"colorText", "#ff0000"}});
  pool.AddDefaults("button", {{"class", "normalbtn"}, {"inset", "1,1,1,1"}});
  pool.AddDefaults("imgbtn", {{"cursor", "arrow"}});

  // colorText is offered three times here: "#385e8b" by normalbtn, "#ff0000" by big and "#00ff00"
  // by the element, which wins.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<button class="big" colorText="#00ff00" inset="2,2,2,2"/>)"));
  const AttrList own = pool.Resolve({"button"}, doc.first_child());
  EXPECT_EQ(Value(own, "colorText"), "#00ff00");  // own beats class beats defaults
  EXPECT_EQ(Value(own, "font"), "size:20");       // from the element's class
  EXPECT_EQ(Value(own, "cursor"), "hand");        // from the defaults' class
  EXPECT_EQ(Value(own, "inset"), "2,2,2,2");      // own beats defaults
  EXPECT_EQ(Value(own, "textMode"), "0x25");

  // A derived element takes the defaults of the first type in its chain that has some.
  ASSERT_TRUE(doc.load_string(R"(<qz4button/>)"));
  // "qz4button" has no defaults, so those of "imgbtn" are taken and the search ends. Merging in
  // "button" as well would bring normalbtn, whose cursor is "hand".
  EXPECT_EQ(Value(pool.Resolve({"qz4button", "imgbtn", "button"}, doc.first_child()), "cursor"), "arrow");

  // A class that is not defined contributes nothing; the rest still applies.
  ASSERT_TRUE(doc.load_string(R"(<button class="cls_btn_add" name="x"/>)"));
  // The element's class does not replace the one from the defaults: colorText still arrives
  // through normalbtn.
  const AttrList undefined = pool.Resolve({"button"}, doc.first_child());
  EXPECT_EQ(Value(undefined, "colorText"), "#385e8b");
  EXPECT_EQ(Value(undefined, "name"), "x");
  ASSERT_TRUE(doc.load_string(R"(<text class="cls_txt_red" colorText="#ffffff"/>)"));
  // With no defaults for "text" and an undefined class, one attribute is left; the size of 1 also
  // shows that "class" itself is not passed on.
  const AttrList onlyOwn = pool.Resolve({"text"}, doc.first_child());
  EXPECT_EQ(onlyOwn.size(), 1u);
  EXPECT_EQ(Value(onlyOwn, "colorText"), "#ffffff");

  // A window's own classes come before the global ones of the same name.
  CStylePool local;
  // The local class hides the global one whole. The two are not merged, so the global colorText is
  // gone below.
  local.AddClass("normalbtn", {{"skin", "_skin.sys.btn.normal"}});
  ASSERT_TRUE(doc.load_string(R"(<button/>)"));
  const AttrList withLocal = pool.Resolve({"button"}, doc.first_child(), &local);
  EXPECT_EQ(Value(withLocal, "skin"), "_skin.sys.btn.normal");
  EXPECT_EQ(Value(withLocal, "colorText"), "<none>");
}

TEST(Style, ReadsColourForms) {
  struct Case {
    const char* text;
    bool ok;
    int r, g, b, a;
  };
  // In the eight-digit form alpha comes last, so "#11223380" has alpha 0x80. A component of 256 is
  // refused, not clamped to 255.
  const Case cases[] = {
      {"#fff", true, 255, 255, 255, 255},
      {"#385e8b", true, 0x38, 0x5e, 0x8b, 255},
      {"#c0c0c0ff", true, 0xc0, 0xc0, 0xc0, 255},
      {"#11223380", true, 0x11, 0x22, 0x33, 0x80},
      {"rgb(255,0,0)", true, 255, 0, 0, 255},
      {"rgba(0,0,255,128)", true, 0, 0, 255, 128},
      {"rgb( 1, 2, 3 )", true, 1, 2, 3, 255},
      {"#12345", false, 0, 0, 0, 0},
      {"#ggg", false, 0, 0, 0, 0},
      {"rgb(256,0,0)", false, 0, 0, 0, 0},
      {"rgb(1,2)", false, 0, 0, 0, 0},
      {"red", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto color = ParseColor(c.text);
    ASSERT_EQ(color.has_value(), c.ok);
    // A refused text leaves the optional empty, so its components must not be read.
    if (!c.ok) continue;
    EXPECT_EQ(color->red(), c.r);
    EXPECT_EQ(color->green(), c.g);
    EXPECT_EQ(color->blue(), c.b);
    EXPECT_EQ(color->alpha(), c.a);
  }
}

TEST(Style, ResolvesValueTables) {
  CStylePool pool;
  pugi::xml_document doc;
  // An entry is keyed by the name attribute of an "item", or else by its own tag, as "ver" is.
  ASSERT_TRUE(doc.load_string(R"(<string><item name="title" value="LUMAREK QZ4"/><ver value="1.0.1"/></string>)"));
  pool.LoadStrings(doc.first_child());
  // This load destroys the string table's tree, so the lookups below work only if the pool holds
  // its own copies.
  ASSERT_TRUE(doc.load_string(R"(<color><item name="gray" value="#808080"/></color>)"));
  pool.LoadColors(doc.first_child());
  EXPECT_EQ(pool.ResolveString("@string/title"), QStringLiteral("LUMAREK QZ4"));
  EXPECT_EQ(pool.ResolveString("@string/ver"), QStringLiteral("1.0.1"));
  // An unknown string reference comes back as written, while an unknown colour gives no value at
  // all.
  EXPECT_EQ(pool.ResolveString("@string/missing"), QStringLiteral("@string/missing"));
  EXPECT_EQ(pool.ResolveString("plain"), QStringLiteral("plain"));
  EXPECT_EQ(pool.ResolveColor("@color/gray"), QColor(0x80, 0x80, 0x80));
  EXPECT_FALSE(pool.ResolveColor("@color/missing").has_value());
}

TEST(Style, MapsFontsAndHonoursAddingSizeAndBold) {
  const FontSpec def;  // "宋体" 12
  EXPECT_EQ(MapFontFace(def.face), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(MapFontFace("DejaVu Sans"), QStringLiteral("DejaVu Sans"));

  // "adding" is relative to the base size: 12 + 2 = 14. "size" below sets the size outright.
  const FontSpec adding = ParseFont("adding:2", def, 12);
  EXPECT_EQ(adding.size, 14);
  const FontSpec sized = ParseFont("size:20,bold=1", def, 12);
  EXPECT_EQ(sized.size, 20);
  EXPECT_TRUE(sized.bold);
  // What the text leaves out is inherited from the spec passed in: size 20 stays, while bold is
  // switched off explicitly. Both ":" and "=" separate a key from its value.
  const FontSpec face = ParseFont("face:微软雅黑,italic:1,bold:0", sized, 12);
  EXPECT_EQ(face.size, 20);
  EXPECT_FALSE(face.bold);
  EXPECT_TRUE(face.italic);

  // Qt wants its application object to exist before a QFont is made.
  test::QtApp();
  const QFont font = MakeFont(adding);
  EXPECT_EQ(font.family(), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(font.pixelSize(), 14);
}

}  // namespace
}  // namespace qz4
