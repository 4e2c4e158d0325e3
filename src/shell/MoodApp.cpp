#include "shell/MoodApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QFontDatabase>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <future>
#include <system_error>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/MessageBox.h"
#include "kit/Progress.h"
#include "kit/Res.h"
#include "platform/audio/SdlAudioOutput.h"
#include "platform/audio/SoundServer.h"
#include "platform/fonts/SystemFonts.h"
#include "shell/MainDlg.h"
#include "shell/settings/DeviceIds.h"
#include "ui/TipWnd.h"
#include "ui/UiElements.h"

namespace qz4 {

namespace {

// The dialogs of a program that is quitting: every question is cancelled and no box opens,
// so a flow that was waiting on a dialog ends at once.
class CClosedDialogs final : public IPanelDialogs {
 public:
  std::optional<std::uint32_t> AskHotkey(std::uint32_t) override { return std::nullopt; }
  std::optional<std::u16string> AskName(std::u16string_view, int) override { return std::nullopt; }
  std::optional<std::string> AskMp3File(QWidget*) override { return std::nullopt; }
  void ShowMessage(QWidget*, std::u16string_view text, std::u16string_view, unsigned) override {
    QZ4_LOG_INFO("quitting: not shown: %s", ToUtf8(text).c_str());
  }
};

}  // namespace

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

bool CMoodApp::StartToolkit(int& argc, char** argv, const std::function<void()>& beforeTranslator) {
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
  if (beforeTranslator) beforeTranslator();
  if (!m_kit->LoadTranslator(TraitsOf(m_language).translator))
    QZ4_LOG("translator %s missing", TraitsOf(m_language).translator);
  if (!m_kit->LoadMessageBoxTemplate()) QZ4_LOG("message box template missing");
  m_kit->SetTipLayoutName("LAYOUT:XML_TOOLTIP");
  return true;
}

bool CMoodApp::Init(int& argc, char** argv) {
  // What the start would otherwise wait for is done on the second core meanwhile: the
  // settings (a full custom page is half a megabyte of records) and the font
  // configuration (fontconfig reads every file of it) while Qt starts, then the toolkit's
  // font list for the first layout and the session bus, where the tray icon looks for a
  // StatusNotifier host. The fonts and the bus are thread-safe and shared by the whole
  // process; the settings are this thread's again once it has waited for them.
  std::promise<void> settingsRead;
  std::future<void> settingsReady = settingsRead.get_future();
  std::promise<bool> toolkitUp;
  if (m_warmUp.joinable()) m_warmUp.join();  // an Init before; nothing is left to do there
  // libdbus reads the process's own environment.
  const char* busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const bool bus = m_env.sessionBusAhead && busAddress && *busAddress;
  m_warmUp = std::thread([this, read = std::move(settingsRead), up = toolkitUp.get_future(), bus]() mutable {
    if (m_env.settingsPath.empty())
      m_settings.LoadSettings();
    else
      m_settings.LoadSettings(m_env.settingsPath);
    read.set_value();
    ReadFontConfiguration();
    if (!up.get()) return;
    QFontDatabase::families();
    if (bus) QDBusConnection::sessionBus();
  });
  // The settings' language picks the translator the toolkit starts with.
  const auto settle = [&] {
    settingsReady.wait();
    m_language = StartLanguage(m_settings.Language(), [this](const char* name) { return GetEnv(name); });
  };
  const bool toolkit = StartToolkit(argc, argv, settle);
  settingsReady.wait();  // also when the toolkit failed before its texts
  toolkitUp.set_value(toolkit);
  if (!toolkit) return false;
  // Here and not with the toolkit: previews build the main window and must grab nothing.
  m_hotkeys = m_env.hotkeys ? m_env.hotkeys() : CreateGlobalHotkeys();
  if (!m_hotkeys) m_hotkeys = CreateNoHotkeys("none was given");
  QZ4_LOG_INFO("hotkeys: %s", m_hotkeys->Name());
  // A hotkey plays its effect as a click does.
  m_hotkeys->SetActivatedHandler([this](int id) {
    if (m_mainWnd && IsEffectId(id)) m_mainWnd->Controller().PlayEffectById(id);
  });
  m_player.LoadVolume(m_settings.Volume());
  if (m_settings.OutputAutomatic())
    m_player.SetAutomaticOutput();
  else
    m_player.SetOutputDevice(m_settings.OutputDevice());
  m_player.SetMonitorDevice(m_settings.MonitorDevice());
  m_player.SetMonitorVolume(m_settings.MonitorVolume());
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
  m_player.SetCardIds(static_cast<std::uint16_t>(vid & 0xFFFF), static_cast<std::uint16_t>(pid & 0xFFFF));
  RunOnStack([vid = static_cast<std::uint16_t>(vid & 0xFFFF),
              pid = static_cast<std::uint16_t>(pid & 0xFFFF)](CHidDeviceBuilder& stack) {
    if (stack.FindDevices(vid, pid) > 0) stack.ConnectFirst();
  });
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
  if (language == m_language && m_kit && m_kit->Translator())
    NameStreams();  // the toolkit started with this language's translator
  else
    SetLanguage(language);
}

void CMoodApp::SetLanguage(Language language) {
  m_language = language;
  if (m_kit && !m_kit->LoadTranslator(TraitsOf(language).translator))
    QZ4_LOG("translator %s missing", TraitsOf(language).translator);
  NameStreams();
}

void CMoodApp::NameStreams() {
  // Mixers list the program's streams by these names, in the language shown.
  const auto name = [this](const char16_t* text) {
    const QString source = QString::fromUtf16(text);
    return (m_kit ? m_kit->Tr(QStringLiteral("dlg_main"), source) : source).toStdString();
  };
  m_player.SetStreamNames(name(u"音效"), name(u"音效（监听）"));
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
  // The sound server's descriptions where one answers, else what SDL lists.
  return m_env.audioDevices ? m_env.audioDevices() : ListOutputDeviceNames();
}

bool CMoodApp::ChooseAutomaticOutput() {
  const bool saved = m_settings.SetOutputAutomatic();
  if (!saved) QZ4_LOG("the output device choice could not be saved");
  m_player.SetAutomaticOutput();
  return saved;
}

bool CMoodApp::ChooseMonitorDevice(const std::string& name) {
  const bool saved = m_settings.SetMonitorDevice(name);
  if (!saved) QZ4_LOG("the monitor output choice could not be saved");
  m_player.SetMonitorDevice(name);
  return saved;
}

bool CMoodApp::ChooseMonitorVolume(int level) {
  const bool saved = m_settings.SetMonitorVolume(level);
  if (!saved) QZ4_LOG("the monitor level could not be saved");
  m_player.SetMonitorVolume(level);
  return saved;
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
  // A hidden window needs a way back: without a tray icon it shows, and goes to the tray
  // when one comes up (unless the user has used it by then).
  if (startHidden && window.HasTray()) {
    window.hide();
  } else {
    window.ShowAtStart();
    if (startHidden) window.HideWhenTrayAppears();
  }
  // SDL and the sound-system libraries it brings take tens of milliseconds to load: not
  // on the way to the window, and not at the first click either.
  if (!m_env.audio && !m_audioPreload.joinable()) m_audioPreload = std::thread([] { PreloadSdl(); });
  const int code = m_kit->Run(window);
  m_mainWnd = nullptr;
  return code;
}

void CMoodApp::Shutdown() {
  if (m_audioPreload.joinable()) m_audioPreload.join();
  if (m_warmUp.joinable()) m_warmUp.join();
  // Before the toolkit: the worker posts its end through it.
  StopStackWorker();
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
      // A window going for good cannot be shown: "not done" has the new start wait for
      // the lock and run. Between the runs of a restart the next window shows it.
      if (m_quitting || ((!m_mainWnd || m_mainWnd->IsClosing()) && !m_restart)) {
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

IPanelDialogs& CMoodApp::Dialogs() {
  if (m_quitting) {
    if (!m_closedDialogs) m_closedDialogs = std::make_unique<CClosedDialogs>();
    return *m_closedDialogs;
  }
  return m_env.dialogs ? *m_env.dialogs : *m_ownDialogs;
}

void CMoodApp::Quit() {
  m_quitting = true;
  m_restart = false;
  EndModalWindows();
  if (m_mainWnd) m_mainWnd->CloseNow();
}

void CMoodApp::EndModalWindows() {
  // Their loops run above the main window's on this stack: the run cannot end before them.
  // Ended as Cancel; the flows that opened them then meet only closed dialogs.
  for (int round = 0; round < 16; ++round) {
    bool ended = false;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      ended = true;
    }
    if (m_kit) {
      const std::vector<SHostWnd*> hosts = m_kit->Hosts();  // a copy: ending one may change the list
      for (SHostWnd* host : hosts)
        if (host->IsModal() && !host->IsDestroyed()) {
          host->EndDialog(kIdCancel);
          ended = true;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      dialog->reject();
      ended = true;
    }
    if (!ended) return;
  }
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
    std::u16string path = ToUtf16(e.path);
    if (e.kind == PresenceEvent::Kind::Arrived) {
      // hidraw and virtual paths both carry the ids; a second card changes nothing.
      RunOnStack([path = std::move(path)](CHidDeviceBuilder& stack) {
        OnDeviceArrived(stack, path, stack.VendorId(), stack.ProductId());
      });
      continue;
    }
    RunOnStack([this, path = std::move(path), context = m_pending.get()](CHidDeviceBuilder& stack) {
      if (!OnDeviceRemoved(stack, path)) return;
      // Give the system a moment before looking for another card, without holding up anything.
      QMetaObject::invokeMethod(
          context,
          [this] {
            if (!m_switchOver) {
              m_switchOver = std::make_unique<QTimer>();
              m_switchOver->setSingleShot(true);
              QObject::connect(m_switchOver.get(), &QTimer::timeout, [this] { SwitchToRemainingCard(); });
            }
            m_switchOver->start(static_cast<int>(kSwitchOverPauseMs));
          },
          Qt::QueuedConnection);
    });
  }
}

void CMoodApp::SwitchToRemainingCard() {
  RunOnStack([](CHidDeviceBuilder& stack) { ConnectRemainingCard(stack, stack.VendorId(), stack.ProductId()); });
}

void CMoodApp::RunOnStack(StackOp op) {
  if (!m_deviceStack) return;
  m_stackOps.push_back(std::move(op));
  if (!m_stackBusy) StartNextStackOp();
}

void CMoodApp::StartNextStackOp() {
  if (m_stackWorker.joinable()) m_stackWorker.join();  // it has posted its end: it is done
  m_stackBusy = false;
  // The automatic output follows the card: its own output while it is connected.
  if (CDeviceManager* manager = DeviceManager()) m_player.SetCardPresent(manager->IsOpened());
  if (m_stackOps.empty() || !m_deviceStack || !m_pending) {
    m_stackOps.clear();
    return;
  }
  StackOp op = std::move(m_stackOps.front());
  m_stackOps.pop_front();
  m_stackBusy = true;
  CHidDeviceBuilder& stack = *m_deviceStack;
  QObject* context = m_pending.get();  // outlives the worker: Shutdown joins it first
  try {
    m_stackWorker = std::thread([this, &stack, op = std::move(op), context] {
      op(stack);
      QMetaObject::invokeMethod(
          context, [this] { StartNextStackOp(); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error& e) {
    QZ4_LOG("no worker for the card (%s): the card is left as it is", e.what());
    m_stackBusy = false;
    m_stackOps.clear();
  }
}

void CMoodApp::StopStackWorker() {
  m_stackOps.clear();
  if (m_stackWorker.joinable()) m_stackWorker.join();
  m_stackBusy = false;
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
