#include "shell/MainDlg.h"

#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWindow>

#include "HidDevice/HidDeviceBuilder.h"
#include "base/Log.h"
#include "base/Text.h"
#include "kit/App.h"
#include "kit/Event.h"
#include "kit/Menu.h"
#include "shell/MoodApp.h"

namespace qz4 {

CMainDlg::CMainDlg(CMoodApp& app, std::string layoutName)
    : SHostWnd(app.Kit(), layoutName), m_app(app), m_handler(app, std::move(layoutName)) {
  m_switchOver.setSingleShot(true);
  QObject::connect(&m_switchOver, &QTimer::timeout, this, [this] { SwitchToRemainingCard(); });
}

CMainDlg::~CMainDlg() {
  if (m_app.MainWindow() == this) m_app.SetMainWindow(nullptr);
}

void CMainDlg::OnInitDialog() {
  m_tray.Create(App().LoadIcon("ICON_LOGO:16"), QString::fromUtf8(kMainWindowTitle),
                [this](SShellNotifyIcon::Click click) { OnTrayClick(click); });
  m_tray.Show();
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
  }
  return m_handler.OnEvent(e);
}

void CMainDlg::OnCommand(int id) {
  // The tray's own commands; everything else is the panel's.
  if (id == kCmdAutostart) {
    const bool on = !m_app.AutostartEnabled();
    if (!m_app.SetAutostart(on)) QZ4_LOG("autostart could not be switched %s", on ? "on" : "off");
    return;
  }
  if (id >= kCmdOutputDefault && id <= kCmdOutputLast) {
    const auto index = static_cast<std::size_t>(id - kCmdOutputFirst);
    if (id == kCmdOutputDefault)
      m_app.ChooseOutputDevice({});
    else if (index < m_trayDevices.size())
      m_app.ChooseOutputDevice(m_trayDevices[index]);
    return;
  }
  m_handler.OnCommand(id);
}

void CMainDlg::PrepareTrayMenu(SMenu& menu) {
  const int language = m_app.Language();
  menu.CheckMenuItem(kCmdChinese, language == 0);
  menu.CheckMenuItem(kCmdEnglish, language == 1);

  m_trayDevices = m_app.OutputDevices();
  const std::string& chosen = m_app.OutputDevice();
  bool chosenListed = false;
  if (SMenu* devices = menu.FindMenuHolding(kCmdOutputDefault)) {
    const std::size_t room = kCmdOutputLast - kCmdOutputFirst + 1;
    if (m_trayDevices.size() > room) m_trayDevices.resize(room);
    for (std::size_t i = 0; i < m_trayDevices.size(); ++i) {
      const int id = kCmdOutputFirst + static_cast<int>(i);
      devices->InsertMenu(-1, id, QString::fromStdString(m_trayDevices[i]), true);
      const bool isChosen = !chosen.empty() && m_trayDevices[i] == chosen;
      devices->CheckMenuItem(id, isChosen);
      chosenListed = chosenListed || isChosen;
    }
  }
  // A chosen device that is not there plays on the default: the mark says what is heard.
  menu.CheckMenuItem(kCmdOutputDefault, !chosenListed);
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
    PrepareTrayMenu(menu);
    raise();
    activateWindow();
    menu.TrackPopupMenu(QCursor::pos(), this);
  }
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

void CMainDlg::OnDeviceChange(bool arrived, std::u16string_view path, std::uint16_t vid, std::uint16_t pid) {
  CHidDeviceBuilder* stack = m_app.DeviceStack();
  CDeviceManager* manager = stack ? stack->GetManager() : nullptr;
  if (!manager) return;
  if (arrived) {
    // A second card while one is connected changes nothing.
    if (manager->IsOpened() || vid != m_app.VendorId() || pid != m_app.ProductId()) return;
    const std::u16string copy(path);
    if (!stack->ConnectPath(copy.c_str())) QZ4_LOG_INFO("card at %s did not open", ToUtf8(path).c_str());
    return;
  }
  // Only the connected card's departure matters; other HID devices come and go.
  const char16_t* current = stack->GetCurrentPath();
  if (!manager->IsOpened() || current == nullptr || !EqualsNoCase(path, current)) return;
  stack->Disconnect();
  // Give the system a moment before looking for another card, without holding up the window.
  m_switchOver.start(static_cast<int>(kSwitchOverPauseMs));
}

void CMainDlg::SwitchToRemainingCard() {
  CHidDeviceBuilder* stack = m_app.DeviceStack();
  CDeviceManager* manager = stack ? stack->GetManager() : nullptr;
  if (!manager || manager->IsOpened()) return;  // a card arrived meanwhile
  if (stack->FindDevices(m_app.VendorId(), m_app.ProductId()) > 0) stack->ConnectFirst();
}

}  // namespace qz4
