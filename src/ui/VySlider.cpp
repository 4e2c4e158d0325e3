/*
 * Draws a slider from up to three skins and turns mouse input into values. GetPartRect derives
 * each part from the value, the widget size and the skin frames, and painting, hit testing and the
 * tip's position all read it. A left press sets the value or grabs the thumb, moves during a drag
 * go to MoveOnDrag, and other moves go to HoverAt. Both show the value in a tip taken from the
 * shared store on first need.
 */
#include "ui/VySlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "kit/Skin.h"
#include "ui/SimpleToolTip.h"

namespace qz4 {

namespace {
QSize FrameOf(const ISkin* skin) { return skin ? skin->FrameSize() : QSize(0, 0); }
}  // namespace

VySlider::VySlider(SApplication& app, std::shared_ptr<CToolTipShare> tips)
    : SSliderBar(app), m_tips(tips ? std::move(tips) : std::make_shared<CToolTipShare>()) {
  // Hovering the thumb shows the value, so moves without a button count too.
  setMouseTracking(true);
}

// The tip may outlive this slider through its other owners, so it has to be hidden here.
VySlider::~VySlider() {
  if (m_tip) m_tip->Hide();
}

int VySlider::AxisLength() const { return m_vertical ? height() : width(); }

int VySlider::ThumbLength() const {
  const QSize t = FrameOf(m_thumbSkin);
  return m_vertical ? t.height() : t.width();
}

int VySlider::ThumbStart() const {
  const long long range = static_cast<long long>(m_max) - m_min;
  // An empty range has nowhere to move: the thumb stays at the start.
  if (range <= 0) return 0;
  // With 200 pixels, a thumb of 20 and a range of 0 to 100, value 50 gives 180 * 50 / 100 = 90.
  return static_cast<int>(static_cast<long long>(AxisLength() - ThumbLength()) * (m_value - m_min) / range);
}

QRect VySlider::GetPartRect(int part) const {
  const int len = AxisLength();
  const int t = ThumbLength();
  const int h = t / 2;
  const int s = ThumbStart();
  int from = 0, to = 0;
  switch (part) {
    case kPartRail:
      from = h, to = len - h;
      break;
    case kPartPosBar:
      from = m_thumbInRail ? 0 : h, to = s + h;
      break;
    case kPartThumb:
      from = s, to = s + t;
      break;
    case kPartPaintRail:
      from = m_thumbInRail ? 0 : h, to = m_thumbInRail ? len : len - h;
      break;
    default:
      return {};
  }
  // Across the axis: centred on the larger of the thumb and the rail; all but the thumb are
  // then narrowed, centred, to the rail's thickness.
  const QSize thumb = FrameOf(m_thumbSkin), bk = FrameOf(m_bkgndSkin);
  const int thumbCross = m_vertical ? thumb.width() : thumb.height();
  const int bkCross = m_vertical ? bk.width() : bk.height();
  const int room = m_vertical ? width() : height();
  const int cross = std::max(thumbCross, bkCross);
  int crossFrom = (room - cross) / 2, crossTo = crossFrom + cross;
  if (part != kPartThumb) {
    // With a room of 30, a thumb 20 high and a rail of 6, the thumb takes 5 to 25 and the rail 12
    // to 18.
    crossFrom += (cross - bkCross) / 2;
    crossTo = crossFrom + bkCross;
  }
  if (!m_vertical) return QRect(QPoint(from, crossFrom), QPoint(to - 1, crossTo - 1));
  // Vertical: the rail counts from the top, the position bar and the thumb from the bottom.
  if (part == kPartPosBar || part == kPartThumb) {
    // In a length of 200, a thumb from 45 to 65 lands at 135 to 155 from the top.
    const int top = len - to, bottom = len - from;
    from = top, to = bottom;
  }
  return QRect(QPoint(crossFrom, from), QPoint(crossTo - 1, to - 1));
}

// The first match wins: a disabled slider shows no drag or hover.
int VySlider::PartFrame() const {
  if (!isEnabled()) return 3;
  if (m_dragging) return 2;
  if (m_hoverPart == kPartThumb) return 1;
  return 0;
}

void VySlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int frame = PartFrame();
  if (m_bkgndSkin) m_bkgndSkin->Draw(p, GetPartRect(kPartPaintRail), frame, Alpha());
  if (m_posSkin && m_value != m_min) m_posSkin->Draw(p, GetPartRect(kPartPosBar), frame, Alpha());
  if (m_thumbSkin) m_thumbSkin->Draw(p, GetPartRect(kPartThumb), frame, Alpha());
  if (hasFocus() && DrawsFocusRect()) {
    QPen pen(QColor(128, 128, 128));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

int VySlider::PartAt(const QPoint& pt) const {
  // The thumb goes first because the position bar reaches under it to its middle.
  for (int part : {kPartThumb, kPartPosBar, kPartRail})
    if (GetPartRect(part).contains(pt)) return part;
  return kPartNone;
}

void VySlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return SProgress::mousePressEvent(e);
  e->accept();  // the pointer stays with the slider until the release
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  const QPoint pt = e->position().toPoint();
  if (!GetPartRect(kPartThumb).contains(pt)) {
    // A click off the thumb jumps there, and a drag goes on from that point.
    const QRect rail = GetPartRect(kPartRail);
    // The + 1 gives the maximum a share of the pixels: on a rail of 180 for 0 to 100, offset 179
    // gives 179 * 101 / 180 = 100, where a span of 100 would give 99. Offset 180 gives 101, which
    // the clamp brings back to 100.
    const long long span = static_cast<long long>(m_max) - m_min + 1;
    const long long railLen = std::max(1, m_vertical ? rail.height() : rail.width());
    const long long offset = m_vertical ? (rail.top() + rail.height()) - pt.y() : pt.x() - rail.left();
    const long long v = m_min + offset * span / railLen;
    SetValue(static_cast<int>(std::clamp<long long>(v, m_min, m_max)));
    update();
    m_dragging = true;
    m_dragOrigin = pt;
    m_dragStartValue = m_value;
    MoveTo(m_value);
    return;
  }
  m_dragging = true;
  m_dragOrigin = pt;
  m_dragStartValue = m_value;
  update();
}

// The value is worked out from the start of the drag, not from the last move, so rounding does not
// add up and returning to the start point restores the start value.
void VySlider::MoveOnDrag(const QPoint& pt) {
  const QRect rail = GetPartRect(kPartRail);
  const long long span = static_cast<long long>(m_max) - m_min + 1;
  const long long railLen = std::max(1, m_vertical ? rail.height() : rail.width());
  const long long d = m_vertical ? m_dragOrigin.y() - pt.y() : pt.x() - m_dragOrigin.x();
  const int v = static_cast<int>(std::clamp<long long>(d * span / railLen + m_dragStartValue, m_min, m_max));
  if (v == m_value) return;
  MoveTo(v);
  ShowValueTip();
}

void VySlider::HoverAt(const QPoint& pt) {
  const int part = PartAt(pt);
  const bool wasOnThumb = m_hoverPart == kPartThumb;
  m_hoverPart = part;
  // Only crossing the thumb's edge changes the tip and the frame.
  if (wasOnThumb == (part == kPartThumb)) return;
  if (part == kPartThumb)
    ShowValueTip();
  else
    HideValueTip();
  update();
}

void VySlider::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (m_dragging)
    MoveOnDrag(pt);
  else
    HoverAt(pt);
  e->accept();
}

void VySlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return SProgress::mouseReleaseEvent(e);
  if (m_dragging) {
    m_dragging = false;
    update();
    HideValueTip();
  }
  // The release point counts as a move: the pointer may rest on the thumb.
  m_hoverPart = kPartNone;
  HoverAt(e->position().toPoint());
  e->accept();
}

void VySlider::leaveEvent(QEvent* e) {
  if (!m_dragging && m_hoverPart == kPartThumb) {
    m_hoverPart = kPartNone;
    update();
  }
  // This happens during a drag too; the next change of value shows the tip again.
  HideValueTip();
  SProgress::leaveEvent(e);
}

void VySlider::wheelEvent(QWheelEvent* e) {
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  SSliderBar::wheelEvent(e);
}

void VySlider::ShowValueTip() {
  if (!m_showPercent) return;
  if (!m_tip) m_tip = m_tips->Acquire();
  if (!m_tip) return;
  const QString text = QString::number(m_value);
  const int w = 6 * static_cast<int>(text.size());
  const QRect thumb = GetPartRect(kPartThumb);
  // Example below a horizontal thumb 20 wide: for the value 100, w is 18 and (20 - 18 - 10) / 2 =
  // -4, so the tip starts 4 pixels left of the thumb.
  QPoint at;
  if (m_vertical)
    at = QPoint(thumb.left() - w - 15, thumb.top() + thumb.height() / 2 - 11);
  else
    at = QPoint(thumb.left() + (thumb.width() - w - 10) / 2, thumb.top() + thumb.height() + 10);
  m_tip->Show(text, mapToGlobal(at));
}

void VySlider::HideValueTip() {
  if (m_tip) m_tip->Hide();
}

}  // namespace qz4
