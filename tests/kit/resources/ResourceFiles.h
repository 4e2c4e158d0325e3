#pragma once

// Loading the shipped resource files for the resource-set tests.

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <vector>

namespace qz4::restest {

struct ResourceEntry {
  const char* resource;  // "TYPE:NAME"
  const char* path;      // relative to resources/
  const char* root;      // expected root element
};

// Every XML resource of the set, as the program addresses it.
const std::vector<ResourceEntry>& XmlResources();

std::string ResourcePath(const std::string& relative);

// Parses resources/<relative>; on failure the test that called it fails.
pugi::xml_document Load(const std::string& relative);

// Calls `visit` for `node` and every element below it.
void ForEachElement(const pugi::xml_node& node, const std::function<void(const pugi::xml_node&)>& visit);

// The layouts and menus by file.
std::vector<std::string> LayoutFiles();
std::vector<std::string> MenuFiles();

// Looks a text up as the program's translator does: the named context first, then the
// unnamed one, exact text only. Null when there is no entry.
const char* Translate(const pugi::xml_document& translator, const char* context, const char* text);

}  // namespace qz4::restest
