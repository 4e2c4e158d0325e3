/*
 * Draws a small text popup and lets several holders share one instance. Show measures the text,
 * fits the box to the screen and repaints, while Hide clears the text. CToolTipShare keeps only a
 * weak pointer, so the holders alone decide how long the tip lives.
 */
#include "ui/SimpleToolTip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "kit/Style.h"

namespace qz4 {

namespace {
constexpr int kInset = 5;
}  // namespace

SSimpleToolTip::SSimpleToolTip()
    : QWidget(nullptr,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("simple tooltip"));
  setWindowTitle(QStringLiteral("simple tooltip"));
  // Showing it must never take activation or focus from another window or program.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Mouse input passes through to whatever lies beneath, so a tip under the pointer does not
  // disturb a drag.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  FontSpec font;
  font.face = "宋体";
  font.size = 12;
  setFont(MakeFont(font));
}

SSimpleToolTip::~SSimpleToolTip() = default;

void SSimpleToolTip::Show(const QString& text, const QPoint& screenPt) {
  m_text = text;
  // Lines wrap at 500 pixels; a measured 60 by 14 box becomes 70 by 24 with the inset on both
  // sides.
  const QRect box = QFontMetrics(font()).boundingRect(QRect(0, 0, 500, 1000), Qt::TextWordWrap, text);
  const QSize size(box.width() + 2 * kInset, box.height() + 2 * kInset);
  QPoint at = screenPt;
  if (const QScreen* screen = QGuiApplication::screenAt(screenPt) ? QGuiApplication::screenAt(screenPt)
                                                                  : QGuiApplication::primaryScreen()) {
    const QRect work = screen->availableGeometry();
    // On a work area from 0 to 1920, a tip 70 wide asked for at 1900 moves to 1850.
    at.setX(std::min(at.x(), work.left() + work.width() - size.width()));
    at.setY(std::min(at.y(), work.top() + work.height() - size.height()));
  }
  setGeometry(QRect(at, size));
  if (isHidden()) show();
  raise();
  update();
}

void SSimpleToolTip::Hide() {
  m_text.clear();
  hide();
}

void SSimpleToolTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
  p.setPen(palette().color(QPalette::ToolTipText));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawText(rect().adjusted(kInset, kInset, -kInset, -kInset), Qt::TextWordWrap, m_text);
}

std::shared_ptr<SSimpleToolTip> CToolTipShare::Acquire() {
  if (auto tip = m_tip.lock()) return tip;
  auto tip = std::make_shared<SSimpleToolTip>();
  m_tip = tip;
  return tip;
}

}  // namespace qz4
