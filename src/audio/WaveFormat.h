#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/Endian.h"

// The 18-byte wave format record every part of the audio code passes around.
#pragma pack(push, 1)

namespace qz4 {

struct WAVEFORMATEX {
  std::uint16_t wFormatTag = 0;  // 1 = integer PCM
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;   // sample rate, Hz
  std::uint32_t nAvgBytesPerSec = 0;  // byte rate
  std::uint16_t nBlockAlign = 0;      // bytes per frame (all channels)
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 0;  // extra bytes after the record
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

// Where a RIFF/WAVE file keeps its samples, and in what format.
struct WaveLayout {
  WAVEFORMATEX format{};          // tag 1 and extra size 0; the rest as stored
  std::uint64_t dataOffset = 0;   // first sample byte, from the start of the file
  std::uint32_t dataSize = 0;     // the data chunk's own length
  std::uint64_t dataPresent = 0;  // the part of it the file holds (less only when cut short)
};

// What to make of a file cut short: its RIFF length or its data chunk running past the
// end of the file.
enum class WaveCut {
  // Refused. The chunks are searched inside the RIFF chunk only, and it must fit the file.
  Refuse,
  // Taken as far as it goes. The chunks are searched up to the end of the file (the RIFF
  // length of a file written as a stream is often wrong) and the data is what is there.
  Accept,
};

// Reads `count` bytes at `offset` into `out`; false when they are not all there.
using WaveByteReader = std::function<bool(std::uint64_t offset, void* out, std::size_t count)>;

// The one reader of RIFF/WAVE structure. Accepts integer PCM (format tag 1) with one or
// two channels of 8, 16 or 32 bits, a "fmt " chunk of 16 bytes or more, and "fmt " and
// "data" in any order with other chunks (odd ones padded) before, between or after them.
// Every position is checked in 64 bits, so no declared length can lead a read astray.
bool ParseWaveLayout(const WaveByteReader& read, std::uint64_t fileSize, WaveCut cut, WaveLayout& layout);
// The same for a whole file in memory.
bool ParseWaveLayout(const std::uint8_t* bytes, std::size_t size, WaveCut cut, WaveLayout& layout);

}  // namespace qz4
