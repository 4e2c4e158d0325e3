#include "audio/player/Mp3Scan.h"

#include <algorithm>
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
// A window moved forward keeps this much before the byte asked for, so a look at the next
// frame does not push the current one out (and back in, a window each time).
constexpr std::size_t kBackMargin = 16 * 1024;
constexpr std::uint64_t kSyncSearch = 256 * 1024;  // how far past the tags the first frame may lie
constexpr int kMaxId3Tags = 16;                    // tags in a row before the audio; more is not a real file
// Free format: the next frame must begin within this distance (libmad's layer III limit of
// 640 kbps needs at most 5761 bytes), and all the searches for it together may look at
// this many bytes, so data full of would-be free-format headers costs a bounded time.
constexpr std::uint64_t kFreeFrameMax = 8 * 1024;
constexpr std::uint64_t kFreeSearchBudget = 1024 * 1024;

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Bytes of the data by offset: in place for data in memory, otherwise through a buffer
// of sequential reads, so walking 20,000 frame headers of a long file costs a few
// hundred reads rather than one per frame.
class CScanWindow {
 public:
  CScanWindow(const Mp3ByteReader* read, const std::uint8_t* bytes, std::uint64_t size)
      : m_read(read), m_bytes(bytes), m_size(size) {
    if (m_read != nullptr) m_buffer.resize(kWindow);
  }

  std::uint64_t Size() const { return m_size; }

  // `count` (<= kWindow - kBackMargin) bytes at `offset`, or null when the data has fewer.
  const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
    if (offset > m_size || count > m_size - offset) return nullptr;
    if (m_bytes != nullptr) return m_bytes + offset;
    if (offset < m_start || offset + count > m_start + m_valid) {
      const std::uint64_t start = offset > m_start && offset >= kBackMargin ? offset - kBackMargin : offset;
      // What the window already holds from `start` on is moved, not read again.
      std::size_t kept = 0;
      if (start >= m_start && start < m_start + m_valid) {
        kept = static_cast<std::size_t>(m_start + m_valid - start);
        std::memmove(m_buffer.data(), m_buffer.data() + (start - m_start), kept);
      }
      const long long got = (*m_read)(start + kept, m_buffer.data() + kept, m_buffer.size() - kept);
      m_start = start;
      m_valid = kept + (got > 0 ? static_cast<std::size_t>(got) : 0);
      if (offset + count > m_start + m_valid) return nullptr;
    }
    return m_buffer.data() + (offset - m_start);
  }

 private:
  const Mp3ByteReader* m_read;
  const std::uint8_t* m_bytes;
  std::uint64_t m_size;
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_start = 0;
  std::size_t m_valid = 0;
};

bool SameStream(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

// libmad's frame length: 4-byte slots for layer I, bytes otherwise.
std::uint64_t FrameBytes(int version, int layer, std::uint64_t kbps, int rate, int padding) {
  if (layer == 1) return (12 * kbps * 1000 / static_cast<unsigned>(rate) + static_cast<unsigned>(padding)) * 4;
  const std::uint64_t slots = layer == 3 && version != 3 ? 72 : 144;
  return slots * kbps * 1000 / static_cast<unsigned>(rate) + static_cast<unsigned>(padding);
}

// The fewest bytes a frame of this stream can have: at its lowest bitrate (8 kbps for a
// free-format stream, libmad's floor), without padding.
std::uint64_t MinFrameBytes(const Mp3FrameHeader& h) {
  const int lowest = h.freeFormat ? 8 : kBitrates[h.version == 3 ? 0 : 1][h.layer - 1][1];
  return FrameBytes(h.version, h.layer, static_cast<unsigned>(lowest), h.rate, 0);
}

// A sync word with the bitrate index of free format.
bool IsFreeFormatSync(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[2] >> 4) == 0; }

