// Buttons, the hotkey switch and the input box.
#include "Art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace qz4 {

namespace art {
namespace {

// The round caps add half the pen width at each end: half 5 with a 2 px pen covers 12 px each way.
// The pen stays set afterwards.
void Cross(QPainter& p, const QPointF& c, double half, const QColor& colour, double width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
  p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
}

// The effect bar in its three looks: grey at rest, light with a red rim when hovered or
// playing, black when pushed. `bar` leaves room around it: neighbouring buttons overlap
// and the hotkey caption sits just below.
void EffectBar(QPainter& p, const QRectF& bar, double radius, int index) {
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 0:
      FillRounded(p, bar, radius, QColor(0x4b, 0x51, 0x5b), QColor(0x2f, 0x33, 0x3a), QColor(0x14, 0x16, 0x19));
      TopGloss(p, bar, radius, 55);
      break;
    case 1: {
      // A faint red halo outside the rim, then the lit bar.
      p.save();
      // The 3 px pen runs half a pixel outside the bar, so the halo reaches 2 px beyond it and 1
      // px into it. The 2 px rim drawn next covers the inner part, so the halo has to come first.
      p.setPen(QPen(WithAlpha(pal::kAccent, 70), 3));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(bar.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
      p.restore();
      FillRounded(p, bar, radius, QColor(0x8e, 0x95, 0xa1), QColor(0x4e, 0x54, 0x5e), QColor(0xff, 0x33, 0x2a), 2.0);
      // One pixel further in than for the resting bar, because the rim here is 2 px wide instead
      // of 1.
      TopGloss(p, bar.adjusted(1, 1, -1, -1), radius - 1, 90);
      break;
    }
    // Index 2 and anything above it.
    default:
      FillRounded(p, bar, radius, QColor(0x03, 0x03, 0x04), QColor(0x14, 0x16, 0x1a), QColor(0x2c, 0x2f, 0x35));
      p.save();
      QPainterPath clip;
      // Clipping 1 px inside the bar keeps the shadow off the border. The shade fades out over the
      // first 6 px, and below that it adds nothing.
      clip.addRoundedRect(bar.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
      p.setClipPath(clip);
      QLinearGradient shade(bar.topLeft(), bar.topLeft() + QPointF(0, 6));
      shade.setColorAt(0, QColor(0, 0, 0, 200));
      shade.setColorAt(1, QColor(0, 0, 0, 0));
      p.fillRect(bar, shade);
      p.restore();
      break;
  }
}

}  // namespace

// At rest only the cross is drawn; the other frames put a red key behind it, lighter for index 1
// than for index 2. Radius 11 and the 1 px outline are fixed, so the key takes up 23 px whatever
// the frame size.
void DrawMainClose(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(f.width / 2.0, f.height / 2.0);
  if (f.index == 0) {
    Cross(p, c, 5, pal::kInk, 2.0);
    return;
  }
  QRadialGradient g(c - QPointF(3, 4), 14);
  g.setColorAt(0, f.index == 1 ? pal::kAccentLight : pal::kAccent);
  g.setColorAt(1, f.index == 1 ? pal::kAccent : pal::kAccentDark);
  p.setPen(QPen(QColor(0x40, 0x06, 0x06, 180), 1));
  p.setBrush(g);
  p.drawEllipse(c, 11, 11);
  // The pushed cross moves half a pixel down and right, as if pressed in. DrawMainMenu and
  // DrawStopButton shift their symbols the same way.
  Cross(p, c + (f.index == 2 ? QPointF(0.5, 0.5) : QPointF()), 4.5, Qt::white, 2.0);
}

void DrawMainMenu(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(f.width / 2.0, f.height / 2.0);
  QColor ink = pal::kInk;
  if (f.index > 0) {
    // The close button's round key, in metal instead of red: it opens, it does not end.
    QRadialGradient g(c - QPointF(3, 4), 14);
    g.setColorAt(0, f.index == 1 ? pal::kMetalTop : pal::kMetalBottom);
    g.setColorAt(1, f.index == 1 ? pal::kMetalBottom : QColor(0x6e, 0x73, 0x7b));
    p.setPen(QPen(QColor(0x20, 0x22, 0x26, 180), 1));
    p.setBrush(g);
    p.drawEllipse(c, 11, 11);
    // The bars turn dark here, since the light ink used at rest would be lost on the metal key.
    ink = QColor(0x22, 0x25, 0x2a);
  }
  const QPointF at = c + (f.index == 2 ? QPointF(0.5, 0.5) : QPointF());
  p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
  // Three bars 4 px apart, the middle one on the centre, each 10 px long before the caps.
  for (int row = -1; row <= 1; ++row) p.drawLine(at + QPointF(-5, 4.0 * row), at + QPointF(5, 4.0 * row));
}

void DrawDialogClose(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(f.width / 2.0, f.height / 2.0 + 1);
  if (f.index > 0) {
    QPainterPath tab;
    // Starts 4 px above the frame with radius 4, so the rounded top corners lie outside it and the
    // tab seems to hang from the edge. It ends 3 px short of the bottom.
    tab.addRoundedRect(QRectF(0, -4, f.width, f.height + 1), 4, 4);
    QLinearGradient g(0, 0, 0, f.height);
    g.setColorAt(0, f.index == 1 ? pal::kAccentLight : pal::kAccent);
    g.setColorAt(1, f.index == 1 ? pal::kAccent : pal::kAccentDark);
    p.fillPath(tab, g);
  }
  Cross(p, c, 4.5, f.index == 0 ? QColor(0xe4, 0xe7, 0xeb) : Qt::white, 1.8);
}

void DrawStopButton(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(f.width / 2.0, f.height / 2.0);
  const double r = f.width / 2.0 - 1;
  const bool pushed = f.index == 2;
  // A dark round key set into the metal, with a red stop square.
  QLinearGradient ring(0, 0, 0, f.height);
  // Pushed turns the shading over, darker above than below, so the key looks pressed in.
  ring.setColorAt(0, pushed ? QColor(0x15, 0x17, 0x1a) : QColor(0x48, 0x4d, 0x56));
  ring.setColorAt(1, pushed ? QColor(0x30, 0x33, 0x39) : QColor(0x1a, 0x1c, 0x20));
  p.setPen(QPen(QColor(0x0a, 0x0b, 0x0d), 1));
  p.setBrush(ring);
  p.drawEllipse(c, r, r);
  p.setPen(QPen(QColor(255, 255, 255, pushed ? 20 : 60), 1));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
  // runs from 30 to 150 degrees, evenly about the top.
  p.drawArc(QRectF(c.x() - r + 1.5, c.y() - r + 1.5, 2 * r - 3, 2 * r - 3), 30 * 16, 120 * 16);
  if (f.index == 1) {
    p.setPen(QPen(WithAlpha(pal::kAccent, 150), 1.2));
    // Relies on the brush still being off from the arc above; a filled ellipse would cover the
    // key.
    p.drawEllipse(c, r - 0.6, r - 0.6);
  }
  const double s = 8;
  const QPointF o = pushed ? QPointF(0.5, 0.5) : QPointF();
  QLinearGradient sq(0, c.y() - s / 2, 0, c.y() + s / 2);
  sq.setColorAt(0, f.index == 1 ? QColor(0xff, 0x8a, 0x7e) : pal::kAccentLight);
  sq.setColorAt(1, pal::kAccent);
  p.setPen(Qt::NoPen);
  p.setBrush(sq);
  // The square is drawn last, so the hover ring cannot cross it.
  p.drawRoundedRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s).translated(o), 1.5, 1.5);
}

