/*
 * Runs a top-level window built from an XML layout: loading, sizing, placing over an owner,
 * timers, modality and closing. Create, CreateFromXml and CreateFromNode put the layout into
 * m_layout and meet in Build, which makes the control tree and calls OnInitDialog at the end.
 * Control events come in through DispatchEvent. EndDialog and OnClose lead to DestroyWindow, which
 * hides the window and quits the loops in m_loops, so that DoModal can return m_endCode.
 * m_destroyed marks a window that has ended while its object still exists.
 */
#include "kit/HostWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "base/Log.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/LayoutBuilder.h"

namespace qz4 {

namespace {

// A window icon's largest picture: a taskbar at twice the scale, a window switcher.
constexpr int kWindowIconLargest = 64;

}  // namespace

// Looks for a window to open over, in falling preference: the window of the given widget, a
// visible app window, the first visible host without an owner, then another visible Qt window.
// Returns null when none is showing. `except` is the window being placed, which must not become
// its own owner.
QWidget* FindVisibleOwner(const SApplication& app, QWidget* owner, const QWidget* except) {
  if (owner) {
    QWidget* top = owner->window();
    if (top != except && top->isVisible()) return top;
  }
  QWidget* fallback = nullptr;
  for (SHostWnd* host : app.Hosts()) {
    if (host == except || host->IsDestroyed() || !host->isVisible()) continue;
    if (host->IsAppWindow()) return host;
    // Only remembered, not returned, because an app window later in the list takes precedence.
    if (!fallback && !host->Owner()) fallback = host;
  }
  if (fallback) return fallback;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == except || !top->isVisible() || !top->isWindow()) continue;
    const Qt::WindowType type = top->windowType();
    // These disappear by themselves soon, and would be a poor anchor for a window that stays.
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    return top;
  }
  return nullptr;
}

SHostWnd::SHostWnd(SApplication& app, std::string layoutId) : m_app(&app), m_layoutId(std::move(layoutId)) {
  m_app->AddHost(this);
}

SHostWnd::~SHostWnd() {
  // The timers go first, so none can call OnTimer on a window being torn down.
  m_timers.clear();
  for (QEventLoop* loop : m_loops) loop->quit();
  m_app->RemoveHost(this);
}

pugi::xml_node SHostWnd::LayoutNode() const { return LayoutHostNode(m_layout); }

bool SHostWnd::Create(QWidget* owner) {
  std::string type, name;
  SplitResId(m_layoutId, type, name);
  if (!m_app->Res().LoadXml(type, name, m_layout)) return false;
  const pugi::xml_node host = LayoutHostNode(m_layout);
  if (!host) {
    QZ4_LOG("%s is not a window layout", m_layoutId.c_str());
    return false;
  }
  return Build(host, owner);
}

bool SHostWnd::CreateFromXml(std::string_view xml, QWidget* owner) {
  const pugi::xml_parse_result r =
      m_layout.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) {
    QZ4_LOG("window layout text does not parse: %s", r.description());
    return false;
  }
  const pugi::xml_node host = LayoutHostNode(m_layout);
  if (!host) return false;
  return Build(host, owner);
}

bool SHostWnd::CreateFromNode(const pugi::xml_node& host, QWidget* owner) {
  // The copy lets the caller's document go away while this window lives. `host` must not be a node
  // of m_layout itself, since the reset destroys those before the copy is made.
  m_layout.reset();
  m_layout.append_copy(host);
  const pugi::xml_node copy = LayoutHostNode(m_layout);
  if (!copy) return false;
  return Build(copy, owner);
}

