#pragma once

#include <cmath>

namespace qz4 {

// A volume level 0..100 as a linear gain: (10^(v/100) - 1) / 9, so 100 is exactly
// 1 and 0 is silence. Levels outside 0..100 are taken as the nearest end.
inline float VolumeToGain(int level) {
  if (level <= 0) return 0.0f;
  if (level >= 100) return 1.0f;
  return static_cast<float>((std::pow(10.0, level / 100.0) - 1.0) / 9.0);
}

}  // namespace qz4
