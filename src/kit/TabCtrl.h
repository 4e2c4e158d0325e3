#pragma once

#include "kit/Window.h"

namespace qz4 {

// "page": one page of a tab control; its `title` is the tab's text.
class STabPage : public SWindow {
 public:
  static constexpr const char* kElement = "page";
  using SWindow::SWindow;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  const QString& GetTitle() const { return m_title; }
  void SetTitle(const QString& title);

 private:
  QString m_title;
};

// "tabctrl": tabs on top (`tabWidth` × `tabHeight` from `tabPos`, `tabInterSize` apart with
// `interSkin` between, drawn with `tabSkin`: 0 normal, 1 hover, 2 selected) over the
// pages, of which only the selected one shows. With `tabHeight` 0 there are no visible
// tabs and the control just switches pages.
class STabCtrl : public SWindow {
 public:
  static constexpr const char* kElement = "tabctrl";
  explicit STabCtrl(SApplication& app);
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  void LayoutChildren() override;

  int GetItemCount() const;
  STabPage* GetItem(int index) const;
  int GetCurSel() const { return m_curSel; }
  // Shows page `index`; raises "on_tab_sel_changed" when it changed. False for a bad index.
  bool SetCurSel(int index);
  // The tab's rectangle; empty when the tabs are hidden or the index is bad.
  QRect TabRect(int index) const;
  int HitTab(const QPoint& pt) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  std::vector<STabPage*> Pages() const;
  void ShowCurrentPage();

  int m_curSel = 0;
  int m_hover = -1;
  int m_tabWidth = 70;
  int m_tabHeight = 38;
  int m_tabX = 0;
  int m_tabY = 0;
  int m_interSize = 0;
  const ISkin* m_tabSkin = nullptr;
  const ISkin* m_interSkin = nullptr;
};

}  // namespace qz4
