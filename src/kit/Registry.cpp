/*
 * Maps element names to factories that create the controls, and to the base element each name
 * falls back on. Register fills the map, Create makes a control, and TypeChain follows the base
 * names.
 */
#include "kit/Registry.h"

#include "kit/Controls.h"
#include "kit/Edit.h"
#include "kit/Progress.h"
#include "kit/ScrollView.h"
#include "kit/TabCtrl.h"
#include "kit/Window.h"

namespace qz4 {

void CControlRegistry::Register(std::string element, std::string base, Factory factory) {
  // An empty std::function would throw when called, so it is never stored. A later registration
  // under the same name replaces the earlier one.
  if (!factory) return;
  m_entries[std::move(element)] = Entry{std::move(base), std::move(factory)};
}

bool CControlRegistry::Has(std::string_view element) const { return m_entries.find(element) != m_entries.end(); }

std::unique_ptr<SWindow> CControlRegistry::Create(std::string_view element, SApplication& app) const {
  const auto it = m_entries.find(element);
  if (it == m_entries.end()) return nullptr;
  return it->second.factory(app);
}

std::vector<std::string> CControlRegistry::TypeChain(std::string_view element) const {
  // An unknown element still yields a chain holding its own name. "sliderbar" gives sliderbar,
  // progress, window; a loop stops at 17 names.
  std::vector<std::string> chain{std::string(element)};
  // Bounded: a registration loop must not hang the builder.
  for (int i = 0; i < 16; ++i) {
    const auto it = m_entries.find(chain.back());
    if (it == m_entries.end() || it->second.base.empty()) break;
    chain.push_back(it->second.base);
  }
  return chain;
}

// Bases are looked up by name when a chain is built, so the order of these lines does not matter.
// Two names may share a class and differ just in their chain, as "text" and "static" do.
void RegisterKitControls(CControlRegistry& r) {
  r.Register<SWindow>("window");
  r.Register<SText>("text", "window");
  r.Register<SText>("static", "text");
  r.Register<SCaption>("caption", "window");
  r.Register<SButton>("button", "window");
  r.Register<SImageButton>("imgbtn", "button");
  r.Register<SCheckBox>("check", "button");
  r.Register<SImageWnd>("img", "window");
  r.Register<SImageWnd>("icon", "img");
  r.Register<STabCtrl>("tabctrl", "window");
  r.Register<STabPage>("page", "window");
  r.Register<SScrollView>("scrollview", "window");
  r.Register<SProgress>("progress", "window");
  r.Register<SSliderBar>("sliderbar", "progress");
  r.Register<SRichEdit>("edit", "window");
  r.Register<SRichEdit>("richedit", "edit");
  r.Register<SHotKeyCtrl>("hotkey", "window");
}

}  // namespace qz4
