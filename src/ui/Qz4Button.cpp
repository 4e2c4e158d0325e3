#include "ui/Qz4Button.h"

#include <QDynamicPropertyChangeEvent>
#include <QPainter>

#include "kit/Skin.h"

namespace qz4 {

CQz4Button::~CQz4Button() = default;

void CQz4Button::SetCurrentEffect(int current) {
  const int flag = current ? 1 : 0;
  if (flag == m_currentEffect) return;
  m_currentEffect = flag;
  update();
}

bool CQz4Button::event(QEvent* e) {
  if (e->type() == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == kCurrentEffectProperty)
    SetCurrentEffect(property(kCurrentEffectProperty).toBool() ? 1 : 0);
  return SImageButton::event(e);
}

int CQz4Button::SkinFrame() const {
  if (m_currentEffect) return 1;
  if (!isEnabled()) return 3;
  if (State() & (kStatePushed | kStateChecked)) return 2;
  if (State() & kStateHover) return 1;
  return 0;
}

void CQz4Button::paintEvent(QPaintEvent*) {
  // Without a skin the button is not drawn at all, not even its text.
  if (!m_skin) return;
  QPainter p(this);
  const int alpha = Alpha();
  if (m_currentEffect || FadeAlpha() >= 255) {
    m_skin->Draw(p, rect(), SkinFrame(), alpha);
  } else {
    // The hover fade of an animated button, between frames 0 and 1.
    const int part = FadeAlpha() * alpha / 256;
    m_skin->Draw(p, rect(), 0, alpha);
    m_skin->Draw(p, rect(), 1, FadeGaining() ? part : alpha - part);
  }
  DrawText(p, rect().marginsRemoved(Inset()));
}

}  // namespace qz4
