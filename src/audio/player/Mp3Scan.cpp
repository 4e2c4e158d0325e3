#include "audio/player/Mp3Scan.h"

#include <cstring>
#include <vector>

namespace qz4 {

namespace {

constexpr int kBitrates[2][3][16] = {
    // MPEG-1: layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
    // MPEG-2 and 2.5: layer I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}},
};
constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr std::size_t kWindow = 64 * 1024;
constexpr std::uint64_t kSyncSearch = 256 * 1024;  // how far past the tags the first frame may lie

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Sequential reads through a buffer, so walking 20,000 frame headers of a long
// file costs a few hundred reads rather than one per frame.
class CScanWindow {
 public:
  explicit CScanWindow(const CFileHandle& file) : m_file(file), m_buffer(kWindow) {}

  // `count` (<= kWindow) bytes at `offset`, or null when the file has fewer.
  const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
    if (offset < m_start || offset + count > m_start + m_valid) {
      const long long got = m_file.ReadAt(offset, m_buffer.data(), m_buffer.size());
      m_start = offset;
      m_valid = got > 0 ? static_cast<std::size_t>(got) : 0;
      if (count > m_valid) return nullptr;
    }
    return m_buffer.data() + (offset - m_start);
  }

 private:
  const CFileHandle& m_file;
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_start = 0;
  std::size_t m_valid = 0;
};

bool SameStream(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

std::uint64_t SkipId3v2(CScanWindow& window) {
  std::uint64_t pos = 0;
  // Some files carry more than one tag in a row.
  for (;;) {
    const std::uint8_t* p = window.At(pos, 10);
    if (p == nullptr || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF ||
        ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0)
      return pos;
    const std::uint64_t size = static_cast<std::uint64_t>(p[6]) << 21 | static_cast<std::uint64_t>(p[7]) << 14 |
                               static_cast<std::uint64_t>(p[8]) << 7 | p[9];
    pos += 10 + size + ((p[5] & 0x10) != 0 ? 10 : 0);
  }
}

// Frame count from a Xing/Info or VBRI header inside the first frame; -1 if the frame
// is no such header, 0 if it is one without a count.
long long TagFrameCount(CScanWindow& window, std::uint64_t frame, const Mp3FrameHeader& h) {
  if (h.layer != 3) return -1;
  const int sideInfo = h.version == 3 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
  if (const std::uint8_t* x = window.At(frame + 4 + static_cast<unsigned>(sideInfo), 12);
      x != nullptr && 4 + sideInfo + 12 <= h.length &&
      (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0)) {
    return (Be32(x + 4) & 1u) != 0 ? static_cast<long long>(Be32(x + 8)) : 0;
  }
  if (const std::uint8_t* v = window.At(frame + 36, 18);
      v != nullptr && 36 + 18 <= h.length && std::memcmp(v, "VBRI", 4) == 0) {
    return static_cast<long long>(Be32(v + 14));
  }
  return -1;
}

}  // namespace

bool ParseMp3FrameHeader(const std::uint8_t* p, Mp3FrameHeader& h) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || rateIndex == 3) return false;
  const int layer = 4 - layerBits;
  const int kbps = kBitrates[version == 3 ? 0 : 1][layer - 1][bitrateIndex];
  if (kbps <= 0) return false;  // free format or a bad index
  const int rate = kRates[version][rateIndex];
  const int padding = (p[2] >> 1) & 1;
  h.version = version;
  h.layer = layer;
  h.bitrateKbps = kbps;
  h.rate = rate;
  h.channels = (p[3] >> 6) == 3 ? 1 : 2;
  if (layer == 1) {
    h.samples = 384;
    h.length = (12 * kbps * 1000 / rate + padding) * 4;
  } else if (layer == 2 || version == 3) {
    h.samples = 1152;
    h.length = 144 * kbps * 1000 / rate + padding;
  } else {
    h.samples = 576;
    h.length = 72 * kbps * 1000 / rate + padding;
  }
  return h.length >= 4;
}

bool ScanMp3(const CFileHandle& file, Mp3Info& info) {
  if (!file.IsOpen()) return false;
  const std::uint64_t size = file.Size();
  CScanWindow window(file);

  // The first frame is one whose successor is a valid header of the same stream (or
  // the end of the file): a lone 0xFFE sync pattern in other data is not enough.
  const std::uint64_t tagEnd = SkipId3v2(window);
  std::uint64_t first = 0;
  Mp3FrameHeader h;
  bool found = false;
  for (std::uint64_t pos = tagEnd; pos + 4 <= size && pos < tagEnd + kSyncSearch && !found; ++pos) {
    const std::uint8_t* p = window.At(pos, 4);
    if (p == nullptr || !ParseMp3FrameHeader(p, h)) continue;
    const std::uint64_t next = pos + static_cast<unsigned>(h.length);
    if (next == size) {
      found = true;
    } else if (const std::uint8_t* q = window.At(next, 4); q != nullptr) {
      Mp3FrameHeader h2;
      found = ParseMp3FrameHeader(q, h2) && SameStream(h, h2);
    }
    if (found) first = pos;
  }
  if (!found) return false;

  Mp3Info result;
  result.rate = h.rate;
  result.channels = h.channels;
  result.audioStart = first;
  const long long tagged = TagFrameCount(window, first, h);
  if (tagged >= 0) result.audioStart = first + static_cast<unsigned>(h.length);  // the tag frame is silent
  if (tagged > 0) {
    result.frames = static_cast<std::uint64_t>(tagged);
    result.samples = result.frames * static_cast<unsigned>(h.samples);
    result.fromTag = true;
  } else {
    for (std::uint64_t pos = result.audioStart; pos + 4 <= size;) {
      const std::uint8_t* p = window.At(pos, 4);
      Mp3FrameHeader f;
      if (p == nullptr || !ParseMp3FrameHeader(p, f) || !SameStream(h, f)) break;  // trailing tag or junk
      if (pos + static_cast<unsigned>(f.length) > size) break;                    // cut-off last frame
      ++result.frames;
      result.samples += static_cast<unsigned>(f.samples);
      pos += static_cast<unsigned>(f.length);
    }
  }
  const std::uint64_t ms = result.samples * 1000u / static_cast<unsigned>(result.rate);
  result.lengthMs = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
  info = result;
  return true;
}

}  // namespace qz4
