#include "kit/Window.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <climits>

#include "base/Log.h"
#include "kit/App.h"
#include "kit/HostWnd.h"
#include "kit/LayoutBuilder.h"
#include "kit/Skin.h"

namespace qz4 {

namespace {

bool ToInt(std::string_view s, int& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}

bool IsTrue(std::string_view s) { return s == "1" || s == "true" || s == "yes"; }

int Gravity(std::string_view s) {
  if (s == "center" || s == "middle") return 1;
  if (s == "right" || s == "bottom") return 2;
  return 0;
}

QMargins Quad(std::string_view s) {
  int q[4] = {0, 0, 0, 0};
  ParseQuad(s, q);
  return QMargins(q[0], q[1], q[2], q[3]);
}

}  // namespace

// The controls among an object's direct children. (findChildren<SWindow*> would need the
// class to carry Qt meta-object data; it would hand back any widget.)
std::vector<SWindow*> DirectSWindows(const QObject* parent) {
  std::vector<SWindow*> out;
  for (QObject* o : parent->children())
    if (auto* w = dynamic_cast<SWindow*>(o)) out.push_back(w);
  return out;
}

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

SHostWnd* SWindow::GetHost() const { return dynamic_cast<SHostWnd*>(window()); }

void SWindow::ApplyAttributes(const AttrList& attrs) {
  for (const auto& [n, v] : attrs) {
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
  if (name == "name") {
    m_name = std::string(value);
  } else if (name == "id") {
    if (ToInt(value, n)) m_id = n;
    else m_id = m_app->NamedId(value);
  } else if (name == "pos") {
    PosSpec pos;
    if (ParsePos(value, pos)) m_pos = pos;
    else QZ4_LOG("pos \"%.*s\" cannot be read", static_cast<int>(value.size()), value.data());
  } else if (name == "size") {
    int w = 0, h = 0;
    if (ParseIntPair(value, w, h)) {
      m_width = w;
      m_height = h;
    }
  } else if (name == "width") {
    if (ToInt(value, n)) m_width = n;
  } else if (name == "height") {
    if (ToInt(value, n)) m_height = n;
  } else if (name == "weight") {
    m_weight = std::max(0.f, std::strtof(std::string(value).c_str(), nullptr));
  } else if (name == "extend") {
    const QMargins m = Quad(value);
    m_extend[0] = m.left(), m_extend[1] = m.top(), m_extend[2] = m.right(), m_extend[3] = m.bottom();
  } else if (name == "extend_left") {
    ToInt(value, m_extend[0]);
  } else if (name == "extend_top") {
    ToInt(value, m_extend[1]);
  } else if (name == "extend_right") {
    ToInt(value, m_extend[2]);
  } else if (name == "extend_bottom") {
    ToInt(value, m_extend[3]);
  } else if (name == "layout_gravity") {
    m_layoutGravity = Gravity(value);
  } else if (name == "layout") {
    m_layout = value == "vbox" ? LayoutKind::VBox : value == "hbox" ? LayoutKind::HBox : LayoutKind::Absolute;
  } else if (name == "gravity") {
    m_gravity = Gravity(value);
  } else if (name == "interval") {
    ToInt(value, m_interval);
  } else if (name == "padding") {
    m_padding = Quad(value);
  } else if (name == "padding_left") {
    if (ToInt(value, n)) m_padding.setLeft(n);
  } else if (name == "padding_top") {
    if (ToInt(value, n)) m_padding.setTop(n);
  } else if (name == "padding_right") {
    if (ToInt(value, n)) m_padding.setRight(n);
  } else if (name == "padding_bottom") {
    if (ToInt(value, n)) m_padding.setBottom(n);
  } else if (name == "margin") {
    m_margin = Quad(value);
  } else if (name == "inset") {
    m_inset = Quad(value);
  } else if (name == "margin-x" || name == "margin_x") {
    // Horizontal text margin inside the control.
    if (ToInt(value, n)) m_inset.setLeft(n), m_inset.setRight(n);
  } else if (name == "margin-y" || name == "margin_y") {
    if (ToInt(value, n)) m_inset.setTop(n), m_inset.setBottom(n);
  } else if (name == "maxWidth") {
    ToInt(value, m_maxWidth);
  } else if (name == "skin") {
    SetSkin(m_app->FindSkin(value));
    if (!m_skin && !value.empty())
      QZ4_LOG("skin %.*s not found", static_cast<int>(value.size()), value.data());
  } else if (name == "focusSkin") {
    m_focusSkin = m_app->FindSkin(value);
  } else if (name == "colorBkgnd" || name == "crBkgnd" || name == "background") {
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
    if (ToInt(value, n)) m_textMode = static_cast<unsigned>(n);
  } else if (name == "align") {
    m_textMode &= ~(kTextCenter | kTextRight);
    m_textMode |= value == "center" ? kTextCenter : value == "right" ? kTextRight : kTextLeft;
  } else if (name == "valign") {
    m_textMode &= ~(kTextVCenter | kTextBottom);
    m_textMode |= (value == "center" || value == "middle") ? kTextVCenter : value == "bottom" ? kTextBottom : 0u;
  } else if (name == "multiLines") {
    if (IsTrue(value)) m_textMode = (m_textMode & ~kTextSingleLine) | kTextWordBreak;
    else m_textMode = (m_textMode & ~kTextWordBreak) | kTextSingleLine;
  } else if (name == "dotted") {
    m_dotted = IsTrue(value);
  } else if (name == "alpha") {
    if (ToInt(value, n)) m_alpha = std::clamp(n, 0, 255);
  } else if (name == "visible" || name == "show") {
    setVisible(IsTrue(value));
  } else if (name == "enable") {
    setEnabled(IsTrue(value));
  } else if (name == "tip" || name == "toolTip") {
    SetToolTipText(styles.ResolveString(value));
  } else if (name == "text") {
    SetWindowText(styles.ResolveString(value));
  } else if (name == "cursor") {
    if (value == "hand") setCursor(Qt::PointingHandCursor);
    else if (value == "arrow") unsetCursor();
  } else if (name == "focusable") {
    setFocusPolicy(IsTrue(value) ? Qt::StrongFocus : Qt::NoFocus);
  } else if (name == "drawFocusRect") {
    m_drawFocusRect = IsTrue(value);
  } else if (name == "class" || name == "cache" || name == "transparent" || name == "animate" ||
             name == "data") {
    // Known, nothing to do: classes are resolved before, painting is always buffered.
  } else {
    return false;
  }
  return true;
}

void SWindow::SetSkin(const ISkin* skin) {
  m_skin = skin;
  update();
}

void SWindow::SetWindowText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  update();
  if (m_width < 0 || m_height < 0 || m_pos.count == 2) RequestLayout();
}

QString SWindow::Tr(const QString& text) const {
  if (text.isEmpty()) return text;
  const SHostWnd* host = GetHost();
  return m_app->Tr(host ? host->TrContext() : QString(), text);
}

QString SWindow::GetDisplayText() const { return Tr(m_text); }

void SWindow::SetToolTipText(const QString& tip) {
  m_tip = tip;
  setToolTip(Tr(m_tip));
}

void SWindow::OnRetranslate() {
  if (!m_tip.isEmpty()) setToolTip(Tr(m_tip));
  update();
}

SWindow* SWindow::FindChildByName(std::string_view name) const {
  if (name.empty()) return nullptr;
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
      if (!w->isWindow() && !w->m_destroying) out.push_back(w);
    }
  }
  return out;
}

