/*
 * Wraps a Qt tray icon and tracks whether it has been shown. Create has to come first, since Show
 * and the delayed watch do nothing without an icon. Show tries once; when it finds no tray,
 * ShowWhenTrayAppears can poll on a timer until there is one. Both set the flag that Hide clears.
 */
#include "shell/ShellNotifyIcon.h"

#include <QTimer>

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "base/Log.h"

namespace qz4 {

namespace {
constexpr int kMaxTip = 127;
constexpr int kWatchEveryMs = 500;
constexpr int kWatchLooks = 240;  // two minutes: a session's panel comes up well within it
}  // namespace

SShellNotifyIcon::SShellNotifyIcon() = default;

SShellNotifyIcon::~SShellNotifyIcon() { Hide(); }

void SShellNotifyIcon::Create(const QIcon& icon, const QString& tip, ClickHandler onClick) {
  m_tip = tip.left(kMaxTip);
  m_onClick = std::move(onClick);
  m_icon = std::make_unique<QSystemTrayIcon>(icon);
  m_icon->setToolTip(m_tip);
  QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    // An empty handler is accepted by Create; clicks are then dropped.
    if (!m_onClick) return;
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        m_onClick(Click::kLeft);
        break;
      case QSystemTrayIcon::Context:
        m_onClick(Click::kRight);
        break;
      case QSystemTrayIcon::DoubleClick:
        m_onClick(Click::kDouble);
        break;
      case QSystemTrayIcon::MiddleClick:
        m_onClick(Click::kMiddle);
        break;
      default:
        break;
    }
  });
}

bool SShellNotifyIcon::Show() {
  if (!m_icon) return false;
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;  // pictures, not a desktop
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    QZ4_LOG_INFO("no system tray on this desktop: the window stays reachable without an icon");
    return false;
  }
  m_icon->show();
  m_shown = true;
  return true;
}

void SShellNotifyIcon::ShowWhenTrayAppears(std::function<void()> onShown) {
  if (!m_icon || m_shown || QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  m_looks = 0;
  // A second call replaces the timer, which ends the earlier watch and its callback.
  m_watch = std::make_unique<QTimer>();
  m_watch->setInterval(kWatchEveryMs);
  QObject::connect(m_watch.get(), &QTimer::timeout, [this, onShown = std::move(onShown)] {
    // Counted before the test, so timeouts 1 to 240 look for a tray and the 241st gives up.
    if (++m_looks > kWatchLooks) {
      QZ4_LOG_INFO("no system tray came up: the window stays reachable without an icon");
      m_watch->stop();
      return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_watch->stop();
    // Hidden first: an icon asked for while there was no tray is not added by showing it again.
    m_icon->hide();
    m_icon->show();
    m_shown = true;
    if (onShown) onShown();
  });
  m_watch->start();
}

void SShellNotifyIcon::Hide() {
  // The watch stops first, or a later timeout would bring the icon back.
  if (m_watch) m_watch->stop();
  if (m_icon && m_shown) m_icon->hide();
  m_shown = false;
}

}  // namespace qz4