void SHostWnd::ApplyHostAttributes(const pugi::xml_node& host) {
  const CStylePool& styles = m_app->Styles();
  m_name = host.attribute("name").value();
  m_trCtx = QString::fromUtf8(host.attribute("trCtx").value());
  m_title = styles.ResolveString(host.attribute("title").value());

  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
  if (ParseBool(host.attribute("toolWindow").value())) flags |= Qt::Tool;
  setWindowFlags(flags);
  m_appWnd = ParseBool(host.attribute("appWnd").value());
  m_translucent = ParseBool(host.attribute("translucent").value());
  if (m_translucent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  const int width = ToInt(host.attribute("width").value(), -1);
  const int height = ToInt(host.attribute("height").value(), -1);
  // A missing, unreadable or negative size means "fit the content". With width="300" and no
  // height, the width stays 300 and LayoutRoot finds the height; until then the window is 1 pixel
  // high.
  m_autoWidth = width < 0;
  m_autoHeight = height < 0;
  resize(std::max(width, 1), std::max(height, 1));
  // Fixed only when both sizes are given: a fixed size would keep LayoutRoot from fitting the
  // window to its content.
  if (!ParseBool(host.attribute("resizable").value()) && !m_autoWidth && !m_autoHeight) setFixedSize(width, height);
  int mw = 0, mh = 0;
  if (ParseIntPair(host.attribute("minsize").value(), mw, mh) && ParseBool(host.attribute("resizable").value()))
    setMinimumSize(mw, mh);

  // The sizes a taskbar or a window switcher draws, so the window system can pick. Larger
  // ones would be decoded and sent to the server at every start for nothing: desktops that
  // draw big icons take the installed theme icon.
  std::string iconName = host.attribute("bigIcon").value();
  if (iconName.empty()) iconName = host.attribute("smallIcon").value();
  if (!iconName.empty()) {
    // Only the part before a colon names the icon: "logo:32" loads "logo". Without a colon find
    // gives npos and the whole name is kept.
    const QIcon icon = m_app->LoadIcon(iconName.substr(0, iconName.find(':')), kWindowIconLargest);
    if (!icon.isNull()) setWindowIcon(icon);
  }
}

bool SHostWnd::Build(const pugi::xml_node& host, QWidget* owner) {
  ApplyHostAttributes(host);
  // Loaded before the root and its children are made, because both resolve their attributes
  // against these classes.
  if (pugi::xml_node style = host.child("style")) m_localStyles.LoadClasses(style);
  const pugi::xml_node rootNode = host.child("root");
  std::unique_ptr<SWindow> root = m_app->Registry().Create("window", *m_app);
  m_root = root.release();  // owned by this widget from here on
  m_root->setParent(this);
  m_root->ApplyAttributes(m_app->Styles().Resolve({"root", "window"}, rootNode, &m_localStyles));
  BuildChildren(*m_app, m_root, rootNode, &m_localStyles);
  SetTitle(m_title);
  // Laid out before AttachToOwner, which centres the window by its size. Retranslate lays it out
  // again, since translated texts may need other sizes. OnInitDialog comes last and finds the
  // complete tree; it may even end the window, and Build still returns true.
  LayoutRoot();
  AttachToOwner(owner);
  Retranslate();
  OnInitDialog();
  return true;
}

void SHostWnd::SetTitle(const QString& title) {
  // The untranslated title is kept, so Retranslate can translate it afresh after a change of
  // language.
  m_title = title;
  setWindowTitle(m_app->Tr(m_trCtx, m_title));
}

void SHostWnd::LayoutRoot() {
  if (!m_root) return;
  if (m_autoWidth || m_autoHeight) {
    // The window takes its content's size.
    const QSize want = m_root->MeasureContent(-1);
    const QSize s(m_autoWidth ? std::max(1, want.width()) : width(),
                  m_autoHeight ? std::max(1, want.height()) : height());
    if (s != size()) resize(s);
  }
  m_root->setGeometry(rect());
  m_root->LayoutChildren();
}

void SHostWnd::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // LayoutRoot may have set this size already; the comparison avoids laying out the same size
  // twice.
  if (m_root && m_root->size() != size()) {
    m_root->setGeometry(rect());
    m_root->LayoutChildren();
  }
}

SWindow* SHostWnd::FindChildByName(std::string_view name) const {
  if (!m_root) return nullptr;
  if (m_root->GetName() == name) return m_root;
  return m_root->FindChildByName(name);
}

SWindow* SHostWnd::FindChildByID(int id) const { return m_root ? m_root->FindChildByID(id) : nullptr; }

bool SHostWnd::SetTimer(int id, int milliseconds) {
  if (milliseconds < 0) return false;
  auto& timer = m_timers[id];
  // Setting a running id again restarts the same timer with the new interval. The connection is
  // made only at creation, so OnTimer is called once per timeout.
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  timer->start(milliseconds);
  return true;
}

int SHostWnd::TimerInterval(int id) const {
  const auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive() ? it->second->interval() : -1;
}

void SHostWnd::KillTimer(int id) {
  const auto it = m_timers.find(id);
  // Stopped but kept, so OnTimer can kill the very timer that is calling it. HasTimer and
  // TimerInterval therefore test isActive(), not just presence in the map.
  if (it != m_timers.end()) it->second->stop();
}

