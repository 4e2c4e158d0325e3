#pragma once

#include <string_view>

#include <pugixml.hpp>

namespace qz4 {

class CStylePool;
class SApplication;
class SWindow;

// The host element of a layout document (<host>, also accepted as <SOUI>); null otherwise.
pugi::xml_node LayoutHostNode(const pugi::xml_document& doc);

// Makes the control of one layout element inside `parent` (its child container), with the
// element's resolved attributes, its text and, recursively, its children. Unknown
// elements become plain windows. `local` holds the window's own style classes, if any.
SWindow* BuildControl(SApplication& app, SWindow* parent, const pugi::xml_node& node, const CStylePool* local);
// Builds every element child of `node`; returns how many.
int BuildChildren(SApplication& app, SWindow* parent, const pugi::xml_node& node, const CStylePool* local);
// Parses `xml` and builds its top-level elements as the last children of `parent`. Returns
// the first, or null when the text does not parse (nothing is built then).
SWindow* BuildFromXmlText(SApplication& app, SWindow* parent, std::string_view xml);

}  // namespace qz4