SWindow* SWindow::CreateChildren(std::string_view xml) {
  SWindow* first = BuildFromXmlText(*m_app, ChildContainer(), xml);
  if (first) RequestLayout(), LayoutChildren();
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
  RequestLayout();
  LayoutChildren();
}

void SWindow::SetSizeValues(int width, int height) {
  m_width = width;
  m_height = height;
  RequestLayout();
}

QRect SWindow::ChildArea() const {
  return rect().marginsRemoved(m_margin).marginsRemoved(m_padding);
}

QSize SWindow::MeasureText(int widthHint) const {
  const QString text = GetDisplayText();
  if (text.isEmpty()) return {0, 0};
  const QFontMetrics fm(TextFont());
  const bool wrap = (m_textMode & kTextWordBreak) && !(m_textMode & kTextSingleLine);
  if (!wrap) return {fm.horizontalAdvance(text) + 1, fm.height()};
  int limit = m_maxWidth > 0 ? m_maxWidth : INT_MAX / 4;
  if (widthHint > 0) limit = std::min(limit, widthHint);
  if (m_width >= 0) limit = std::min(limit, m_width);
  const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, limit - m_inset.left() - m_inset.right()), INT_MAX / 4),
                                  Qt::TextWordWrap, text);
  return {r.width() + 1, r.height()};
}

