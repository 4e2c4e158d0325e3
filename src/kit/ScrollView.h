#pragma once

#include <memory>

#include "kit/Window.h"

namespace qz4 {

class SSkinVScrollbar;
class SScrollContent;
class SScrollBarWnd;

// "scrollview": a view onto content that may be taller (or wider) than the view. The
// content is as large as its children reach unless `viewSize` fixes it; the wheel scrolls
// by `scrollStep` pixels a notch; a vertical bar drawn with `sbSkin` appears when needed.
// Children of the layout element (and those created at run time) go into the content.
class SScrollView : public SWindow {
 public:
  static constexpr const char* kElement = "scrollview";
  explicit SScrollView(SApplication& app);
  ~SScrollView() override;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  SWindow* ChildContainer() override;
  void LayoutChildren() override;

  // Size of the content (from the children, or fixed by viewSize); as of the last layout.
  // A view hidden in its window (on a page of another tab) is laid out when it shows.
  QSize GetViewSize() const { return m_contentSize; }
  QPoint GetScrollPos() const { return m_scroll; }
  // Scrolls to `y` (clamped); returns the position taken.
  int SetScrollPos(int y);
  int ScrollStep() const { return m_step; }
  // The part of the view the content is shown in.
  QRect ViewRect() const;
  bool HasVScrollBar() const;

 protected:
  void wheelEvent(QWheelEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  friend class SScrollBarWnd;
  void PlaceContent();

  SScrollContent* m_content = nullptr;  // owned by this widget
  SScrollBarWnd* m_bar = nullptr;       // owned by this widget
  const SSkinVScrollbar* m_sbSkin = nullptr;
  int m_viewW = -1;
  int m_viewH = -1;
  int m_step = 60;
  int m_wheelRest = 0;  // wheel turn not yet scrolled, in eighths of a degree
  QSize m_contentSize;
  QPoint m_scroll;
  bool m_layoutPending = false;  // asked for while hidden in its window
};

}  // namespace qz4
