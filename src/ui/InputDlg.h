#pragma once

#include <QString>
#include <cstdint>

#include "kit/HostWnd.h"

namespace qz4 {

class CTipHolder;
class SRichEdit;
class SHotKeyCtrl;
class SWindow;

// Asks for a name ("LAYOUT:XML_INPUTDLG"). OK checks the trimmed text: empty, or longer
// than the limit in UTF-16 units, keeps the dialog open with a tip by the box. Ends with
// kIdOk (the text then holds the trimmed name) or kIdCancel. UI thread only.
class SDlgInput : public SHostWnd {
 public:
  // `maxLength` -1: no limit. `tips` shows the refusals.
  SDlgInput(SApplication& app, CTipHolder& tips, QString text, int maxLength);
  ~SDlgInput() override;

  // The initial text; after OK, the accepted trimmed text.
  const QString& GetText() const { return m_text; }
  int MaxLength() const { return m_maxLength; }
  // Where the refusal tips point: 50 right of and 15 below the box's top-left, on screen.
  QPoint TipPoint() const;

 protected:
  void OnInitDialog() override;
  bool OnEvent(EventArgs& e) override;

 private:
  // True (and the dialog ends with kIdOk) when the box text is acceptable.
  bool CheckAndAccept();

  CTipHolder& m_tips;
  QString m_title = QStringLiteral("修改名称");
  QString m_text;
  int m_maxLength;
  SWindow* m_titleCtrl = nullptr;
  SRichEdit* m_input = nullptr;
};

// Captures a key combination for an effect's hotkey ("LAYOUT:XML_HOTKEYDLG"). Ends with
// kIdOk (the packed hotkey and its text then hold the combination; no combination gives 0)
// or kIdCancel (the packed hotkey stays as given). UI thread only.
class SInputHotKeyDlg : public SHostWnd {
 public:
  SInputHotKeyDlg(SApplication& app, std::uint32_t packedHotkey);
  ~SInputHotKeyDlg() override;

  std::uint32_t GetHotkey() const { return m_hotkey; }
  const QString& GetHotkeyText() const { return m_hotkeyText; }
  // Empty keeps the layout's title.
  void SetTitleText(QString title) { m_title = std::move(title); }
  SHotKeyCtrl* HotkeyCtrl() const { return m_hotkeyCtrl; }

 protected:
  void OnInitDialog() override;
  bool OnEvent(EventArgs& e) override;

 private:
  QString m_title;
  QString m_hotkeyText;
  std::uint32_t m_hotkey;
  SWindow* m_titleCtrl = nullptr;
  SHotKeyCtrl* m_hotkeyCtrl = nullptr;
};

// The characters a name loses at both ends: line feed, carriage return, space and tab.
QString TrimName(const QString& text);

}  // namespace qz4
