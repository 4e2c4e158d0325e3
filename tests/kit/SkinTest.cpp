#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <fstream>
#include <set>
#include <string>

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

// Told the format by the bytes, Qt opens that reader alone: a PNG skin maps no image
// plugin, where trying each on the data would load them all (gif, ico, jpeg) at start.
TEST(SkinImage, APngSkinLoadsNoImagePlugin) {
  // Made by hand: writing a PNG through Qt would load the plugins itself.
  static const char kBluePng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
      "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\x60\x60\xf8\xff\x1f\x82\xa1\x0c\x00\x3f"
      "\xd2\x07\xf9\xb4\x12\x4f\xcd\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  const auto plugins = [] {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
      if (const auto at = line.find("/imageformats/"); at != std::string::npos) found.insert(line.substr(at));
    return found;
  };
  const std::set<std::string> before = plugins();
  std::optional<CSkinImage> image = CSkinImage::FromData(QByteArray(kBluePng, sizeof kBluePng - 1), "png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->Pixels().pixel(1, 1), qRgb(0, 0, 255));
  EXPECT_EQ(plugins(), before);
}

}  // namespace
}  // namespace qz4
