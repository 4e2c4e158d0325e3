/*
 * Builds clip pack images in memory and supplies the checksum and key rule that their readers
 * share. BuildImage folds and checks the keys, sorts them, computes the total size, then writes
 * header, index and clips in a second pass. SealIndex comes last because the checksum covers the
 * finished index; it can also be run again after an edit.
 */
#include "effects/ClipPackFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace qz4::clippack {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // One step per bit of the index, using the reflected CRC-32 polynomial, so the low bit leaves
    // first.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kCrcTable = MakeCrcTable();

// Rounds up to the next multiple of 16: 33 becomes (33 + 15) / 16 * 16 = 48, while 48 stays 48.
std::size_t AlignUp(std::size_t v) { return (v + kClipAlignment - 1) / kClipAlignment * kClipAlignment; }

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool IsValidStoredKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  return std::all_of(key.begin(), key.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::vector<std::uint8_t> BuildImage(std::span<const ClipInput> clips) {
  if (clips.size() > kMaxEntries) return {};
  std::vector<std::string> keys;
  keys.reserve(clips.size());
  for (const ClipInput& clip : clips) {
    std::string k = clip.key;
    for (char& c : k)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Checked after folding, so lower-case input passes but a space or a dot fails the whole
    // build.
    if (!IsValidStoredKey(k)) return {};
    keys.push_back(std::move(k));
  }
  // Positions are sorted instead of the clips, so keys[i] and clips[i] keep belonging together.
  std::vector<std::size_t> order(clips.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // After sorting, equal keys are neighbours, including those that differed only in case.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (keys[order[i]] == keys[order[i - 1]]) return {};

  const std::size_t dataStart = AlignUp(kHeaderSize + clips.size() * kEntrySize);
  std::size_t total = dataStart;
  // Must follow the same steps as the writing loop below, or the copies would overrun the image.
  // Two clips of 5 and 20 bytes start at 96 and 112, giving a total of 132.
  for (std::size_t i : order) total = AlignUp(total) + clips[i].bytes.size();
  if (total > 0xFFFFFFFFu) return {};

  // The zero fill supplies the key padding, the reserved header field and the gaps between clips.
  std::vector<std::uint8_t> image(total, 0);
  std::memcpy(image.data(), kMagic, sizeof kMagic);
  WriteLe32(&image[8], kVersion);
  WriteLe32(&image[kCountOffset], static_cast<std::uint32_t>(clips.size()));
  WriteLe32(&image[kEntrySizeOffset], kEntrySize);
  WriteLe32(&image[kDataStartOffset], static_cast<std::uint32_t>(dataStart));
  std::size_t at = dataStart;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const ClipInput& clip = clips[order[n]];
    std::uint8_t* entry = &image[kHeaderSize + n * kEntrySize];
    std::memcpy(entry, keys[order[n]].data(), keys[order[n]].size());
    at = AlignUp(at);
    WriteLe32(entry + kEntryOffsetField, static_cast<std::uint32_t>(at));
    WriteLe32(entry + kEntrySizeField, static_cast<std::uint32_t>(clip.bytes.size()));
    // An empty last clip may start exactly at the image's end, where there is no element to index.
    if (!clip.bytes.empty()) std::memcpy(&image[at], clip.bytes.data(), clip.bytes.size());
    at += clip.bytes.size();
  }
  SealIndex(image);
  return image;
}

void SealIndex(std::vector<std::uint8_t>& image) {
  if (image.size() < kHeaderSize) return;
  const std::uint64_t count = ReadLe32(&image[kCountOffset]);
  const std::uint64_t end = kHeaderSize + count * kEntrySize;
  // An image too short for its stated count is left unchanged.
  if (end > image.size()) return;
  const std::uint32_t crc = Crc32({image.data() + kHeaderSize, static_cast<std::size_t>(end - kHeaderSize)});
  WriteLe32(&image[kIndexCrcOffset], crc);
}

}  // namespace qz4::clippack
