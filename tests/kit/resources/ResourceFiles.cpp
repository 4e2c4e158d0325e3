/*
 * Holds the table of XML resources and the helpers the resource tests use to load, walk and search
 * them. The layout and menu lists are filtered from that table by type prefix, so a new entry
 * reaches the tests that loop over them. Paths stay relative to resources/ until Load or
 * ResourcePath puts the source folder in front.
 */
#include "ResourceFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qz4 {

namespace restest {

// The table is built on the first call and lives until the program ends, so the reference may be
// kept.
const std::vector<ResourceEntry>& XmlResources() {
  static const std::vector<ResourceEntry> kEntries = {
      {"UIDEF:XML_INIT", "uidef/XML_INIT.xml", "uidef"},
      {"VALUES:string", "values/string.xml", "string"},
      {"VALUES:color", "values/color.xml", "color"},
      {"VALUES:skin", "values/skin.xml", "skin"},
      {"LAYOUT:XML_MAINWND_CHINSES", "layout/XML_MAINWND_CHINSES.xml", "host"},
      {"LAYOUT:XML_MAINWND_ENGLISH", "layout/XML_MAINWND_ENGLISH.xml", "host"},
      {"LAYOUT:XML_MSGBOX", "layout/XML_MSGBOX.xml", "host"},
      {"LAYOUT:XML_INPUTDLG", "layout/XML_INPUTDLG.xml", "host"},
      {"LAYOUT:XML_HOTKEYDLG", "layout/XML_HOTKEYDLG.xml", "host"},
      {"LAYOUT:XML_TOOLTIP", "layout/XML_TOOLTIP.xml", "host"},
      {"LAYOUT:XML_SENDDATA", "layout/XML_SENDDATA.xml", "host"},
      {"SMENU:menu_main", "smenu/menu_main.xml", "menu"},
      {"SMENU:menu_tray", "smenu/menu_tray.xml", "menu"},
      {"SMENU:menu_mood_hotkey", "smenu/menu_mood_hotkey.xml", "menu"},
      {"SMENU:menu_mood_hotkey2", "smenu/menu_mood_hotkey2.xml", "menu"},
      {"SMENU:XML_EDITMENU", "smenu/XML_EDITMENU.xml", "menu"},
      {"TRANSLATOR:cn", "translator/cn.xml", "language"},
      {"TRANSLATOR:en", "translator/en.xml", "language"},
  };
  return kEntries;
}

// An empty argument gives the resource folder itself, with a slash at the end.
std::string ResourcePath(const std::string& relative) { return std::string(QZ4_SOURCE_DIR) + "/resources/" + relative; }

pugi::xml_document Load(const std::string& relative) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(ResourcePath(relative).c_str());
  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. After a
  // failure the caller goes on with whatever was parsed.
  EXPECT_TRUE(result) << relative << ": " << result.description() << " at " << result.offset;
  return doc;
}

// Parents are visited before their children, in document order. A document node is not an element,
// so passing a document starts with its root element.
void ForEachElement(const pugi::xml_node& node, const std::function<void(const pugi::xml_node&)>& visit) {
  if (node.type() == pugi::node_element) visit(node);
  for (const pugi::xml_node& child : node.children()) ForEachElement(child, visit);
}

std::vector<std::string> LayoutFiles() {
  std::vector<std::string> files;
  for (const ResourceEntry& e : XmlResources())
    if (std::strncmp(e.resource, "LAYOUT:", 7) == 0) files.emplace_back(e.path);
  return files;
}

std::vector<std::string> MenuFiles() {
  std::vector<std::string> files;
  for (const ResourceEntry& e : XmlResources())
    if (std::strncmp(e.resource, "SMENU:", 6) == 0) files.emplace_back(e.path);
  return files;
}

// The result points into the translator document and is valid only as long as that lives. An entry
// with an empty translation gives "", not null.
const char* Translate(const pugi::xml_document& translator, const char* context, const char* text) {
  auto find = [&](const pugi::xml_node& ctx) -> const char* {
    for (const pugi::xml_node& m : ctx.children("message"))
      if (std::strcmp(m.child_value("source"), text) == 0) return m.child_value("translation");
    return nullptr;
  };
  const pugi::xml_node root = translator.child("language");
  for (const pugi::xml_node& ctx : root.children("context")) {
    // An empty or null context name skips this pass and goes straight to the unnamed context.
    if (context && *context && std::strcmp(ctx.attribute("name").value(), context) == 0)
      if (const char* hit = find(ctx)) return hit;
  }
  // Only the first context without a name attribute is searched.
  for (const pugi::xml_node& ctx : root.children("context"))
    if (!ctx.attribute("name")) return find(ctx);
  return nullptr;
}

}  // namespace restest

}  // namespace qz4
