/*
 * Scrolls content taller than the view by moving one content window that holds the children.
 * LayoutChildren places the children and measures them into m_contentSize; PlaceContent then
 * shifts the content by m_scroll and shows or hides the bar. Bar and wheel both go through
 * SetScrollPos, which clamps and places again. Whether there is a bar depends on m_contentSize, so
 * it must be up to date before ViewRect is used.
 */
#include "kit/ScrollView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "kit/App.h"
#include "kit/Skin.h"

namespace qz4 {

// The content of a scroll view: the scroll view places it and its children.
class SScrollContent : public SWindow {
 public:
  SScrollContent(SApplication& app, SScrollView& view) : SWindow(app), m_view(view) {}
  // A layout asked of the content goes to the view, since new child sizes can change the content
  // size and the need for a bar. The view comes back through LayoutIn; calling LayoutChildren
  // there would recurse.
  void LayoutChildren() override { m_view.LayoutChildren(); }
  void LayoutIn(const QRect& area) { LayoutChildrenIn(area); }

 protected:
  // Skips SWindow's own resize handling, because PlaceContent sizes this window after the children
  // have been laid out.
  void resizeEvent(QResizeEvent* e) override { QWidget::resizeEvent(e); }

 private:
  SScrollView& m_view;
};

// The vertical bar: rail and thumb from the skin; the thumb can be dragged and a click on
// the rail pages.
class SScrollBarWnd : public QWidget {
 public:
  // Without tracking, moves arrive just while a button is held and hover would not show.
  explicit SScrollBarWnd(SScrollView& view) : m_view(view) { setMouseTracking(true); }

  QRect ThumbRect() const {
    const int viewH = m_view.ViewRect().height();
    const int total = std::max(1, m_view.m_contentSize.height());
    // Thumb and bar have the same ratio as view and content, with 12 pixels as the least. View and
    // bar 200 high, content 800: the thumb is 50 high, and scroll 300 of 600 puts it at y 75.
    const int h = std::max(12, height() * viewH / total);
    const int range = std::max(1, total - viewH);
    const int y = (height() - h) * m_view.m_scroll.y() / range;
    return {0, y, width(), h};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!m_view.m_sbSkin) return;
    QPainter p(this);
    m_view.m_sbSkin->DrawPart(p, ScrollBarPart::Rail, rect(), 0);
    m_view.m_sbSkin->DrawPart(p, ScrollBarPart::Thumb, ThumbRect(), m_drag ? 2 : m_hover ? 1 : 0);
  }
  void mousePressEvent(QMouseEvent* e) override {
    const QPoint pt = e->position().toPoint();
    const QRect thumb = ThumbRect();
    if (thumb.contains(pt)) {
      m_drag = true;
      // Remembers where the thumb was gripped, so it does not jump to the pointer on the first
      // move.
      m_grabY = pt.y() - thumb.top();
    } else {
      const int page = m_view.ViewRect().height();
      m_view.SetScrollPos(m_view.m_scroll.y() + (pt.y() < thumb.top() ? -page : page));
    }
    update();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint pt = e->position().toPoint();
    const bool hover = ThumbRect().contains(pt);
    if (hover != m_hover) m_hover = hover, update();
    if (!m_drag) return;
    const QRect thumb = ThumbRect();
    const int track = std::max(1, height() - thumb.height());
    const int range = std::max(0, m_view.m_contentSize.height() - m_view.ViewRect().height());
    // Inverse of ThumbRect: with track 150 and range 600, a thumb top of 75 gives 300.
    m_view.SetScrollPos((pt.y() - m_grabY) * range / track);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    m_drag = false;
    update();
  }
  void leaveEvent(QEvent*) override {
    m_hover = false;
    update();
  }

 private:
  SScrollView& m_view;
  bool m_drag = false;
  bool m_hover = false;
  int m_grabY = 0;
};

SScrollView::SScrollView(SApplication& app) : SWindow(app) {
  auto content = std::make_unique<SScrollContent>(app, *this);
  // Ownership passes to Qt with setParent below, and the view deletes both widgets as its
  // children.
  m_content = content.release();
  m_content->setParent(this);
  auto bar = std::make_unique<SScrollBarWnd>(*this);
  m_bar = bar.release();
  m_bar->setParent(this);
  m_bar->hide();
}

SScrollView::~SScrollView() = default;