QSize SWindow::MeasureChildren(int widthHint) const {
  int w = 0, h = 0;
  const auto kids = Children();
  if (m_layout == LayoutKind::Absolute) {
    PosFrame f;
    f.parent = Rect{0, 0, std::max(0, widthHint), 0};
    for (SWindow* c : kids) {
      if (c->isHidden()) continue;
      const QSize fit = (c->m_width < 0 || c->m_height < 0) ? c->MeasureContent(widthHint) : QSize();
      const int cw = c->m_width == kSizeUnset ? kSizeFit : c->m_width;
      const int ch = c->m_height == kSizeUnset ? kSizeFit : c->m_height;
      const Rect r = PlaceChild(c->m_pos, f, cw, ch, fit.width(), fit.height());
      w = std::max(w, r.right);
      h = std::max(h, r.bottom);
      f.hasPrev = true;
      f.prev = r;
    }
    return {w, h};
  }
  const bool vertical = m_layout == LayoutKind::VBox;
  int count = 0;
  for (SWindow* c : kids) {
    if (c->isHidden()) continue;
    const int cross = vertical ? widthHint : -1;
    const QSize fit = c->MeasureContent(cross);
    const int cw = c->m_width >= 0 ? c->m_width : fit.width();
    const int ch = c->m_height >= 0 ? c->m_height : fit.height();
    const int ew = c->m_extend[0] + c->m_extend[2], eh = c->m_extend[1] + c->m_extend[3];
    if (vertical) {
      w = std::max(w, cw + ew);
      h += ch + eh;
    } else {
      w += cw + ew;
      h = std::max(h, ch + eh);
    }
    ++count;
  }
  if (count > 1) (vertical ? h : w) += m_interval * (count - 1);
  return {w, h};
}

QSize SWindow::MeasureContent(int widthHint) const {
  const int extraW = m_margin.left() + m_margin.right() + m_padding.left() + m_padding.right();
  const int extraH = m_margin.top() + m_margin.bottom() + m_padding.top() + m_padding.bottom();
  const int inner = widthHint > 0 ? std::max(0, widthHint - extraW) : -1;
  QSize s = MeasureChildren(inner);
  QSize t = MeasureText(inner);
  if (!t.isEmpty()) t += QSize(m_inset.left() + m_inset.right(), m_inset.top() + m_inset.bottom());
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
  m_laidOut = size();
  LayoutChildrenIn(ChildArea());
}

int SWindow::ChildSizeValue(const SWindow* c, bool vertical, int fill, int avail) const {
  const int v = vertical ? c->m_height : c->m_width;
  if (v >= 0) return v;
  if (v == kSizeFill) return std::max(0, fill);
  const QSize fit = c->MeasureContent(vertical ? -1 : avail);
  return vertical ? fit.height() : fit.width();
}

void SWindow::LayoutBox(const QRect& area, bool vertical) {
  std::vector<SWindow*> kids;
  for (SWindow* c : Children())
    if (!c->isHidden()) kids.push_back(c);
  const int avail = vertical ? area.height() : area.width();
  const int crossAvail = vertical ? area.width() : area.height();
  std::vector<int> along(kids.size(), 0);
  std::vector<float> weight(kids.size(), 0.f);
  int fixed = m_interval * std::max(0, static_cast<int>(kids.size()) - 1);
  float totalWeight = 0;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    SWindow* c = kids[i];
    const int v = vertical ? c->m_height : c->m_width;
    fixed += vertical ? c->m_extend[1] + c->m_extend[3] : c->m_extend[0] + c->m_extend[2];
    weight[i] = c->m_weight > 0 ? c->m_weight : (v == kSizeFill ? 1.f : 0.f);
    if (weight[i] > 0) {
      totalWeight += weight[i];
      continue;
    }
    along[i] = ChildSizeValue(c, vertical, avail, crossAvail);
    fixed += along[i];
  }
  const int free = std::max(0, avail - fixed);
  int pos = vertical ? area.top() : area.left();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    SWindow* c = kids[i];
    if (weight[i] > 0) along[i] = static_cast<int>(free * weight[i] / totalWeight);
    const int nearExt = vertical ? c->m_extend[1] : c->m_extend[0];
    const int farExt = vertical ? c->m_extend[3] : c->m_extend[2];
    const int crossNear = vertical ? c->m_extend[0] : c->m_extend[1];
    const int crossFar = vertical ? c->m_extend[2] : c->m_extend[3];
    const int crossRoom = crossAvail - crossNear - crossFar;
    const int crossValue = vertical ? c->m_width : c->m_height;
    int cross = 0;
    if (crossValue >= 0) cross = crossValue;
    else if (crossValue == kSizeFill) cross = crossRoom;
    else {
      const QSize fit = c->MeasureContent(vertical ? crossRoom : -1);
      cross = vertical ? fit.width() : fit.height();
    }
    const int g = c->m_layoutGravity >= 0 ? c->m_layoutGravity : m_gravity;
    int crossPos = (vertical ? area.left() : area.top()) + crossNear;
    if (g == 1) crossPos += (crossRoom - cross) / 2;
    else if (g == 2) crossPos += crossRoom - cross;
    pos += nearExt;
    const QRect r = vertical ? QRect(crossPos, pos, cross, along[i]) : QRect(pos, crossPos, along[i], cross);
    c->setGeometry(r);
    c->LayoutChildren();
    pos += along[i] + farExt + m_interval;
  }
}

