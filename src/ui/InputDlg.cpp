/*
 * Two dialogs, one asking for a name and one for a key combination, fill their controls in
 * OnInitDialog and end from OnEvent. For a name, OK goes through CheckAndAccept, which trims the
 * text and either stays open with a tip or stores the result before ending. The hotkey dialog
 * copies the control's state into its members only on btnOK, so cancelling leaves the given value.
 * Both check each control pointer, so a layout without that control still works.
 */
#include "ui/InputDlg.h"

#include "base/Hotkey.h"
#include "kit/Edit.h"
#include "kit/Event.h"
#include "ui/TipWnd.h"

namespace qz4 {

namespace {
constexpr int kRefusalTipMs = 2000;

bool IsTrimmed(QChar c) { return c == u'\n' || c == u'\r' || c == u' ' || c == u'\t'; }
}  // namespace

QString TrimName(const QString& text) {
  // The kept part is the half-open range from..to. For " a b\n" from stops at 1 and to at 4,
  // giving "a b"; blanks inside stay. A text of blanks alone ends with from == to and gives an
  // empty string.
  qsizetype from = 0, to = text.size();
  while (from < to && IsTrimmed(text[from])) ++from;
  while (to > from && IsTrimmed(text[to - 1])) --to;
  return text.mid(from, to - from);
}

// ---- name -----------------------------------------------------------------------------

SDlgInput::SDlgInput(SApplication& app, CTipHolder& tips, QString text, int maxLength)
    : SHostWnd(app, "LAYOUT:XML_INPUTDLG"), m_tips(tips), m_text(std::move(text)), m_maxLength(maxLength) {}

SDlgInput::~SDlgInput() = default;

void SDlgInput::OnInitDialog() {
  m_titleCtrl = FindChildByName("txt_title");
  m_input = FindChildByName2<SRichEdit>("txt_input");
  if (m_titleCtrl) m_titleCtrl->SetWindowText(m_title);
  if (!m_input) return;
  m_input->SetWindowText(m_text);
  m_input->SetLimitText(m_maxLength);
  m_input->SetFocus();
  m_input->SelectAll();
}

QPoint SDlgInput::TipPoint() const {
  if (!m_input) return mapToGlobal(QPoint(50, 15));
  return m_input->mapToGlobal(QPoint(50, 15));
}

bool SDlgInput::CheckAndAccept() {
  const QString typed = m_input ? m_input->GetText() : m_text;
  const QString name = TrimName(typed);
  QString refusal;
  // The limit applies after trimming: with a limit of 3, " abc" passes although four characters
  // were typed.
  if (name.isEmpty())
    refusal = QStringLiteral("输入文本不能为空！");
  else if (m_maxLength != -1 && name.size() > m_maxLength)
    refusal = QStringLiteral("输入的字符个数大于%1！").arg(m_maxLength);
  if (!refusal.isEmpty()) {
    // The box keeps the text as typed and the focus.
    m_tips.ShowTip(TipPoint(), refusal, kRefusalTipMs);
    if (m_input) m_input->SetFocus();
    return false;
  }
  m_text = name;
  EndDialog(kIdOk);
  return true;
}

bool SDlgInput::OnEvent(EventArgs& e) {
  if (e.GetID() != EventCmd::kEventId) return false;
  if (e.nameFrom == "btnOK") {
    CheckAndAccept();
    return true;
  }
  if (e.nameFrom == "btnCancel" || e.nameFrom == "btn_close") {
    EndDialog(kIdCancel);
    return true;
  }
  return false;  // ids 1 and 2 end the dialog through the host, without the check
}

// ---- hotkey ---------------------------------------------------------------------------

SInputHotKeyDlg::SInputHotKeyDlg(SApplication& app, std::uint32_t packedHotkey)
    : SHostWnd(app, "LAYOUT:XML_HOTKEYDLG"), m_hotkey(packedHotkey) {}

SInputHotKeyDlg::~SInputHotKeyDlg() = default;

void SInputHotKeyDlg::OnInitDialog() {
  m_titleCtrl = FindChildByName("txt_title");
  if (m_titleCtrl && !m_title.isEmpty()) m_titleCtrl->SetWindowText(m_title);
  m_hotkeyCtrl = FindChildByName2<SHotKeyCtrl>("txt_hotkey_input");
  if (!m_hotkeyCtrl) return;
  // The low 16 bits and the high 16 bits go in as separate arguments: 0x00020041 is passed as
  // 0x0041 and 0x0002.
  m_hotkeyCtrl->SetHotKey(m_hotkey & 0xFFFFu, m_hotkey >> 16);
  m_hotkeyCtrl->setFocus(Qt::OtherFocusReason);
}

bool SInputHotKeyDlg::OnEvent(EventArgs& e) {
  if (e.GetID() != EventCmd::kEventId) return false;
  if (e.nameFrom == "btnOK") {
    if (m_hotkeyCtrl) {
      m_hotkeyText = m_hotkeyCtrl->GetHotKeyText();
      m_hotkey = m_hotkeyCtrl->GetHotkey();
    }
    EndDialog(kIdOk);
    return true;
  }
  if (e.nameFrom == "btnCancel" || e.nameFrom == "btn_close") {
    EndDialog(kIdCancel);
    return true;
  }
  return false;
}

}  // namespace qz4
