#pragma once

namespace qz4 {

class CControlRegistry;

// Registers the program's own controls with the kit: "qz4button" (CQz4Button, on "imgbtn")
// and "vyslider" (VySlider, on "sliderbar"). Call it once, before any layout is built; the
// sliders it makes share one value tip.
void RegisterUiElements(CControlRegistry& registry);

}  // namespace qz4
