/*
 * Shows one of several child pages at a time and draws a strip of tabs above them to choose from.
 * The page list is not stored but gathered from the children whenever it is needed, and `m_curSel`
 * is an index into it. Layout, painting and hit testing use the same tab position and sizes, and a
 * click goes through HitTab to SetCurSel, which switches the page and then fires the event.
 */
#include "kit/TabCtrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "kit/App.h"
#include "kit/Attr.h"
#include "kit/Skin.h"

namespace qz4 {

bool STabPage::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "title") {
    SetTitle(App().Styles().ResolveString(value));
    return true;
  }
  return SWindow::SetAttribute(name, value);
}

void STabPage::SetTitle(const QString& title) {
  m_title = title;
  // The title is painted by the parent's tab strip, not by the page, so it is the parent that must
  // repaint.
  if (parentWidget()) parentWidget()->update();
}

STabCtrl::STabCtrl(SApplication& app) : SWindow(app) {
  // Without tracking, Qt sends move events only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  SWindow::SetAttribute("textMode", "0x25");
}

bool STabCtrl::SetAttribute(std::string_view name, std::string_view value) {
  // Stores the index without firing an event; the visible page follows at the next
  // ShowCurrentPage, which LayoutChildren calls.
  if (name == "curSel")
    m_curSel = std::max(0, ToInt(value, 0));
  else if (name == "tabWidth")
    m_tabWidth = std::max(0, ToInt(value, m_tabWidth));
  else if (name == "tabHeight")
    m_tabHeight = std::max(0, ToInt(value, m_tabHeight));
  else if (name == "tabPos") {
    int x = 0, y = 0;
    if (ParseIntPair(value, x, y))
      m_tabX = x, m_tabY = y;
    else
      m_tabX = ToInt(value, 0), m_tabY = 0;
  } else if (name == "tabInterSize")
    m_interSize = std::max(0, ToInt(value, 0));
  else if (name == "interSkin" || name == "tabInterSkin")
    m_interSkin = App().FindSkin(value);
  else if (name == "tabSkin")
    m_tabSkin = App().FindSkin(value);
  else if (name == "tabAlign") { /* tabs are always on top */
  } else
    return SWindow::SetAttribute(name, value);
  update();
  return true;
}

// Children that are not pages are passed over and take no index, so a page's index can differ from
// its position among the children.
std::vector<STabPage*> STabCtrl::Pages() const {
  std::vector<STabPage*> out;
  for (SWindow* w : Children())
    if (auto* page = dynamic_cast<STabPage*>(w)) out.push_back(page);
  return out;
}

int STabCtrl::GetItemCount() const { return static_cast<int>(Pages().size()); }

STabPage* STabCtrl::GetItem(int index) const {
  const auto pages = Pages();
  if (index < 0 || index >= static_cast<int>(pages.size())) return nullptr;
  return pages[index];
}

void STabCtrl::ShowCurrentPage() {
  const auto pages = Pages();
  for (int i = 0; i < static_cast<int>(pages.size()); ++i) pages[i]->setVisible(i == m_curSel);
}

void STabCtrl::LayoutChildren() {
  // Pages start below the strip: tabY 2 and tabHeight 30 move their top down by 32. With no tab
  // height they fill the whole area.
  const QRect area = ChildArea().adjusted(0, m_tabHeight > 0 ? m_tabY + m_tabHeight : 0, 0, 0);
  ShowCurrentPage();
  for (STabPage* page : Pages()) {
    page->setGeometry(area);
    // Hidden pages are laid out as well, so SetCurSel only has to change visibility.
    page->LayoutChildren();
  }
}

bool STabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  // Choosing the current page again counts as success but fires nothing.
  if (index == m_curSel) return true;
  EventTabSelChanged evt(this);
  evt.oldSel = m_curSel;
  evt.newSel = index;
  m_curSel = index;
  ShowCurrentPage();
  update();
  // Fired last, so handlers already see the new selection and page; the old index survives only in
  // `evt`.
  FireEvent(evt);
  return true;
}

QRect STabCtrl::TabRect(int index) const {
  if (m_tabHeight <= 0 || index < 0 || index >= GetItemCount()) return {};
  const QRect area = ChildArea();
  // With tabX 5, tabWidth 80 and tabInterSize 2, tab 2 starts 5 + 2 * 82 = 169 pixels from the
  // area's left edge.
  return {area.left() + m_tabX + index * (m_tabWidth + m_interSize), area.top() + m_tabY, m_tabWidth, m_tabHeight};
}

int STabCtrl::HitTab(const QPoint& pt) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (TabRect(i).contains(pt)) return i;
  return -1;
}

void STabCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawBackground(p);
  if (m_tabHeight <= 0) return;
  const auto pages = Pages();
  p.setFont(TextFont());
  for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
    const QRect r = TabRect(i);
    // Selection takes precedence over hover.
    const int frame = i == m_curSel ? 2 : i == m_hover ? 1 : 0;
    if (m_tabSkin) m_tabSkin->Draw(p, r, frame, Alpha());
    // Separators go only between tabs, so none follows the last one.
    if (m_interSkin && m_interSize > 0 && i + 1 < static_cast<int>(pages.size())) {
      const QSize s = m_interSkin->FrameSize();
      const int h = std::min(s.height(), r.height());
      // QRect's right() is the last pixel inside, hence the + 1 to reach the gap. A separator 20
      // high beside a 30 high tab is centred 5 pixels down.
      m_interSkin->Draw(p, QRect(r.right() + 1, r.top() + (r.height() - h) / 2, m_interSize, h), 0, Alpha());
    }
    const QString title = Tr(pages[i]->GetTitle());
    p.setPen(TextColor());
    const QRect tr = r.marginsRemoved(Inset());
    p.drawText(tr, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(title, Qt::ElideRight, tr.width()));
  }
}

void STabCtrl::mousePressEvent(QMouseEvent* e) {
  const int hit = HitTab(e->position().toPoint());
  if (e->button() == Qt::LeftButton && hit >= 0) {
    SetCurSel(hit);
    return;
  }
  SWindow::mousePressEvent(e);
}

void STabCtrl::mouseMoveEvent(QMouseEvent* e) {
  const int hit = HitTab(e->position().toPoint());
  // Repaints only when the pointer crosses to another tab or off the tabs, not at every move.
  if (hit != m_hover) {
    m_hover = hit;
    update();
  }
  SWindow::mouseMoveEvent(e);
}

void STabCtrl::leaveEvent(QEvent* e) {
  // No move event arrives once the pointer is outside, so the hover must be cleared here.
  m_hover = -1;
  update();
  SWindow::leaveEvent(e);
}

}  // namespace qz4
