#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "kit/Style.h"
#include "kit/Window.h"

class QEventLoop;
class QTimer;

namespace qz4 {

class SApplication;

// The window a new window opens over: `owner`'s top-level window when it is shown, else the
// program's visible main window (a host with `appWnd="1"`, else a shown host that belongs to
// no other, else any shown top-level window that is not a menu or tip). Never `except`.
// Null when none is shown.
QWidget* FindVisibleOwner(const SApplication& app, QWidget* owner, const QWidget* except = nullptr);

// Dialog end codes of the usual buttons.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// A top-level window built from a layout: frameless and translucent, with the layout's
// title, class name (X11 WM_CLASS), icon and translation context. Its "root" fills it.
// Derived windows handle what they need through the On* hooks. Owned by its creator.
class SHostWnd : public QWidget {
 public:
  // `layoutId` is "LAYOUT:NAME" (or just NAME).
  SHostWnd(SApplication& app, std::string layoutId);
  ~SHostWnd() override;

  // Builds the window from its layout, then runs OnInitDialog. False when the layout is
  // missing or not a host layout. `owner` only places the window (it is not a Qt parent).
  bool Create(QWidget* owner = nullptr);
  // The same from a layout text given at run time, or from a host element.
  bool CreateFromXml(std::string_view xml, QWidget* owner = nullptr);
  bool CreateFromNode(const pugi::xml_node& host, QWidget* owner = nullptr);

  SApplication& App() const { return *m_app; }
  const std::string& LayoutId() const { return m_layoutId; }
  SWindow* Root() const { return m_root; }
  const QString& TrContext() const { return m_trCtx; }
  CStylePool& LocalStyles() { return m_localStyles; }
  // The layout's host element (for extras such as a message box's <buttonText>).
  pugi::xml_node LayoutNode() const;
  const std::string& GetName() const { return m_name; }
  // The source title; the window shows its translation.
  const QString& GetTitle() const { return m_title; }
  void SetTitle(const QString& title);

  SWindow* FindChildByName(std::string_view name) const;
  SWindow* FindChildByID(int id) const;
  template <class T>
  T* FindChildByName2(std::string_view name) const {
    return m_root ? (m_root->GetName() == name && m_root->IsClass(T::kElement) ? dynamic_cast<T*>(m_root)
                                                                               : m_root->FindChildByName2<T>(name))
                  : nullptr;
  }
  template <class T>
  T* FindChildByID2(int id) const {
    return m_root ? m_root->FindChildByID2<T>(id) : nullptr;
  }

  // Timers by id; a timer with the same id is restarted. Delivered to OnTimer.
  bool SetTimer(int id, int milliseconds);
  void KillTimer(int id);
  bool HasTimer(int id) const;
  // The period of a running timer in milliseconds; -1 when it is not running.
  int TimerInterval(int id) const;

  // Runs the window modally (creating it when needed) until EndDialog; returns its code.
  // The other windows of the program take no input meanwhile.
  int DoModal(QWidget* owner = nullptr);
  void EndDialog(int code);
  bool IsModal() const { return m_modal; }

  // Hides the window for good, stops its timers and ends the loops that wait for it.
  void DestroyWindow();
  bool IsDestroyed() const { return m_destroyed; }
  int EndCode() const { return m_endCode; }

  // Places the window in the middle of the available area of its screen.
  void CenterWindow();

  // The window this one opens over (FindVisibleOwner).
  QWidget* VisibleOwner(QWidget* owner) const { return FindVisibleOwner(*m_app, owner, this); }
  // The window this one was last placed over (null for an application window).
  QWidget* Owner() const { return m_owner; }
  bool IsAppWindow() const { return m_appWnd; }

  // Ends every hover look of the window's controls (see SWindow::ClearHover).
  void ClearHover();

  // Passes every text through the installed translator again.
  void Retranslate();

  // A menu command (also used by popup menus to deliver the chosen id).
  void SendCommand(int id) { OnCommand(id); }

  // The kit's plumbing.
  bool DispatchEvent(EventArgs& e);
  void LayoutRoot();
  void AddLoop(QEventLoop* loop);
  void RemoveLoop(QEventLoop* loop);

 protected:
  // After the window is built and before it is shown.
  virtual void OnInitDialog() {}
  // Events of the controls that their subscribers left unhandled. True when handled.
  // Unhandled commands 1 and 2 of a modal window end it with that id.
  virtual bool OnEvent(EventArgs& /*e*/) { return false; }
  virtual void OnCommand(int /*id*/) {}
  virtual void OnTimer(int /*id*/) {}
  // The window manager asked to close (Alt+F4, ...): by default a modal window ends with
  // kIdCancel and any other is destroyed.
  virtual void OnClose();
  virtual void OnDestroy() {}

  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  // The hover look ends when the pointer leaves, the window loses the focus or a modal
  // window blocks it.
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // Makes the window transient for the window it opens over and centres it there, so the
  // window manager stacks it in front of that window and beside it.
  void AttachToOwner(QWidget* owner);
  bool Build(const pugi::xml_node& host, QWidget* owner);
  void ApplyHostAttributes(const pugi::xml_node& host);

  SApplication* m_app;
  std::string m_layoutId;
  std::string m_name;
  pugi::xml_document m_layout;
  SWindow* m_root = nullptr;  // owned by this widget
  CStylePool m_localStyles;
  QString m_trCtx;
  QString m_title;
  QPointer<QWidget> m_owner;
  bool m_appWnd = false;
  bool m_translucent = false;
  bool m_autoWidth = false;
  bool m_autoHeight = false;
  bool m_modal = false;
  bool m_destroyed = false;
  int m_endCode = 0;
  std::map<int, std::unique_ptr<QTimer>> m_timers;
  std::vector<QEventLoop*> m_loops;
};

}  // namespace qz4
