#include "ui/UiElements.h"

#include <memory>

#include "kit/Registry.h"
#include "ui/Qz4Button.h"
#include "ui/SimpleToolTip.h"
#include "ui/VySlider.h"

namespace qz4 {

void RegisterUiElements(CControlRegistry& registry) {
  registry.Register<CQz4Button>(CQz4Button::kElement, SImageButton::kElement);
  // The factory keeps the share alive as long as the registry can make sliders.
  auto tips = std::make_shared<CToolTipShare>();
  registry.Register(VySlider::kElement, SSliderBar::kElement, [tips](SApplication& app) -> std::unique_ptr<SWindow> {
    return std::make_unique<VySlider>(app, tips);
  });
}

}  // namespace qz4
