#pragma once

#include <QString>

#include "kit/HostWnd.h"

namespace qz4 {

// Box types (the buttons) and icons, combined with |.
enum MsgBoxType : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbTypeMask = 0xF,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbIconMask = 0xF0,
};

// Ids of the buttons, which are also the box's result.
enum MsgBoxId : int { kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

// A message box built from the application's message box template: the box type picks
// the page of "btnSwitch" and gives each button its caption (by key, from the template's
// <buttonText>) and its id. Texts pass through the translator in the template's context.
class SMessageBoxWnd : public SHostWnd {
 public:
  SMessageBoxWnd(SApplication& app, QString text, QString title, unsigned type);
  // Builds the box from the template (the kit's own when none was loaded).
  bool Create(QWidget* owner = nullptr);
  int Run(QWidget* owner = nullptr);

  // True when this box shows the same text, title and type.
  bool Shows(const QString& text, const QString& title, unsigned type) const {
    return m_text == text && m_title == title && m_type == type;
  }

 protected:
  void OnInitDialog() override;
  bool OnEvent(EventArgs& e) override;

 private:
  QString m_text;
  QString m_title;
  unsigned m_type;
};

// Shows a message box owned by `owner` and returns the id of the pressed button (kIdOk, ...).
// While a box of the same text, title and type is open, a repeat only brings that box
// forward and returns 0 at once: failures that repeat (a held hotkey, a remote flood) would
// otherwise stack boxes, each in its own nested loop, until the stack runs out.
int SMessageBox(SApplication& app, QWidget* owner, const QString& text, const QString& title, unsigned type);

}  // namespace qz4
