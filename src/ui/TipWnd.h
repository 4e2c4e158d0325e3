#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

#include "kit/HostWnd.h"

namespace qz4 {

// The timed tip: a small window from the tip layout ("txt_tip") that attaches one of its
// corners to a screen point, keeps it there when the text resizes it, and ends itself when
// its timer 100 fires. Made and owned by CTipHolder. UI thread only.
class CTipWnd : public SHostWnd {
 public:
  // Which corner of the window sits on the anchor point.
  enum AnchorMode { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };
  static constexpr int kTimerId = 100;

  // `expired` runs when the timer ends the tip.
  CTipWnd(SApplication& app, std::string layoutId, std::function<void()> expired);
  ~CTipWnd() override;

  void SetAnchor(const QPoint& screenPt, AnchorMode mode);
  const QPoint& Anchor() const { return m_anchor; }
  AnchorMode GetAnchorMode() const { return m_mode; }
  // Shows the text at the anchor without activating the window, for `milliseconds`.
  void ShowTip(const QString& text, int milliseconds);
  QString Text() const;

 protected:
  void OnTimer(int id) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void PlaceAtAnchor();

  QPoint m_anchor;
  AnchorMode m_mode = kBottomLeft;
  std::function<void()> m_expired;
};

// Owns the one tip of whoever shows tips (the main window, a dialog): a new tip replaces the
// one showing at once, in the same window.
class CTipHolder {
 public:
  explicit CTipHolder(SApplication& app, std::string layoutId = {});
  ~CTipHolder();
  CTipHolder(const CTipHolder&) = delete;
  CTipHolder& operator=(const CTipHolder&) = delete;

  // Shows `text` (translated at display) rising above and right of `screenPt` for
  // `milliseconds`. False when the tip layout cannot be built.
  bool ShowTip(const QPoint& screenPt, const QString& text, int milliseconds);
  // Stops the timer and destroys the tip, if there is one.
  void HideTip();
  // The tip showing now, or null.
  CTipWnd* Tip() const { return m_tip.get(); }

 private:
  void Release();

  SApplication& m_app;
  std::string m_layoutId;
  std::unique_ptr<CTipWnd> m_tip;
};

}  // namespace qz4