// The bitrate of a free-format frame at `frame`, found as libmad finds it: the first sync
// word after the header that starts a header of the same layer and sample rate and puts
// the frame at 8 kbps or more. 0 when none lies within kFreeFrameMax, when the rate is more
// than libmad takes, or when `budget` (bytes looked at, shared by every search) runs out.
int FreeBitrateKbps(CScanWindow& window, std::uint64_t frame, std::uint64_t& budget) {
  const std::uint8_t* p = window.At(frame, 4);
  Mp3FrameHeader h;
  if (p == nullptr || !ParseMp3FrameHeader(p, h, 8)) return 0;
  const int padding = (p[2] >> 1) & 1;
  const std::uint64_t from = frame + 4 + ((p[1] & 1) == 0 ? 2 : 0);  // past the CRC when there is one
  for (std::uint64_t q = from; q < frame + kFreeFrameMax && budget > 0; ++q, --budget) {
    const std::uint8_t* s = window.At(q, 4);
    if (s == nullptr) return 0;
    if (s[0] != 0xFF || (s[1] & 0xE0) != 0xE0) continue;
    const int version = (s[1] >> 3) & 3;
    const int layerBits = (s[1] >> 1) & 3;
    const int rateIndex = (s[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || (s[2] >> 4) == 15 || rateIndex == 3) continue;
    if (4 - layerBits != h.layer || kRates[version][rateIndex] != h.rate) continue;
    const std::uint64_t n = q - frame;
    const std::uint64_t rate = static_cast<unsigned>(h.rate);
    const std::uint64_t kbps = h.layer == 1 ? rate * (n - 4 * static_cast<unsigned>(padding) + 4) / 48 / 1000
                                            : rate * (n - static_cast<unsigned>(padding) + 1) /
                                                  (h.layer == 3 && h.version != 3 ? 72 : 144) / 1000;
    if (kbps < 8) continue;
    if (h.layer == 3 && kbps > 640) return 0;
    return static_cast<int>(kbps);
  }
  return 0;
}

std::uint64_t SkipId3v2(CScanWindow& window) {
  std::uint64_t pos = 0;
  // Some files carry more than one tag in a row.
  for (int tags = 0; tags < kMaxId3Tags; ++tags) {
    const std::uint8_t* p = window.At(pos, 10);
    if (p == nullptr || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF ||
        ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0)
      return pos;
    const std::uint64_t size = static_cast<std::uint64_t>(p[6]) << 21 | static_cast<std::uint64_t>(p[7]) << 14 |
                               static_cast<std::uint64_t>(p[8]) << 7 | p[9];
    pos += 10 + size + ((p[5] & 0x10) != 0 ? 10 : 0);
  }
  return pos;
}

// What a Xing/Info or VBRI header in the first frame says.
struct TagFrame {
  bool present = false;
  long long frames = 0;  // 0 when the header has no count
  bool lame = false;     // a LAME tag follows, with the encoder delay and padding
  std::uint32_t delay = 0;
  std::uint32_t padding = 0;
};

// Encoders that write the LAME tag's layout behind the Xing/Info header.
bool IsLameTagVersion(const std::uint8_t* v) {
  return std::memcmp(v, "LAME", 4) == 0 || std::memcmp(v, "Lavf", 4) == 0 || std::memcmp(v, "Lavc", 4) == 0 ||
         std::memcmp(v, "L3.9", 4) == 0;
}

TagFrame ReadTagFrame(CScanWindow& window, std::uint64_t frame, const Mp3FrameHeader& h) {
  TagFrame tag;
  if (h.layer != 3) return tag;
  const auto length = static_cast<unsigned>(h.length);
  const unsigned sideInfo = h.version == 3 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
  unsigned at = 4 + sideInfo;
  if (const std::uint8_t* x = window.At(frame + at, 8);
      x != nullptr && at + 8 <= length && (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0)) {
    tag.present = true;
    const std::uint32_t flags = Be32(x + 4);
    at += 8;
    if ((flags & 1u) != 0) {
      const std::uint8_t* n = window.At(frame + at, 4);
      if (n == nullptr || at + 4 > length) return tag;
      tag.frames = static_cast<long long>(Be32(n));
      at += 4;
    }
    // The byte count, the seek table and the quality come before the LAME tag.
    at += ((flags & 2u) != 0 ? 4 : 0) + ((flags & 4u) != 0 ? 100 : 0) + ((flags & 8u) != 0 ? 4 : 0);
    // LAME tag: 9 bytes of encoder version, 12 bytes of settings, then 12 bits of delay
    // and 12 bits of padding.
    constexpr unsigned kLameBytes = 24;
    if (const std::uint8_t* t = window.At(frame + at, kLameBytes);
        t != nullptr && at + kLameBytes <= length && IsLameTagVersion(t)) {
      tag.lame = true;
      tag.delay = static_cast<std::uint32_t>(t[21]) << 4 | static_cast<std::uint32_t>(t[22]) >> 4;
      tag.padding = (static_cast<std::uint32_t>(t[22]) & 0x0F) << 8 | t[23];
    }
    return tag;
  }
  if (const std::uint8_t* v = window.At(frame + 36, 18);
      v != nullptr && 36 + 18 <= length && std::memcmp(v, "VBRI", 4) == 0) {
    tag.present = true;
    tag.frames = static_cast<long long>(Be32(v + 14));
  }
  return tag;
}

// The frames from `pos` on, header by header, up to kMp3ExactWalkBytes of them; past that
// the rest is estimated from the bytes per frame so far. Adds to `info.frames`.
void WalkFrames(CScanWindow& window, const Mp3FrameHeader& h, int freeKbps, std::uint64_t pos, Mp3Info& info) {
  const std::uint64_t size = window.Size();
  const std::uint64_t from = pos;
  while (pos + 4 <= size) {
    if (pos - from >= kMp3ExactWalkBytes) {
      // A long file (1 GB of frames took seconds to walk): estimated, less an ID3v1 tag at
      // the end. Exact for constant bitrate up to the padding of the frames.
      std::uint64_t dataEnd = size;
      if (size - pos >= 128)
        if (const std::uint8_t* t = window.At(size - 128, 3); t != nullptr && std::memcmp(t, "TAG", 3) == 0)
          dataEnd -= 128;
      const double bytesPerFrame = static_cast<double>(pos - from) / static_cast<double>(info.frames);
      info.frames += static_cast<std::uint64_t>(static_cast<double>(dataEnd - pos) / bytesPerFrame);
      info.estimated = true;
      return;
    }
    const std::uint8_t* p = window.At(pos, 4);
    Mp3FrameHeader f;
    if (p == nullptr || !ParseMp3FrameHeader(p, f, freeKbps) || !SameStream(h, f)) return;  // trailing tag or junk
    if (pos + static_cast<unsigned>(f.length) > size) return;                               // cut-off last frame
    ++info.frames;
    pos += static_cast<unsigned>(f.length);
  }
}

bool Scan(CScanWindow& window, Mp3Info& info) {
  const std::uint64_t size = window.Size();

  // The first frame is one whose successor is a valid header of the same stream (or
  // the end of the data): a lone 0xFFE sync pattern in other data is not enough.
  const std::uint64_t tagEnd = SkipId3v2(window);
  std::uint64_t first = 0;
  Mp3FrameHeader h;
  int freeKbps = 0;
  std::uint64_t freeBudget = kFreeSearchBudget;
  bool found = false;
  for (std::uint64_t pos = tagEnd; pos + 4 <= size && pos < tagEnd + kSyncSearch && !found; ++pos) {
    const std::uint8_t* p = window.At(pos, 4);
    if (p == nullptr) continue;
    freeKbps = 0;
    if (IsFreeFormatSync(p)) {
      // Free format: libmad measures the bitrate by the distance to the next frame.
      if (freeBudget == 0 || (freeKbps = FreeBitrateKbps(window, pos, freeBudget)) == 0) continue;
      p = window.At(pos, 4);  // the search may have moved the window
    }
    if (p == nullptr || !ParseMp3FrameHeader(p, h, freeKbps)) continue;
    const std::uint64_t next = pos + static_cast<unsigned>(h.length);
    if (next == size) {
      found = true;
    } else if (const std::uint8_t* q = window.At(next, 4); q != nullptr) {
      Mp3FrameHeader h2;
      found = ParseMp3FrameHeader(q, h2, freeKbps) && SameStream(h, h2);
    }
    if (found) first = pos;
  }
  if (!found) return false;

  Mp3Info result;
  result.rate = h.rate;
  result.channels = h.channels;
  result.audioStart = first;
  result.freeBitrateKbps = freeKbps;
  const TagFrame tag = ReadTagFrame(window, first, h);
  if (tag.present) {
    result.tagFrame = true;
    result.audioStart = first + static_cast<unsigned>(h.length);  // the tag frame holds no audio
  }
  // A count is believed only when the data after the tag frame can hold that many frames
  // of this stream at its lowest bitrate: a header claiming 2^32-1 frames is not.
  const std::uint64_t audioBytes = size - result.audioStart;
  const auto tagFrames = static_cast<std::uint64_t>(tag.frames);
  if (tag.frames > 0 && tagFrames <= audioBytes / MinFrameBytes(h)) {
    result.frames = tagFrames;
    result.fromTag = true;
  } else {
    WalkFrames(window, h, freeKbps, result.audioStart, result);
  }
  result.decodedEnd = result.frames * static_cast<unsigned>(h.samples);
  result.samples = result.decodedEnd;
  // The delay and padding are placed from the frame count, so they are used only with a
  // count that is exact: the tag's own (believed) or every frame walked. A tag whose delay
  // and padding need more than the frames it counts is not believed; one that leaves
  // nothing between them is an empty sound.
  const bool exactCount = result.fromTag || (tag.frames == 0 && !result.estimated);
  if (tag.lame && exactCount && std::uint64_t{tag.delay} + tag.padding <= result.decodedEnd) {
    result.gapless = true;
    result.encoderDelay = tag.delay;
    result.encoderPadding = tag.padding;
    result.soundStart = std::uint64_t{tag.delay} + kMp3DecoderDelay;
    // The decoder's delay moves the padding as well; what lies past the last frame was
    // never decoded, so a padding shorter than that delay cuts nothing.
    result.paddingStart =
        tag.padding >= kMp3DecoderDelay ? result.decodedEnd - tag.padding + kMp3DecoderDelay : result.decodedEnd;
    // A delay longer than the decoded frames leaves an empty sound, not a reversed range.
    result.soundStart = std::min(result.soundStart, result.paddingStart);
    result.samples = result.paddingStart - result.soundStart;
  }
  const std::uint64_t ms = result.samples * 1000u / static_cast<unsigned>(result.rate);
  result.lengthMs = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
  info = result;
  return true;
}

}  // namespace

