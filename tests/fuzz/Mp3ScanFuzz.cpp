// The MP3 header scan: any bytes give a consistent answer or none.
#include <cstdint>

#include "FuzzSupport.h"
#include "audio/player/Mp3Scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  Mp3Info info;
  if (!ScanMp3(data, size, info)) return 0;
  if (info.rate <= 0 || (info.channels != 1 && info.channels != 2)) fuzz::Fail("format out of range");
  if (info.audioStart > size) fuzz::Fail("audio starts past the end");
  if (info.gapless && (info.soundStart > info.paddingStart || info.paddingStart > info.decodedEnd))
    fuzz::Fail("sound span out of order");
  // Every frame's sound part lies inside the frame.
  for (std::uint64_t position : {std::uint64_t{0}, info.soundStart, info.paddingStart}) {
    const Mp3SoundSpan span = SoundSpanOfFrame(info, position, 1152);
    if (!span.Empty() && span.end > 1152) fuzz::Fail("span past the frame");
  }
  return 0;
}
