#include "kit/Edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QValidator>

#include "base/Hotkey.h"
#include "base/VirtualKeys.h"
#include "kit/App.h"
#include "kit/Attr.h"
#include "kit/KeyCodes.h"
#include "kit/Menu.h"

namespace qz4 {

namespace {

// Refuses an edit that would make the text longer than the limit, but never cuts a text
// that already is: a name longer than the limit stays whole until the user shortens it.
class CLengthLimit : public QValidator {
 public:
  // `length` follows the accepted text: the line edit shows the edited text while it asks.
  CLengthLimit(const int& limit, const qsizetype& length) : m_limit(limit), m_length(length) {}
  State validate(QString& input, int& /*pos*/) const override {
    if (m_limit >= 0 && input.size() > m_limit && input.size() > m_length) return Invalid;
    return Acceptable;
  }

 private:
  const int& m_limit;
  const qsizetype& m_length;
};

}  // namespace

SRichEdit::SRichEdit(SApplication& app) : SWindow(app) {
  auto edit = std::make_unique<QLineEdit>();
  m_edit = edit.release();
  m_edit->setParent(this);
  m_edit->setFrame(false);
  m_edit->setMaxLength(32767);
  auto limit = std::make_unique<CLengthLimit>(m_limit, m_length);
  limit->setParent(m_edit);
  m_edit->setValidator(limit.release());  // owned by the line edit from here on
  QObject::connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_length = text.size(); });
  // The menu comes from the resource set, so its texts pass through the translator.
  m_edit->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(m_edit, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& pt) { ShowContextMenu(m_edit->mapToGlobal(pt)); });
  setFocusProxy(m_edit);
  setFocusPolicy(Qt::StrongFocus);
  ApplyLook();
}

SRichEdit::~SRichEdit() = default;

bool SRichEdit::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "maxLength" || name == "maxBuf") {
    SetLimitText(ToInt(value, -1));
  } else if (name == "singleLine" || name == "autoVScroll" || name == "multiLines" || name == "wantReturn") {
    // One line is all this box holds.
  } else if (name == "readOnly") {
    m_edit->setReadOnly(ParseBool(value));
  } else if (name == "password") {
    m_edit->setEchoMode(ParseBool(value) ? QLineEdit::Password : QLineEdit::Normal);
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
  m_edit->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }").arg(c.name(QColor::HexArgb)));
  const unsigned mode = GetTextMode();
  m_edit->setAlignment(((mode & kTextCenter)  ? Qt::AlignHCenter
                        : (mode & kTextRight) ? Qt::AlignRight
                                              : Qt::AlignLeft) |
                       Qt::AlignVCenter);
}

void SRichEdit::LayoutChildren() {
  SWindow::LayoutChildren();
  m_edit->setGeometry(rect().marginsRemoved(Inset()));
}

void SRichEdit::OnRetranslate() { update(); }

void SRichEdit::SetWindowText(const QString& text) {
  // The line edit checks a text put in too; whatever its length, it is accepted whole.
  m_length = text.size();
  m_edit->setText(text);
}
QString SRichEdit::GetText() const { return m_edit->text(); }
void SRichEdit::SetLimitText(int maxChars) { m_limit = maxChars < 0 ? -1 : maxChars; }
void SRichEdit::SelectAll() { m_edit->selectAll(); }
void SRichEdit::SetFocus() { m_edit->setFocus(Qt::OtherFocusReason); }

void SRichEdit::ShowContextMenu(const QPoint& screenPt) {
  SMenu menu(App());
  if (!menu.LoadMenu("SMENU:XML_EDITMENU")) {
    // Without the resource the box still offers the usual commands.
    std::unique_ptr<QMenu> standard(m_edit->createStandardContextMenu());
    standard->exec(screenPt);
    return;
  }
  RunEditCommand(menu.TrackPopupMenu(screenPt, nullptr));
}

bool SRichEdit::RunEditCommand(int command) {
  const bool writable = !m_edit->isReadOnly();
  switch (command) {
    case kEditCut:
      if (writable) m_edit->cut();
      return true;
    case kEditCopy:
      m_edit->copy();
      return true;
    case kEditPaste:
      if (writable) m_edit->paste();
      return true;
    case kEditDelete:
      if (writable) m_edit->del();
      return true;
    case kEditSelectAll:
      m_edit->selectAll();
      return true;
    default:
      return false;
  }
}

// ---- hotkey control -------------------------------------------------------------------

SHotKeyCtrl::SHotKeyCtrl(SApplication& app) : SWindow(app) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
}

void SHotKeyCtrl::SetHotKey(std::uint32_t vk, std::uint32_t mods) {
  m_vk = vk & 0xFFFFu;
  m_mods = mods & (kModAlt | kModControl | kModShift);
  ShowText(0);
}

std::uint32_t SHotKeyCtrl::GetHotkey() const { return m_vk ? MakeHotkey(m_mods, m_vk) : 0; }

QString SHotKeyCtrl::GetHotKeyText() const { return QString::fromStdU16String(FormatPackedHotkey(GetHotkey())); }

void SHotKeyCtrl::ShowText(std::uint32_t pendingMods) {
  // A combination being typed shows its modifiers; otherwise the stored one.
  const QString text =
      m_vk ? GetHotKeyText() : QString::fromStdU16String(FormatPackedHotkey(MakeHotkey(pendingMods, 0)));
  // Set through the base: the combination is never translated but is laid out as text.
  SWindow::SetWindowText(text);
}

void SHotKeyCtrl::OnRetranslate() { update(); }

bool SHotKeyCtrl::event(QEvent* e) {
  // Tab with Ctrl or Alt is a combination here, not a focus move.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      keyPressEvent(k);
      return true;
    }
  }
  return SWindow::event(e);
}

void SHotKeyCtrl::keyPressEvent(QKeyEvent* e) {
  const std::uint32_t mods = QtModsToHotkeyMods(e->modifiers());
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
  const std::uint32_t code = KeyEventToVk(*e);
  const bool dialogKey = mods == 0 && (code == vk::kEscape || code == vk::kReturn || code == vk::kTab);
  if (code == 0 || dialogKey) {
    e->ignore();
    return;
  }
  SetHotKey(code, mods);
  e->accept();
}

void SHotKeyCtrl::keyReleaseEvent(QKeyEvent* e) {
  if (m_vk == 0) {
    std::uint32_t released = 0;
    if (e->key() == Qt::Key_Control)
      released = kModControl;
    else if (e->key() == Qt::Key_Alt)
      released = kModAlt;
    else if (e->key() == Qt::Key_Shift)
      released = kModShift;
    ShowText(QtModsToHotkeyMods(e->modifiers()) & ~released);
  }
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
