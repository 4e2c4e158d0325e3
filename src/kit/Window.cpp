/*
 * Implements what the controls share, from attributes to layout, painting and events.
 * ApplyAttributes records each attribute and hands it to SetAttribute, which fills the layout
 * parameters, colours, font and text mode that measuring and painting read later. A change that
 * may alter the size goes through RequestLayout to the parent, whose layout places this control; a
 * resize then lays out the control's own children. Text is kept as source text and translated
 * whenever it is measured or drawn. Pointer and enabled state select the skin frame and text
 * colour, and events pass the control's own handlers before the host.
 */
#include "kit/Window.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "base/Log.h"
#include "kit/App.h"
#include "kit/Attr.h"
#include "kit/HostWnd.h"
#include "kit/Layout.h"
#include "kit/LayoutBuilder.h"
#include "kit/Skin.h"

namespace qz4 {

// The controls among an object's direct children. (findChildren<SWindow*> would need the
// class to carry Qt meta-object data; it would hand back any widget.)
std::vector<SWindow*> DirectSWindows(const QObject* parent) {
  std::vector<SWindow*> out;
  for (QObject* o : parent->children())
    if (auto* w = dynamic_cast<SWindow*>(o)) out.push_back(w);
  return out;
}

// Visits a control before its descendants. The walk goes on into `w` after `fn` returns, so `fn`
// must not delete it.
void ForEachSWindow(SWindow* root, const std::function<void(SWindow*)>& fn) {
  for (SWindow* w : DirectSWindows(root)) {
    fn(w);
    ForEachSWindow(w, fn);
  }
}

SWindow::SWindow(SApplication& app) : m_app(&app) {
  m_font = app.Styles().DefaultFont();
  setAttribute(Qt::WA_Hover);
}

SWindow::~SWindow() = default;

// Looked up on every call, so it follows reparenting; null while the top-level widget is not a
// host.
SHostWnd* SWindow::GetHost() const { return dynamic_cast<SHostWnd*>(window()); }

void SWindow::ApplyAttributes(const AttrList& attrs) {
  for (const auto& [n, v] : attrs) {
    // Stored before it is applied, so even a name that SetAttribute rejects can be read back.
    SetAttr(m_attrs, n, v);
    SetAttribute(n, v);
  }
}

std::string SWindow::GetAttribute(std::string_view name) const {
  const std::string* v = FindAttr(m_attrs, name);
  return v ? *v : std::string();
}

bool SWindow::SetAttribute(std::string_view name, std::string_view value) {
  int n = 0;
  const CStylePool& styles = m_app->Styles();
  // The layout parameters get first pick: a name they accept never reaches the chain below.
  if (m_layoutParams.SetAttribute(name, value)) return true;
  if (name == "name") {
    m_name = std::string(value);
  } else if (name == "id") {
    // A value that is not a number is taken as a symbolic id and resolved by the application.
    if (ParseInt(value, n))
      m_id = n;
    else
      m_id = m_app->NamedId(value);
  } else if (name == "inset") {
    m_inset = ParseMargins(value);
  } else if (name == "margin-x" || name == "margin_x") {
    // Horizontal text margin inside the control.
    if (ParseInt(value, n)) m_inset.setLeft(n), m_inset.setRight(n);
  } else if (name == "margin-y" || name == "margin_y") {
    if (ParseInt(value, n)) m_inset.setTop(n), m_inset.setBottom(n);
  } else if (name == "maxWidth") {
    ParseInt(value, m_maxWidth);
  } else if (name == "skin") {
    SetSkin(m_app->FindSkin(value));
    if (!m_skin && !value.empty()) QZ4_LOG("skin %.*s not found", static_cast<int>(value.size()), value.data());
  } else if (name == "focusSkin") {
    m_focusSkin = m_app->FindSkin(value);
  } else if (name == "colorBkgnd" || name == "crBkgnd" || name == "background") {
    // A colour that does not resolve leaves the earlier one in place; the other colour attributes
    // do the same.
    if (auto c = styles.ResolveColor(value)) m_bkColor = *c;
  } else if (name == "colorBorder" || name == "crBorder") {
    if (auto c = styles.ResolveColor(value)) m_borderColor = *c;
  } else if (name == "colorText" || name == "crText") {
    if (auto c = styles.ResolveColor(value)) m_textColor[0] = *c;
  } else if (name == "colorTextHover" || name == "crHover") {
    if (auto c = styles.ResolveColor(value)) m_textColor[1] = *c;
  } else if (name == "colorTextPush" || name == "crPushed") {
    if (auto c = styles.ResolveColor(value)) m_textColor[2] = *c;
  } else if (name == "colorTextDisable" || name == "crDisable") {
    if (auto c = styles.ResolveColor(value)) m_textColor[3] = *c;
  } else if (name == "font") {
    m_font = ParseFont(value, m_font, styles.DefaultFont().size);
  } else if (name == "textMode") {
    if (ParseInt(value, n)) m_textMode = static_cast<unsigned>(n);
  } else if (name == "align") {
    // Both bits are cleared first because kTextLeft is 0 and could not undo an earlier center or
    // right.
    m_textMode &= ~(kTextCenter | kTextRight);
    m_textMode |= value == "center" ? kTextCenter : value == "right" ? kTextRight : kTextLeft;
  } else if (name == "valign") {
    m_textMode &= ~(kTextVCenter | kTextBottom);
    m_textMode |= (value == "center" || value == "middle") ? kTextVCenter : value == "bottom" ? kTextBottom : 0u;
  } else if (name == "multiLines") {
    // The two bits are switched together: wrapping needs kTextWordBreak set and kTextSingleLine
    // clear, so a leftover single-line bit would cancel it.
    if (ParseBool(value))
      m_textMode = (m_textMode & ~kTextSingleLine) | kTextWordBreak;
    else
      m_textMode = (m_textMode & ~kTextWordBreak) | kTextSingleLine;
  } else if (name == "dotted") {
    m_dotted = ParseBool(value);
  } else if (name == "alpha") {
    // Out-of-range values are pulled to the nearest end, so 300 becomes 255.
    if (ParseInt(value, n)) m_alpha = std::clamp(n, 0, 255);
  } else if (name == "visible" || name == "show") {
    setVisible(ParseBool(value));
  } else if (name == "enable") {
    setEnabled(ParseBool(value));
  } else if (name == "tip" || name == "toolTip") {
    SetToolTipText(styles.ResolveString(value));
  } else if (name == "text") {
    SetWindowText(styles.ResolveString(value));
  } else if (name == "cursor") {
    // "arrow" drops the control's own cursor, so it shows its parent's again; other values change
    // nothing.
    if (value == "hand")
      setCursor(Qt::PointingHandCursor);
    else if (value == "arrow")
      unsetCursor();
  } else if (name == "focusable") {
    setFocusPolicy(ParseBool(value) ? Qt::StrongFocus : Qt::NoFocus);
  } else if (name == "drawFocusRect") {
    m_drawFocusRect = ParseBool(value);
  } else if (name == "class" || name == "cache" || name == "transparent" || name == "animate" || name == "data") {
    // Known, nothing to do: classes are resolved before, painting is always buffered.
  } else {
    return false;
  }
  return true;
}

void SWindow::SetSkin(const ISkin* skin) {
  // Only the pointer is kept and nothing here deletes it, so the skin must outlive its use by this
  // control.
  m_skin = skin;
  update();
}

void SWindow::SetWindowText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  update();
  // With both sizes fixed and a position count other than 2, a repaint is enough and the costlier
  // parent layout is skipped.
  if (m_layoutParams.width < 0 || m_layoutParams.height < 0 || m_layoutParams.pos.count == 2) RequestLayout();
}

