#include "kit/Edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <charconv>

#include "kit/KeyCodes.h"

namespace qz4 {

SRichEdit::SRichEdit(SApplication& app) : SWindow(app) {
  auto edit = std::make_unique<QLineEdit>();
  m_edit = edit.release();
  m_edit->setParent(this);
  m_edit->setFrame(false);
  setFocusProxy(m_edit);
  setFocusPolicy(Qt::StrongFocus);
  ApplyLook();
}

SRichEdit::~SRichEdit() = default;

bool SRichEdit::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "maxLength" || name == "maxBuf") {
    int n = -1;
    std::from_chars(value.data(), value.data() + value.size(), n);
    SetLimitText(n);
  } else if (name == "singleLine" || name == "autoVScroll" || name == "multiLines" || name == "wantReturn") {
    // One line is all this box holds.
  } else if (name == "readOnly") {
    m_edit->setReadOnly(value == "1" || value == "true");
  } else if (name == "password") {
    m_edit->setEchoMode(value == "1" || value == "true" ? QLineEdit::Password : QLineEdit::Normal);
  } else {
    const bool known = SWindow::SetAttribute(name, value);
    if (name == "font" || name == "colorText" || name == "align") ApplyLook();
    return known;
  }
  return true;
}

void SRichEdit::ApplyLook() {
  m_edit->setFont(TextFont());
  const QColor c = TextColor();
  m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                            .arg(c.name(QColor::HexArgb)));
  const unsigned mode = GetTextMode();
  m_edit->setAlignment(((mode & kTextCenter) ? Qt::AlignHCenter : (mode & kTextRight) ? Qt::AlignRight : Qt::AlignLeft) |
                       Qt::AlignVCenter);
}

void SRichEdit::LayoutChildren() {
  SWindow::LayoutChildren();
  m_edit->setGeometry(rect().marginsRemoved(Inset()));
}

void SRichEdit::OnRetranslate() { update(); }

void SRichEdit::SetWindowText(const QString& text) { m_edit->setText(text); }
QString SRichEdit::GetText() const { return m_edit->text(); }
void SRichEdit::SetLimitText(int maxChars) { m_edit->setMaxLength(maxChars < 0 ? 32767 : maxChars); }
void SRichEdit::SelectAll() { m_edit->selectAll(); }
void SRichEdit::SetFocus() { m_edit->setFocus(Qt::OtherFocusReason); }

SHotKeyCtrl::SHotKeyCtrl(SApplication& app) : SWindow(app) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void SHotKeyCtrl::SetHotKey(unsigned vk, unsigned mods) {
  m_vk = vk;
  m_mods = mods & (kModAlt | kModCtrl | kModShift);
  ShowText(0);
}

QString SHotKeyCtrl::GetHotKeyText() const { return HotKeyText(m_vk, m_mods); }

void SHotKeyCtrl::ShowText(unsigned pendingMods) {
  // A combination being typed shows its modifiers; otherwise the stored one, or "None".
  QString text = m_vk ? GetHotKeyText() : HotKeyText(0, pendingMods);
  // Set through the base: the combination is never translated but is laid out as text.
  SWindow::SetWindowText(text);
}

void SHotKeyCtrl::OnRetranslate() { update(); }

bool SHotKeyCtrl::event(QEvent* e) {
  // Tab and the like are combinations here, not focus moves.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        keyPressEvent(k);
        return true;
      }
    }
  }
  return SWindow::event(e);
}

void SHotKeyCtrl::keyPressEvent(QKeyEvent* e) {
  const unsigned mods = QtModsToHotKeyMods(e->modifiers());
  const int key = e->key();
  if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Meta ||
      key == Qt::Key_AltGr) {
    m_vk = 0;
    m_mods = 0;
    ShowText(mods);
    e->accept();
    return;
  }
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == 0) {
    SetHotKey(0, 0);
    e->accept();
    return;
  }
  const unsigned vk = QtKeyToVk(key, (e->modifiers() & Qt::KeypadModifier) != 0);
  if (vk == 0 || (vk == 0x1B && mods == 0) || ((vk == 0x0D || vk == 0x09) && mods == 0)) {
    // Esc, Enter and Tab alone keep their dialog meaning.
    e->ignore();
    return;
  }
  SetHotKey(vk, mods);
  e->accept();
}

void SHotKeyCtrl::keyReleaseEvent(QKeyEvent* e) {
  if (m_vk == 0) ShowText(QtModsToHotKeyMods(e->modifiers()) & ~[&] {
    switch (e->key()) {
      case Qt::Key_Control: return static_cast<unsigned>(kModCtrl);
      case Qt::Key_Alt: return static_cast<unsigned>(kModAlt);
      case Qt::Key_Shift: return static_cast<unsigned>(kModShift);
      default: return 0u;
    }
  }());
  e->accept();
}

void SHotKeyCtrl::focusInEvent(QFocusEvent* e) {
  update();
  SWindow::focusInEvent(e);
}

void SHotKeyCtrl::focusOutEvent(QFocusEvent* e) {
  ShowText(0);
  SWindow::focusOutEvent(e);
}

}  // namespace qz4
