/*
 * Loads images for controls and paints them in frames, one for each state. CSkinPool::LoadTable
 * reads the XML table, LoadSkinImage fetches the bytes, and CSkinImage reads the header to learn
 * the size but puts off decoding until Pixels is first called. The skin classes cut a frame from
 * the image and stretch it whole or as a nine-part grid. The pool takes ownership of the skins and
 * hands out plain pointers through Find.
 */
#include "kit/Skin.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/Log.h"
#include "kit/Pos.h"
#include "kit/Res.h"

namespace qz4 {

QByteArray ImageFormatOf(const QByteArray& data) {
  const auto starts = [&data](std::string_view magic) {
    // The length is checked first, so memcmp does not read past the end of short data.
    return data.size() >= static_cast<qsizetype>(magic.size()) &&
           std::memcmp(data.constData(), magic.data(), magic.size()) == 0;
  };
  using namespace std::string_view_literals;
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "png";
  if (starts("BM"sv)) return "bmp";
  // This signature begins with zero bytes; the sv suffix keeps its full length, where a plain C
  // string would count as empty.
  if (starts("\0\0\x01\0"sv)) return "ico";
  if (starts("\xff\xd8\xff"sv)) return "jpeg";
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "gif";
  return {};
}

// Names the format found from the first bytes and turns off Qt's own detection. For unknown data
// the reader is left as it was and detects by itself.
void TellImageFormat(QImageReader& reader, const QByteArray& data) {
  const QByteArray format = ImageFormatOf(data);
  if (format.isEmpty()) return;
  reader.setFormat(format);
  reader.setAutoDetectImageFormat(false);
}

namespace {
// Takes the array by value because QBuffer needs a non-const one; Qt shares the bytes, so the copy
// is cheap. Failure gives a null image.
QImage Decode(QByteArray data) {
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  TellImageFormat(reader, data);
  return reader.read();
}
}  // namespace

// Already decoded: m_data stays empty, so Pixels returns m_image at once. Premultiplied alpha is a
// format QPainter blends quickly.
CSkinImage::CSkinImage(QImage image)
    : m_size(image.size()), m_image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

// Gives nothing if neither the header nor a full decode yields an image. Damaged pixels behind a
// good header are not noticed here but in Pixels.
std::optional<CSkinImage> CSkinImage::FromData(QByteArray data, std::string label) {
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  TellImageFormat(reader, data);
  const QSize size = reader.size();  // the header only
  if (!size.isValid() || size.isEmpty()) {
    // A format that does not tell its size up front: decode it now.
    QImage image = Decode(data);
    if (image.isNull()) return std::nullopt;
    return CSkinImage(std::move(image));
  }
  CSkinImage skin;
  skin.m_size = size;
  skin.m_data = data;  // shared, not copied
  skin.m_label = std::move(label);
  return skin;
}

const QImage& CSkinImage::Pixels() const {
  if (m_data.isEmpty()) return m_image;
  const QImage image = Decode(m_data);
  if (image.isNull())
    QZ4_LOG("image %s cannot be decoded", m_label.c_str());
  else if (image.size() != m_size)
    QZ4_LOG("image %s is not the size its header says", m_label.c_str());
  else
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Cleared after a failure too, so a bad image is decoded and logged once and not at each paint.
  m_data.clear();
  return m_image;
}

CSkinImgList::CSkinImgList(CSkinImage image, int states, bool vertical)
    : m_image(std::move(image)), m_states(std::max(1, states)), m_vertical(vertical) {}

QSize CSkinImgList::FrameSize() const {
  // Whole pixels per frame: 3 states side by side in an image 91 wide give frames of 30, and the
  // last column is unused.
  if (m_vertical) return {m_image.width(), m_image.height() / m_states};
  return {m_image.width() / m_states, m_image.height()};
}

QRect CSkinImgList::FrameRect(int state) const {
  // Controls may ask for a state the image lacks: state 3 of a two-state image gives frame 1, the
  // last.
  const int s = std::clamp(state, 0, m_states - 1);
  const QSize f = FrameSize();
  if (m_vertical) return {0, s * f.height(), f.width(), f.height()};
  return {s * f.width(), 0, f.width(), f.height()};
}

void CSkinImgList::Draw(QPainter& painter, const QRect& rect, int state, int alpha) const {
  if (m_image.isNull() || rect.isEmpty()) return;
  painter.save();
  // Multiplies with the opacity already on the painter, so a fade set by the caller still counts;
  // save and restore keep the change from leaking out.
  painter.setOpacity(painter.opacity() * std::clamp(alpha, 0, 255) / 255.0);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, m_image.Pixels(), FrameRect(state));
  painter.restore();
}

CSkinImgFrame::CSkinImgFrame(CSkinImage image, int states, QMargins margins, bool vertical)
    : CSkinImgList(std::move(image), states, vertical), m_margins(margins) {}

