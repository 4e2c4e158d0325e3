#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HidDevice/HidDeviceBuilder.h"
#include "HidDevice/ParameterController.h"
#include "effects/ClipPack.h"
#include "effects/EffectPlayer.h"
#include "effects/panel/MoodPanelHost.h"
#include "effects/panel/PanelDialogs.h"
#include "platform/audio/AudioOutput.h"
#include "platform/hid/HidBackend.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/instance/SingleInstance.h"
#include "platform/presence/DevicePresence.h"
#include "shell/Autostart.h"
#include "shell/Language.h"
#include "shell/settings/SettingsStore.h"
#include "shell/settings/VolumeSaver.h"

class QApplication;
class QObject;
class QSocketNotifier;
class QTimer;

namespace qz4 {

class CMainDlg;
class CTipHolder;
class SApplication;

// What differs between the program and its tests; every empty field takes the
// program's own choice.
struct AppEnvironment {
  AudioOutputFactory audio;                                  // SDL's default device
  std::function<std::unique_ptr<IHidBackend>()> hidBackend;  // hidraw + virtual cards
  std::string settingsPath;                                  // the user's qz4config.ini
  std::string clipPackPath;                                  // default: DefaultClipPackPath()
  std::string deviceIdsPath;                                 // default: DeviceIdsPath()
  std::string virtualCards;                                  // $QZ4_VIRTUAL_CARDS
  bool watchPresence = true;
  DeviceManagerTimings deviceTimings;
  std::function<std::unique_ptr<IGlobalHotkeys>()> hotkeys;  // the session's own (X11 or portal)
  IPanelDialogs* dialogs = nullptr;                          // the kit's own; not owned, outlives the app
  AudioDeviceLister audioDevices;                            // the devices SDL lists
  EnvReader environment;                                     // the process's (locale, XDG folders, PATH)
  std::string programPath;                                   // this executable, for the autostart entry
  // The session bus opened on the start's second thread, for the tray icon, when the
  // session names one (without, libdbus would fork to start one, which must not happen
  // while the UI thread runs on: the child could inherit a lock held mid-call). Off in the
  // suites run under ThreadSanitizer: Qt hands the new connection to its bus thread
  // through synchronisation the sanitizer cannot see.
  bool sessionBusAhead = true;
};

// The application: owns everything that lives as long as the process (the toolkit, the
// settings, the player, the clip pack, the device stack and its presence watch, the
// system's hotkeys, the local socket) and runs the main window, again when a restart is
// asked for. It serves the mood panel (IMoodPanelHost); the panel runs the flows. One
// object, made by the program entry and passed by reference. UI thread only; the device
// stack runs its own receive thread, and a short-lived thread loads the sound library
// once the window is up (joined at Shutdown). During Init a second short-lived thread reads
// the settings, which Init takes back after waiting for them, and warms the toolkit's
// thread-safe font list and session bus (joined at Shutdown). Whatever reaches the card (connecting,
// following it as it comes and goes) runs on a worker, one operation at a time, so the UI
// thread never waits for the card; meanwhile the UI thread only uses the stack's manager,
// which is thread-safe.
class CMoodApp final : public IMoodPanelHost, public IPlayerMessageSink {
 public:
  explicit CMoodApp(AppEnvironment env = {});
  ~CMoodApp() override;
  CMoodApp(const CMoodApp&) = delete;
  CMoodApp& operator=(const CMoodApp&) = delete;

  // The Qt application (unless one exists already), the toolkit application with its
  // controls, resources, definitions, translator and message box template.
  // `beforeTranslator`, when given, settles the language just before its translator loads.
  bool StartToolkit(int& argc, char** argv, const std::function<void()>& beforeTranslator = {});
  // The toolkit, the settings, the device ids and the device stack with its first card.
  bool Init(int& argc, char** argv);
  // The main window's layout for the current language.
  const char* MainLayoutName() const { return TraitsOf(m_language).mainLayout; }
  // One run of the main window, until it is destroyed. -1 when it cannot be built.
  int Run(bool startHidden);
  // Toolkit first, then the device link. Safe to call twice.
  void Shutdown();

  bool RestartRequested() const { return m_restart; }
  // Ends the program as its Exit command does, also while boxes, dialogs or menus are open:
  // they end as Cancel, and no new one opens (a signal's quit, a logout).
  void Quit();
  bool Quitting() const { return m_quitting; }
  void ClearRestart() { m_restart = false; }

  // Answers the local socket's requests (a second start's "show").
  bool ServeInstance(CInstanceServer& server);
  // Answers once the request has been carried out: a play only with its outcome.
  void OnInstanceRequest(const InstanceRequest& request, CInstanceServer::Reply reply);

  // The live main window (set by the window itself while it is initialised).
  CMainDlg* MainWindow() const { return m_mainWnd; }
  void SetMainWindow(CMainDlg* window) { m_mainWnd = window; }

  CHidDeviceBuilder* DeviceStack() const { return m_deviceStack.get(); }
  const std::string& ProgramFolder() const { return m_programFolder; }
  // Reads the settings without writing anything (previews).
  void ReadSettingsOnly();