void DrawSwitch(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  const State st = StateOf(f.index);
  const bool on = CheckedOf(f.index);
  // Set before anything is drawn, so pill and knob fade alike.
  if (st == kDisabled) p.setOpacity(0.45);
  const QRectF pill(0.5, 0.5, f.width - 1, f.height - 1);
  const double radius = pill.height() / 2;
  if (on)
    FillRounded(p, pill, radius, pal::kAccentLight, pal::kAccentDark, QColor(0x5a, 0x0a, 0x0a));
  else
    FillRounded(p, pill, radius, QColor(0x33, 0x36, 0x3c), QColor(0x4c, 0x50, 0x58), QColor(0x1e, 0x20, 0x24));
  // The knob stays 1.6 px inside the pill and shares the centre of its end cap. In a 40 x 20 frame
  // the radius is 9.5, the knob's radius 7.9, and its centre x is 10 when off and 30 when on.
  const double kr = radius - 1.6;
  const QPointF knob(on ? f.width - radius - 0.5 : radius + 0.5, f.height / 2.0);
  QRadialGradient kg(knob - QPointF(1.2, 1.5), kr * 1.8);
  kg.setColorAt(0, Qt::white);
  kg.setColorAt(1, st == kPushed ? QColor(0xa8, 0xac, 0xb3) : QColor(0xcf, 0xd3, 0xd9));
  p.setPen(QPen(QColor(0, 0, 0, 90), 0.8));
  p.setBrush(kg);
  p.drawEllipse(knob, kr, kr);
  if (st == kHover) {
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill, radius, radius);
  }
}

