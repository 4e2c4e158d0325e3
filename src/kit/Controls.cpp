/*
 * Implements how the basic controls measure themselves, paint and react to input on top of
 * SWindow. For buttons, the mouse release, the keys and Click() all end in the virtual OnClick,
 * which fires the command event; the check box overrides it to toggle first. Pushed, hover and
 * checked are state bits set through SetStateBits. An animated button also runs a timer that
 * advances m_fade and repaints, and DrawBackground blends two skin frames by that value.
 */
#include "kit/Controls.h"

#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "kit/App.h"
#include "kit/Attr.h"
#include "kit/HostWnd.h"
#include "kit/Skin.h"

namespace qz4 {

// ---- text -----------------------------------------------------------------------------

QSize SText::MeasureText(int widthHint) const {
  if (GetDisplayText().isEmpty()) return {0, QFontMetrics(TextFont()).height()};
  return SWindow::MeasureText(widthHint);
}

// ---- caption --------------------------------------------------------------------------

void SCaption::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return SWindow::mousePressEvent(e);
  QWidget* top = window();
  // The window manager moves the window when it can; otherwise follow the pointer here.
  if (top->windowHandle() && top->windowHandle()->startSystemMove()) return;
  // Set only when the system move was refused, so mouseMoveEvent moves the window only in that
  // case.
  m_dragging = true;
  // Measured from the frame, since move() places the frame too; otherwise the window would jump by
  // the width of its decoration. With the frame at (100,50) and a press at (110,60) the grab is
  // (10,10), and a pointer at (150,90) puts the window at (140,80).
  m_grab = e->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void SCaption::mouseMoveEvent(QMouseEvent* e) {
  if (m_dragging)
    window()->move(e->globalPosition().toPoint() - m_grab);
  else
    SWindow::mouseMoveEvent(e);
}

void SCaption::mouseReleaseEvent(QMouseEvent* e) {
  m_dragging = false;
  SWindow::mouseReleaseEvent(e);
}

// ---- button ---------------------------------------------------------------------------

SButton::SButton(SApplication& app) : SWindow(app) { SWindow::SetAttribute("textMode", "0x25"); }

SButton::~SButton() = default;

bool SButton::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "animate") {
    m_animate = ParseBool(value);
    return true;
  }
  return SWindow::SetAttribute(name, value);
}

QSize SButton::MeasureContent(int widthHint) const {
  QSize s = SWindow::MeasureContent(widthHint);
  // The skin's frame is a minimum here: a longer text still widens the button.
  if (m_skin) s = s.expandedTo(m_skin->FrameSize());
  return s;
}

void SButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    SetStateBits(kStatePushed, true);
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    e->accept();
    return;
  }
  SWindow::mousePressEvent(e);
}

void SButton::mouseMoveEvent(QMouseEvent* e) {
  // While the button is held Qt keeps sending the moves here even from outside the widget, so
  // hover is worked out from the position.
  if (e->buttons() & Qt::LeftButton) SetStateBits(kStateHover, rect().contains(e->position().toPoint()));
  SWindow::mouseMoveEvent(e);
}

void SButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return SWindow::mouseReleaseEvent(e);
  // Read before the bit is cleared. A click needs both the press and the release on this button,
  // so dragging off before letting go cancels it. OnClick comes last because its handlers may
  // destroy the button.
  const bool wasPushed = (State() & kStatePushed) != 0;
  SetStateBits(kStatePushed, false);
  if (wasPushed && rect().contains(e->position().toPoint())) OnClick();
}

void SButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    OnClick();
    return;
  }
  SWindow::keyPressEvent(e);
}

void SButton::Click() { OnClick(); }

void SButton::OnClick() {
  // Qt keeps user input from a disabled widget, but Click() can be called from code at any time.
  if (!isEnabled()) return;
  EventCmd evt(this);
  FireEvent(evt);
}

void SButton::StartFade(bool gaining) {
  // Without a fade m_fade stays at 255, which sends DrawBackground to the plain drawing of the
  // base.
  if (!m_animate || !m_skin) return;
  // Created and connected once, then reused; connecting at every fade would advance m_fade several
  // times a tick.
  if (!m_fadeTimer) {
    m_fadeTimer = std::make_unique<QTimer>();
    QObject::connect(m_fadeTimer.get(), &QTimer::timeout, this, [this] {
      // Steps of 32 from 0 reach 224 after seven ticks, and the eighth is capped at 255 and stops
      // the timer: about 160 ms at 20 ms a tick.
      m_fade = std::min(255, m_fade + 32);
      if (m_fade >= 255) m_fadeTimer->stop();
      update();
    });
  }
  m_fadeIn = gaining;
  m_fade = 0;
  m_fadeTimer->start(20);
}

