#pragma once

#include <QRect>
#include <memory>

#include "kit/Progress.h"

namespace qz4 {

class SSimpleToolTip;
class CToolTipShare;

// "vyslider": the volume slider. A slider bar with the program's own geometry, painting
// and mouse handling, which shows its value in the shared SSimpleToolTip while the pointer
// rests on the thumb or drags it (with `showPercent` on). UI thread only.
class VySlider : public SSliderBar {
 public:
  static constexpr const char* kElement = "vyslider";
  // Parts of the slider, as GetPartRect takes them.
  enum Part { kPartNone = -1, kPartRail = 0, kPartPosBar = 1, kPartThumb = 2, kPartPaintRail = 3 };

  // `tips` hands out the one value tip that all sliders share; without one the slider keeps
  // its own.
  explicit VySlider(SApplication& app, std::shared_ptr<CToolTipShare> tips = {});
  ~VySlider() override;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SSliderBar::IsClass(e); }

  // A part's rectangle in client coordinates.
  QRect GetPartRect(int part) const;
  bool IsDragging() const { return m_dragging; }
  int HoveredPart() const { return m_hoverPart; }
  // The tip while this slider holds it (null before the first need).
  const SSimpleToolTip* Tip() const { return m_tip.get(); }
  // The skin frame of all three parts: 3 disabled, 2 dragging, 1 thumb hovered, else 0.
  int PartFrame() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // Lengths along the axis: the slider's and the thumb's.
  int AxisLength() const;
  int ThumbLength() const;
  int ThumbStart() const;
  int PartAt(const QPoint& pt) const;
  void MoveOnDrag(const QPoint& pt);
  void HoverAt(const QPoint& pt);
  void ShowValueTip();
  void HideValueTip();

  std::shared_ptr<CToolTipShare> m_tips;
  std::shared_ptr<SSimpleToolTip> m_tip;
  int m_hoverPart = kPartNone;
};

}  // namespace qz4
