#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace qz4 {

// The notification-area icon of the main window, on the desktop's tray (StatusNotifierItem
// where the desktop has it, the XEmbed tray otherwise). UI thread only.
class SShellNotifyIcon {
 public:
  enum class Click { kLeft, kRight, kDouble, kMiddle };
  using ClickHandler = std::function<void(Click)>;

  SShellNotifyIcon();
  ~SShellNotifyIcon();
  SShellNotifyIcon(const SShellNotifyIcon&) = delete;
  SShellNotifyIcon& operator=(const SShellNotifyIcon&) = delete;

  // Fills in the icon and its tooltip (cut to 127 characters).
  void Create(const QIcon& icon, const QString& tip, ClickHandler onClick);
  // Adds the icon to the tray. False when no tray host is running: then nothing shows.
  bool Show();
  void Hide();
  bool IsShown() const { return m_shown; }
  QString ToolTip() const { return m_tip; }

 private:
  std::unique_ptr<QSystemTrayIcon> m_icon;
  QString m_tip;
  ClickHandler m_onClick;
  bool m_shown = false;
};

}  // namespace qz4
