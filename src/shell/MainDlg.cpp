#include "shell/MainDlg.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWindow>

#include "base/Log.h"
#include "base/Text.h"
#include "kit/App.h"
#include "kit/Event.h"
#include "kit/Menu.h"
#include "shell/MoodApp.h"

namespace qz4 {

namespace {

// The monitor levels the tray offers, in the order of its items 150..153.
constexpr int kMonitorLevels[] = {100, 75, 50, 25};

}  // namespace

CMainDlg::CMainDlg(CMoodApp& app, std::string layoutName)
    : SHostWnd(app.Kit(), layoutName), m_app(app), m_handler(app, std::move(layoutName)) {}

CMainDlg::~CMainDlg() {
  if (m_app.MainWindow() == this) m_app.SetMainWindow(nullptr);
}

void CMainDlg::OnInitDialog() {
  m_tray.Create(App().LoadIcon("ICON_LOGO:16"), QString::fromUtf8(kMainWindowTitle),
                [this](SShellNotifyIcon::Click click) { OnTrayClick(click); });
  if (!m_tray.Show())
    m_tray.ShowWhenTrayAppears([this] {
      m_touchWatch.reset();
      if (m_hideForTray && !m_closing) hide();
      m_hideForTray = false;
    });
  m_app.SetMainWindow(this);
  m_handler.SetUp(*this, CUIEventHandler::Pages::kLater);
}

void CMainDlg::ShowAtStart() {
  show();
  SetStaysOnTop(*this, true);
  raise();
  activateWindow();
  SetTimer(kTimerEndTopMost, kEndTopMostMs);
}

namespace {

// Calls `touched` at the first press of a key or a mouse button in `window`.
class CTouchWatch final : public QObject {
 public:
  CTouchWatch(QWidget& window, std::function<void()> touched) : m_window(window), m_touched(std::move(touched)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if ((t == QEvent::MouseButtonPress || t == QEvent::KeyPress || t == QEvent::Wheel) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &m_window && m_touched) {
      auto touched = std::move(m_touched);
      m_touched = nullptr;
      touched();  // may delete this filter: nothing of it is used after
    }
    return false;
  }

