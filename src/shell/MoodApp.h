#pragma once

#include <cstdint>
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
#include "effects/MoodPanelHost.h"
#include "platform/audio/AudioOutput.h"
#include "platform/hid/HidBackend.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/instance/SingleInstance.h"
#include "platform/presence/DevicePresence.h"
#include "shell/Autostart.h"
#include "shell/Language.h"
#include "shell/PanelDialogs.h"
#include "shell/settings/SettingsStore.h"
#include "shell/settings/VolumeSaver.h"

class QApplication;
class QObject;
class QSocketNotifier;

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
};

// The application: owns everything that lives as long as the process (the toolkit, the
// settings, the player, the clip pack, the device stack and its presence watch) and runs
// the main window, again when a restart is asked for. One object, made by the program
// entry and passed by reference. UI thread only; the device stack runs its own receive
// thread, and a short-lived thread loads the sound library once the window is up (joined
// at Shutdown).
class CMoodApp final : public IMoodPanelHost, public IPlayerMessageSink {
 public:
  explicit CMoodApp(AppEnvironment env = {});
  ~CMoodApp() override;
  CMoodApp(const CMoodApp&) = delete;
  CMoodApp& operator=(const CMoodApp&) = delete;

  // The Qt application (unless one exists already), the toolkit application with its
  // controls, resources, definitions, translator and message box template.
  bool StartToolkit(int& argc, char** argv);
  // The toolkit, the settings, the device ids and the device stack with its first card.
  bool Init(int& argc, char** argv);
  // The main window's layout for the current language.
  const char* MainLayoutName() const;
  // One run of the main window, until it is destroyed. -1 when it cannot be built.
  int Run(bool startHidden);
  // Toolkit first, then the device link. Safe to call twice.
  void Shutdown();

  bool RestartRequested() const { return m_restart; }
  void ClearRestart() { m_restart = false; }

  // Answers the local socket's requests (a second start's "show").
  bool ServeInstance(CInstanceServer& server);
  // Answers once the request has been carried out: a play only with its outcome.
  void OnInstanceRequest(const InstanceRequest& request, CInstanceServer::Reply reply);

  // The live main window (set by the window itself while it is initialised).
  CMainDlg* MainWindow() const { return m_mainWnd; }
  void SetMainWindow(CMainDlg* window) { m_mainWnd = window; }

  CSettingsStore& Settings() { return m_settings; }
  CHidDeviceBuilder* DeviceStack() const { return m_deviceStack.get(); }
  std::uint16_t VendorId() const { return m_vendorId; }
  std::uint16_t ProductId() const { return m_productId; }
  const std::string& ProgramFolder() const { return m_programFolder; }
  // Reads the settings without writing anything (previews).
  void ReadSettingsOnly();

  // The sound output: the system's devices now, the one chosen (empty: the default), and
  // a new choice, kept in the settings and taken by the player at once.
  std::vector<std::string> OutputDevices() const;
  const std::string& OutputDevice() const { return m_settings.OutputDevice(); }
  bool ChooseOutputDevice(const std::string& name);

  // The desktop's autostart entry for this program.
  bool AutostartEnabled() const;
  bool SetAutostart(bool on);
  CAutostart Autostart() const;

  // Presence events waiting on the watch, delivered to the main window.
  void DispatchPresence();

  // IMoodPanelHost
  SApplication& Kit() override { return *m_kit; }
  CEffectPlayer& Player() override { return m_player; }
  int Language() const override { return m_language; }
  void SetLanguage(int language) override { m_language = language; }
  void KeepLanguageChoice(int language) override;
  void RequestRestart() override { m_restart = true; }
  SHostWnd* LiveMainWindow() override;
  CDeviceManager* DeviceManager() override;
  const std::uint8_t* FindClip(const char16_t* key, std::uint32_t& size) override;
  bool HotkeysEnabled() const override { return m_settings.HotkeysEnabled(); }
  void SetHotkeysEnabled(bool on, SHostWnd& host) override;
  std::u16string FormatHotkeyText(int id) const override { return m_settings.FormatHotkeyText(id); }
  std::uint32_t GetHotkey(int id) const override { return m_settings.GetHotkey(id); }
  std::span<const EffectRecord> CustomEffects() const override { return m_settings.CustomEffects(); }
  void RegisterAllHotkeys(SHostWnd& host) override;
  void UnregisterAllHotkeys(SHostWnd& host) override;
  void EditHotkey(int id, SHostWnd& host) override;
  void DeleteHotkey(int id, SHostWnd& host) override;
  void RenameCustomEffect(int id, SHostWnd& host) override;
  void DeleteCustomEffect(int id, SHostWnd& host) override;
  void AddCustomEffect(SHostWnd& host) override;
  void AddCustomEffectFiles(const std::vector<std::string>& paths, SHostWnd& host) override;
  void LoadToDeviceKey(const EffectRecord& record, const std::uint8_t* clip, std::uint32_t size, int key,
                       SHostWnd& host) override;
  void CloseTipWindow() override;
  // The main window's timed tip (the hotkey conflict), null before the toolkit starts.
  CTipHolder* Tips() const { return m_tips.get(); }

  // IPlayerMessageSink: a message box with no owner, shown from the event loop so that
  // the play that failed returns its outcome first.
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override;

 private:
  void StartPresence();
  // The language of this start (stored choice, else the locale) with its translator.
  void ApplyStartLanguage();
  const char* GetEnv(const char* name) const;
  void StopPresence();
  // Adds one file through the duplicate check and the naming dialog; false once the
  // list is full, so that no further file is tried.
  bool AddCustomEffectFile(const std::string& path);
  // The panel's limit for names typed into the naming dialog.
  int NameLengthLimit() const;
  IPanelDialogs& Dialogs() { return m_env.dialogs ? *m_env.dialogs : *m_ownDialogs; }

  AppEnvironment m_env;
  CSettingsStore m_settings;
  std::unique_ptr<CVolumeSaver> m_volumeSaver;  // writes slider moves off the UI thread
  std::shared_ptr<const CClipPack> m_clips;     // opened once, never changed; a playing clip shares it
  CEffectPlayer m_player;
  std::thread m_audioPreload;  // loads SDL off the start, before the first click needs it
  int m_language = 0;
  bool m_restart = false;
  CMainDlg* m_mainWnd = nullptr;
  std::string m_programFolder;
  CParameterController m_protocol;  // outlives the stack that speaks it
  std::unique_ptr<CHidDeviceBuilder> m_deviceStack;
  std::uint16_t m_vendorId = kDefaultVendorId;
  std::uint16_t m_productId = kDefaultProductId;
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
  int m_argc = 0;
};

}  // namespace qz4