  // The sound output: the system's devices now, the one chosen (empty: the default), and
  // a new choice, kept in the settings and taken by the player at once.
  std::vector<std::string> OutputDevices() const;
  const std::string& OutputDevice() const { return m_settings.OutputDevice(); }
  bool ChooseOutputDevice(const std::string& name);
  // Automatic: the card's own output while the card is connected, else the default.
  bool OutputAutomatic() const { return m_settings.OutputAutomatic(); }
  bool ChooseAutomaticOutput();
  // A second output that plays every effect too (empty: none), at its own level.
  const std::string& MonitorDevice() const { return m_settings.MonitorDevice(); }
  int MonitorVolume() const { return m_settings.MonitorVolume(); }
  bool ChooseMonitorDevice(const std::string& name);
  bool ChooseMonitorVolume(int level);

  // The desktop's autostart entry for this program.
  bool AutostartEnabled() const;
  bool SetAutostart(bool on);
  CAutostart Autostart() const;

  // Presence events waiting on the watch: the device stack follows the card.
  void DispatchPresence();
  // A connect or a follow of the card is running or waiting on the stack's worker.
  bool DeviceStackBusy() const { return m_stackBusy; }
  // The pause after the connected card went is running.
  bool SwitchOverPending() const;

  // The language of this run; a new choice loads its translator at once, is kept for the
  // next starts, and takes its layout when the window is built again.
  void SetLanguage(Language language);
  void ChooseLanguage(Language language);
  // The main window is built again once this run of it ends.
  void RequestRestart() { m_restart = true; }

  // IMoodPanelHost
  SApplication& Kit() override { return *m_kit; }
  CEffectPlayer& Player() override { return m_player; }
  CSettingsStore& Settings() override { return m_settings; }
  IPanelDialogs& Dialogs() override;
  CTipHolder* Tips() override { return m_tips.get(); }
  Language CurrentLanguage() const override { return m_language; }
  void RegisterAllHotkeys() override;
  void UnregisterAllHotkeys() override;
  CDeviceManager* DeviceManager() override;
  ClipLookup Clips() const override { return PackLookup(m_clips); }

  // IPlayerMessageSink: a message box with no owner, shown from the event loop so that
  // the play that failed returns its outcome first.
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override;

 private:
  void StartPresence();
  // The language of this start (stored choice, else the locale) with its translator.
  void ApplyStartLanguage();
  void NameStreams();  // the player's stream names, in the language shown
  const char* GetEnv(const char* name) const;
  void StopPresence();
  // After the connected card went: another card with the ids, once the pause is over.
  void SwitchToRemainingCard();
  void EndModalWindows();
  using StackOp = std::function<void(CHidDeviceBuilder&)>;
  // Runs `op` on the stack's worker after those before it; the next starts once the UI
  // thread has heard the previous one end.
  void RunOnStack(StackOp op);
  void StartNextStackOp();
  void StopStackWorker();

  AppEnvironment m_env;
  CSettingsStore m_settings;
  std::unique_ptr<CVolumeSaver> m_volumeSaver;  // writes slider moves off the UI thread
  std::shared_ptr<const CClipPack> m_clips;     // opened once, never changed; a playing clip shares it
  CEffectPlayer m_player;
  std::thread m_audioPreload;  // loads SDL off the start, before the first click needs it
  // Reads the settings, the font configuration and the font list, and opens the session
  // bus, beside the start (Init): the UI thread waits only for the settings, and only
  // once it needs their language.
  std::thread m_warmUp;
  Language m_language = Language::kChinese;
  bool m_restart = false;
  bool m_quitting = false;
  std::unique_ptr<IPanelDialogs> m_closedDialogs;  // what the flows meet while the program quits
  CMainDlg* m_mainWnd = nullptr;
  std::string m_programFolder;
  CParameterController m_protocol;  // outlives the stack that speaks it
  std::unique_ptr<CHidDeviceBuilder> m_deviceStack;
  std::unique_ptr<QTimer> m_switchOver;  // the pause after the connected card went away
  std::thread m_stackWorker;             // runs one StackOp at a time
  std::deque<StackOp> m_stackOps;        // waiting for the worker
  bool m_stackBusy = false;
  std::unique_ptr<QApplication> m_qapp;
  std::unique_ptr<SApplication> m_kit;
  std::unique_ptr<QObject> m_pending;           // work posted to the event loop goes with it
  std::unique_ptr<IPanelDialogs> m_ownDialogs;  // when the environment brings none
  std::unique_ptr<CTipHolder> m_tips;
  std::unique_ptr<CDevicePresence> m_presence;
  std::unique_ptr<QSocketNotifier> m_presenceNotifier;
  std::unique_ptr<QSocketNotifier> m_instanceNotifier;
  std::unique_ptr<IGlobalHotkeys> m_hotkeys;
  std::set<int> m_registeredHotkeys;  // ids given to the system, so all of them go again
};

}  // namespace qz4