void DrawFocusRing(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  static constexpr int kAlpha[] = {120, 180, 230};
  // Three strengths; index 3 starts again at the first.
  p.setPen(QPen(WithAlpha(pal::kAccent, kAlpha[f.index % 3]), 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset puts the 1 px pen on whole pixels along the frame's edge.
  p.drawRoundedRect(f.Rect().adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// The bar spans y 4 to 41, and the halo of the lit look needs 2 px more, up to 43.
void DrawEffectButtonCn(QPainter& p, const Frame& f) { EffectBar(p, QRectF(14, 4, f.width - 28, 37), 6, f.index); }

// The 2 px side margin is exactly what the halo in EffectBar reaches beyond the bar.
void DrawEffectButtonEn(QPainter& p, const Frame& f) { EffectBar(p, QRectF(2, 4, f.width - 4, 37), 12, f.index); }

void DrawDialogButton(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  struct Look {
    QColor top, bottom, border;
  };
  // In the order of State, which is used as the index.
  static const Look kLooks[4] = {
      {QColor(0xff, 0xff, 0xff), QColor(0xe9, 0xee, 0xf4), QColor(0xa4, 0xb3, 0xc6)},
      {QColor(0xf5, 0xf9, 0xff), QColor(0xd9, 0xe7, 0xf7), QColor(0x4f, 0x84, 0xc7)},
      {QColor(0xcf, 0xdf, 0xf3), QColor(0xe2, 0xec, 0xf8), QColor(0x35, 0x66, 0xa6)},
      {QColor(0xf3, 0xf3, 0xf3), QColor(0xea, 0xea, 0xea), QColor(0xd0, 0xd0, 0xd0)},
  };
  const State st = StateOf(f.index);
  // A copy, because the table is shared by all frames and the checked tint changes the colours.
  Look look = kLooks[st];
  if (CheckedOf(f.index) && st != kDisabled) {
    // Moves 60 percent of the way to blue: the normal white top becomes (220, 232, 247). A checked
    // but disabled button keeps the plain grey.
    look.top = Mix(look.top, QColor(0xc4, 0xd8, 0xf2), 0.6);
    look.bottom = Mix(look.bottom, QColor(0xb3, 0xcc, 0xec), 0.6);
  }
  const QRectF r = f.Rect().adjusted(1, 1, -1, -1);
  FillRounded(p, r, 4, look.top, look.bottom, look.border);
  // No highlight when pushed or disabled, which leaves those two looking flat.
  if (st != kPushed && st != kDisabled) TopGloss(p, r, 4, 200);
}

void DrawEditBox(QPainter& p, const Frame& f) {
  p.setRenderHint(QPainter::Antialiasing);
  FillRounded(p, f.Rect(), 2, QColor(0xfb, 0xfc, 0xfd), Qt::white, QColor(0xa9, 0xb4, 0xc2));
  p.setPen(QPen(QColor(0, 0, 0, 18), 1));
  // At y = 1.5 the 1 px pen fills the second pixel row, right under the border, as a faint inner
  // shadow.
  p.drawLine(QPointF(2, 1.5), QPointF(f.width - 2, 1.5));
}

}  // namespace art

}  // namespace qz4
