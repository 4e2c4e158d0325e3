#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

class QPainter;

// Skins: a named image and how it is cut into frames and stretched.
namespace qz4 {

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
  CSkinImgList(QImage image, int states, bool vertical = false);
  void Draw(QPainter& painter, const QRect& rect, int state, int alpha = 255) const override;
  int States() const override { return m_states; }
  QSize FrameSize() const override;
  QRect FrameRect(int state) const;

 protected:
  QImage m_image;
  int m_states;
  bool m_vertical;
};

// Like the image list, but each frame stretches as a nine-grid: the margins stay unscaled.
class CSkinImgFrame : public CSkinImgList {
 public:
  CSkinImgFrame(QImage image, int states, QMargins margins, bool vertical = false);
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
  SSkinVScrollbar(QImage image, int states, int margin);
  void Draw(QPainter& painter, const QRect& rect, int state, int alpha = 255) const override;
  void DrawPart(QPainter& painter, ScrollBarPart part, const QRect& rect, int state, int alpha = 255,
                bool horizontal = false) const;
  int States() const override { return m_states; }
  QSize FrameSize() const override;
  // The thickness of the bar (one column's width).
  int Thickness() const { return FrameSize().width(); }

 protected:
  QImage m_image;
  int m_states;
  int m_margin;
};

// Vertical and horizontal strips; the horizontal one is the vertical one turned, with
// states in rows and parts in columns.
class SSkinNewScrollbar : public SSkinVScrollbar {
 public:
  SSkinNewScrollbar(QImage vertical, QImage horizontal, int states, int margin);
  void DrawHorizontalPart(QPainter& painter, ScrollBarPart part, const QRect& rect, int state, int alpha = 255) const;

 private:
  QImage m_horizontal;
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

// Loads an image resource: "IMG:name" or a bare name (type IMG).
QImage LoadImageResource(const CResources& res, std::string_view src);

}  // namespace qz4
