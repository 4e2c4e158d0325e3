#pragma once

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

class QImageReader;
class QPainter;

// Skins: a named image and how it is cut into frames and stretched.
namespace qz4 {

// The image format the data's first bytes name ("png", "bmp", "ico", "jpeg", "gif"), for
// Qt's readers: told the format, Qt opens that one reader instead of trying every image
// plugin on the data, which loads them all. Empty when the bytes name none of them.
QByteArray ImageFormatOf(const QByteArray& data);
// Points `reader` at the format `data` names, with Qt's probing off; leaves it probing when
// the bytes name none.
void TellImageFormat(QImageReader& reader, const QByteArray& data);

// A skin's (or an icon's) picture. Its size comes from the file's header when the skin table loads; the
// pixels are decoded at the first draw, so the skins of windows not shown yet cost no
// decoding at start. A picture whose body does not decode draws nothing (logged once).
// Threads: the UI thread, like every control that draws it.
class CSkinImage {
 public:
  CSkinImage() = default;
  // Implicit: any decoded picture serves as a skin's picture.
  CSkinImage(QImage image);
  // Null when the data is not a picture whose size can be read.
  static std::optional<CSkinImage> FromData(QByteArray data, std::string label);

  bool isNull() const { return m_size.isEmpty(); }
  int width() const { return m_size.width(); }
  int height() const { return m_size.height(); }
  // Premultiplied ARGB, decoded at the first call.
  const QImage& Pixels() const;

 private:
  QSize m_size;
  mutable QByteArray m_data;  // the encoded picture until it is decoded
  std::string m_label;        // for the log line
  mutable QImage m_image;
};

class ISkin {
 public:
  virtual ~ISkin() = default;
  // Draws frame `state` (clamped to the frames there are) into `rect` at `alpha` (0..255).
  virtual void Draw(QPainter& painter, const QRect& rect, int state, int alpha = 255) const = 0;
  virtual int States() const = 0;
  // The size of one frame.
  virtual QSize FrameSize() const = 0;
};

// An image cut into N equal frames side by side (or stacked, when vertical); a frame is
// drawn unstretched when it fits exactly, else scaled to the rectangle.
class CSkinImgList : public ISkin {
 public:
  CSkinImgList(CSkinImage image, int states, bool vertical = false);
  void Draw(QPainter& painter, const QRect& rect, int state, int alpha = 255) const override;
  int States() const override { return m_states; }
  QSize FrameSize() const override;
  QRect FrameRect(int state) const;

 protected:
  CSkinImage m_image;
  int m_states;
  bool m_vertical;
};

// Like the image list, but each frame stretches as a nine-grid: the margins stay unscaled.
class CSkinImgFrame : public CSkinImgList {
 public:
  CSkinImgFrame(CSkinImage image, int states, QMargins margins, bool vertical = false);
  void Draw(QPainter& painter, const QRect& rect, int state, int alpha = 255) const override;
  const QMargins& Margins() const { return m_margins; }

 private:
  QMargins m_margins;
};

// Draws `src` of `image` into `dest` as a nine-grid with `margins` kept unscaled.
void DrawNineGrid(QPainter& painter, const QImage& image, const QRect& src, const QRect& dest, const QMargins& margins);

// Parts of a scroll bar.
enum class ScrollBarPart { ArrowUp, ArrowDown, Rail, Thumb };

// A vertical scroll-bar strip: one column per state (normal, hover, pushed), and in each
// column four rows of equal height: up arrow, rail, thumb, down arrow. Rail and thumb
// stretch along the bar keeping `margin` pixels at both ends.
class SSkinVScrollbar : public ISkin {
 public:
  SSkinVScrollbar(CSkinImage image, int states, int margin);
  void Draw(QPainter& painter, const QRect& rect, int state, int alpha = 255) const override;
  void DrawPart(QPainter& painter, ScrollBarPart part, const QRect& rect, int state, int alpha = 255,
                bool horizontal = false) const;
  int States() const override { return m_states; }
  QSize FrameSize() const override;
  // The thickness of the bar (one column's width).
  int Thickness() const { return FrameSize().width(); }

 protected:
  CSkinImage m_image;
  int m_states;
  int m_margin;
};

// Vertical and horizontal strips; the horizontal one is the vertical one turned, with
// states in rows and parts in columns.
class SSkinNewScrollbar : public SSkinVScrollbar {
 public:
  SSkinNewScrollbar(CSkinImage vertical, CSkinImage horizontal, int states, int margin);
  void DrawHorizontalPart(QPainter& painter, ScrollBarPart part, const QRect& rect, int state, int alpha = 255) const;

 private:
  CSkinImage m_horizontal;
};

class CResources;

// Named skins. Loads the entries of a skin table: <imglist>, <imgframe>, <vscrollbar>,
// <newScrollbar> (aliases accepted), each with name, src ("IMG:name" or a bare image name),
// states, margin / left,top,right,bottom, vertical.
class CSkinPool {
 public:
  // Returns how many skins were loaded; entries whose image is missing are skipped.
  int LoadTable(const pugi::xml_node& table, const CResources& res);
  void Add(std::string_view name, std::unique_ptr<ISkin> skin);
  const ISkin* Find(std::string_view name) const;
  std::size_t Size() const { return m_skins.size(); }

 private:
  std::map<std::string, std::unique_ptr<ISkin>, std::less<>> m_skins;
};

// Loads an image resource, "IMG:name" or a bare name (type IMG), to be decoded at its first
// draw; null when missing or its size cannot be read.
std::optional<CSkinImage> LoadSkinImage(const CResources& res, std::string_view src);

}  // namespace qz4
