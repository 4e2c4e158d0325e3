// The MP3 header scan: any bytes give a consistent answer or none, the same whether the
// bytes are scanned in place or read through windows.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "audio/player/Mp3Scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  Mp3Info info;
  const bool found = ScanMp3(data, size, info);

  const Mp3ByteReader read = [data, size](std::uint64_t offset, void* out, std::size_t count) -> long long {
    if (offset >= size) return 0;
    const std::size_t n = count < size - offset ? count : static_cast<std::size_t>(size - offset);
    std::memcpy(out, data + offset, n);
    return static_cast<long long>(n);
  };
  Mp3Info fromReader;
  if (ScanMp3(read, size, fromReader) != found) fuzz::Fail("in place and windowed scans disagree");
  if (!found) return 0;
  if (fromReader.audioStart != info.audioStart || fromReader.samples != info.samples ||
      fromReader.gapless != info.gapless || fromReader.soundStart != info.soundStart)
    fuzz::Fail("in place and windowed scans disagree on the sound");

  if (info.rate <= 0 || (info.channels != 1 && info.channels != 2)) fuzz::Fail("format out of range");
  if (info.audioStart > size) fuzz::Fail("audio starts past the end");
  if (info.gapless && (info.soundStart > info.paddingStart || info.paddingStart > info.decodedEnd))
    fuzz::Fail("sound span out of order");
  if (info.samples != (info.gapless ? info.paddingStart - info.soundStart : info.decodedEnd))
    fuzz::Fail("length is not the sound span");
  // Every frame's sound part lies inside the frame.
  for (std::uint64_t position : {std::uint64_t{0}, info.soundStart, info.paddingStart}) {
    const Mp3SoundSpan span = SoundSpanOfFrame(info, position, 1152);
    if (!span.Empty() && span.end > 1152) fuzz::Fail("span past the frame");
  }
  // Frame by frame, the sound parts add up to the length.
  const std::uint64_t perFrame = info.frames != 0 ? info.decodedEnd / info.frames : 0;
  if (perFrame != 0 && info.decodedEnd <= (1u << 22)) {
    std::uint64_t kept = 0;
    for (std::uint64_t position = 0; position < info.decodedEnd; position += perFrame) {
      const Mp3SoundSpan span = SoundSpanOfFrame(info, position, static_cast<std::size_t>(perFrame));
      if (!span.Empty()) kept += span.end - span.begin;
    }
    if (kept != info.samples) fuzz::Fail("frame spans do not add up to the length");
  }
  return 0;
}
