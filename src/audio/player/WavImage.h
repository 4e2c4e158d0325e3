#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qz4 {

// Where the samples of a RIFF/WAVE file lie. Only what the player can play is
// accepted: PCM (format tag 1), 16 bits, one or two channels, any rate, with a
// "fmt " chunk of 16 bytes or more; other chunks may come before or after "data".
struct WavLayout {
  int channels = 0;
  int rate = 0;
  std::uint64_t dataOffset = 0;  // first sample byte
  std::uint64_t frames = 0;      // whole frames present (cut to the bytes there are)
};

// Reads `count` bytes at `offset` of the file into `out`; false when they are not all there.
using WavByteReader = std::function<bool(std::uint64_t offset, void* out, std::size_t count)>;

// `totalSize` is the number of bytes the file really has. False for anything unplayable.
bool ParseWavLayout(const WavByteReader& read, std::uint64_t totalSize, WavLayout& layout);

// The same for a complete image in memory.
bool ParseWavImage(const std::uint8_t* bytes, std::size_t size, WavLayout& layout);

inline bool LooksLikeWav(const std::uint8_t* head, std::size_t size) {
  return size >= 12 && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F' && head[8] == 'W' &&
         head[9] == 'A' && head[10] == 'V' && head[11] == 'E';
}

}  // namespace qz4
