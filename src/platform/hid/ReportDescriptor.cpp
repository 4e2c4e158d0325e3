/*
 * Walks a HID report descriptor item by item to find the longest report in each direction. Global
 * items set a size, count and id that stay in force until changed; each Input or Output item adds
 * size times count bits to the sum for the current id. The results are stored only after the whole
 * walk has succeeded.
 */
#include "platform/hid/ReportDescriptor.h"

#include <array>
#include <cstdint>
#include <map>

namespace qz4 {

namespace {

// The global state that Push saves and Pop restores as a unit.
struct Globals {
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

constexpr int kMaxPushDepth = 16;

}  // namespace

bool ParseReportLengths(const std::uint8_t* descriptor, std::size_t size, ReportLengths& lengths) {
  if (descriptor == nullptr && size != 0) return false;
  Globals globals;
  std::array<Globals, kMaxPushDepth> stack{};
  int depth = 0;
  bool numbered = false;
  std::map<std::uint32_t, std::uint64_t> inputBits;
  std::map<std::uint32_t, std::uint64_t> outputBits;

  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data
      if (at + 2 >= size) return false;
      const std::size_t skip = 3u + descriptor[at + 1];
      if (at + skip > size) return false;
      at += skip;
      continue;
    }
    // The two low bits give the data size, with 3 meaning 4 bytes. For the bytes 0x75 0x08 this is
    // 1, the type is 1, the tag is 7 and the value is 8, so the report size becomes 8 bits.
    const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (at + 1 + dataSize > size) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < dataSize; ++i) value |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    at += 1 + dataSize;

    if (type == 0) {  // main
      const std::uint64_t bits = static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
      // Saturating: a forged descriptor must not wrap round to a plausible length.
      auto add = [bits](std::uint64_t& sum) { sum = sum > UINT64_MAX - bits ? UINT64_MAX : sum + bits; };
      if (tag == 0x8) add(inputBits[globals.reportId]);
      if (tag == 0x9) add(outputBits[globals.reportId]);
    } else if (type == 1) {  // global
      switch (tag) {
        case 0x7:
          globals.reportSize = value;
          break;
        case 0x9:
          globals.reportCount = value;
          break;
        case 0x8:
          globals.reportId = value;
          // Kept outside Globals, so a later Pop does not undo it.
          numbered = true;
          break;
        case 0xA:
          if (depth == kMaxPushDepth) return false;
          stack[depth++] = globals;
          break;
        case 0xB:
          if (depth == 0) return false;
          globals = stack[--depth];
          break;
        default:
          break;
      }
    }
  }

  auto longest = [](const std::map<std::uint32_t, std::uint64_t>& reports) {
    std::uint64_t bits = 0;
    for (const auto& [id, b] : reports) bits = b > bits ? b : bits;
    // A direction without any bits has length 0, not 1 for a lone id byte.
    if (bits == 0) return 0;
    // Rounds up and adds the id byte: 504 bits give 63 + 0 + 1 = 64 bytes, and 12 bits give 1 + 1
    // + 1 = 3.
    const std::uint64_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0) + 1;  // no overflow near UINT64_MAX
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
  };
  lengths.input = longest(inputBits);
  lengths.output = longest(outputBits);
  lengths.numbered = numbered;
  return true;
}

}  // namespace qz4
