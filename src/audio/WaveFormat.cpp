/*
 * Writes the 44-byte PCM header and finds the format and samples in existing WAV bytes. The parser
 * walks the chunks through a read callback, so one walk serves different byte sources; the pointer
 * overload supplies a bounds-checked memcpy as that callback. The caller's layout is assigned only
 * once every check has passed, so a false result leaves it untouched.
 */
#include "audio/WaveFormat.h"

#include <cstring>

namespace qz4 {

void WriteCanonicalWaveHeader(std::uint8_t* out, const WAVEFORMATEX& format, std::uint32_t dataLength) {
  const std::uint16_t channels = format.nChannels;
  const std::uint32_t rate = format.nSamplesPerSec;
  const std::uint16_t bits = format.wBitsPerSample;
  std::memcpy(out, "RIFF", 4);
  // The RIFF length leaves out its own 8-byte prefix: 44 - 8 = 36 header bytes plus the data, so
  // 960 data bytes give 996.
  WriteLe32(out + 4, dataLength + 36);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  WriteLe32(out + 16, 16);
  WriteLe16(out + 20, kWaveFormatPcm);
  WriteLe16(out + 22, channels);
  WriteLe32(out + 24, rate);
  WriteLe32(out + 28, static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) * bits * channels / 8));
  WriteLe16(out + 32, static_cast<std::uint16_t>((bits / 8) * channels));
  WriteLe16(out + 34, bits);
  std::memcpy(out + 36, "data", 4);
  WriteLe32(out + 40, dataLength);
}

bool ParseWaveLayout(const WaveByteReader& read, std::uint64_t fileSize, WaveCut cut, WaveLayout& layout) {
  std::uint8_t head[12];
  if (fileSize < sizeof head || !read(0, head, sizeof head)) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(qz4::ReadLe32(head + 4));
  if (cut == WaveCut::Refuse && riffEnd > fileSize) return false;
  // With Refuse the walk stops where the RIFF length says, ignoring bytes appended after it;
  // otherwise that length is not used and the file size is the bound.
  const std::uint64_t end = cut == WaveCut::Refuse ? riffEnd : fileSize;

  WaveLayout found;
  bool haveFormat = false, haveData = false;
  std::uint64_t pos = sizeof head;
  while (!(haveFormat && haveData) && pos + 8 <= end) {
    std::uint8_t chunk[8];
    if (!read(pos, chunk, sizeof chunk)) return false;
    const std::uint32_t length = qz4::ReadLe32(chunk + 4);
    // Kept in 64 bits so that adding a length near 4 GiB cannot wrap and pass the check below.
    const std::uint64_t body = pos + 8;
    const bool fits = body + length <= end;
    if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
      std::uint8_t fmt[16];
      if (!fits) break;
      if (length < sizeof fmt || !read(body, fmt, sizeof fmt)) return false;
      found.format.wFormatTag = qz4::ReadLe16(fmt);
      found.format.nChannels = qz4::ReadLe16(fmt + 2);
      found.format.nSamplesPerSec = qz4::ReadLe32(fmt + 4);
      found.format.nAvgBytesPerSec = qz4::ReadLe32(fmt + 8);
      found.format.nBlockAlign = qz4::ReadLe16(fmt + 12);
      found.format.wBitsPerSample = qz4::ReadLe16(fmt + 14);
      haveFormat = true;
    } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
      if (!fits && cut == WaveCut::Refuse) break;
      found.dataOffset = body;
      found.dataSize = length;
      // If the chunk declares 1000 bytes but 600 remain, dataSize is 1000 and dataPresent 600.
      found.dataPresent = fits ? length : end - body;
      haveData = true;
    } else if (!fits) {
      break;  // a chunk that runs past the end ends the walk: nothing after it can be trusted
    }
    // Chunks are padded to an even length: a 5-byte body moves the walk on by 6.
    pos = body + length + (length & 1u);
  }
  if (!haveFormat || !haveData) return false;
  const WAVEFORMATEX& f = found.format;
  const std::uint16_t bits = f.wBitsPerSample;
  if (f.wFormatTag != kWaveFormatPcm || (f.nChannels != 1 && f.nChannels != 2) ||
      (bits != 8 && bits != 16 && bits != 32))
    return false;
  found.format.cbSize = 0;
  layout = found;
  return true;
}

bool ParseWaveLayout(const std::uint8_t* bytes, std::size_t size, WaveCut cut, WaveLayout& layout) {
  if (bytes == nullptr) return false;
  const WaveByteReader read = [bytes, size](std::uint64_t offset, void* out, std::size_t count) {
    // Testing offset first keeps the subtraction from wrapping.
    if (offset > size || count > size - offset) return false;
    std::memcpy(out, bytes + offset, count);
    return true;
  };
  return ParseWaveLayout(read, size, cut, layout);
}

}  // namespace qz4