void CSkinImgFrame::Draw(QPainter& painter, const QRect& rect, int state, int alpha) const {
  if (m_image.isNull() || rect.isEmpty()) return;
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(alpha, 0, 255) / 255.0);
  DrawNineGrid(painter, m_image.Pixels(), FrameRect(state), rect, m_margins);
  painter.restore();
}

// Cuts source and destination into three columns and three rows. The corners keep their size while
// the margins fit, the edges stretch along one axis and the middle along both.
void DrawNineGrid(QPainter& painter, const QImage& image, const QRect& src, const QRect& dest, const QMargins& m) {
  // Margins larger than the destination shrink so the corners never overlap.
  int l = m.left(), r = m.right(), t = m.top(), b = m.bottom();
  if (l + r > dest.width()) {
    // Shared in proportion, with the rest going to the right: margins of 10 and 10 in a width of
    // 15 become 7 and 8. The left must be set first, as the right is what remains.
    l = dest.width() * l / std::max(1, l + r);
    r = dest.width() - l;
  }
  if (t + b > dest.height()) {
    t = dest.height() * t / std::max(1, t + b);
    b = dest.height() - t;
  }
  // Limits the margins to the source frame separately, so a cut never reaches into the
  // neighbouring frame.
  const int sl = std::min(m.left(), src.width()), sr = std::min(m.right(), src.width() - sl);
  const int st = std::min(m.top(), src.height()), sb = std::min(m.bottom(), src.height() - st);
  // Four cut positions, the last one just past the edge. A source 30 wide with margins of 5 gives
  // 0, 5, 25, 30; a destination of 100 gives 0, 5, 95, 100, so the middle stretches from 20 to 90.
  const int sx[4] = {src.left(), src.left() + sl, src.left() + src.width() - sr, src.left() + src.width()};
  const int sy[4] = {src.top(), src.top() + st, src.top() + src.height() - sb, src.top() + src.height()};
  const int dx[4] = {dest.left(), dest.left() + l, dest.left() + dest.width() - r, dest.left() + dest.width()};
  const int dy[4] = {dest.top(), dest.top() + t, dest.top() + dest.height() - b, dest.top() + dest.height()};
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect s(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      const QRect d(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
      // A margin of 0 leaves its row or column empty; with no margins just the middle cell is
      // drawn.
      if (s.isEmpty() || d.isEmpty()) continue;
      painter.drawImage(d, image, s);
    }
  }
}

SSkinVScrollbar::SSkinVScrollbar(CSkinImage image, int states, int margin)
    : m_image(std::move(image)), m_states(std::max(1, states)), m_margin(std::max(0, margin)) {}

// States lie side by side and the four parts below each other: an image 36 by 64 with 3 states has
// frames of 12 by 16.
QSize SSkinVScrollbar::FrameSize() const { return {m_image.width() / m_states, m_image.height() / 4}; }

// Used as an ordinary skin, it paints the rail.
void SSkinVScrollbar::Draw(QPainter& painter, const QRect& rect, int state, int alpha) const {
  DrawPart(painter, ScrollBarPart::Rail, rect, state, alpha);
}

static int PartRow(ScrollBarPart part) {
  switch (part) {
    case ScrollBarPart::ArrowUp:
      return 0;
    case ScrollBarPart::Rail:
      return 1;
    case ScrollBarPart::Thumb:
      return 2;
    case ScrollBarPart::ArrowDown:
      return 3;
  }
  // Reached for a value outside the enumeration, which is drawn as the thumb.
  return 2;
}

void SSkinVScrollbar::DrawPart(QPainter& painter, ScrollBarPart part, const QRect& rect, int state, int alpha,
                               bool) const {
  if (m_image.isNull() || rect.isEmpty()) return;
  const QSize f = FrameSize();
  // With frames of 12 by 16, the thumb in state 1 comes from x 12, y 32.
  const QRect src(std::clamp(state, 0, m_states - 1) * f.width(), PartRow(part) * f.height(), f.width(), f.height());
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(alpha, 0, 255) / 255.0);
  // Rail and thumb change length, so their ends are kept by margins at top and bottom; the arrows
  // are scaled whole.
  if (part == ScrollBarPart::Rail || part == ScrollBarPart::Thumb)
    DrawNineGrid(painter, m_image.Pixels(), src, rect, QMargins(0, m_margin, 0, m_margin));
  else
    painter.drawImage(rect, m_image.Pixels(), src);
  painter.restore();
}

SSkinNewScrollbar::SSkinNewScrollbar(CSkinImage vertical, CSkinImage horizontal, int states, int margin)
    : SSkinVScrollbar(std::move(vertical), states, margin), m_horizontal(std::move(horizontal)) {}

void SSkinNewScrollbar::DrawHorizontalPart(QPainter& painter, ScrollBarPart part, const QRect& rect, int state,
                                           int alpha) const {
  if (m_horizontal.isNull() || rect.isEmpty()) return;
  // Turned round against the vertical image: here the parts lie side by side and the states below
  // each other.
  const int w = m_horizontal.width() / 4, h = m_horizontal.height() / m_states;
  const QRect src(PartRow(part) * w, std::clamp(state, 0, m_states - 1) * h, w, h);
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(alpha, 0, 255) / 255.0);
  if (part == ScrollBarPart::Rail || part == ScrollBarPart::Thumb)
    DrawNineGrid(painter, m_horizontal.Pixels(), src, rect, QMargins(m_margin, 0, m_margin, 0));
  else
    painter.drawImage(rect, m_horizontal.Pixels(), src);
  painter.restore();
}

