#include <gtest/gtest.h>

#include "platform/audio/SdlLibrary.h"

namespace qz4 {
namespace {

// SDL is loaded at run time: a missing library or a foreign one must give no table (and so
// no sound) rather than a crash at the first call.
TEST(SdlLibrary, LoadsOnlyALibraryWithEveryFunction) {
  struct Case {
    const char* library;
    bool loads;
  };
  const Case cases[] = {
      {"libSDL2-2.0.so.0", true},
      {"libqz4-no-such-library.so.0", false},
      {"libc.so.6", false},  // loads, but has none of SDL's functions
  };
  for (const Case& c : cases) {
    const std::unique_ptr<const SdlApi> api = LoadSdlApi(c.library);
    EXPECT_EQ(api != nullptr, c.loads) << c.library;
    if (api) {
      EXPECT_NE(api->OpenAudioDevice, nullptr);
      EXPECT_NE(api->GetAudioDeviceName, nullptr);
    }
  }
}

}  // namespace
}  // namespace qz4
