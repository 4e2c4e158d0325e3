#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/WaveFormat.h"
#include "audio/player/SampleSource.h"

namespace qz4 {

// Where the samples of a RIFF/WAVE file lie, for playing it. The file is read by the
// program's one WAV parser (ParseWaveLayout), so the player takes the files CWaveFile
// takes - integer PCM of 8, 16 or 32 bits in one or two channels - and one more kind:
// a file cut short plays the whole frames it has. Rates outside the player's 8..192 kHz are
// refused.
struct WavLayout {
  int channels = 0;
  int rate = 0;
  int bits = 0;                  // 8 (unsigned), 16 or 32 (signed)
  std::uint64_t dataOffset = 0;  // first sample byte
  std::uint64_t frames = 0;      // whole frames present (cut to the bytes there are)
};

// `totalSize` is the number of bytes the file really has. False for anything unplayable.
bool ParseWavLayout(const WaveByteReader& read, std::uint64_t totalSize, WavLayout& layout);

// The same for a complete image in memory.
bool ParseWavImage(const std::uint8_t* bytes, std::size_t size, WavLayout& layout);

inline bool LooksLikeWav(const std::uint8_t* head, std::size_t size) {
  return size >= 12 && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F' && head[8] == 'W' &&
         head[9] == 'A' && head[10] == 'V' && head[11] == 'E';
}

}  // namespace qz4
