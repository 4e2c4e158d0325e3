#include "platform/fonts/SystemFonts.h"

namespace qz4 {

// The toolkit reads the platform's fonts itself.
bool ReadFontConfiguration() { return false; }

}  // namespace qz4
