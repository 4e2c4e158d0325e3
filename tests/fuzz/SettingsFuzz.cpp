// The settings store: load, save, load again keeps every value the first load kept.
#include <cstdint>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "shell/settings/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  // The save takes no path and the second store loads the same one, so the comparison covers what
  // really went through the file. The scratch file is rewritten from the input on each run.
  log::SetStderrEnabled(false);
  const std::string path = fuzz::WriteScratch("qz4config.ini", data, size);
  CSettingsStore first;
  first.LoadSettings(path);
  if (!first.SaveSettings()) return 0;  // a file it refused to read is never replaced
  CSettingsStore second;
  second.LoadSettings(path);
  if (second.Volume() != first.Volume()) fuzz::Fail("volume");
  if (second.TopMost() != first.TopMost()) fuzz::Fail("TopMost");
  if (second.HotkeysEnabled() != first.HotkeysEnabled()) fuzz::Fail("EnableHotKey");
  if (second.Hotkeys().Entries() != first.Hotkeys().Entries()) fuzz::Fail("hotkey table");
  const auto a = first.CustomEffects();
  const auto b = second.CustomEffects();
  // Must come before the loop, which indexes b by the size of a. Effects are compared position by
  // position, so a changed order fails too.
  if (a.size() != b.size()) fuzz::Fail("custom effect count");
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The views make this a comparison of characters.
    if (a[i].kind != b[i].kind || std::u16string_view(a[i].name) != std::u16string_view(b[i].name) ||
        std::u16string_view(a[i].source) != std::u16string_view(b[i].source))
      fuzz::Fail("custom effect");
  }
  return 0;
}
