#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace qz4 {

// The small plain tip in which sliders show their value: a topmost popup that never takes
// the focus or activation from any window, sized to its text. Shared by every slider
// through CToolTipShare. UI thread only.
class SSimpleToolTip : public QWidget {
 public:
  SSimpleToolTip();
  ~SSimpleToolTip() override;

  // Shows `text` with the tip's top-left corner at `screenPt`, moved left and up as far as
  // needed to stay inside the work area of the monitor there.
  void Show(const QString& text, const QPoint& screenPt);
  // Hides the tip and forgets its text.
  void Hide();
  const QString& Text() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString m_text;
};

// Hands out the one shared tip: the first holder makes it, the last one to let go of it
// destroys it, and the next need makes a new one.
class CToolTipShare {
 public:
  std::shared_ptr<SSimpleToolTip> Acquire();
  // True while some slider holds the tip.
  bool Alive() const { return !m_tip.expired(); }

 private:
  std::weak_ptr<SSimpleToolTip> m_tip;
};

}  // namespace qz4
