#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qz4 {

class SApplication;
class SWindow;

// Element name → control. The kit registers its own elements; the program adds its own
// (registered before any layout is built), e.g.
//   app.Registry().Register<CQz4Button>("qz4button", "imgbtn");
class CControlRegistry {
 public:
  using Factory = std::function<std::unique_ptr<SWindow>(SApplication&)>;

  // `base` names the element whose default attributes apply when this one has none.
  void Register(std::string element, std::string base, Factory factory);
  template <class T>
  void Register(std::string element, std::string base = {}) {
    Register(std::move(element), std::move(base),
             [](SApplication& app) -> std::unique_ptr<SWindow> { return std::make_unique<T>(app); });
  }

  bool Has(std::string_view element) const;
  // Null for an unknown element.
  std::unique_ptr<SWindow> Create(std::string_view element, SApplication& app) const;
  // The element and its bases, nearest first: "qz4button" → {"qz4button", "imgbtn"}.
  std::vector<std::string> TypeChain(std::string_view element) const;

 private:
  struct Entry {
    std::string base;
    Factory factory;
  };
  std::map<std::string, Entry, std::less<>> m_entries;
};

// The kit's own elements: window, text, caption, button, imgbtn, check, icon, img,
// tabctrl, page, scrollview, progress, sliderbar, richedit, edit, hotkey.
void RegisterKitControls(CControlRegistry& registry);

}  // namespace qz4
