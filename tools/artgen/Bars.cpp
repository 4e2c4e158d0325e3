// Progress bars, sliders, tabs, scroll bars and menu items.
#include "Art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

namespace qz4 {

namespace art {
namespace {

// Dark above and lighter below, so the shape reads as sunken. The lift moves each channel alike:
// 0x22 becomes 46 on hover and 24 when pushed. For the disabled state the painter's opacity is
// still 0.5 on return, and a caller that draws more has to reset it.
void Groove(QPainter& p, const QRectF& r, double radius, State st) {
  p.setRenderHint(QPainter::Antialiasing);
  if (st == kDisabled) p.setOpacity(0.5);
  const int lift = st == kHover ? 12 : st == kPushed ? -10 : 0;  // pressed sinks a little
  FillRounded(p, r, radius, QColor(0x22 + lift, 0x25 + lift, 0x2a + lift),
              QColor(0x38 + lift, 0x3c + lift, 0x43 + lift), QColor(0, 0, 0, 190));
}

// Only one end of the gradient reacts: hover lightens the top, pushed darkens the bottom. Disabled
// swaps in opaque greys instead of lowering the opacity, so nothing is left over on the painter.
void RedFill(QPainter& p, const QRectF& r, double radius, State st) {
  p.setRenderHint(QPainter::Antialiasing);
  if (st == kDisabled) {
    FillRounded(p, r, radius, QColor(0x8a, 0x8e, 0x95), QColor(0x6c, 0x70, 0x77), QColor(0x3a, 0x3d, 0x42));
    return;
  }
  const QColor top = st == kHover ? QColor(0xff, 0x8a, 0x7e) : pal::kAccentLight;
  const QColor bottom = st == kPushed ? QColor(0x7d, 0x10, 0x10) : pal::kAccentDark;
  FillRounded(p, r, radius, top, bottom, QColor(0x52, 0x08, 0x08));
}

// One scroll-bar strip cut into four equal parts along its length: arrow, rail, thumb,
// arrow. Drawn vertically; the horizontal strip is the same picture turned.
void ScrollStrip(QPainter& p, double thick, double length, int state) {
  p.setRenderHint(QPainter::Antialiasing);
  // Only the two middle parts are painted, so the arrow parts stay empty. With a length of 64 each
  // part is 16: the rail runs from 16 to 32 and the thumb from 32.5 to 47.5.
  const double part = length / 4;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 16));
  p.drawRoundedRect(QRectF(thick / 2 - 2, part, 4, part), 2, 2);
  static const QColor kThumb[3] = {QColor(0x58, 0x5e, 0x69), QColor(0x80, 0x87, 0x93), pal::kAccent};
  // Three looks, the last in the accent colour; index 3 wraps round to the first.
  p.setBrush(kThumb[state % 3]);
  p.drawRoundedRect(QRectF(thick / 2 - 2.5, 2 * part + 0.5, 5, part - 1), 2.5, 2.5);
}

}  // namespace

void DrawProgressGroove(QPainter& p, const Frame& f) {
  // Tiny nine-grid: a dark rim around a slightly lighter channel.
  p.fillRect(f.Rect(), QColor(0x0a, 0x0b, 0x0d, 220));
  // Covers all but a 1 px edge of the fill above, and that edge is the rim.
  p.fillRect(QRectF(1, 1, f.width - 2, f.height - 2), QColor(0x2c, 0x2f, 0x35));
}

void DrawProgressFill(QPainter& p, const Frame& f) {
  QLinearGradient g(0, 0, 0, f.height);
  g.setColorAt(0, pal::kAccentLight);
  g.setColorAt(0.5, pal::kAccent);
  g.setColorAt(1, pal::kAccentDark);
  p.fillRect(f.Rect(), g);
}

void DrawTabSeparator(QPainter& p, const Frame& f) {
  QLinearGradient g(0, 0, 0, f.height);
  // Both ends are transparent white rather than plain transparent, so only the alpha changes along
  // the line and the colour stays white.
  g.setColorAt(0, QColor(255, 255, 255, 0));
  g.setColorAt(0.5, QColor(255, 255, 255, 55));
  g.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(f.Rect(), g);
}

