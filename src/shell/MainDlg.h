#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Language.h"
#include "effects/panel/UIEventHandler.h"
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
// the current language, with the tray icon beside it. It handles the commands of the
// tray menu and the main menu (show, exit, restart, language, autostart, output); the
// mood panel it owns handles the effects and their menus. UI thread only.
class CMainDlg : public SHostWnd {
 public:
  CMainDlg(CMoodApp& app, std::string layoutName);
  ~CMainDlg() override;

  CUIEventHandler& Controller() { return m_handler; }
  SShellNotifyIcon& Tray() { return m_tray; }
  bool HasTray() const { return m_tray.IsShown(); }

  // Shows the window on top of the others; timer 1011 takes that away again.
  void ShowAtStart();
  // A start in the tray (-hide) while no tray is up yet shows the window; once the tray
  // comes up the window goes to it, unless the user has used the window meanwhile.
  void HideWhenTrayAppears();
  // Shows and raises the window, also from the tray or a hidden state.
  void ShowNormally();

  void OnTrayClick(SShellNotifyIcon::Click click);
  // Fills a menu's live parts: the check marks of the language (tray and main menu), the
  // output device and the autostart item, and the devices the system lists now (tray).
  void PrepareMenu(SMenu& menu);
  bool IsClosing() const { return m_closing; }
  // Closes at once, without the shrinking picture: the program is quitting.
  void CloseNow();

 protected:
  void OnInitDialog() override;
  bool OnEvent(EventArgs& e) override;
  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnClose() override;
  // Paints the picture the window shrinks away with.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Closes the window (the loop ends with it); with `restart` it is built again.
  void CloseLater(bool restart);
  void ChooseLanguage(Language language);

  CMoodApp& m_app;
  CUIEventHandler m_handler;
  SShellNotifyIcon m_tray;
  std::unique_ptr<QPropertyAnimation> m_shrink;
  bool m_closing = false;
  std::vector<std::string> m_trayDevices;  // as the tray menu listed them, for its commands
  bool m_hideForTray = false;              // -hide's intent, until the tray is up or the user acts
  std::unique_ptr<QObject> m_touchWatch;   // notes the user's first press in the window
};

}  // namespace qz4
