/*
 * Shows a short text in a small popup at a screen point and takes it away after a set time.
 * CTipHolder::ShowTip builds the window on first use, or reuses the one it has, then sets the
 * anchor and passes the text on; CTipWnd lays itself out and starts its timer. When the timer
 * fires, the window calls back into the holder, which gives it up, so the next tip builds a new
 * one.
 */
#include "ui/TipWnd.h"

#include <QResizeEvent>
#include <algorithm>

#include "base/Log.h"
#include "kit/App.h"

namespace qz4 {

CTipWnd::CTipWnd(SApplication& app, std::string layoutId, std::function<void()> expired)
    : SHostWnd(app, std::move(layoutId)), m_expired(std::move(expired)) {}

CTipWnd::~CTipWnd() = default;

void CTipWnd::SetAnchor(const QPoint& screenPt, AnchorMode mode) {
  m_anchor = screenPt;
  m_mode = mode;
}

void CTipWnd::PlaceAtAnchor() {
  const bool right = m_mode == kTopRight || m_mode == kBottomRight;
  const bool bottom = m_mode == kBottomLeft || m_mode == kBottomRight;
  // Example: a 120 by 40 window with its bottom-left corner at (500, 300) moves to (500, 260).
  move(m_anchor.x() - (right ? width() : 0), m_anchor.y() - (bottom ? height() : 0));
}

void CTipWnd::resizeEvent(QResizeEvent* e) {
  SHostWnd::resizeEvent(e);
  // The text sized the window: keep the anchored corner where it was.
  PlaceAtAnchor();
}

QString CTipWnd::Text() const {
  const SWindow* text = FindChildByName("txt_tip");
  return text ? text->GetWindowText() : QString();
}

void CTipWnd::ShowTip(const QString& text, int milliseconds) {
  KillTimer(kTimerId);
  if (SWindow* label = FindChildByName("txt_tip"))
    label->SetWindowText(text);
  else
    QZ4_LOG("the tip layout has no txt_tip");
  LayoutRoot();
  PlaceAtAnchor();
  if (isHidden()) show();
  raise();
  SetTimer(kTimerId, std::max(0, milliseconds));
}

void CTipWnd::OnTimer(int id) {
  if (id != kTimerId) return;
  KillTimer(kTimerId);
  DestroyWindow();
  // Last, because the callback makes the holder give this window up.
  if (m_expired) m_expired();
}

CTipHolder::CTipHolder(SApplication& app, std::string layoutId)
    : m_app(app), m_layoutId(layoutId.empty() ? app.TipLayoutName() : std::move(layoutId)) {}

CTipHolder::~CTipHolder() { HideTip(); }

bool CTipHolder::ShowTip(const QPoint& screenPt, const QString& text, int milliseconds) {
  if (m_tip) {
    m_tip->KillTimer(CTipWnd::kTimerId);
    m_tip->hide();
  } else {
    auto tip = std::make_unique<CTipWnd>(m_app, m_layoutId, [this] { Release(); });
    // The holder takes the window only once it is built, so a failure leaves m_tip null and the
    // next call tries again.
    if (!tip->Create()) {
      QZ4_LOG("tip layout %s cannot be built", m_layoutId.c_str());
      return false;
    }
    // A topmost popup that never takes activation or focus from anyone.
    tip->setWindowFlags(tip->windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tip = std::move(tip);
  }
  m_tip->SetAnchor(screenPt, CTipWnd::kBottomLeft);
  m_tip->ShowTip(text, milliseconds);
  return true;
}

void CTipHolder::HideTip() {
  if (!m_tip) return;
  m_tip->KillTimer(CTipWnd::kTimerId);
  m_tip->DestroyWindow();
  m_tip.reset();
}

// The callback being run is a member of the window, so deleting the window here would destroy a
// function in use.
void CTipHolder::Release() {
  // Called from the tip's own timer: the window goes once that call has returned.
  if (m_tip) m_tip.release()->deleteLater();
}

}  // namespace qz4
