#include <fontconfig/fontconfig.h>

#include "platform/fonts/SystemFonts.h"

namespace qz4 {

// The configuration fontconfig makes current is the one every later caller in the process
// shares, the toolkit's font database included.
bool ReadFontConfiguration() { return FcInit() == FcTrue; }

}  // namespace qz4