void DrawTab(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  // The bottom edge falls 6.5 px below the frame, more than the radius of 5, so the clip cuts both
  // lower corners away and leaves straight sides.
  const QRectF r(0.5, 0.5, f.width - 1, f.height + 6);  // rounded on top only
  p.save();
  p.setClipRect(f.Rect());
  switch (StateOf(f.index)) {
    case kHover:
      FillRounded(p, r, 5, QColor(255, 255, 255, 26), QColor(255, 255, 255, 6), QColor(255, 255, 255, 28));
      break;
    case kPushed:  // the selected tab
      FillRounded(p, r, 5, QColor(0x41, 0x46, 0x50), QColor(0x24, 0x27, 0x2d), QColor(255, 255, 255, 36));
      TopGloss(p, r, 5, 45);
      // Painted after the gloss, so the accent line lies on top. TopGloss has restored the frame
      // clip by now.
      p.fillRect(QRectF(3, f.height - 2, f.width - 6, 2), pal::kAccent);
      break;
    // Normal and disabled tabs paint nothing and let the background show.
    default:
      break;
  }
  p.restore();
}

void DrawSliderRail(QPainter& p, const Frame& f) {
  Groove(p, f.Rect(), 3.5, StateOf(f.index));
  // Groove leaves half opacity behind when disabled; without this the light line under the rail
  // would fade too.
  p.setOpacity(1);
  p.setPen(QPen(QColor(255, 255, 255, 80), 1));
  p.drawLine(QPointF(3, f.height - 0.5), QPointF(f.width - 3, f.height - 0.5));
}

void DrawSliderPos(QPainter& p, const Frame& f) { RedFill(p, f.Rect(), 3.5, StateOf(f.index)); }

void DrawSliderThumb(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  const State st = StateOf(f.index);
  const QPointF c(f.width / 2.0, f.height / 2.0);
  // A 15 px frame gives a radius of 6.5; the 1 px pen adds half a pixel, which leaves half a pixel
  // free on each side.
  const double r = f.width / 2.0 - 1;
  QRadialGradient g(c - QPointF(2, 2.5), r * 2);
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, st == kPushed ? QColor(0x8f, 0x95, 0x9e) : QColor(0xb3, 0xb8, 0xc0));
  p.setPen(QPen(QColor(0x2a, 0x2d, 0x33), 1));
  p.setBrush(st == kDisabled ? QBrush(QColor(0x9a, 0x9d, 0xa3)) : QBrush(g));
  p.drawEllipse(c, r, r);
  // A disabled thumb is a flat grey disc without the coloured dot.
  if (st == kDisabled) return;
  p.setPen(Qt::NoPen);
  p.setBrush(st == kHover ? pal::kAccentLight : pal::kAccent);
  p.drawEllipse(c, 2.2, 2.2);
  if (st == kHover) {
    p.setPen(QPen(WithAlpha(pal::kAccent, 170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r - 0.2, r - 0.2);
  }
}

void DrawSmallRail(QPainter& p, const Frame& f) { Groove(p, f.Rect(), 2.5, StateOf(f.index)); }

void DrawSmallBar(QPainter& p, const Frame& f) { RedFill(p, f.Rect(), 2.5, StateOf(f.index)); }

void DrawVScrollbar(QPainter& p, const Frame& f) { ScrollStrip(p, f.width, f.height, f.index); }

void DrawHScrollbar(QPainter& p, const Frame& f) {
  // Turn the vertical strip a quarter: its length runs along x.
  p.setTransform(QTransform(0, 1, 1, 0, 0, 0), true);
  // The matrix swaps x and y, so strip point (4, 40) lands at (40, 4); height therefore passes as
  // thickness and width as length. Combining with the current transform keeps the painter at this
  // frame's corner.
  ScrollStrip(p, f.height, f.width, f.index);
}

void DrawMenuItem(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  if (f.index == 0) {
    // The icon bar down the left side; the rest stays clear.
    p.fillRect(QRectF(0, 0, 24, f.height), QColor(0, 0, 0, 9));
    p.fillRect(QRectF(24, 0, 1, f.height), QColor(0, 0, 0, 16));
    return;
  }
  // Any index but 0 gets the red highlight, 2 px in from each side and without the icon bar.
  FillRounded(p, QRectF(2, 2, f.width - 4, f.height - 4), 3, QColor(0xee, 0x4d, 0x44), QColor(0xc4, 0x24, 0x22),
              QColor(0x9a, 0x14, 0x14));
}

void DrawMenuArrow(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath tri;
  // Fixed coordinates, even above and below y = 8 with the tip at x = 11; the arrow does not scale
  // with the frame.
  tri.moveTo(6.5, 4.5);
  tri.lineTo(11, 8);
  tri.lineTo(6.5, 11.5);
  tri.closeSubpath();
  // White stands out on the red highlight that DrawMenuItem paints for a non-zero index.
  p.fillPath(tri, f.index == 0 ? QColor(0x5d, 0x63, 0x6d) : QColor(Qt::white));
}

}  // namespace art

}  // namespace qz4
