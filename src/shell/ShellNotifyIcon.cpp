#include "shell/ShellNotifyIcon.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "base/Log.h"

namespace qz4 {

namespace {
constexpr int kMaxTip = 127;
}  // namespace

SShellNotifyIcon::SShellNotifyIcon() = default;

SShellNotifyIcon::~SShellNotifyIcon() { Hide(); }

void SShellNotifyIcon::Create(const QIcon& icon, const QString& tip, ClickHandler onClick) {
  m_tip = tip.left(kMaxTip);
  m_onClick = std::move(onClick);
  m_icon = std::make_unique<QSystemTrayIcon>(icon);
  m_icon->setToolTip(m_tip);
  QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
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

void SShellNotifyIcon::Hide() {
  if (m_icon && m_shown) m_icon->hide();
  m_shown = false;
}

}  // namespace qz4
