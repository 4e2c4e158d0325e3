#pragma once

#include <cstdint>

#include "kit/Window.h"

class QLineEdit;
class QPoint;

namespace qz4 {

// "richedit" / "edit": a single-line text box. Its text is the user's and is not
// translated. `maxLength` (or SetLimitText) limits what the user can type, in UTF-16 units;
// a longer text put in by the program stays whole. Its context menu is "SMENU:XML_EDITMENU".
class SRichEdit : public SWindow {
 public:
  static constexpr const char* kElement = "richedit";
  // Commands of the edit menu, as its items carry them.
  enum EditCommand { kEditCut = 1, kEditCopy = 2, kEditPaste = 3, kEditDelete = 4, kEditSelectAll = 5 };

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
  int GetLimitText() const { return m_limit; }
  void SelectAll();
  void SetFocus();
  QLineEdit* LineEdit() const { return m_edit; }

  // Shows the edit menu at a screen point and runs the chosen command.
  void ShowContextMenu(const QPoint& screenPt);
  // Runs one command of the edit menu; false for an unknown one.
  bool RunEditCommand(int command);

 private:
  void ApplyLook();
  QLineEdit* m_edit = nullptr;  // owned by this widget
  int m_limit = -1;
  qsizetype m_length = 0;  // of the text before the edit being checked
};

// "hotkey": captures a key combination of Alt, Ctrl and Shift with a key while focused, as
// a virtual-key code and the modifier flags of a packed hotkey, and shows it in the words
// of the hotkey captions. Backspace or Delete alone clears it; Esc, Enter and Tab alone
// keep their dialog meaning.
class SHotKeyCtrl : public SWindow {
 public:
  static constexpr const char* kElement = "hotkey";
  explicit SHotKeyCtrl(SApplication& app);
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }

  // Only Alt, Ctrl and Shift are kept of the modifiers.
  void SetHotKey(std::uint32_t vk, std::uint32_t mods);
  std::uint32_t GetKey() const { return m_vk; }
  std::uint32_t GetModifiers() const { return m_mods; }
  // The packed hotkey: modifiers in the high, key in the low 16 bits; 0 without a key.
  std::uint32_t GetHotkey() const;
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
  void ShowText(std::uint32_t pendingMods);
  std::uint32_t m_vk = 0;
  std::uint32_t m_mods = 0;
};

}  // namespace qz4
