/*
 * Turns layout XML into live controls. BuildControl is the recursive core: it creates the control
 * of one element, parents it, applies its resolved attributes and text, then descends into the
 * child elements that the control does not take itself. BuildChildren and BuildFromXmlText feed it
 * the elements of a given node or of freshly parsed text, and one `local` style pool is passed
 * down the whole tree.
 */
#include "kit/LayoutBuilder.h"

#include <string>

#include "base/Log.h"
#include "kit/App.h"
#include "kit/HostWnd.h"
#include "kit/Window.h"

namespace qz4 {

pugi::xml_node LayoutHostNode(const pugi::xml_document& doc) {
  // An empty document yields a null node whose name is "", so it fails the tag test and needs no
  // check of its own.
  pugi::xml_node root = doc.document_element();
  const std::string_view tag = root.name();
  if (tag == "host" || tag == "SOUI" || tag == "soui") return root;
  return {};
}

static QString ElementText(const pugi::xml_node& node) {
  // Text pieces around child elements are joined before trimming: "a<b/>c" gives "ac".
  std::string text;
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  // Layout files indent; the text of a control never starts or ends with white space.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return QString::fromStdString(text.substr(first, last - first + 1));
}

SWindow* BuildControl(SApplication& app, SWindow* parent, const pugi::xml_node& node, const CStylePool* local) {
  const std::string tag = node.name();
  std::unique_ptr<SWindow> made = app.Registry().Create(tag, app);
  std::vector<std::string> chain = app.Registry().TypeChain(tag);
  if (!made) {
    QZ4_LOG_INFO("unknown element <%s> built as a plain window", tag.c_str());
    made = std::make_unique<SWindow>(app);
    chain = {tag};
  }
  SWindow* w = made.release();  // owned by its parent widget from here on
  // Qt hides a widget when its parent changes, so show() has to follow setParent(). Attributes
  // come after both, so that one which hides the control is not undone.
  w->setParent(parent ? parent->ChildContainer() : nullptr);
  w->show();
  w->ApplyAttributes(app.Styles().Resolve(chain, node, local));
  const QString text = ElementText(node);
  if (!text.isEmpty()) w->SetWindowText(app.Styles().ResolveString(text.toStdString()));
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    // True means the control has used the element itself, so no child control is built for it.
    if (w->OnXmlChild(child)) continue;
    BuildControl(app, w, child, local);
  }
  return w;
}

int BuildChildren(SApplication& app, SWindow* parent, const pugi::xml_node& node, const CStylePool* local) {
  int n = 0;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (BuildControl(app, parent, child, local)) ++n;
  }
  return n;
}

SWindow* BuildFromXmlText(SApplication& app, SWindow* parent, std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    QZ4_LOG("XML text does not parse: %s at %d", r.description(), static_cast<int>(r.offset));
    return nullptr;
  }
  SHostWnd* host = parent ? parent->GetHost() : nullptr;
  const CStylePool* local = host ? &host->LocalStyles() : nullptr;
  SWindow* first = nullptr;
  // pugixml accepts several top-level elements, hence the loop: "<a/><b/>" builds both and returns
  // the control of <a>.
  for (pugi::xml_node child : doc.children()) {
    if (child.type() != pugi::node_element) continue;
    SWindow* w = BuildControl(app, parent, child, local);
    if (!first) first = w;
  }
  return first;
}

}  // namespace qz4
