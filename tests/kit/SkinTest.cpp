#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "kit/Skin.h"

namespace qz4 {
namespace {

// `noise` keeps the pixel data large, so that cutting the file leaves its header whole.
QByteArray Png(int w, int h, QColor color, bool noise = false) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(color);
  if (noise)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

QColor DrawnAt(const ISkin& skin, QPoint at) {
  QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  skin.Draw(p, QRect(0, 0, 20, 20), 0);
  p.end();
  return canvas.pixelColor(at);
}

// Skin pictures are sized from their header at load and decoded when first drawn; a
// picture whose body turns out broken must draw nothing rather than garbage or a crash.
TEST(SkinImage, SizedFromTheHeaderAndDecodedWhenDrawn) {
  QByteArray broken = Png(40, 10, Qt::red, true);
  broken.truncate(broken.size() / 2);  // header intact, pixels cut off
  struct Case {
    const char* name;
    QByteArray data;
    bool loads;
    QColor drawn;
  };
  const Case cases[] = {
      {"good", Png(40, 10, Qt::red), true, Qt::red},
      {"broken body", broken, true, Qt::transparent},
      {"not a picture", QByteArray("plain text, no picture"), false, {}},
      {"empty", QByteArray(), false, {}},
  };
  for (const Case& c : cases) {
    std::optional<CSkinImage> image = CSkinImage::FromData(c.data, c.name);
    ASSERT_EQ(image.has_value(), c.loads) << c.name;
    if (!image) continue;
    const CSkinImgList skin(std::move(*image), 2);
    EXPECT_EQ(skin.FrameSize(), QSize(20, 10)) << c.name;
    EXPECT_EQ(DrawnAt(skin, {10, 10}), c.drawn) << c.name;
    EXPECT_EQ(DrawnAt(skin, {10, 10}), c.drawn) << c.name << " (second draw)";
  }
}

}  // namespace
}  // namespace qz4
