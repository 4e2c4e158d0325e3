#pragma once

#include "kit/Window.h"

namespace qz4 {

// "progress": a bar from `min` to `max` showing `value`, drawn with `bkgndSkin` under
// `posSkin` (the filled part); vertical bars fill from the bottom.
class SProgress : public SWindow {
 public:
  static constexpr const char* kElement = "progress";
  explicit SProgress(SApplication& app);
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  QSize MeasureContent(int widthHint) const override;

  // The value is kept within the range; a range with max < min is turned round.
  void SetRange(int min, int max);
  void GetRange(int& min, int& max) const {
    min = m_min;
    max = m_max;
  }
  int GetMin() const { return m_min; }
  int GetMax() const { return m_max; }
  void SetValue(int value);
  int GetValue() const { return m_value; }
  bool IsVertical() const { return m_vertical; }
  bool ShowPercent() const { return m_showPercent; }

  const ISkin* BkgndSkin() const { return m_bkgndSkin; }
  const ISkin* PosSkin() const { return m_posSkin; }

 protected:
  void paintEvent(QPaintEvent* e) override;

  const ISkin* m_bkgndSkin = nullptr;
  const ISkin* m_posSkin = nullptr;
  int m_min = 0;
  int m_max = 100;
  int m_value = 0;
  bool m_vertical = false;
  bool m_showPercent = false;
};

// "sliderbar": a progress bar with a thumb (`thumbSkin`) that the user drags, clicks to,
// scrolls or moves with the keys. Each change raises "on_slider_pos" with the value.
class SSliderBar : public SProgress {
 public:
  static constexpr const char* kElement = "sliderbar";
  explicit SSliderBar(SApplication& app);
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SProgress::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  QSize MeasureContent(int widthHint) const override;

  const ISkin* ThumbSkin() const { return m_thumbSkin; }
  bool ThumbInRail() const { return m_thumbInRail; }
  // The thumb's rectangle for the current value.
  QRect ThumbRect() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // Sets the value (clamped) and raises the position event.
  void MoveTo(int value);
  int ValueAt(const QPoint& pt) const;

  const ISkin* m_thumbSkin = nullptr;
  bool m_thumbInRail = false;
  bool m_dragging = false;
  QPoint m_dragOrigin;
  int m_dragStartValue = 0;
  int m_wheelRest = 0;  // wheel turn not yet applied, in eighths of a degree
};

}  // namespace qz4