std::optional<CSkinImage> LoadSkinImage(const CResources& res, std::string_view src) {
  std::string type, name;
  // A source without a colon is looked up as type IMG, so "close" means "IMG:close".
  SplitResId(src, type, name, "IMG");
  auto bytes = res.Load(type, name);
  if (!bytes) return std::nullopt;
  std::optional<CSkinImage> image = CSkinImage::FromData(std::move(*bytes), type + ":" + name);
  if (!image) QZ4_LOG("image %s:%s cannot be decoded", type.c_str(), name.c_str());
  return image;
}

void CSkinPool::Add(std::string_view name, std::unique_ptr<ISkin> skin) {
  // A name added again replaces and destroys the earlier skin, so pointers that Find gave out for
  // it must no longer be used.
  if (skin) m_skins[std::string(name)] = std::move(skin);
}

const ISkin* CSkinPool::Find(std::string_view name) const {
  const auto it = m_skins.find(name);
  return it == m_skins.end() ? nullptr : it->second.get();
}

static QMargins ReadMargins(const pugi::xml_node& e) {
  int q[4] = {0, 0, 0, 0};
  // Read from general to particular, each later attribute overriding the earlier: margin_x 6 with
  // left 4 gives 4 on the left and 6 on the right. The order in q is left, top, right, bottom.
  if (auto m = e.attribute("margin")) ParseQuad(m.value(), q);
  if (auto m = e.attribute("margin_x")) q[0] = q[2] = ToInt(m.value(), 0);
  if (auto m = e.attribute("margin_y")) q[1] = q[3] = ToInt(m.value(), 0);
  if (auto m = e.attribute("left")) q[0] = ToInt(m.value(), 0);
  if (auto m = e.attribute("top")) q[1] = ToInt(m.value(), 0);
  if (auto m = e.attribute("right")) q[2] = ToInt(m.value(), 0);
  if (auto m = e.attribute("bottom")) q[3] = ToInt(m.value(), 0);
  return QMargins(q[0], q[1], q[2], q[3]);
}

int CSkinPool::LoadTable(const pugi::xml_node& table, const CResources& res) {
  int loaded = 0;
  for (pugi::xml_node e : table.children()) {
    // Comments and text between the elements are nodes as well.
    if (e.type() != pugi::node_element) continue;
    const std::string kind = ToLowerAscii(e.name());
    const std::string name = e.attribute("name").value();
    // Without a name the skin could not be looked up, so the entry is passed over.
    if (name.empty()) continue;
    const int states = std::max(1, ToInt(e.attribute("states").value(), 1));
    const bool vertical = ParseBool(e.attribute("vertical").value());
    const char* src = e.attribute("src").value();
    std::unique_ptr<ISkin> skin;
    if (kind == "imglist") {
      if (auto img = LoadSkinImage(res, src)) skin = std::make_unique<CSkinImgList>(std::move(*img), states, vertical);
    } else if (kind == "imgframe") {
      if (auto img = LoadSkinImage(res, src))
        skin = std::make_unique<CSkinImgFrame>(std::move(*img), states, ReadMargins(e), vertical);
    } else if (kind == "vscrollbar" || kind == "scrollbar") {
      const int margin = ToInt(e.attribute("margin").value(), 0);
      if (auto img = LoadSkinImage(res, src)) skin = std::make_unique<SSkinVScrollbar>(std::move(*img), states, margin);
    } else if (kind == "newscrollbar") {
      // srcVert goes before src, and srcHorz before src2.
      const char* vsrc = e.attribute("srcVert") ? e.attribute("srcVert").value() : src;
      const char* hsrc = e.attribute("srcHorz") ? e.attribute("srcHorz").value() : e.attribute("src2").value();
      auto v = LoadSkinImage(res, vsrc);
      auto h = LoadSkinImage(res, hsrc);
      const int margin = ToInt(e.attribute("margin").value(), 0);
      // The vertical image is enough; without a horizontal one an empty image takes its place.
      if (v)
        skin = std::make_unique<SSkinNewScrollbar>(std::move(*v), h ? std::move(*h) : CSkinImage(), states, margin);
    } else {
      QZ4_LOG("skin %s: unknown kind %s", name.c_str(), e.name());
      continue;
    }
    // One missing image costs just its own entry, and the rest of the table is still loaded.
    if (!skin) {
      QZ4_LOG("skin %s: image %s missing", name.c_str(), src);
      continue;
    }
    Add(name, std::move(skin));
    // Counts entries, not names: a name listed twice counts twice, though the last one stays in
    // the pool.
    ++loaded;
  }
  return loaded;
}

}  // namespace qz4
