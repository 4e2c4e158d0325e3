#pragma once

#include "kit/Controls.h"

namespace qz4 {

// "qz4button": the effect button of the soundboard. An image button that, while its effect
// is the current (playing) one, always shows frame 1 of its skin, whatever its state.
class CQz4Button : public SImageButton {
 public:
  static constexpr const char* kElement = "qz4button";
  using SImageButton::SImageButton;
  ~CQz4Button() override;
  const char* GetObjectClass() const override { return kElement; }
  bool IsClass(std::string_view e) const override { return e == kElement || SImageButton::IsClass(e); }

  // 1 while this button's effect is the current one, else 0. Each change repaints. Code
  // that only knows the kit sets the same through the property kCurrentEffectProperty.
  static constexpr const char* kCurrentEffectProperty = "qz4CurrentEffect";
  void SetCurrentEffect(int current);
  int GetCurrentEffect() const { return m_currentEffect; }

  // Frame 1 with the flag set; else 3 disabled, 2 pushed or checked, 1 hovered, 0.
  int SkinFrame() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;

 private:
  int m_currentEffect = 0;
};

}  // namespace qz4