bool SHostWnd::HasTimer(int id) const {
  const auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

// Shows the window and blocks in a local event loop until it ends, then returns the code given to
// EndDialog, or -1 if the window can't be created. A window built earlier is used as it is.
int SHostWnd::DoModal(QWidget* owner) {
  if (!m_root && !Create(owner)) return -1;
  if (m_destroyed) return m_endCode;  // ended during its initialisation
  // A window that already has an owner keeps it when the caller names none.
  if (owner || !m_owner) AttachToOwner(owner);
  m_modal = true;
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  QEventLoop loop;
  AddLoop(&loop);
  // Showing or activating can run handlers that end the window. A quit sent before exec() has no
  // effect, so without this test the loop would start and wait for an end that has already
  // happened.
  if (!m_destroyed) loop.exec();
  RemoveLoop(&loop);
  m_modal = false;
  return m_endCode;
}

void SHostWnd::EndDialog(int code) {
  // Stored first, since DestroyWindow lets DoModal go on and return it.
  m_endCode = code;
  DestroyWindow();
}

void SHostWnd::DestroyWindow() {
  if (m_destroyed) return;
  // Set before anything else, so that a close or EndDialog from within hide() or OnDestroy finds
  // the work already begun and does not repeat it. The object itself is not deleted here.
  m_destroyed = true;
  for (auto& [id, timer] : m_timers) timer->stop();
  hide();
  OnDestroy();
  for (QEventLoop* loop : m_loops) loop->quit();
}

void SHostWnd::AddLoop(QEventLoop* loop) { m_loops.push_back(loop); }
void SHostWnd::RemoveLoop(QEventLoop* loop) { std::erase(m_loops, loop); }

void SHostWnd::AttachToOwner(QWidget* owner) {
  // An app window stands alone and is centred on its screen instead.
  QWidget* over = m_appWnd ? nullptr : VisibleOwner(owner);
  m_owner = over;
  if (!over) {
    CenterWindow();
    return;
  }
  // An ARGB window stacked over another is left out of the screen by X servers that
  // composite it themselves and by some compositors: what opens over a window is opaque.
  if (m_translucent && !isVisible()) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(true);
  }
  // Without a transient parent Qt names its hidden client leader, and window managers then
  // stack the window by the group's rules, not in front of the window it belongs to.
  winId();
  // windowHandle() is null until a native window exists; asking for winId() creates it, here for
  // the owner as well.
  over->winId();
  if (QWindow* handle = windowHandle()) handle->setTransientParent(over->windowHandle());
  QRect place(QPoint(), size());
  place.moveCenter(over->frameGeometry().center());
  if (const QScreen* screen = over->screen()) {
    // Kept on the owner's screen, whole where it fits.
    const QRect area = screen->availableGeometry();
    // right() is the last pixel inside the area, hence the + 1. On an area from 0 to 1919, a
    // window 400 wide at 1700 moves to 1520. One 2000 wide would get -80, and the outer max puts
    // it at 0, so the left edge stays visible.
    place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())));
    place.moveTop(std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height())));
  }
  move(place.topLeft());
}

void SHostWnd::CenterWindow() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void SHostWnd::Retranslate() {
  setWindowTitle(m_app->Tr(m_trCtx, m_title));
  if (!m_root) return;
  m_root->OnRetranslate();
  ForEachSWindow(m_root, [](SWindow* w) { w->OnRetranslate(); });
  // Texts that fit their content may have changed size.
  LayoutRoot();
}

bool SHostWnd::DispatchEvent(EventArgs& e) {
  // OnEvent is asked first: by returning true for the OK button it can keep a modal dialog open,
  // say after a failed check of its input. Left unhandled, OK or Cancel ends the dialog with the
  // button's id as its code.
  if (OnEvent(e)) e.handled = true;
  if (!e.handled && m_modal && e.GetID() == EventCmd::kEventId && (e.idFrom == kIdOk || e.idFrom == kIdCancel)) {
    EndDialog(e.idFrom);
    e.handled = true;
  }
  return e.handled;
}

void SHostWnd::OnClose() {
  if (m_modal)
    EndDialog(kIdCancel);
  else
    DestroyWindow();
}

void SHostWnd::closeEvent(QCloseEvent* e) {
  // The window decides for itself; Qt must not delete or hide it behind its back.
  e->ignore();
  // A close request that arrives after the window has ended is dropped.
  if (!m_destroyed) OnClose();
}

void SHostWnd::ClearHover() {
  if (!m_root) return;
  m_root->ClearHover();
  ForEachSWindow(m_root, [](SWindow* w) { w->ClearHover(); });
}

void SHostWnd::leaveEvent(QEvent* e) {
  ClearHover();
  QWidget::leaveEvent(e);
}

void SHostWnd::changeEvent(QEvent* e) {
  // Another window has become active, possibly without a leave event for the control under the
  // pointer, which would then stay highlighted.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) ClearHover();
  QWidget::changeEvent(e);
}

bool SHostWnd::event(QEvent* e) {
  // Qt sends this when a modal window starts to block this one; from then on no mouse events come
  // to end the hover.
  if (e->type() == QEvent::WindowBlocked) ClearHover();
  return QWidget::event(e);
}

void SHostWnd::keyPressEvent(QKeyEvent* e) {
  // Keys get here only when the focused control has not used them. Escape ends the dialog
  // directly, without raising a command event.
  if (m_modal && e->key() == Qt::Key_Escape) {
    EndDialog(kIdCancel);
    return;
  }
  // Enter presses the default button (id 1) as a click does, so the dialog's own checks run.
  if (m_modal && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier)) {
    if (auto* ok = FindChildByID2<SButton>(kIdOk); ok && ok->isVisibleTo(this) && ok->isEnabled()) {
      // The click may end or even delete the window, so nothing of it is touched afterwards.
      ok->Click();
      return;
    }
  }
  QWidget::keyPressEvent(e);
}

}  // namespace qz4
