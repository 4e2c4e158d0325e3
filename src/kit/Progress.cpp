/*
 * Shows a value within an integer range as a filled bar, and builds a slider on it that the user
 * moves by mouse, wheel or keys. SetRange and SetValue keep min <= value <= max, which the drawing
 * relies on. Slider input ends in MoveTo, which stores the value and then fires the position
 * event; a plain SetValue just repaints. ThumbRect turns the value into a place and ValueAt turns
 * a place back into a value, so the two must agree on thumb size and travel.
 */
#include "kit/Progress.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <string>

#include "kit/App.h"
#include "kit/Attr.h"
#include "kit/Skin.h"

namespace qz4 {

SProgress::SProgress(SApplication& app) : SWindow(app) { SWindow::SetAttribute("textMode", "0x25"); }

bool SProgress::SetAttribute(std::string_view name, std::string_view value) {
  // A minimum above the maximum pulls the maximum up: 150 on 0..100 gives 150..150, where SetRange
  // alone would swap the ends to 100..150. A value is clamped to the range in force at that
  // moment, so 150 set before a max of 200 is cut to 100.
  if (name == "min")
    SetRange(ToInt(value, m_min), std::max(m_max, ToInt(value, m_min)));
  else if (name == "max")
    SetRange(m_min, ToInt(value, m_max));
  else if (name == "value")
    SetValue(ToInt(value, m_value));
  else if (name == "vertical")
    m_vertical = ParseBool(value);
  else if (name == "showPercent")
    m_showPercent = ParseBool(value);
  else if (name == "bkgndSkin")
    m_bkgndSkin = App().FindSkin(value);
  else if (name == "posSkin")
    m_posSkin = App().FindSkin(value);
  else
    return SWindow::SetAttribute(name, value);
  update();
  return true;
}

QSize SProgress::MeasureContent(int widthHint) const {
  if (m_bkgndSkin) return m_bkgndSkin->FrameSize();
  return SWindow::MeasureContent(widthHint);
}

void SProgress::SetRange(int min, int max) {
  if (max < min) std::swap(min, max);
  m_min = min;
  m_max = max;
  // Needs the swap above, as std::clamp is undefined when the low end exceeds the high one.
  m_value = std::clamp(m_value, m_min, m_max);
  update();
}

void SProgress::SetValue(int value) {
  value = std::clamp(value, m_min, m_max);
  if (value == m_value) return;
  m_value = value;
  update();
}

void SProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int frame = isEnabled() ? 0 : 3;
  if (m_bkgndSkin)
    m_bkgndSkin->Draw(p, rect(), frame, Alpha());
  else if (m_skin)
    m_skin->Draw(p, rect(), frame, Alpha());
  const int range = m_max - m_min;
  if (range > 0 && m_value > m_min && m_posSkin) {
    // The 64-bit product keeps size times value from overflowing. QRect::bottom() is the last row
    // inside, hence the + 1: 25 of 0..100 at height 100 gives top 75 and fills rows 75 to 99.
    QRect bar = rect();
    if (m_vertical)
      bar.setTop(bar.bottom() + 1 - static_cast<int>(static_cast<long long>(height()) * (m_value - m_min) / range));
    else
      bar.setWidth(static_cast<int>(static_cast<long long>(width()) * (m_value - m_min) / range));
    m_posSkin->Draw(p, bar, frame, Alpha());
  }
  if (m_showPercent && range > 0) {
    p.setFont(TextFont());
    p.setPen(TextColor());
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg((m_value - m_min) * 100 / range));
  }
}

// ---- slider ---------------------------------------------------------------------------

SSliderBar::SSliderBar(SApplication& app) : SProgress(app) { setFocusPolicy(Qt::ClickFocus); }

bool SSliderBar::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "thumbSkin")
    m_thumbSkin = App().FindSkin(value);
  else if (name == "thumbInRail")
    m_thumbInRail = ParseBool(value);
  else
    return SProgress::SetAttribute(name, value);
  update();
  return true;
}

QSize SSliderBar::MeasureContent(int widthHint) const {
  QSize s = SProgress::MeasureContent(widthHint);
  if (m_thumbSkin) s = s.expandedTo(m_thumbSkin->FrameSize());
  return s;
}

QRect SSliderBar::ThumbRect() const {
  const QSize t = m_thumbSkin ? m_thumbSkin->FrameSize() : QSize(8, 8);
  // At least 1, so an empty range does not divide by zero. Travel is the length less the thumb:
  // width 108, thumb 8 and value 25 of 0..100 put the thumb at x 25.
  const int range = std::max(1, m_max - m_min);
  if (m_vertical) {
    const int s = (height() - t.height()) * (m_value - m_min) / range;
    return {(width() - t.width()) / 2, height() - s - t.height(), t.width(), t.height()};
  }
  const int s = (width() - t.width()) * (m_value - m_min) / range;
  return {s, (height() - t.height()) / 2, t.width(), t.height()};
}

void SSliderBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int frame = !isEnabled() ? 3 : m_dragging ? 2 : 0;
  const QRect thumb = ThumbRect();
  const QSize bk = m_bkgndSkin ? m_bkgndSkin->FrameSize() : QSize(4, 4);
  // The rail loses half a thumb at each end, so at both extremes it ends under the thumb's centre;
  // m_thumbInRail gives those halves back.
  const int half = (m_vertical ? thumb.height() : thumb.width()) / 2;
  QRect rail = m_vertical ? QRect((width() - bk.width()) / 2, half, bk.width(), height() - 2 * half)
                          : QRect(half, (height() - bk.height()) / 2, width() - 2 * half, bk.height());
  if (m_thumbInRail) rail = m_vertical ? rail.adjusted(0, -half, 0, half) : rail.adjusted(-half, 0, half, 0);
  if (m_bkgndSkin) m_bkgndSkin->Draw(p, rail, frame, Alpha());
  if (m_posSkin && m_value != m_min) {
    QRect pos = rail;
    if (m_vertical)
      pos.setTop(thumb.center().y());
    else
      pos.setRight(thumb.center().x());
    m_posSkin->Draw(p, pos, frame, Alpha());
  }
  if (m_thumbSkin) m_thumbSkin->Draw(p, thumb, frame, Alpha());
}

// Inverse of ThumbRect, measured from the thumb's centre at the minimum. With width 108, thumb 8
// and 0..100, x 54 gives 50 * 101 / 100 = 50, and x 108 gives 105, which the clamp in SetValue
// brings back to 100.
int SSliderBar::ValueAt(const QPoint& pt) const {
  const QSize t = m_thumbSkin ? m_thumbSkin->FrameSize() : QSize(8, 8);
  const int range = m_max - m_min;
  if (m_vertical) {
    const int len = std::max(1, height() - t.height());
    return m_min + (range + 1) * (height() - t.height() / 2 - pt.y()) / len;
  }
  const int len = std::max(1, width() - t.width());
  return m_min + (pt.x() - t.width() / 2) * (range + 1) / len;
}

void SSliderBar::MoveTo(int value) {
  SetValue(value);
  // Built after SetValue so that it carries the clamped value; it is fired even if the value did
  // not change.
  EventSliderPos evt(this);
  evt.value = m_value;
  FireEvent(evt);
}

void SSliderBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return SProgress::mousePressEvent(e);
  const QPoint pt = e->position().toPoint();
  // The jump comes before the drag state is stored, so the drag goes on from the value clicked to.
  // A press on the thumb itself moves nothing.
  if (!ThumbRect().contains(pt)) MoveTo(ValueAt(pt));
  m_dragging = true;
  m_dragOrigin = pt;
  m_dragStartValue = m_value;
  update();
}

void SSliderBar::mouseMoveEvent(QMouseEvent* e) {
  if (!m_dragging) return SProgress::mouseMoveEvent(e);
  const QSize t = m_thumbSkin ? m_thumbSkin->FrameSize() : QSize(8, 8);
  const QPoint pt = e->position().toPoint();
  const int range = m_max - m_min;
  const int d = m_vertical ? m_dragOrigin.y() - pt.y() : pt.x() - m_dragOrigin.x();
  const int len = std::max(1, m_vertical ? height() - t.height() : width() - t.width());
  // Worked out from the press point rather than the previous move, so rounding errors do not add
  // up during a drag.
  const int v = std::clamp(m_dragStartValue + d * (range + 1) / len, m_min, m_max);
  if (v != m_value) MoveTo(v);
}

void SSliderBar::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_dragging) {
    m_dragging = false;
    update();
    return;
  }
  SProgress::mouseReleaseEvent(e);
}

void SSliderBar::wheelEvent(QWheelEvent* e) {
  // Two values a notch (120); a sideways turn has no vertical part and moves nothing, and
  // parts of a notch from a high-resolution wheel add up.
  const int turn = e->angleDelta().y();
  if (turn == 0) return SProgress::wheelEvent(e);
  if ((turn > 0) != (m_wheelRest > 0) && m_wheelRest != 0) m_wheelRest = 0;
  m_wheelRest += turn;
  // Division truncates towards zero both ways: 80 + 80 makes one notch with 40 left, -160 one
  // notch back with -40 left.
  const int notches = m_wheelRest / 120;
  m_wheelRest -= notches * 120;
  if (notches != 0) MoveTo(m_value + 2 * notches);
  e->accept();
}

void SSliderBar::keyPressEvent(QKeyEvent* e) {
  const int range = m_max - m_min;
  switch (e->key()) {
    case Qt::Key_PageUp:
      // A fifth of the range: 20 for 0..100, but 0 for a range under 5, where the page keys leave
      // the value alone.
      MoveTo(m_value + range / 5);
      break;
    case Qt::Key_PageDown:
      MoveTo(m_value - range / 5);
      break;
    case Qt::Key_Home:
      MoveTo(m_max);
      break;
    case Qt::Key_End:
      MoveTo(m_min);
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      MoveTo(m_value - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      MoveTo(m_value + 1);
      break;
    default:
      SProgress::keyPressEvent(e);
      return;
  }
  e->accept();
}

}  // namespace qz4