void SWindow::LayoutChildrenIn(const QRect& area) {
  if (m_layout != LayoutKind::Absolute) {
    LayoutBox(area, m_layout == LayoutKind::VBox);
    return;
  }
  PosFrame f;
  f.parent = Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
  for (SWindow* c : Children()) {
    if (c->isHidden()) continue;
    int cw = c->m_width, ch = c->m_height;
    // No size given: fill without a pos, fit with a two-value pos.
    if (cw == kSizeUnset) cw = c->m_pos.count == 0 ? kSizeFill : kSizeFit;
    if (ch == kSizeUnset) ch = c->m_pos.count == 0 ? kSizeFill : kSizeFit;
    QSize fit;
    if (c->m_pos.count != 4 && (cw == kSizeFit || ch == kSizeFit)) {
      const int hint = cw >= 0 ? cw : (f.parent.right - f.parent.left);
      fit = c->MeasureContent(hint);
    }
    const Rect r = PlaceChild(c->m_pos, f, cw, ch, fit.width(), fit.height());
    c->setGeometry(r.left, r.top, r.Width(), r.Height());
    c->LayoutChildren();
    f.hasPrev = true;
    f.prev = r;
  }
}

void SWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (size() != m_laidOut) LayoutChildren();
}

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
  if ((m_state & kStatePushed) && m_textColor[2].isValid()) return m_textColor[2];
  if ((m_state & kStateHover) && m_textColor[1].isValid()) return m_textColor[1];
  return c;
}

void SWindow::DrawBackground(QPainter& p) {
  if (m_bkColor.isValid()) p.fillRect(rect(), m_bkColor);
  if (m_skin) m_skin->Draw(p, rect(), SkinFrame(), m_alpha);
  if (m_borderColor.isValid()) {
    p.setPen(m_borderColor);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void SWindow::DrawText(QPainter& p, const QRect& rect) {
  const QString text = GetDisplayText();
  if (text.isEmpty()) return;
  p.setFont(TextFont());
  p.setPen(TextColor());
  int flags = 0;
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
    if (m_focusSkin) m_focusSkin->Draw(p, rect(), 0, m_alpha);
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
  if (old != m_state) update();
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
  if (e->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(e);
}

void SWindow::contextMenuEvent(QContextMenuEvent* e) {
  EventCtxMenu evt(this);
  SHostWnd* host = GetHost();
  evt.pt = host ? mapTo(host, e->pos()) : e->pos();
  FireEvent(evt);
  e->accept();
}

void SWindow::SubscribeEvent(int eventId, EventHandler handler) {
  if (handler) m_handlers.emplace_back(eventId, std::move(handler));
}

bool SWindow::FireEvent(EventArgs& e) {
  if (!e.Sender()) e.SetSender(this);
  if (e.Sender() == this) {
    e.idFrom = m_id;
    e.nameFrom = m_name;
  }
  // A copy: a handler may subscribe more handlers while it runs.
  const auto handlers = m_handlers;
  for (const auto& [id, h] : handlers) {
    if (id == e.GetID() && h(e)) e.handled = true;
    if (e.handled) return true;
  }
  if (SHostWnd* host = GetHost()) return host->DispatchEvent(e);
  return false;
}

}  // namespace qz4
