#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "kit/App.h"
#include "kit/Skin.h"

namespace qz4::test {

// A skin of `frames` solid squares of `size`, frame k filled with FrameColor(k), so that a
// pixel tells which frame was drawn.
inline QColor FrameColor(int frame) { return QColor::fromHsv((frame * 45) % 360, 255, 200).toRgb(); }

inline std::unique_ptr<ISkin> FrameSkin(QSize size, int frames) {
  QImage img(size.width() * frames, size.height(), QImage::Format_ARGB32);
  QPainter p(&img);
  for (int k = 0; k < frames; ++k) p.fillRect(QRect(QPoint(k * size.width(), 0), size), FrameColor(k));
  p.end();
  return std::make_unique<CSkinImgList>(std::move(img), frames);
}

// Which frame colour fills `pt` of the widget as drawn now; -1 for none.
inline int FrameAt(QWidget& w, QPoint pt, int frames) {
  QImage img(w.size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
  const QColor c = img.pixelColor(pt);
  for (int k = 0; k < frames; ++k)
    if (c == FrameColor(k)) return k;
  return -1;
}

// A mouse event with exactly these buttons held (QTest's own keeps a state of its own).
inline void SendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

}  // namespace qz4::test
