#pragma once

#include "kit/Window.h"

class QLineEdit;

namespace qz4 {

// "richedit" / "edit": a single-line text box. Its text is the user's and is not
// translated. `maxLength` (or SetLimitText) limits it in UTF-16 units.
class SRichEdit : public SWindow {
 public:
  static constexpr const char* kElement = "richedit";
  explicit SRichEdit(SApplication& app);
  ~SRichEdit() override;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || e == "edit" || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void LayoutChildren() override;
  void OnRetranslate() override;

  void SetWindowText(const QString& text) override;
  QString GetText() const;
  // -1: no limit.
  void SetLimitText(int maxChars);
  void SelectAll();
  void SetFocus();
  QLineEdit* LineEdit() const { return m_edit; }

 private:
  void ApplyLook();
  QLineEdit* m_edit = nullptr;  // owned by this widget
};

// "hotkey": captures a key combination of Alt, Ctrl and Shift with a key while focused;
// Backspace alone clears it. The combination is a virtual-key code and modifier flags.
class SHotKeyCtrl : public SWindow {
 public:
  static constexpr const char* kElement = "hotkey";
  explicit SHotKeyCtrl(SApplication& app);
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }

  void SetHotKey(unsigned vk, unsigned mods);
  unsigned GetKey() const { return m_vk; }
  unsigned GetModifiers() const { return m_mods; }
  // The text form shown, e.g. "Ctrl+Alt+F5".
  QString GetHotKeyText() const;
  void OnRetranslate() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void ShowText(unsigned pendingMods);
  unsigned m_vk = 0;
  unsigned m_mods = 0;
};

}  // namespace qz4
