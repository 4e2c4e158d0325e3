#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QTimer;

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
  // After a failed Show: adds the icon once a tray host appears (a session that starts the
  // program before its panel), then calls `onShown`. Looks every 500 ms for two minutes,
  // then gives up; Hide ends the watch.
  void ShowWhenTrayAppears(std::function<void()> onShown);
  void Hide();
  bool IsShown() const { return m_shown; }
  QString ToolTip() const { return m_tip; }

 private:
  std::unique_ptr<QSystemTrayIcon> m_icon;
  QString m_tip;
  ClickHandler m_onClick;
  bool m_shown = false;
  std::unique_ptr<QTimer> m_watch;
  int m_looks = 0;
};

}  // namespace qz4
