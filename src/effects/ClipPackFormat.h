#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Endian.h"

// On-disk layout of the clip pack. All integers little-endian.
//
//   header (32 bytes)
//     0  char[8]  magic "QZ4CLIPS"
//     8  u32      version (1)
//    12  u32      entry count
//    16  u32      entry size (32)
//    20  u32      offset of the first clip (end of the index, aligned)
//    24  u32      CRC-32 of the index bytes
//    28  u32      reserved, 0
//   index (count x 32 bytes), sorted by key, keys unique
//     0  char[24] key: upper-case A-Z 0-9 '_', 1..23 bytes, NUL-padded
//    24  u32      offset of the clip's bytes from the start of the file
//    28  u32      size of the clip in bytes (0 allowed: an empty clip)
//   clips, each starting on a 16-byte boundary
namespace qz4::clippack {

inline constexpr char kMagic[8] = {'Q', 'Z', '4', 'C', 'L', 'I', 'P', 'S'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kEntrySize = 32;
inline constexpr std::size_t kKeyBytes = 24;
inline constexpr std::size_t kMaxKeyLength = kKeyBytes - 1;
inline constexpr std::uint32_t kMaxEntries = 65536;
inline constexpr std::size_t kClipAlignment = 16;

// Header field offsets.
inline constexpr std::size_t kCountOffset = 12;
inline constexpr std::size_t kEntrySizeOffset = 16;
inline constexpr std::size_t kDataStartOffset = 20;
inline constexpr std::size_t kIndexCrcOffset = 24;
// Entry field offsets.
inline constexpr std::size_t kEntryOffsetField = 24;
inline constexpr std::size_t kEntrySizeField = 28;

struct ClipInput {
  std::string key;                      // any case; stored upper-cased
  std::span<const std::uint8_t> bytes;  // the clip's file bytes
};

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// True for a stored key: 1..23 characters of A-Z, 0-9 and '_'.
bool IsValidStoredKey(std::string_view key);

// The complete pack image for `clips`. Empty when a key is invalid (after
// upper-casing), repeated, or the pack would not fit 32-bit offsets.
std::vector<std::uint8_t> BuildImage(std::span<const ClipInput> clips);

// Recomputes the index checksum of an image after its index was edited.
void SealIndex(std::vector<std::uint8_t>& image);

}  // namespace qz4::clippack
