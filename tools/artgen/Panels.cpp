// Window-sized artwork: the drop shadow, the main panels, dialog and tip backgrounds.
#include "Art.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qz4 {

namespace art {
namespace {

// Signed distance from (x, y) to a rounded rectangle; negative inside.
double RoundedDistance(double x, double y, const QRectF& r, double radius) {
  const double cx = r.center().x(), cy = r.center().y();
  const double hx = r.width() / 2 - radius, hy = r.height() / 2 - radius;
  const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Small deterministic generator for the brushed-metal grain (same pixels on every build).
struct Grain {
  std::uint32_t state = 0x2545f491u;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state & 0xffffu) / 65535.0;
  }
};

void BrushedMetal(QPainter& p, const QRectF& r, double radius) {
  FillRounded(p, r, radius, pal::kMetalTop, pal::kMetalBottom, pal::kEdge);
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  p.setClipPath(clip);
  Grain grain;
  for (double y = r.top() + 1; y < r.bottom() - 1; y += 1.0) {
    const double v = grain.Next();
    const QColor c = v > 0.5 ? QColor(255, 255, 255, static_cast<int>(10 + 22 * (v - 0.5)))
                             : QColor(0, 0, 0, static_cast<int>(6 + 14 * v));
    p.setPen(QPen(c, 1.0));
    const double x0 = r.left() + grain.Next() * 30;
    const double x1 = r.right() - grain.Next() * 30;
    p.drawLine(QPointF(x0, y + 0.5), QPointF(x1, y + 0.5));
  }
  p.restore();
  TopGloss(p, r, radius, 150);
}

void MainPanel(QPainter& p, const Frame& f, const QString& tagline) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF all = f.Rect();

  // Body of the panel with a faint red glow behind the mark.
  FillRounded(p, all, 8, pal::kPanelTop, pal::kPanelBottom, pal::kEdge);
  p.save();
  QPainterPath body;
  body.addRoundedRect(all.adjusted(1, 1, -1, -1), 7, 7);
  p.setClipPath(body);
  QRadialGradient glow(QPointF(30, 26), 150);
  glow.setColorAt(0, WithAlpha(pal::kAccent, 46));
  glow.setColorAt(1, WithAlpha(pal::kAccent, 0));
  p.fillRect(all, glow);
  p.restore();
  TopGloss(p, all, 8, 40);

  // Caption: our mark, then the name and a tagline.
  DrawEmblem(p, QRectF(14, 11, 32, 32));
  p.setPen(QColor(0xf2, 0xf3, 0xf5));
  p.setFont(ArtFont(19, true, 1.6));
  const QString name = QStringLiteral("LUMAREK");
  p.drawText(QPointF(55, 29), name);
  const double nameWidth = QFontMetricsF(p.font()).horizontalAdvance(name);
  p.setPen(pal::kAccentLight);
  p.drawText(QPointF(55 + nameWidth + 6, 29), QStringLiteral("QZ4"));
  p.setPen(QColor(0x8c, 0x92, 0x9c));
  p.setFont(ArtFont(10, false, 1.2));
  p.drawText(QPointF(56, 44), tagline);

  // Groove under the caption.
  p.setPen(QPen(QColor(0, 0, 0, 150), 1));
  p.drawLine(QPointF(8, 54.5), QPointF(f.width - 8, 54.5));
  p.setPen(QPen(QColor(255, 255, 255, 20), 1));
  p.drawLine(QPointF(8, 55.5), QPointF(f.width - 8, 55.5));

  // Effect area: a dark well holding the tab strip and the pages.
  const QRectF well(6, 61, f.width - 12, 326);
  FillRounded(p, well, 6, QColor(0x0c, 0x0d, 0x10), pal::kWell, pal::kEdge);
  p.save();
  QPainterPath wellClip;
  wellClip.addRoundedRect(well.adjusted(1, 1, -1, -1), 5, 5);
  p.setClipPath(wellClip);
  QLinearGradient inner(well.topLeft(), well.topLeft() + QPointF(0, 10));
  inner.setColorAt(0, QColor(0, 0, 0, 120));
  inner.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(well, inner);
  const QRectF strip(11, 64, f.width - 22, 27);
  QLinearGradient sg(strip.topLeft(), strip.bottomLeft());
  sg.setColorAt(0, QColor(0x20, 0x23, 0x2a));
  sg.setColorAt(1, QColor(0x17, 0x19, 0x1e));
  p.fillRect(strip, sg);
  QLinearGradient line(QPointF(11, 0), QPointF(f.width - 11, 0));
  line.setColorAt(0, WithAlpha(pal::kAccent, 200));
  line.setColorAt(0.6, WithAlpha(pal::kAccent, 90));
  line.setColorAt(1, WithAlpha(pal::kAccent, 10));
  p.fillRect(QRectF(11, 90, f.width - 22, 1), line);
  p.restore();
  p.setPen(QPen(QColor(255, 255, 255, 14), 1));
  p.drawLine(QPointF(well.left() + 6, well.bottom() + 0.5), QPointF(well.right() - 6, well.bottom() + 0.5));

