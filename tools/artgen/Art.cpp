/*
 * Implements the colour and painting helpers that the image painters share. FillRounded lays down
 * a shaded shape and TopGloss a highlight over it; DrawEmblem combines its own tile with that
 * gloss and a row of bars, and DrawIcon fits the emblem to a frame. The three shape helpers save
 * and restore the painter, so pen, brush and clip are unchanged for the caller. FillRounded and
 * TopGloss leave antialiasing to the caller.
 */
#include "Art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <array>

namespace qz4 {

namespace art {

// Blends all four channels, alpha included: t = 0 gives a, t = 1 gives b. Adding 0.5 before the
// cut rounds to nearest, so 10 to 20 at 0.25 gives 13. Keep t within 0..1, as the results are not
// clamped.
QColor Mix(const QColor& a, const QColor& b, double t) {
  auto lerp = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
  return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                lerp(a.alpha(), b.alpha()));
}

// Changes its own copy, so palette constants can be passed; an alpha of 300 becomes 255.
QColor WithAlpha(QColor c, int alpha) {
  c.setAlpha(std::clamp(alpha, 0, 255));
  return c;
}

void FillRounded(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom,
                 const QColor& border, double borderWidth) {
  p.save();
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  const bool hasBorder = border.alpha() > 0 && borderWidth > 0;
  // Keep the border inside the rectangle so frames never bleed into their neighbours.
  const double inset = hasBorder ? borderWidth / 2 : 0;
  const QRectF inner = r.adjusted(inset, inset, -inset, -inset);
  p.setPen(hasBorder ? QPen(border, borderWidth) : QPen(Qt::NoPen));
  p.setBrush(g);
  // The radius shrinks with the inset to keep the outer corner as asked: radius 6 with a 2 px
  // border draws a path of radius 5, whose pen reaches out to 6.
  p.drawRoundedRect(inner, std::max(0.0, radius - inset), std::max(0.0, radius - inset));
  p.restore();
}

void TopGloss(QPainter& p, const QRectF& r, double radius, int alpha) {
  p.save();
  // Only the upper half of the outline may show. This clip replaces the caller's until restore()
  // brings that one back.
  p.setClipRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.5));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, alpha), 1.0));
  p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), std::max(0.0, radius - 1.5), std::max(0.0, radius - 1.5));
  p.restore();
}

void DrawEmblem(QPainter& p, const QRectF& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(r.width(), r.height());
  const QRectF tile(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  const double radius = s * 0.22;

  // Tile: red, lit from the top left, with a dark hairline so it holds on any background.
  QLinearGradient g(tile.topLeft(), tile.bottomRight());
  g.setColorAt(0, pal::kAccentLight);
  g.setColorAt(0.55, pal::kAccent);
  g.setColorAt(1, pal::kAccentDark);
  // The pen is s / 48 wide, 1 px at 48, and the s / 96 inset below is half of it, so the outline
  // stays inside the tile. Under 24 px it would be thinner than half a pixel and is left out.
  p.setPen(s >= 24 ? QPen(QColor(0x50, 0x08, 0x08, 200), s / 48.0) : QPen(Qt::NoPen));
  p.setBrush(g);
  p.drawRoundedRect(tile.adjusted(s / 96, s / 96, -s / 96, -s / 96), radius, radius);
  if (s >= 24) TopGloss(p, tile, radius, 70);

  // Level-meter bars rising from a common floor: the soundboard.
  static constexpr std::array<double, 5> kLevels{0.42, 0.78, 0.56, 0.92, 0.50};
  static constexpr std::array<double, 3> kSmallLevels{0.55, 0.95, 0.65};
  const bool small = s < 24;
  const int count = small ? 3 : 5;
  const double* levels = small ? kSmallLevels.data() : kLevels.data();
  const double area = s * (small ? 0.66 : 0.62);
  // Bars and gaps together fill the area exactly. At s = 16: area 10.56, gap 1.35, and three bars
  // of 2.62 plus two gaps make 10.56 again.
  const double gap = area / (count * 2.6);
  const double barW = (area - gap * (count - 1)) / count;
  const double floorY = tile.top() + s * 0.80;
  const double maxH = s * 0.58;
  double x = tile.center().x() - area / 2;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < count; ++i) {
    const double h = maxH * levels[i];
    const QRectF bar(x, floorY - h, barW, h);
    QLinearGradient bg(bar.topLeft(), bar.bottomLeft());
    bg.setColorAt(0, QColor(255, 255, 255));
    bg.setColorAt(1, QColor(255, 226, 222));
    p.setBrush(bg);
    const double br = small ? 0 : barW * 0.35;
    p.drawRoundedRect(bar, br, br);
    x += barW + gap;
  }
  p.restore();
}

QFont ArtFont(int pixelSize, bool bold, double letterSpacing) {
  QFont f(QStringLiteral("Noto Sans CJK SC"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferNoHinting);
  if (letterSpacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

void DrawIcon(QPainter& p, const Frame& f) { DrawEmblem(p, f.Rect()); }

}  // namespace art

}  // namespace qz4
