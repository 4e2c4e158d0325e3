#pragma once

// Shared pieces of the artwork generator: the palette, the frame each drawing
// receives, and small painting helpers used by every image.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace qz4 {

namespace art {

// A dark console look: graphite panels, a red signal accent, brushed-metal transport.
namespace pal {
inline const QColor kPanelTop{0x2b, 0x2f, 0x37};
inline const QColor kPanelBottom{0x18, 0x1a, 0x1f};
inline const QColor kWell{0x10, 0x12, 0x16};
inline const QColor kEdge{0x07, 0x08, 0x0a};
inline const QColor kAccent{0xe5, 0x39, 0x35};
inline const QColor kAccentLight{0xff, 0x6a, 0x5c};
inline const QColor kAccentDark{0xa3, 0x17, 0x17};
inline const QColor kMetalTop{0xd9, 0xdc, 0xe1};
inline const QColor kMetalBottom{0xa2, 0xa7, 0xaf};
inline const QColor kInk{0xc8, 0xcc, 0xd2};
inline const QColor kDialogInk{0x38, 0x5e, 0x8b};
}  // namespace pal

// One frame of an image: the painter is already moved to the frame's top-left corner.
struct Frame {
  int index = 0;  // frame number within the image
  int width = 0;  // frame size in pixels
  int height = 0;
  QRectF Rect() const { return QRectF(0, 0, width, height); }
};

// Control states by frame index: buttons 0 normal, 1 hover, 2 pushed, 3 disabled;
// check boxes repeat them for checked at 4-7.
enum State { kNormal = 0, kHover = 1, kPushed = 2, kDisabled = 3 };
inline State StateOf(int index) { return static_cast<State>(index % 4); }
inline bool CheckedOf(int index) { return index >= 4; }

QColor Mix(const QColor& a, const QColor& b, double t);
QColor WithAlpha(QColor c, int alpha);

// A rounded rectangle filled top to bottom from `top` to `bottom`, with an optional
// 1 px border (pen width 0 or a transparent colour means none).
void FillRounded(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom,
                 const QColor& border = Qt::transparent, double borderWidth = 1.0);

// A soft white line along the top inside edge: the light catching a bevel.
void TopGloss(QPainter& p, const QRectF& r, double radius, int alpha);

// The product's emblem (a red tile with level-meter bars) filling `r`.
void DrawEmblem(QPainter& p, const QRectF& r);

// Font for artwork text. The CJK face also covers Latin letters.
QFont ArtFont(int pixelSize, bool bold, double letterSpacing = 0.0);

// Painters of the individual images, one per image file (see the table in main.cpp).
using DrawFn = void (*)(QPainter&, const Frame&);

void DrawShadow(QPainter&, const Frame&);
void DrawMainPanelCn(QPainter&, const Frame&);
void DrawMainPanelEn(QPainter&, const Frame&);
void DrawDialogPanel(QPainter&, const Frame&);
void DrawTipBubble(QPainter&, const Frame&);
void DrawMenuBackground(QPainter&, const Frame&);

void DrawMainClose(QPainter&, const Frame&);
void DrawMainMenu(QPainter&, const Frame&);
void DrawDialogClose(QPainter&, const Frame&);
void DrawStopButton(QPainter&, const Frame&);
void DrawSwitch(QPainter&, const Frame&);
void DrawFocusRing(QPainter&, const Frame&);
void DrawEffectButtonCn(QPainter&, const Frame&);
void DrawEffectButtonEn(QPainter&, const Frame&);
void DrawDialogButton(QPainter&, const Frame&);
void DrawEditBox(QPainter&, const Frame&);

void DrawProgressGroove(QPainter&, const Frame&);
void DrawProgressFill(QPainter&, const Frame&);
void DrawTabSeparator(QPainter&, const Frame&);
void DrawTab(QPainter&, const Frame&);
void DrawSliderRail(QPainter&, const Frame&);
void DrawSliderPos(QPainter&, const Frame&);
void DrawSliderThumb(QPainter&, const Frame&);
void DrawSmallRail(QPainter&, const Frame&);
void DrawSmallBar(QPainter&, const Frame&);
void DrawVScrollbar(QPainter&, const Frame&);
void DrawHScrollbar(QPainter&, const Frame&);
void DrawMenuItem(QPainter&, const Frame&);
void DrawMenuArrow(QPainter&, const Frame&);

void DrawIcon(QPainter&, const Frame&);

}  // namespace art

}  // namespace qz4
