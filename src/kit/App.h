#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "kit/Registry.h"
#include "kit/Res.h"
#include "kit/Skin.h"
#include "kit/Style.h"
#include "kit/Translator.h"

class QObject;
class QTranslator;

namespace qz4 {

class SHostWnd;
class SNotifyCenter;

// The host window class name that a second instance looks for; it is also the X11
// WM_CLASS class of every host window.
inline constexpr const char* kHostClassName = "{0A0D474A-C849-48B5-841C-F86A5487A166}";

// Sees every key press of the program before the focused control does.
class IKeyDownFilter {
 public:
  virtual ~IKeyDownFilter() = default;
  // `virtualKey` is the key's virtual-key code (base/VirtualKeys.h). True consumes it.
  virtual bool OnKeyDown(std::uint32_t virtualKey) = 0;
};

// The toolkit application: resources, definitions, skins, translator, control registry,
// message box template, key filters and the open host windows. One per program run;
// a QApplication must exist first.
class SApplication {
 public:
  explicit SApplication(std::string hostClassName = kHostClassName);
  ~SApplication();
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;

  CResources& Res() { return m_res; }
  const CResources& Res() const { return m_res; }
  CStylePool& Styles() { return m_styles; }
  const CStylePool& Styles() const { return m_styles; }
  CSkinPool& Skins() { return m_skins; }
  const ISkin* FindSkin(std::string_view name) const;
  CControlRegistry& Registry() { return m_registry; }
  const CControlRegistry& Registry() const { return m_registry; }
  const std::string& HostClassName() const { return m_hostClassName; }

  // Loads the UI definitions ("UIDEF:XML_INIT"): default font, value tables, style classes,
  // defaults per element and the skin table. False when the resource is missing.
  bool LoadDefinitions(std::string_view id = "UIDEF:XML_INIT");

  // Named control ids: an `id` attribute may name one of these instead of a number.
  void RegisterNamedId(std::string name, int id);
  int NamedId(std::string_view name) const;  // 0 when unknown

  // Translator. LoadTranslator reads "translator:<name>" and installs it; false (nothing
  // changed) when it is missing. Installing re-translates every open host window. Qt's own
  // texts ("cn": Qt's Chinese, any other: its English) and the default locale follow.
  bool LoadTranslator(std::string_view name);
  void InstallTranslator(std::unique_ptr<CTranslator> translator);
  const CTranslator* Translator() const { return m_translator.get(); }
  QString Tr(const QString& context, const QString& text) const;

  // The message box template: the "SOUI" element of a layout. False when missing.
  bool LoadMessageBoxTemplate(std::string_view id = "LAYOUT:XML_MSGBOX");
  pugi::xml_node MessageBoxTemplate() const;
  void SetTipLayoutName(std::string name) { m_tipLayout = std::move(name); }
  const std::string& TipLayoutName() const { return m_tipLayout; }

  // Icons: "ICON_LOGO" holds every size the icon resource carries; "ICON_LOGO:32" only the
  // image nearest to 32 pixels. `largest` > 0 leaves out the pictures larger than that
  // (the smallest stays). Empty when missing.
  QIcon LoadIcon(std::string_view iconName, int largest = 0) const;

  // Key filters see key presses before the focused control does.
  void AddKeyDownFilter(IKeyDownFilter* filter);
  void RemoveKeyDownFilter(IKeyDownFilter* filter);
  // Runs the filters; true when one consumed the key.
  bool FilterKeyDown(std::uint32_t virtualKey);

  // Open host windows (they register themselves).
  void AddHost(SHostWnd* host);
  void RemoveHost(SHostWnd* host);
  const std::vector<SHostWnd*>& Hosts() const { return m_hosts; }

  // Runs the event loop until `host` is destroyed; returns the host's end code.
  int Run(SHostWnd& host);

  SNotifyCenter& NotifyCenter() { return *m_notify; }

 private:
  std::string m_hostClassName;
  CResources m_res;
  CStylePool m_styles;
  CSkinPool m_skins;
  CControlRegistry m_registry;
  std::map<std::string, int, std::less<>> m_namedIds;
  void InstallQtTranslation(std::string_view name);

  std::unique_ptr<CTranslator> m_translator;
  std::unique_ptr<QTranslator> m_qtTranslator;
  pugi::xml_document m_msgBoxTemplate;
  std::string m_tipLayout = "LAYOUT:XML_TOOLTIP";
  std::vector<IKeyDownFilter*> m_filters;
  std::vector<SHostWnd*> m_hosts;
  std::unique_ptr<QObject> m_keyFilter;
  std::unique_ptr<SNotifyCenter> m_notify;
};

}  // namespace qz4