QString SWindow::Tr(const QString& text) const {
  if (text.isEmpty()) return text;
  const SHostWnd* host = GetHost();
  return m_app->Tr(host ? host->TrContext() : QString(), text);
}

QString SWindow::GetDisplayText() const { return Tr(m_text); }

void SWindow::SetToolTipText(const QString& tip) {
  // The source text is kept so that OnRetranslate can translate it afresh; Qt itself only holds
  // the translated tip.
  m_tip = tip;
  setToolTip(Tr(m_tip));
}

void SWindow::OnRetranslate() {
  if (!m_tip.isEmpty()) setToolTip(Tr(m_tip));
  update();
}

SWindow* SWindow::FindChildByName(std::string_view name) const {
  if (name.empty()) return nullptr;
  // All direct children are compared before any subtree is entered, so a direct child wins over a
  // deeper one of the same name, even under an earlier sibling.
  const auto kids = DirectSWindows(this);
  for (SWindow* c : kids) {
    if (!c->m_destroying && c->m_name == name) return c;
  }
  for (SWindow* c : kids) {
    if (c->m_destroying) continue;
    if (SWindow* w = c->FindChildByName(name)) return w;
  }
  return nullptr;
}

SWindow* SWindow::FindChildByID(int id) const {
  const auto kids = DirectSWindows(this);
  for (SWindow* c : kids) {
    if (!c->m_destroying && c->m_id == id) return c;
  }
  for (SWindow* c : kids) {
    if (c->m_destroying) continue;
    if (SWindow* w = c->FindChildByID(id)) return w;
  }
  return nullptr;
}

