#include "shell/MoodApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/MessageBox.h"
#include "kit/Progress.h"
#include "kit/Res.h"
#include "platform/audio/SdlAudioOutput.h"
#include "shell/MainDlg.h"
#include "shell/settings/DeviceIds.h"
#include "ui/TipWnd.h"
#include "ui/UiElements.h"

namespace qz4 {

CMoodApp::CMoodApp(AppEnvironment env)
    : m_env(std::move(env)),
      m_player(m_env.audio ? m_env.audio : AudioOutputFactory(&CreateSdlAudioOutput)),
      m_programFolder(qz4::ProgramFolder()) {
  m_player.SetMessageSink(this);
}

CMoodApp::~CMoodApp() {
  Shutdown();
  m_player.SetMessageSink(nullptr);
  m_player.SetVolumeSaveHook({});
}

bool CMoodApp::StartToolkit(int& argc, char** argv) {
  if (!QCoreApplication::instance()) m_qapp = std::make_unique<QApplication>(argc, argv);
  // Wayland compositors match the window to its menu entry by this id; X11 uses the
  // window class, which the menu entry names too.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.lumarek.Qz4"));
  // The loop ends with the main window, not with the last visible window: a window
  // hidden in the tray is still running.
  QApplication::setQuitOnLastWindowClosed(false);
  m_kit = std::make_unique<SApplication>();
  m_pending = std::make_unique<QObject>();
  m_tips = std::make_unique<CTipHolder>(*m_kit);
  if (!m_env.dialogs) m_ownDialogs = CreateKitDialogs(*m_kit);
  // The program's own elements, before any layout is built.
  RegisterUiElements(m_kit->Registry());
  m_kit->Res().AddProvider(std::make_unique<CQrcResProvider>());
  if (!m_kit->LoadDefinitions()) {
    QZ4_LOG("the UI definitions are missing");
    return false;
  }
  if (!m_kit->LoadTranslator(TraitsOf(m_language).translator))
    QZ4_LOG("translator %s missing", TraitsOf(m_language).translator);
  if (!m_kit->LoadMessageBoxTemplate()) QZ4_LOG("message box template missing");
  m_kit->SetTipLayoutName("LAYOUT:XML_TOOLTIP");
  return true;
}

bool CMoodApp::Init(int& argc, char** argv) {
  if (!StartToolkit(argc, argv)) return false;
  // Here and not with the toolkit: previews build the main window and must grab nothing.
  m_hotkeys = m_env.hotkeys ? m_env.hotkeys() : CreateGlobalHotkeys();
  if (!m_hotkeys) m_hotkeys = CreateNoHotkeys("none was given");
  QZ4_LOG_INFO("hotkeys: %s", m_hotkeys->Name());
  // A hotkey plays its effect as a click does.
  m_hotkeys->SetActivatedHandler([this](int id) {
    if (m_mainWnd && IsEffectId(id)) m_mainWnd->Controller().PlayEffectById(id);
  });
  if (m_env.settingsPath.empty())
    m_settings.LoadSettings();
  else
    m_settings.LoadSettings(m_env.settingsPath);
  m_player.LoadVolume(m_settings.Volume());
  m_player.SetOutputDevice(m_settings.OutputDevice());
  ApplyStartLanguage();
  m_volumeSaver = std::make_unique<CVolumeSaver>(m_settings);
  m_player.SetVolumeSaveHook(m_volumeSaver->Hook());

  const std::string pack = m_env.clipPackPath.empty() ? DefaultClipPackPath() : m_env.clipPackPath;
  m_clips = CClipPack::Open(pack);
  if (!m_clips) QZ4_LOG("clip pack %s cannot be opened: built-in effects stay silent", pack.c_str());
  m_player.SetResourceModule(PackLookup(m_clips));

  int vid = kDefaultVendorId;
  int pid = kDefaultProductId;
  ReadDeviceIds(m_env.deviceIdsPath.empty() ? DeviceIdsPath() : m_env.deviceIdsPath, vid, pid);

  m_deviceStack = std::make_unique<CHidDeviceBuilder>();
  std::unique_ptr<IHidBackend> backend = m_env.hidBackend ? m_env.hidBackend() : nullptr;
  if (!m_deviceStack->Init(&m_protocol, std::move(backend), m_env.deviceTimings)) {
    QZ4_LOG("the device stack cannot be started");
    m_deviceStack.reset();
    return false;
  }
  // No card, or one that does not open, is not an error: it may come later. The stack
  // keeps the ids for the cards that come later.
  if (m_deviceStack->FindDevices(static_cast<std::uint16_t>(vid & 0xFFFF), static_cast<std::uint16_t>(pid & 0xFFFF)) >
      0)
    m_deviceStack->ConnectFirst();
  if (m_env.watchPresence) StartPresence();
  return true;
}

void CMoodApp::ReadSettingsOnly() {
  const std::string path = m_env.settingsPath.empty() ? UserSettingsPath() : m_env.settingsPath;
  if (!path.empty()) m_settings.ReadSettings(path);
  m_player.LoadVolume(m_settings.Volume());
  ApplyStartLanguage();
}

const char* CMoodApp::GetEnv(const char* name) const {
  return m_env.environment ? m_env.environment(name) : std::getenv(name);
}

void CMoodApp::ApplyStartLanguage() {
  const Language language = StartLanguage(m_settings.Language(), [this](const char* name) { return GetEnv(name); });
  if (language == m_language && m_kit && m_kit->Translator()) return;
  SetLanguage(language);
}

void CMoodApp::SetLanguage(Language language) {
  m_language = language;
  if (m_kit && !m_kit->LoadTranslator(TraitsOf(language).translator))
    QZ4_LOG("translator %s missing", TraitsOf(language).translator);
}

void CMoodApp::ChooseLanguage(Language language) {
  const bool changed = language != m_language;
  // The texts change at once; the window is then built again from its own language's
  // layout (and name length limit), with whatever plays carrying on.
  SetLanguage(language);
  if (!m_settings.SetLanguage(StoredValue(language))) QZ4_LOG("the language choice could not be saved");
  if (changed) RequestRestart();
}

std::vector<std::string> CMoodApp::OutputDevices() const {
  return m_env.audioDevices ? m_env.audioDevices() : ListSdlOutputDevices();
}

bool CMoodApp::ChooseOutputDevice(const std::string& name) {
  const bool saved = m_settings.SetOutputDevice(name);
  if (!saved) QZ4_LOG("the output device choice could not be saved");
  // Taken at once even when unsaved: the user hears what was chosen.
  m_player.SetOutputDevice(name);
  return saved;
}

CAutostart CMoodApp::Autostart() const {
  const EnvReader env = [this](const char* name) { return GetEnv(name); };
  const std::string program = m_env.programPath.empty() ? OwnProgramPath() : m_env.programPath;
  return CAutostart(AutostartEntryPath(env), AutostartCommand(program, env));
}

bool CMoodApp::AutostartEnabled() const { return Autostart().IsEnabled(); }

bool CMoodApp::SetAutostart(bool on) { return Autostart().SetEnabled(on); }

int CMoodApp::Run(bool startHidden) {
  const char* layout = MainLayoutName();
  CMainDlg window(*this, layout);
  if (!window.Create()) {
    QZ4_LOG("the main window %s cannot be built", layout);
    return -1;
  }
  window.CenterWindow();
  // A hidden window needs a way back: without a tray icon it shows anyway.
  if (startHidden && window.HasTray())
    window.hide();
  else
    window.ShowAtStart();
  // SDL and the sound-system libraries it brings take tens of milliseconds to load: not
  // on the way to the window, and not at the first click either.
  if (!m_env.audio && !m_audioPreload.joinable()) m_audioPreload = std::thread([] { PreloadSdl(); });
  const int code = m_kit->Run(window);
  m_mainWnd = nullptr;
  return code;
}

void CMoodApp::Shutdown() {
  if (m_audioPreload.joinable()) m_audioPreload.join();
  m_instanceNotifier.reset();
  // Before the Qt application: the backend watches its connection through it.
  if (m_hotkeys) {
    for (int id : m_registeredHotkeys) m_hotkeys->Unregister(id);
    m_registeredHotkeys.clear();
    m_hotkeys.reset();
  }
  StopPresence();
  m_switchOver.reset();
  m_mainWnd = nullptr;
  // The toolkit goes first (its notify center with it), then the device link.
  m_pending.reset();
  m_tips.reset();
  m_ownDialogs.reset();
  m_kit.reset();
  m_qapp.reset();
  if (m_deviceStack) {
    if (CDeviceManager* manager = m_deviceStack->GetManager(); manager && manager->IsOpened()) manager->Close();
    m_deviceStack.reset();
  }
  m_restart = false;
  if (m_volumeSaver) m_volumeSaver->Flush();
}

bool CMoodApp::ServeInstance(CInstanceServer& server) {
  if (server.Fd() < 0) return false;
  m_instanceNotifier = std::make_unique<QSocketNotifier>(server.Fd(), QSocketNotifier::Read);
  QObject::connect(m_instanceNotifier.get(), &QSocketNotifier::activated, [&server] { server.Dispatch(); });
  return true;
}

void CMoodApp::OnInstanceRequest(const InstanceRequest& request, CInstanceServer::Reply reply) {
  // Carried out from the event loop: a request may show a window or a message box,
  // which must not run inside the socket's dispatch.
  QObject* context = m_pending.get();
  if (!context) {
    reply(false);
    return;
  }
  switch (request.kind) {
    case InstanceRequest::Kind::kShow:
      if (!m_mainWnd) {
        reply(false);
        return;
      }
      QMetaObject::invokeMethod(
          context,
          [this] {
            if (m_mainWnd) m_mainWnd->ShowNormally();
          },
          Qt::QueuedConnection);
      reply(true);
      return;
    case InstanceRequest::Kind::kStop:
      QMetaObject::invokeMethod(
          context, [this] { m_player.StopPlayback(); }, Qt::QueuedConnection);
      reply(true);
      return;
    case InstanceRequest::Kind::kPlay:
      if (!m_mainWnd || !IsEffectId(request.id)) {
        reply(false);
        return;
      }
      // "ok" only once it plays: the asker must not play it as well, nor think it played.
      QMetaObject::invokeMethod(
          context,
          [this, id = request.id, reply = std::move(reply)] {
            reply(m_mainWnd != nullptr && m_mainWnd->Controller().PlayEffectById(id));
          },
          Qt::QueuedConnection);
      return;
  }
  reply(false);
}

void CMoodApp::StartPresence() {
  std::string folder = m_env.virtualCards;
  if (folder.empty())
    if (const char* v = std::getenv("QZ4_VIRTUAL_CARDS")) folder = v;
  m_presence = std::make_unique<CDevicePresence>();
  if (!m_presence->Start(folder)) {
    QZ4_LOG("no source of card arrivals: plug the card in before starting");
    m_presence.reset();
    return;
  }
  m_presenceNotifier = std::make_unique<QSocketNotifier>(m_presence->Fd(), QSocketNotifier::Read);
  QObject::connect(m_presenceNotifier.get(), &QSocketNotifier::activated, [this] { DispatchPresence(); });
}

void CMoodApp::StopPresence() {
  m_presenceNotifier.reset();
  m_presence.reset();
}

void CMoodApp::DispatchPresence() {
  if (!m_presence) return;
  for (const PresenceEvent& e : m_presence->ReadEvents()) {
    if (!m_deviceStack) continue;
    const std::u16string path = ToUtf16(e.path);
    const std::uint16_t vid = m_deviceStack->VendorId();
    const std::uint16_t pid = m_deviceStack->ProductId();
    if (e.kind == PresenceEvent::Kind::Arrived) {
      // hidraw and virtual paths both carry the ids; a second card changes nothing.
      if (!OnDeviceArrived(*m_deviceStack, path, vid, pid) && m_deviceStack->GetCurrentPath() == nullptr)
        QZ4_LOG_INFO("%s was not connected", e.path.c_str());
    } else if (OnDeviceRemoved(*m_deviceStack, path)) {
      // Give the system a moment before looking for another card, without holding up the window.
      if (!m_switchOver) {
        m_switchOver = std::make_unique<QTimer>();
        m_switchOver->setSingleShot(true);
        QObject::connect(m_switchOver.get(), &QTimer::timeout, [this] { SwitchToRemainingCard(); });
      }
      m_switchOver->start(static_cast<int>(kSwitchOverPauseMs));
    }
  }
}

void CMoodApp::SwitchToRemainingCard() {
  if (m_deviceStack) ConnectRemainingCard(*m_deviceStack, m_deviceStack->VendorId(), m_deviceStack->ProductId());
}

bool CMoodApp::SwitchOverPending() const { return m_switchOver && m_switchOver->isActive(); }

CDeviceManager* CMoodApp::DeviceManager() { return m_deviceStack ? m_deviceStack->GetManager() : nullptr; }

void CMoodApp::RegisterAllHotkeys() {
  if (!m_hotkeys) return;
  // Failures stay silent: that effect's hotkey simply does not fire (the backend logs why).
  for (const auto& [id, hotkey] : m_settings.Hotkeys().Entries()) {
    if (hotkey == 0 || !IsEffectId(id)) continue;
    EffectRecord record;
    LookupEffect(id, record, m_settings.CustomEffects());
    m_hotkeys->Register(id, hotkey, FixedView(record.name));
    m_registeredHotkeys.insert(id);
  }
}

void CMoodApp::UnregisterAllHotkeys() {
  if (!m_hotkeys) return;
  // Every id given out, even one whose entry has changed since.
  for (int id : m_registeredHotkeys) m_hotkeys->Unregister(id);
  m_registeredHotkeys.clear();
}

void CMoodApp::ShowMessage(std::u16string_view text, std::u16string_view caption) {
  if (!m_kit) {
    QZ4_LOG("%s: %s", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
    return;
  }
  QTimer::singleShot(0, m_pending.get(), [this, text = std::u16string(text), caption = std::u16string(caption)] {
    Dialogs().ShowMessage(nullptr, text, caption, kMbOk);
  });
}

}  // namespace qz4
