#include "audio/WaveFormat.h"

#include <cstring>

namespace qz4 {

void WriteCanonicalWaveHeader(std::uint8_t* out, const WAVEFORMATEX& format, std::uint32_t dataLength) {
  const std::uint16_t channels = format.nChannels;
  const std::uint32_t rate = format.nSamplesPerSec;
  const std::uint16_t bits = format.wBitsPerSample;
  std::memcpy(out, "RIFF", 4);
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

}  // namespace qz4
