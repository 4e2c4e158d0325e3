#pragma once

#include <QPoint>
#include <memory>

#include "kit/Window.h"

class QTimer;

// The basic controls of layouts.
namespace qz4 {

// "text": a static text.
class SText : public SWindow {
 public:
  static constexpr const char* kElement = "text";
  using SWindow::SWindow;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }

 protected:
  // An empty text is still one line tall, so that texts sized to their content line up
  // whether or not they are filled (a row of cells of which only some have a caption).
  QSize MeasureText(int widthHint) const override;
};

// "caption": the part of a window that drags it.
class SCaption : public SWindow {
 public:
  static constexpr const char* kElement = "caption";
  using SWindow::SWindow;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool m_dragging = false;
  QPoint m_grab;  // pointer position relative to the window's top-left at the press
};

// "button": a push button; a click raises "on_command" with the button's id.
class SButton : public SWindow {
 public:
  static constexpr const char* kElement = "button";
  explicit SButton(SApplication& app);
  ~SButton() override;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  QSize MeasureContent(int widthHint) const override;

  // Raises the click as the user's would.
  void Click();
  // The hover fade of animated buttons: 255 when no fade runs; `FadeGaining` tells the way.
  int FadeAlpha() const { return m_fade; }
  bool FadeGaining() const { return m_fadeIn; }
  bool Animated() const { return m_animate; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void DrawBackground(QPainter& p) override;
  virtual void OnClick();

 private:
  void StartFade(bool gaining);

  bool m_animate = false;
  int m_fade = 255;
  bool m_fadeIn = true;
  std::unique_ptr<QTimer> m_fadeTimer;
};

// "imgbtn": a button drawn from its skin, sized by the skin's frame.
class SImageButton : public SButton {
 public:
  static constexpr const char* kElement = "imgbtn";
  using SButton::SButton;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SButton::IsClass(e); }
};

// "check": a check box; the skin has frames 0-3 unchecked and 4-7 checked. A click toggles
// it and raises "on_state_changed", then "on_command".
class SCheckBox : public SButton {
 public:
  static constexpr const char* kElement = "check";
  explicit SCheckBox(SApplication& app);
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SButton::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  QSize MeasureContent(int widthHint) const override;

  // Sets the state without raising events.
  void SetCheck(bool checked);
  bool GetCheck() const { return IsChecked(); }
  int SkinFrame() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void OnClick() override;
};

// "img" / "icon": shows frame 0 of its skin (or `iconSkin`), sized by the frame.
class SImageWnd : public SWindow {
 public:
  static constexpr const char* kElement = "img";
  using SWindow::SWindow;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || e == "icon" || SWindow::IsClass(e); }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  QSize MeasureContent(int widthHint) const override;
  void SetIcon(const QIcon& icon);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QIcon m_icon;
};

}  // namespace qz4
