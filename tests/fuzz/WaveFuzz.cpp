// The one RIFF/WAVE reader, over bytes in memory, over a byte reader and behind a mapped
// file: the three agree, the samples they name lie inside the file, and reading a file
// never changes it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "audio/WaveFile.h"
#include "audio/WaveFormat.h"
#include "audio/player/WavImage.h"
#include "base/Log.h"
#include "base/Text.h"

namespace {

std::vector<std::uint8_t> ReadBack(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::uint8_t buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz4;
  log::SetStderrEnabled(false);
  for (WaveCut cut : {WaveCut::Refuse, WaveCut::Accept}) {
    WaveLayout inMemory;
    const bool parsed = ParseWaveLayout(data, size, cut, inMemory);
    const WaveByteReader read = [&](std::uint64_t offset, void* out, std::size_t count) {
      if (offset > size || count > size - offset) return false;
      std::memcpy(out, data + offset, count);
      return true;
    };
    WaveLayout viaReader;
    if (ParseWaveLayout(read, size, cut, viaReader) != parsed) fuzz::Fail("memory and reader disagree");
    if (!parsed) continue;
    if (inMemory.dataOffset != viaReader.dataOffset || inMemory.dataSize != viaReader.dataSize ||
        inMemory.dataPresent != viaReader.dataPresent)
      fuzz::Fail("memory and reader found different data");
    if (inMemory.dataOffset > size || inMemory.dataPresent > size - inMemory.dataOffset)
      fuzz::Fail("samples outside the file");
    if (cut == WaveCut::Refuse && inMemory.dataPresent != inMemory.dataSize) fuzz::Fail("a cut file was taken");
  }

  WavLayout image;
  if (ParseWavImage(data, size, image) && (image.channels < 1 || image.channels > 2 || image.rate <= 0))
    fuzz::Fail("player layout out of range");

  const std::string path = fuzz::WriteScratch("input.wav", data, size);
  bool parsedAsFile = false;
  {
    CWaveFile file;
    WAVEFORMATEX format{};
    // An empty file is opened for writing a new sound (it gets a header); only existing
    // sounds are read.
    if (size > 0 && file.Open(ToUtf16(path).c_str(), &format)) {
      parsedAsFile = true;
      // The header size counts every byte that is not a sample, trailing chunks included.
      if (file.GetDataSize() > size) fuzz::Fail("the mapped file names more samples than it holds");
      std::uint32_t sum = 0;
      const std::uint8_t* samples = file.GetData();
      for (std::uint32_t i = 0; i < file.GetDataSize(); ++i) sum += samples[i];  // every byte mapped
      (void)sum;
    }
  }
  // A file that parses is only read: Close leaves it as it was.
  if (parsedAsFile && ReadBack(path) != std::vector<std::uint8_t>(data, data + size))
    fuzz::Fail("reading the file changed it");
  return 0;
}
