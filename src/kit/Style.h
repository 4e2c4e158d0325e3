#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "kit/Attr.h"

// Style classes, default attributes per element type, value tables, colours and fonts.
namespace qz4 {

using AttrList = std::vector<std::pair<std::string, std::string>>;

// Sets `name` to `value`; an attribute that is already there is replaced in place.
void SetAttr(AttrList& list, std::string_view name, std::string_view value);
const std::string* FindAttr(const AttrList& list, std::string_view name);

// Colours: "#rgb", "#rrggbb", "#rrggbbaa" (alpha last), "rgb(r,g,b)", "rgba(r,g,b,a)".
std::optional<QColor> ParseColor(std::string_view text);

// The face, size and style of a control's text. Sizes are pixels.
struct FontSpec {
  std::string face = "宋体";
  int size = 12;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
};

// Applies a description such as "face:宋体,size:14,bold:1" or "adding:2" (also with '='
// between key and value) on top of `base`. `adding` is relative to the default size.
FontSpec ParseFont(std::string_view text, const FontSpec& base, int defaultSize);

// The installed face that stands for a face the layouts name ("宋体" and the other
// Windows CJK faces map to Noto Sans CJK SC).
QString MapFontFace(std::string_view face);
QFont MakeFont(const FontSpec& fontSpec);

class CStylePool {
 public:
  // Reads a UI definition document: <font>, <string>, <color>, <style>, <defaults> (each
  // inline or through src="values:..." resolved by `loadXml`). `skin` children are left to
  // the skin pool. Returns false when the root is missing.
  template <class LoadXml>
  bool LoadDefinitions(const pugi::xml_node& root, LoadXml&& loadXml);

  void AddClass(std::string_view name, AttrList attrs);
  void AddDefaults(std::string_view element, AttrList attrs);
  void AddString(std::string_view name, QString value);
  void AddColor(std::string_view name, QColor value);
  void LoadStrings(const pugi::xml_node& table);
  void LoadColors(const pugi::xml_node& table);
  void LoadClasses(const pugi::xml_node& style);
  void LoadDefaults(const pugi::xml_node& objattr);

  const AttrList* FindClass(std::string_view name) const;
  const AttrList* FindDefaults(std::string_view element) const;

  // "@string/title" → the string table's value; other texts pass as they are. A reference
  // to a missing entry is kept as written.
  QString ResolveString(std::string_view value) const;
  // A colour written out or "@color/name".
  std::optional<QColor> ResolveColor(std::string_view value) const;

  const FontSpec& DefaultFont() const { return m_defaultFont; }
  void SetDefaultFont(const FontSpec& font) { m_defaultFont = font; }

  // The attributes of an element in the order they apply: the defaults of its type
  // (`typeChain` from the element's own type to its bases; the first that has defaults
  // wins), with their class; then the element's own class; then its own attributes.
  // A later value replaces an earlier one. A class that is not defined contributes nothing.
  // `localClasses` (the window's own <style>) are looked up before the global ones.
  AttrList Resolve(const std::vector<std::string>& typeChain, const pugi::xml_node& node,
                   const CStylePool* localClasses = nullptr) const;
  AttrList Resolve(const std::vector<std::string>& typeChain, const AttrList& own,
                   const CStylePool* localClasses = nullptr) const;

 private:
  void MergeClass(AttrList& out, std::string_view name, const CStylePool* local) const;

  std::map<std::string, AttrList, std::less<>> m_classes;
  std::map<std::string, AttrList, std::less<>> m_defaults;
  std::map<std::string, QString, std::less<>> m_strings;
  std::map<std::string, QColor, std::less<>> m_colors;
  FontSpec m_defaultFont;
};

AttrList AttrsOf(const pugi::xml_node& node);

template <class LoadXml>
bool CStylePool::LoadDefinitions(const pugi::xml_node& root, LoadXml&& loadXml) {
  if (!root) return false;
  for (pugi::xml_node child : root.children()) {
    const std::string_view tag = child.name();
    if (tag == "font") {
      m_defaultFont = ParseFont("", FontSpec{}, 12);
      if (auto face = child.attribute("face")) m_defaultFont.face = face.value();
      if (auto size = child.attribute("size")) m_defaultFont.size = ToInt(size.value(), 12);
      continue;
    }
    // A table either holds its entries or names the resource that does.
    pugi::xml_document external;
    pugi::xml_node table = child;
    if (auto src = child.attribute("src")) {
      if (!loadXml(std::string_view(src.value()), external)) continue;
      table = external.document_element();
    }
    if (tag == "string")
      LoadStrings(table);
    else if (tag == "color")
      LoadColors(table);
    else if (tag == "style")
      LoadClasses(table);
    else if (tag == "defaults" || tag == "objattr")
      LoadDefaults(table);
  }
  return true;
}

}  // namespace qz4