std::vector<SWindow*> SWindow::Children() const {
  std::vector<SWindow*> out;
  for (QObject* o : const_cast<SWindow*>(this)->ChildContainer()->children()) {
    if (auto* w = dynamic_cast<SWindow*>(o)) {
      // Child widgets that are windows of their own, such as popups, are left out, as are those
      // DestroyAllChildren has let go.
      if (!w->isWindow() && !w->m_destroying) out.push_back(w);
    }
  }
  return out;
}

SWindow* SWindow::CreateChildren(std::string_view xml, bool layoutNow) {
  SWindow* first = BuildFromXmlText(*m_app, ChildContainer(), xml);
  if (first && layoutNow) Relayout();
  return first;
}

void SWindow::DestroyAllChildren() {
  // Deleted later: one of them may be the sender whose handler asked for this. Until then
  // they stay parented (so nothing leaks) but hidden and out of every lookup.
  for (SWindow* c : Children()) {
    c->m_destroying = true;
    c->hide();
    c->deleteLater();
  }
  Relayout();
}

void SWindow::SetSizeValues(int width, int height) {
  m_layoutParams.width = width;
  m_layoutParams.height = height;
  RequestLayout();
}

QRect SWindow::ChildArea() const {
  // The margin comes off first, then the padding: a width of 100 with margin 5 and padding 10 on
  // each side leaves 70.
  return rect().marginsRemoved(m_layoutParams.margin).marginsRemoved(m_layoutParams.padding);
}

// Returns the size of the translated text without the inset, which MeasureContent adds. Only
// wrapped text depends on the width available.
QSize SWindow::MeasureText(int widthHint) const {
  const QString text = GetDisplayText();
  if (text.isEmpty()) return {0, 0};
  const QFont font = TextFont();
  const bool wrap = (m_textMode & kTextWordBreak) && !(m_textMode & kTextSingleLine);
  int limit = -1;
  if (wrap) {
    // The tightest bound wins, then the inset comes off: maxWidth 150, a hint of 200, no fixed
    // width and insets of 5 left and right give 150 - 10 = 140.
    limit = m_maxWidth > 0 ? m_maxWidth : INT_MAX / 4;
    if (widthHint > 0) limit = std::min(limit, widthHint);
    if (m_layoutParams.width >= 0) limit = std::min(limit, m_layoutParams.width);
    limit = std::max(1, limit - m_inset.left() - m_inset.right());
  }
  // The key holds the translated text and the font in use, so a language or font change misses the
  // cache without any explicit reset.
  if (m_measured && m_measured->limit == limit && m_measured->text == text && m_measured->font == font)
    return m_measured->size;
  const QFontMetrics fm(font);
  QSize size;
  if (!wrap) {
    size = {fm.horizontalAdvance(text) + 1, fm.height()};
  } else {
    const QRect r = fm.boundingRect(QRect(0, 0, limit, INT_MAX / 4), Qt::TextWordWrap, text);
    size = {r.width() + 1, r.height()};
  }
  m_measured = TextMeasure{text, font, limit, size};
  return size;
}

