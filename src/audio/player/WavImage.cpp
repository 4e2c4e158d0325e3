#include "audio/player/WavImage.h"

#include <cstring>

namespace qz4 {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr int kMaxRate = 768000;

}  // namespace

bool ParseWavLayout(const WavByteReader& read, std::uint64_t totalSize, WavLayout& layout) {
  std::uint8_t head[12];
  if (totalSize < 12 || !read(0, head, sizeof head) || !LooksLikeWav(head, sizeof head)) return false;

  // The RIFF size field is often wrong in the wild; the real file size bounds the walk.
  bool haveFormat = false;
  WavLayout found;
  std::uint64_t pos = 12;
  while (pos + 8 <= totalSize) {
    std::uint8_t chunk[8];
    if (!read(pos, chunk, sizeof chunk)) return false;
    const std::uint32_t size = Le32(chunk + 4);
    const std::uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      std::uint8_t fmt[16];
      if (size < sizeof fmt || body + sizeof fmt > totalSize || !read(body, fmt, sizeof fmt)) return false;
      const std::uint16_t tag = Le16(fmt);
      const std::uint16_t channels = Le16(fmt + 2);
      const std::uint32_t rate = Le32(fmt + 4);
      const std::uint16_t blockAlign = Le16(fmt + 12);
      const std::uint16_t bits = Le16(fmt + 14);
      if (tag != 1 || bits != 16 || (channels != 1 && channels != 2) || rate == 0 || rate > kMaxRate ||
          blockAlign != channels * 2)
        return false;
      found.channels = channels;
      found.rate = static_cast<int>(rate);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return false;
      // A truncated file plays what it has rather than reading past its end.
      const std::uint64_t present = totalSize - body;
      const std::uint64_t bytes = size < present ? size : present;
      found.dataOffset = body;
      found.frames = bytes / (2u * static_cast<unsigned>(found.channels));
      layout = found;
      return true;
    }
    pos = body + size + (size & 1u);  // chunks are padded to an even length
  }
  return false;
}

bool ParseWavImage(const std::uint8_t* bytes, std::size_t size, WavLayout& layout) {
  if (bytes == nullptr) return false;
  const WavByteReader read = [bytes, size](std::uint64_t offset, void* out, std::size_t count) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(out, bytes + offset, count);
    return true;
  };
  return ParseWavLayout(read, size, layout);
}

}  // namespace qz4