Mp3SoundSpan SoundSpanOfFrame(const Mp3Info& info, std::uint64_t position, std::size_t count) {
  if (!info.gapless) return {0, count};
  const std::uint64_t end = position + count;
  // Frames past the counted ones (a file that goes on beyond its tag's count) are sound.
  if (position >= info.decodedEnd) return {0, count};
  const std::uint64_t from = std::max(position, info.soundStart);
  const std::uint64_t to = std::min(end, info.paddingStart);
  if (to <= from) return {0, 0};
  return {static_cast<std::size_t>(from - position), static_cast<std::size_t>(to - position)};
}

bool ParseMp3FrameHeader(const std::uint8_t* p, Mp3FrameHeader& h, int freeKbps) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || rateIndex == 3) return false;
  const int layer = 4 - layerBits;
  const bool freeFormat = bitrateIndex == 0;
  const int kbps = freeFormat ? freeKbps : kBitrates[version == 3 ? 0 : 1][layer - 1][bitrateIndex];
  if (kbps <= 0) return false;  // free format without its bitrate, or a bad index
  const int rate = kRates[version][rateIndex];
  const int padding = (p[2] >> 1) & 1;
  const std::uint64_t length = FrameBytes(version, layer, static_cast<unsigned>(kbps), rate, padding);
  if (length < 4 || length > kFreeFrameMax) return false;
  h.version = version;
  h.layer = layer;
  h.bitrateKbps = kbps;
  h.rate = rate;
  h.channels = (p[3] >> 6) == 3 ? 1 : 2;
  h.samples = layer == 1 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
  h.length = static_cast<int>(length);
  h.freeFormat = freeFormat;
  return true;
}

bool ScanMp3(const Mp3ByteReader& read, std::uint64_t size, Mp3Info& info) {
  if (!read) return false;
  CScanWindow window(&read, nullptr, size);
  return Scan(window, info);
}

bool ScanMp3(const std::uint8_t* bytes, std::size_t size, Mp3Info& info) {
  if (bytes == nullptr && size != 0) return false;
  CScanWindow window(nullptr, bytes, size);
  return Scan(window, info);
}

}  // namespace qz4