QSize SWindow::MeasureContent(int widthHint) const {
  const int extraW = m_layoutParams.margin.left() + m_layoutParams.margin.right() + m_layoutParams.padding.left() +
                     m_layoutParams.padding.right();
  const int extraH = m_layoutParams.margin.top() + m_layoutParams.margin.bottom() + m_layoutParams.padding.top() +
                     m_layoutParams.padding.bottom();
  // The children and the text are measured inside margin and padding: a hint of 200 with 30 taken
  // by them leaves 170. Without a hint, -1 is passed on.
  const int inner = widthHint > 0 ? std::max(0, widthHint - extraW) : -1;
  QSize s = MeasureChildren(*this, inner);
  QSize t = MeasureText(inner);
  // The inset counts only when there is text, so a control without any is not widened by it.
  if (!t.isEmpty()) t += QSize(m_inset.left() + m_inset.right(), m_inset.top() + m_inset.bottom());
  // Text and children share the same area, so the larger value counts in each direction: 80x20 and
  // 60x30 give 80x30.
  s = s.expandedTo(t);
  return s + QSize(extraW, extraH);
}

void SWindow::RequestLayout() {
  if (auto* parent = dynamic_cast<SWindow*>(parentWidget())) {
    // A scroll view's content belongs to the scroll view's layout.
    if (auto* grand = dynamic_cast<SWindow*>(parent->parentWidget()); grand && grand->ChildContainer() == parent)
      grand->LayoutChildren();
    else
      parent->LayoutChildren();
  } else if (SHostWnd* host = dynamic_cast<SHostWnd*>(parentWidget())) {
    host->LayoutRoot();
  }
}

void SWindow::LayoutChildren() {
  // Noted before the children are placed, so that a later resizeEvent reporting this same size
  // does not repeat the layout.
  m_laidOut = size();
  LayoutChildrenIn(ChildArea());
}

void SWindow::LayoutChildrenIn(const QRect& area) { PlaceChildren(*this, area); }

void SWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (size() != m_laidOut) LayoutChildren();
}

// Disabled beats pushed, and pushed beats hover: with both state bits set, the frame is 2. The
// checked bit has no effect here.
int SWindow::SkinFrame() const {
  if (!isEnabled()) return 3;
  if (m_state & kStatePushed) return 2;
  if (m_state & kStateHover) return 1;
  return 0;
}

QFont SWindow::TextFont() const { return MakeFont(m_font); }

QColor SWindow::TextColor() const {
  QColor c = m_textColor[0].isValid() ? m_textColor[0] : QColor(Qt::black);
  if (!isEnabled()) return m_textColor[3].isValid() ? m_textColor[3] : c;
  // A pushed control without a pushed colour falls through to the hover colour if it is also
  // hovered, and then to the normal one.
  if ((m_state & kStatePushed) && m_textColor[2].isValid()) return m_textColor[2];
  if ((m_state & kStateHover) && m_textColor[1].isValid()) return m_textColor[1];
  return c;
}

void SWindow::DrawBackground(QPainter& p) {
  // Painted from back to front: fill, skin, border. The alpha value applies to the skin only.
  if (m_bkColor.isValid()) p.fillRect(rect(), m_bkColor);
  if (m_skin) m_skin->Draw(p, rect(), SkinFrame(), m_alpha);
  if (m_borderColor.isValid()) {
    p.setPen(m_borderColor);
    // A one-pixel outline drawn by drawRect reaches one pixel past the rectangle's width and
    // height, so both are reduced by one to stay inside the control.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

bool SWindow::IsTextCut() const {
  // These tests mirror DrawText: only unwrapped text with an ellipsis setting is shortened. The
  // width compared is the one paintEvent passes to it, so keep them in step.
  if (!(m_dotted || (m_textMode & kTextEndEllipsis))) return false;
  if ((m_textMode & kTextWordBreak) && !(m_textMode & kTextSingleLine)) return false;
  const QString text = GetDisplayText();
  return !text.isEmpty() && QFontMetrics(TextFont()).horizontalAdvance(text) > rect().marginsRemoved(m_inset).width();
}

QString SWindow::ToolTipShown() const {
  if (!m_tip.isEmpty()) return Tr(m_tip);
  return IsTextCut() ? GetDisplayText() : QString();
}

bool SWindow::event(QEvent* e) {
  // A text cut with "…" shows whole as the tip, unless the control has a tip of its own.
  if (e->type() == QEvent::ToolTip && m_tip.isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString tip = ToolTipShown();
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this);
    // Handled here even when nothing is shown; a control with its own tip takes the QWidget path,
    // which uses the text given to setToolTip.
    return true;
  }
  return QWidget::event(e);
}

void SWindow::DrawText(QPainter& p, const QRect& rect) {
  const QString text = GetDisplayText();
  if (text.isEmpty()) return;
  p.setFont(TextFont());
  p.setPen(TextColor());
  int flags = 0;
  // When both bits are set, center wins over right; the next line likewise prefers vertical center
  // to bottom.
  flags |= (m_textMode & kTextCenter) ? Qt::AlignHCenter : (m_textMode & kTextRight) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (m_textMode & kTextVCenter) ? Qt::AlignVCenter : (m_textMode & kTextBottom) ? Qt::AlignBottom : Qt::AlignTop;
  const bool wrap = (m_textMode & kTextWordBreak) && !(m_textMode & kTextSingleLine);
  if (wrap) {
    p.drawText(rect, flags | Qt::TextWordWrap, text);
    return;
  }
  QString shown = text;
  if (m_dotted || (m_textMode & kTextEndEllipsis))
    shown = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, rect.width());
  p.drawText(rect, flags | Qt::TextSingleLine, shown);
}

void SWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawBackground(p);
  DrawText(p, rect().marginsRemoved(m_inset));
  if (hasFocus()) {
    // A focus skin replaces the dotted rectangle and is drawn even when drawFocusRect is off.
    if (m_focusSkin)
      m_focusSkin->Draw(p, rect(), 0, m_alpha);
    else if (m_drawFocusRect && focusPolicy() != Qt::NoFocus) {
      QPen pen(QColor(128, 128, 128));
      pen.setStyle(Qt::DotLine);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
  }
}

void SWindow::SetStateBits(unsigned bits, bool on) {
  const unsigned old = m_state;
  m_state = on ? (m_state | bits) : (m_state & ~bits);
  // Repaints only on a real change, so repeated enter or leave calls cost nothing.
  if (old != m_state) update();
}

void SWindow::ClearHover() {
  if (!(m_state & kStateHover)) return;
  QEvent leave(QEvent::Leave);
  // Called through the virtual method so that an override can drop its own hover data too. The bit
  // is cleared again afterwards in case an override does not call the base.
  leaveEvent(&leave);
  SetStateBits(kStateHover, false);
}

void SWindow::enterEvent(QEnterEvent* e) {
  SetStateBits(kStateHover, true);
  QWidget::enterEvent(e);
}

void SWindow::leaveEvent(QEvent* e) {
  SetStateBits(kStateHover, false);
  QWidget::leaveEvent(e);
}

void SWindow::changeEvent(QEvent* e) {
  // The skin frame and the text colour both depend on isEnabled.
  if (e->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(e);
}

void SWindow::contextMenuEvent(QContextMenuEvent* e) {
  EventCtxMenu evt(this);
  SHostWnd* host = GetHost();
  // The point is given in host coordinates, or in the control's own when it has no host.
  evt.pt = host ? mapTo(host, e->pos()) : e->pos();
  FireEvent(evt);
  // Accepted whether or not a handler took it, so Qt does not pass it on to the parent widget and
  // raise a second event there.
  e->accept();
}

void SWindow::SubscribeEvent(int eventId, EventHandler handler) {
  // An empty handler is dropped, since calling an empty std::function throws.
  if (handler) m_handlers.emplace_back(eventId, std::move(handler));
}

bool SWindow::FireEvent(EventArgs& e) {
  if (!e.Sender()) e.SetSender(this);
  // Id and name are filled in only for the control's own events; one raised on behalf of another
  // sender keeps what it carries.
  if (e.Sender() == this) {
    e.idFrom = m_id;
    e.nameFrom = m_name;
  }
  // A copy: a handler may subscribe more handlers while it runs.
  const auto handlers = m_handlers;
  for (const auto& [id, h] : handlers) {
    // A handler can claim the event by returning true or by setting `handled` itself; either way
    // the remaining handlers and the host are skipped.
    if (id == e.GetID() && h(e)) e.handled = true;
    if (e.handled) return true;
  }
  if (SHostWnd* host = GetHost()) return host->DispatchEvent(e);
  return false;
}

}  // namespace qz4