bool SScrollView::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "viewSize") {
    ParseIntPair(value, m_viewW, m_viewH);
  } else if (name == "scrollStep") {
    int q[4] = {m_step, 0, 0, 0};
    // A step of at least 1 keeps the wheel from standing still or running backwards.
    if (ParseQuad(value, q)) m_step = std::max(1, q[0]);
  } else if (name == "sbSkin") {
    // A skin of another kind casts to null, which means no bar.
    m_sbSkin = dynamic_cast<const SSkinVScrollbar*>(App().FindSkin(value));
  } else {
    return SWindow::SetAttribute(name, value);
  }
  return true;
}

SWindow* SScrollView::ChildContainer() { return m_content; }

QRect SScrollView::ViewRect() const {
  QRect r = ChildArea();
  if (HasVScrollBar()) r.setRight(r.right() - m_sbSkin->Thickness());
  return r;
}

void SScrollView::showEvent(QShowEvent* e) {
  SWindow::showEvent(e);
  if (m_layoutPending) LayoutChildren();
}

bool SScrollView::HasVScrollBar() const {
  // Tests the full child area, not ViewRect, which itself calls this method and would recurse. A
  // true result also means that m_sbSkin is set.
  return m_sbSkin && m_contentSize.height() > ChildArea().height() && ChildArea().height() > 0;
}

void SScrollView::LayoutChildren() {
  // Pages of other tabs wait until they show: the main window has six pages of up to a
  // hundred cells, and laying out the hidden ones would delay its first appearance.
  if (!isVisibleTo(window())) {
    m_layoutPending = true;
    return;
  }
  m_layoutPending = false;
  const QRect area = ChildArea();
  // Lay out once over the full width; if that overflows the height, again beside the bar.
  for (int pass = 0; pass < 2; ++pass) {
    QRect view = area;
    // Reached just when the first pass found a skin and an overflow, so m_sbSkin is not null here.
    if (pass == 1) view.setRight(view.right() - m_sbSkin->Thickness());
    const int w = m_viewW >= 0 ? m_viewW : view.width();
    const int h = m_viewH >= 0 ? m_viewH : view.height();
    m_content->LayoutIn(QRect(0, 0, w, h));
    int right = 0, bottom = 0;
    for (SWindow* c : m_content->Children()) {
      if (c->isHidden()) continue;
      // right() and bottom() are the last pixels inside, so + 1 gives the extent: a child at y 40,
      // 20 high, reaches 60.
      right = std::max(right, c->geometry().right() + 1);
      bottom = std::max(bottom, c->geometry().bottom() + 1);
    }
    m_contentSize = QSize(m_viewW >= 0 ? m_viewW : std::max(right, 0), m_viewH >= 0 ? m_viewH : std::max(bottom, 0));
    if (pass == 0 && !(m_sbSkin && m_contentSize.height() > area.height() && area.height() > 0)) break;
  }
  PlaceContent();
}

void SScrollView::PlaceContent() {
  const QRect view = ViewRect();
  const int maxY = std::max(0, m_contentSize.height() - view.height());
  // Content may have shrunk since the last placement: at scroll 600, content now 300 high in a
  // view of 200 goes back to 100.
  m_scroll.setY(std::clamp(m_scroll.y(), 0, maxY));
  m_content->setGeometry(view.left(), view.top() - m_scroll.y(), std::max(view.width(), m_contentSize.width()),
                         std::max(view.height(), m_contentSize.height()));
  if (HasVScrollBar()) {
    m_bar->setGeometry(view.right() + 1, view.top(), m_sbSkin->Thickness(), view.height());
    m_bar->show();
    // Content wider than the view would otherwise cover the bar.
    m_bar->raise();
    m_bar->update();
  } else {
    m_bar->hide();
  }
}

int SScrollView::SetScrollPos(int y) {
  const int maxY = std::max(0, m_contentSize.height() - ViewRect().height());
  m_scroll.setY(std::clamp(y, 0, maxY));
  PlaceContent();
  return m_scroll.y();
}

void SScrollView::wheelEvent(QWheelEvent* e) {
  // A high-resolution wheel or a touchpad sends parts of a notch (120); they add up to a
  // step rather than each scrolling a whole one.
  const int turn = e->angleDelta().y();
  if ((turn > 0 && m_wheelRest < 0) || (turn < 0 && m_wheelRest > 0)) m_wheelRest = 0;
  m_wheelRest += turn;
  const int notches = m_wheelRest / 120;
  m_wheelRest -= notches * 120;
  // Turning up is positive and lowers the position: one notch at step 60 moves 60 pixels towards
  // the top.
  if (notches != 0) SetScrollPos(m_scroll.y() - notches * m_step);
  if (turn != 0) e->accept();
}

}  // namespace qz4
