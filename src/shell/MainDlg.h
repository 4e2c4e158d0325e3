#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effects/UIEventHandler.h"
#include "kit/HostWnd.h"
#include "shell/ShellNotifyIcon.h"

class QPropertyAnimation;

namespace qz4 {

class CMoodApp;
class SMenu;

// The title the layouts give the main window; a second start and the window manager
// know the window by it and by its class name.
inline constexpr const char* kMainWindowTitle = "LUMAREK QZ4";
inline constexpr int kShrinkMs = 200;

// The program's one top-level window: frameless and translucent, from the main layout of
// the current language, with the tray icon beside it. Owns the mood panel controller and
// passes it what it does not handle itself; follows the card as it comes and goes.
// UI thread only.
class CMainDlg : public SHostWnd {
 public:
  CMainDlg(CMoodApp& app, std::string layoutName);
  ~CMainDlg() override;

  CUIEventHandler& Controller() { return m_handler; }
  SShellNotifyIcon& Tray() { return m_tray; }
  bool HasTray() const { return m_tray.IsShown(); }

  // Shows the window on top of the others; timer 1011 takes that away again.
  void ShowAtStart();
  // Shows and raises the window, also from the tray or a hidden state.
  void ShowNormally();

  // A card (or any HID interface) arrived or went away.
  void OnDeviceChange(bool arrived, std::u16string_view path, std::uint16_t vid, std::uint16_t pid);
  bool SwitchOverPending() const { return m_switchOver.isActive(); }

  void OnTrayClick(SShellNotifyIcon::Click click);
  // Fills the tray menu's live parts: the check marks of the language, the output
  // device and the autostart item, and the devices the system lists now.
  void PrepareTrayMenu(SMenu& menu);
  bool IsClosing() const { return m_closing; }

 protected:
  void OnInitDialog() override;
  bool OnEvent(EventArgs& e) override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnClose() override;
  // Paints the picture the window shrinks away with.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SwitchToRemainingCard();

  CMoodApp& m_app;
  CUIEventHandler m_handler;
  SShellNotifyIcon m_tray;
  QTimer m_switchOver;  // the pause after the connected card went away
  std::unique_ptr<QPropertyAnimation> m_shrink;
  bool m_closing = false;
  std::vector<std::string> m_trayDevices;  // as the tray menu listed them, for its commands
};

}  // namespace qz4