  // Transport bar: brushed metal under the stop button, volume and hotkey switch.
  BrushedMetal(p, QRectF(6, 389, f.width - 12, 43), 6);
}

}  // namespace

void DrawShadow(QPainter& p, const Frame& f) {
  // The panel sits 5 px in from the sides, 3 from the top and 7 from the bottom; the
  // shadow is densest under it and fades out across that border.
  QImage img(f.width, f.height, QImage::Format_ARGB32_Premultiplied);
  const QRectF panel(5, 4.5, f.width - 10, f.height - 10.5);
  for (int y = 0; y < f.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < f.width; ++x) {
      const double d = RoundedDistance(x + 0.5, y + 0.5, panel, 8);
      double a = d <= 0 ? 1.0 : std::max(0.0, 1.0 - d / 6.0);
      a = a * a * (3 - 2 * a);
      const int alpha = static_cast<int>(a * 150 + 0.5);
      row[x] = qPremultiply(qRgba(0, 0, 0, alpha));
    }
  }
  p.drawImage(0, 0, img);
}

void DrawMainPanelCn(QPainter& p, const Frame& f) { MainPanel(p, f, QStringLiteral("专业音效台  ·  SOUNDBOARD")); }

void DrawMainPanelEn(QPainter& p, const Frame& f) { MainPanel(p, f, QStringLiteral("SOUND EFFECTS CONSOLE")); }

void DrawDialogPanel(QPainter& p, const Frame& f) {
  // Stretched sideways without margins, so everything here runs top to bottom only.
  QLinearGradient head(0, 0, 0, 31);
  head.setColorAt(0, QColor(0x33, 0x37, 0x40));
  head.setColorAt(1, QColor(0x1c, 0x1f, 0x25));
  p.fillRect(QRectF(0, 0, f.width, 31), head);
  p.fillRect(QRectF(0, 0, f.width, 1), QColor(255, 255, 255, 40));
  p.fillRect(QRectF(0, 29, f.width, 2), pal::kAccent);
  QLinearGradient bodyFill(0, 31, 0, f.height);
  bodyFill.setColorAt(0, QColor(0xf4, 0xf5, 0xf7));
  bodyFill.setColorAt(1, QColor(0xff, 0xff, 0xff));
  p.fillRect(QRectF(0, 31, f.width, f.height - 31), bodyFill);
}

void DrawTipBubble(QPainter& p, const Frame& f) {
  // A light bubble whose tail points down at the anchor point near its left corner.
  p.setRenderHint(QPainter::Antialiasing);
  const double bottom = f.height - 12.5;
  QPainterPath path;
  path.addRoundedRect(QRectF(0.5, 0.5, f.width - 1, bottom), 6, 6);
  QPainterPath tail;
  tail.moveTo(11, bottom - 2);
  tail.lineTo(13, f.height - 1);
  tail.lineTo(25, bottom - 2);
  tail.closeSubpath();
  path = path.united(tail);
  QLinearGradient g(0, 0, 0, f.height);
  g.setColorAt(0, QColor(0xff, 0xff, 0xff, 250));
  g.setColorAt(1, QColor(0xee, 0xf0, 0xf3, 250));
  p.setBrush(g);
  p.setPen(QPen(QColor(0x7d, 0x84, 0x90), 1));
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::kAccent);
  p.drawRoundedRect(QRectF(4, 5, 2.5, bottom - 10), 1.2, 1.2);
}

void DrawMenuBackground(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  FillRounded(p, f.Rect(), 4.5, QColor(0xff, 0xff, 0xff), QColor(0xf3, 0xf4, 0xf6), QColor(0xa9, 0xb0, 0xbb));
}

}  // namespace art

}  // namespace qz4