 private:
  QWidget& m_window;
  std::function<void()> m_touched;
};

}  // namespace

void CMainDlg::HideWhenTrayAppears() {
  if (m_tray.IsShown()) {
    hide();
    return;
  }
  m_hideForTray = true;
  m_touchWatch = std::make_unique<CTouchWatch>(*this, [this] {
    m_hideForTray = false;
    // Not inside the filter call that reports it.
    QMetaObject::invokeMethod(
        this, [this] { m_touchWatch.reset(); }, Qt::QueuedConnection);
  });
  qApp->installEventFilter(m_touchWatch.get());
}

void CMainDlg::ShowNormally() {
  if (m_closing) return;
  // Unmapped behind Qt's back (by the window manager or a tool): map it afresh.
  if (isVisible() && windowHandle() && !windowHandle()->isExposed()) hide();
  showNormal();
  raise();
  activateWindow();
}

bool CMainDlg::OnEvent(EventArgs& e) {
  if (e.GetID() == EventCmd::kEventId) {
    if (e.nameFrom == "btn_close") {
      OnClose();
      return true;
    }
    if (e.nameFrom == "btn_min") {
      showMinimized();
      return true;
    }
    if (e.nameFrom == "btn_max") {
      showMaximized();
      return true;
    }
    if (e.nameFrom == "btn_restore") {
      showNormal();
      return true;
    }
    if (e.idFrom == kCmdLanguageMenu) {
      SMenu menu(App());
      if (menu.LoadMenu("smenu:menu_main")) {
        PrepareMenu(menu);
        menu.TrackPopupMenu(QCursor::pos(), this);
      }
      return true;
    }
  }
  return m_handler.OnEvent(e);
}

void CMainDlg::OnCommand(int id) {
  // The tray's and the main menu's commands; everything else is the panel's.
  switch (id) {
    case kCmdTrayShow:
      ShowNormally();
      return;
    case kCmdTrayExit:
      CloseLater(false);
      return;
    case kCmdRestart1:
    case kCmdRestart2:
      CloseLater(true);
      return;
    case kCmdChinese:
      ChooseLanguage(Language::kChinese);
      return;
    case kCmdEnglish:
      ChooseLanguage(Language::kEnglish);
      return;
    default:
      break;
  }
  if (id == kCmdAutostart) {
    const bool on = !m_app.AutostartEnabled();
    if (!m_app.SetAutostart(on)) QZ4_LOG("autostart could not be switched %s", on ? "on" : "off");
    return;
  }
  if (id == kCmdOutputAutomatic) {
    m_app.ChooseAutomaticOutput();
    return;
  }
  // A device item of the tray: the first id says "none" (off, or the system default), the
  // others name the devices listed when the menu opened.
  const auto chooseDevice = [this, id](int noneId, int firstId, auto choose) {
    const auto index = static_cast<std::size_t>(id - firstId);
    if (id == noneId)
      choose(std::string{});
    else if (index < m_trayDevices.size())
      choose(m_trayDevices[index]);
  };
  if (id >= kCmdMonitorOff && id <= kCmdMonitorLast) {
    chooseDevice(kCmdMonitorOff, kCmdMonitorFirst,
                 [this](const std::string& name) { m_app.ChooseMonitorDevice(name); });
    return;
  }
  if (id >= kCmdMonitorLevelFirst && id <= kCmdMonitorLevelLast) {
    m_app.ChooseMonitorVolume(kMonitorLevels[id - kCmdMonitorLevelFirst]);
    return;
  }
  if (id >= kCmdOutputDefault && id <= kCmdOutputLast) {
    chooseDevice(kCmdOutputDefault, kCmdOutputFirst,
                 [this](const std::string& name) { m_app.ChooseOutputDevice(name); });
    return;
  }
  m_handler.OnCommand(id);
}

void CMainDlg::CloseLater(bool restart) {
  if (restart) m_app.RequestRestart();
  // From the event loop: the menu that asked is still on its way out.
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainDlg::ChooseLanguage(Language language) {
  const bool changed = language != m_app.CurrentLanguage();
  m_app.ChooseLanguage(language);
  if (changed) CloseLater(true);
}

void CMainDlg::PrepareMenu(SMenu& menu) {
  const Language language = m_app.CurrentLanguage();
  menu.CheckMenuItem(kCmdChinese, language == Language::kChinese);
  menu.CheckMenuItem(kCmdEnglish, language == Language::kEnglish);
  SMenu* devices = menu.FindMenuHolding(kCmdOutputDefault);
  if (!devices) return;  // the main menu: the language alone

  m_trayDevices = m_app.OutputDevices();
  const std::string& chosen = m_app.OutputDevice();
  bool chosenListed = false;
  const std::size_t room = kCmdOutputLast - kCmdOutputFirst + 1;
  if (m_trayDevices.size() > room) m_trayDevices.resize(room);
  for (std::size_t i = 0; i < m_trayDevices.size(); ++i) {
    const int id = kCmdOutputFirst + static_cast<int>(i);
    devices->InsertMenu(-1, id, QString::fromStdString(m_trayDevices[i]), true);
    const bool isChosen = !chosen.empty() && m_trayDevices[i] == chosen;
    devices->CheckMenuItem(id, isChosen);
    chosenListed = chosenListed || isChosen;
  }
  // A chosen device that is not there plays on the default: the mark says what is heard.
  const bool automatic = m_app.OutputAutomatic();
  menu.CheckMenuItem(kCmdOutputAutomatic, automatic);
  menu.CheckMenuItem(kCmdOutputDefault, !automatic && !chosenListed);
  if (automatic)
    for (std::size_t i = 0; i < m_trayDevices.size(); ++i)
      devices->CheckMenuItem(kCmdOutputFirst + static_cast<int>(i), false);

  // The monitor: off, or one of the same devices; and its level.
  if (SMenu* monitors = menu.FindMenuHolding(kCmdMonitorOff)) {
    const std::string& monitor = m_app.MonitorDevice();
    const std::size_t monitorRoom = kCmdMonitorLast - kCmdMonitorFirst + 1;
    bool monitorListed = false;
    for (std::size_t i = 0; i < m_trayDevices.size() && i < monitorRoom; ++i) {
      const int id = kCmdMonitorFirst + static_cast<int>(i);
      monitors->InsertMenu(-1, id, QString::fromStdString(m_trayDevices[i]), true);
      const bool isChosen = !monitor.empty() && m_trayDevices[i] == monitor;
      monitors->CheckMenuItem(id, isChosen);
      monitorListed = monitorListed || isChosen;
    }
    menu.CheckMenuItem(kCmdMonitorOff, !monitorListed);
  }
  for (int i = 0; i <= kCmdMonitorLevelLast - kCmdMonitorLevelFirst; ++i)
    menu.CheckMenuItem(kCmdMonitorLevelFirst + i, m_app.MonitorVolume() == kMonitorLevels[i]);
  menu.CheckMenuItem(kCmdAutostart, m_app.AutostartEnabled());
}

void CMainDlg::OnTimer(int id) { m_handler.OnTimer(id); }

void CMainDlg::OnTrayClick(SShellNotifyIcon::Click click) {
  if (m_closing) return;
  // Every left press toggles; the second press of a quick pair arrives as a double click.
  if (click == SShellNotifyIcon::Click::kLeft || click == SShellNotifyIcon::Click::kDouble) {
    if (isMinimized() || !isVisible())
      ShowNormally();
    else
      hide();
    return;
  }
  if (click == SShellNotifyIcon::Click::kRight) {
    SMenu menu(App());
    if (!menu.LoadMenu("smenu:menu_tray")) {
      QZ4_LOG("tray menu missing");
      return;
    }
    PrepareMenu(menu);
    raise();
    activateWindow();
    menu.TrackPopupMenu(QCursor::pos(), this);
  }
}

void CMainDlg::CloseNow() {
  if (IsDestroyed()) return;
  if (!m_closing) {
    m_closing = true;
    m_handler.TearDown();
    m_tray.Hide();
  }
  if (m_shrink) m_shrink->stop();
  DestroyWindow();
}

void CMainDlg::OnClose() {
  if (m_closing || IsDestroyed()) return;
  m_closing = true;
  m_handler.TearDown();
  m_tray.Hide();
  if (!isVisible() || isMinimized()) {
    DestroyWindow();
    return;
  }
  // Shrink towards the centre, drawn from a picture of the window so that the controls
  // are not laid out again at every step.
  const QPixmap picture = grab();
  auto* shot = new QWidget(this);  // owned by the window
  shot->setAttribute(Qt::WA_TransparentForMouseEvents);
  shot->setGeometry(rect());
  shot->installEventFilter(this);
  shot->setProperty("qz4Picture", picture);
  if (SWindow* root = Root()) root->hide();
  shot->show();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QRect from = geometry();
  m_shrink = std::make_unique<QPropertyAnimation>(this, "geometry");
  m_shrink->setDuration(kShrinkMs);
  m_shrink->setStartValue(from);
  m_shrink->setEndValue(QRect(from.center(), QSize(1, 1)));
  QObject::connect(m_shrink.get(), &QPropertyAnimation::valueChanged, shot,
                   [this, shot] { shot->setGeometry(rect()); });
  QObject::connect(m_shrink.get(), &QPropertyAnimation::finished, this, [this] { DestroyWindow(); });
  m_shrink->start();
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    const QPixmap picture = w->property("qz4Picture").value<QPixmap>();
    if (!picture.isNull()) {
      QPainter p(w);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawPixmap(w->rect(), picture);
      return true;
    }
  }
  return SHostWnd::eventFilter(watched, event);
}

}  // namespace qz4
