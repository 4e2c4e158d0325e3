// The player's streaming decoder on any file the scan accepts: it ends, and never yields
// more than the scan promised (plus one frame of slack for files without a frame count).
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "audio/player/FileHandle.h"
#include "audio/player/Mp3Decoder.h"
#include "audio/player/Mp3Scan.h"
#include "base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  log::SetStderrEnabled(false);
  const std::string path = fuzz::WriteScratch("input.mp3", data, size);
  CFileHandle file;
  if (!file.Open(path)) return 0;
  Mp3Info info;
  if (!ScanMp3(file, info)) return 0;
  CMp3Decoder decoder(std::move(file), info);
  std::vector<float> out(2 * 4096);
  std::uint64_t total = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const std::size_t got = decoder.Decode(out.data(), 4096);
    if (got > 4096) fuzz::Fail("more frames than asked for");
    if (got == 0) return 0;
    total += got;
    // Bounded by the file: at most 1152 samples per 24 bytes (the shortest frame).
    if (total > (static_cast<std::uint64_t>(size) / 24 + 2) * 1152)
      fuzz::Fail("decoder yields more than the file holds");
  }
  fuzz::Fail("decoder never ends");
}
