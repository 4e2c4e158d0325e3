// qz4ctl effects [--pack FILE]
// Lists every built-in effect, tab-separated: id, key, Chinese name, English
// display (the Chinese name where there is no translation) and clip length in
// seconds ("-" when the clip cannot be read). Exit code 1 when any clip is missing.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "audio/player/WavImage.h"
#include "base/Text.h"
#include "effects/ClipPack.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

namespace {

// Seconds of sound in a RIFF/WAVE image, or -1 if unreadable.
double ClipSeconds(const std::uint8_t* bytes, std::uint32_t size) {
  WavLayout layout;
  if (!bytes || !ParseWavImage(bytes, size, layout) || layout.rate <= 0) return -1;
  return static_cast<double>(layout.frames) / layout.rate;
}

}  // namespace

int CmdEffects(CommandArgs args) {
  std::string packPath = DefaultClipPackPath();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pack" && i + 1 < args.size()) {
      packPath = std::string(args[++i]);
    } else {
      std::fprintf(stderr, "usage: qz4ctl effects [--pack FILE]\n");
      return 2;
    }
  }
  const std::shared_ptr<const CClipPack> pack = CClipPack::Open(packPath);
  const bool havePack = pack != nullptr;
  if (!havePack)
    std::fprintf(stderr, "qz4ctl: cannot open the clip pack '%s'; lengths are not shown\n", packPath.c_str());

  int missing = 0;
  std::printf("id\tkey\tname\tenglish\tseconds\n");
  for (const EffectPage& page : EffectPages()) {
    for (std::size_t i = 0; i < page.effects.size(); ++i) {
      const BuiltInEffect& e = page.effects[i];
      const ClipBytes clip = havePack ? pack->Find(e.key) : ClipBytes{};
      const double seconds = ClipSeconds(clip.data.get(), clip.size);
      if (seconds < 0) ++missing;
      const std::string name = qz4::ToUtf8(e.name);
      const std::string english = e.english ? qz4::ToUtf8(e.english) : name;
      char length[32] = "-";
      if (seconds >= 0) std::snprintf(length, sizeof length, "%.2f", seconds);
      std::printf("%d\t%s\t%s\t%s\t%s\n", page.firstId + static_cast<int>(i), qz4::ToUtf8(e.key).c_str(), name.c_str(),
                  english.c_str(), length);
    }
  }
  if (havePack && missing) std::fprintf(stderr, "qz4ctl: %d clips are missing or unreadable\n", missing);
  return missing ? 1 : 0;
}

}  // namespace qz4
