#pragma once

#include <cstdint>

// The 18-byte wave format record every part of the audio code passes around.
#pragma pack(push, 1)

namespace qz4 {

struct WAVEFORMATEX {
  std::uint16_t wFormatTag = 0;       // 1 = integer PCM
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;   // sample rate, Hz
  std::uint32_t nAvgBytesPerSec = 0;  // byte rate
  std::uint16_t nBlockAlign = 0;      // bytes per frame (all channels)
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 0;           // extra bytes after the record
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr std::uint16_t kWaveFormatPcm = 1;

// Size of the canonical RIFF/WAVE PCM header that every writer of the program produces.
inline constexpr std::uint32_t kCanonicalHeaderSize = 44;

// Writes the canonical header into `out` (44 bytes): RIFF length dataLength + 36, a
// 16-byte "fmt " chunk with format tag 1, channels, rate and bits from `format`, and the
// byte rate and block align computed from them (the record's own values are ignored),
// then the "data" chunk header with dataLength.
void WriteCanonicalWaveHeader(std::uint8_t* out, const WAVEFORMATEX& format, std::uint32_t dataLength);

// Little-endian helpers for the RIFF code.
inline std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void WriteLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace qz4