void SButton::enterEvent(QEnterEvent* e) {
  StartFade(true);
  SWindow::enterEvent(e);
}

void SButton::leaveEvent(QEvent* e) {
  StartFade(false);
  SWindow::leaveEvent(e);
}

void SButton::DrawBackground(QPainter& p) {
  if (m_fade >= 255 || !m_skin || !isEnabled() || (State() & kStatePushed)) return SWindow::DrawBackground(p);
  // A fade between the normal and the hover frame.
  const int a = Alpha();
  // The hover frame is laid over a normal frame drawn at full control alpha. With m_fade 128 and
  // alpha 255, part is 127: a gaining fade draws the hover frame at 127, a losing one at 255 - 127
  // = 128.
  const int part = m_fade * a / 256;
  m_skin->Draw(p, rect(), 0, a);
  m_skin->Draw(p, rect(), 1, m_fadeIn ? part : a - part);
}

// ---- check box ------------------------------------------------------------------------

SCheckBox::SCheckBox(SApplication& app) : SButton(app) {
  SWindow::SetAttribute("textMode", "0x24");  // left, centred vertically, one line
}

bool SCheckBox::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "checked") {
    SetCheck(ParseBool(value));
    return true;
  }
  return SButton::SetAttribute(name, value);
}

void SCheckBox::SetCheck(bool checked) { SetStateBits(kStateChecked, checked); }

int SCheckBox::SkinFrame() const {
  const int base = SWindow::SkinFrame();
  // The checked frames follow the four unchecked ones, so base frame 1 becomes 5.
  return IsChecked() ? base + 4 : base;
}

QSize SCheckBox::MeasureContent(int widthHint) const {
  const QSize box = m_skin ? m_skin->FrameSize() : QSize(13, 13);
  const QSize text = MeasureText(widthHint);
  // The gap of 4 is counted only when there is text, and paintEvent starts the text after the same
  // gap. A 13x13 box with a 40x16 text needs 57x16.
  return {box.width() + (text.isEmpty() ? 0 : 4 + text.width()), std::max(box.height(), text.height())};
}

void SCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QSize box = m_skin ? m_skin->FrameSize() : QSize(13, 13);
  const QRect boxRect(0, (height() - box.height()) / 2, box.width(), box.height());
  if (m_skin) {
    m_skin->Draw(p, boxRect, SkinFrame(), Alpha());
  } else {
    p.setPen(TextColor());
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so the
    // rectangle is shrunk to keep it inside the box.
    p.drawRect(boxRect.adjusted(0, 0, -1, -1));
    if (IsChecked()) p.fillRect(boxRect.adjusted(3, 3, -3, -3), TextColor());
  }
  if (hasFocus() && m_focusSkin) m_focusSkin->Draw(p, boxRect, 0, Alpha());
  DrawText(p, rect().adjusted(box.width() + 4, 0, 0, 0).marginsRemoved(Inset()));
}

void SCheckBox::OnClick() {
  if (!isEnabled()) return;
  // A handler of the first event may delete this check box; the guarded pointer then turns null
  // and the command event is not raised on a dead object.
  QPointer<SCheckBox> self(this);
  EventStateChanged changed(this);
  changed.oldChecked = IsChecked();
  // Toggled before either event is fired, so handlers that ask the control already see the new
  // state.
  SetCheck(!IsChecked());
  changed.newChecked = IsChecked();
  FireEvent(changed);
  if (!self) return;
  EventCmd cmd(this);
  FireEvent(cmd);
}

// ---- image ----------------------------------------------------------------------------

bool SImageWnd::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "iconSkin") return SWindow::SetAttribute("skin", value);
  return SWindow::SetAttribute(name, value);
}

QSize SImageWnd::MeasureContent(int widthHint) const {
  // The skin's frame decides the size even when an icon is set; paintEvent prefers the icon, so
  // with both the frame gives the size and the icon the picture.
  if (m_skin) return m_skin->FrameSize();
  if (!m_icon.isNull()) return {32, 32};
  return SWindow::MeasureContent(widthHint);
}

void SImageWnd::SetIcon(const QIcon& icon) {
  m_icon = icon;
  update();
}

void SImageWnd::paintEvent(QPaintEvent* e) {
  if (!m_icon.isNull()) {
    QPainter p(this);
    m_icon.paint(&p, rect());
    return;
  }
  SWindow::paintEvent(e);
}

}  // namespace qz4
