#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "audio/player/FileHandle.h"

namespace qz4 {

// Samples a layer III decoder puts before the first sample of the encoded sound, on top of
// the encoder's own delay (the filter bank's latency).
inline constexpr std::uint32_t kMp3DecoderDelay = 529;

// What opening an MP3 file needs to know, found from the frame headers alone
// (nothing is decoded): the format, where the audio frames begin, the length, and which
// decoded samples are sound.
struct Mp3Info {
  int rate = 0;
  int channels = 0;
  std::uint64_t audioStart = 0;  // first audio frame, past ID3v2 tags and any Xing/Info/VBRI frame
  std::uint64_t frames = 0;      // MPEG frames of audio (the tag frame not counted)
  std::uint64_t samples = 0;     // per channel, of sound: what decoding yields after the trims below
  std::uint32_t lengthMs = 0;
  bool fromTag = false;     // frame count taken from a Xing/Info/VBRI header
  bool tagFrame = false;    // the first frame is a Xing/Info/VBRI header, not audio
  bool estimated = false;   // frame count estimated from the bytes per frame of the first frames
  int freeBitrateKbps = 0;  // free format: the bitrate the frame lengths follow; 0 otherwise

  // Encoder delay and padding from a LAME tag. Decoded samples are counted from the first
  // audio frame: those before `soundStart` and those in [paddingStart, decodedEnd) are not
  // part of the sound. Without a tag (gapless false) every decoded sample is sound.
  bool gapless = false;
  std::uint32_t encoderDelay = 0;
  std::uint32_t encoderPadding = 0;
  std::uint64_t soundStart = 0;    // encoderDelay + kMp3DecoderDelay
  std::uint64_t paddingStart = 0;  // decodedEnd - encoderPadding + kMp3DecoderDelay, at most decodedEnd
  std::uint64_t decodedEnd = 0;    // frames x samples per frame
};

// The part [begin, end) of a decoded frame that is sound, for a frame whose first sample
// is decoded sample `position` and which holds `count` samples per channel.
struct Mp3SoundSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Empty() const { return end <= begin; }
};
Mp3SoundSpan SoundSpanOfFrame(const Mp3Info& info, std::uint64_t position, std::size_t count);

// One MPEG audio frame header.
struct Mp3FrameHeader {
  int version = 0;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
  int layer = 0;    // 1..3
  int bitrateKbps = 0;
  int rate = 0;
  int channels = 0;
  int samples = 0;  // per channel in this frame
  int length = 0;   // bytes, header included
  bool freeFormat = false;
};

// False for anything that is not a usable header (reserved values, a free-format frame
// without `freeKbps`). A free-format frame (bitrate index 0) is as long as `freeKbps`
// makes it, the way libmad measures it.
bool ParseMp3FrameHeader(const std::uint8_t* p, Mp3FrameHeader& header, int freeKbps = 0);

// How much of a stream without a frame count is walked header by header: a file whose
// audio is longer has its count estimated from the frames walked. The whole scan reads
// at most about this much plus the search for the first frame.
inline constexpr std::uint64_t kMp3ExactWalkBytes = 8u << 20;

// Reads up to `count` bytes at `offset`; returns how many were read (fewer at the end),
// or -1 on an error.
using Mp3ByteReader = std::function<long long(std::uint64_t offset, void* out, std::size_t count)>;

// Uses a Xing/Info/VBRI frame count when the first frame carries one and the data can
// hold that many frames, otherwise walks the frame headers (estimating past
// kMp3ExactWalkBytes); takes the encoder delay and padding from a LAME tag when the count
// is exact. Free-format streams are measured as libmad measures them. False when no two
// consecutive valid frames are found near the start of the data.
bool ScanMp3(const Mp3ByteReader& read, std::uint64_t size, Mp3Info& info);
// The same over bytes in memory, read in place.
bool ScanMp3(const std::uint8_t* bytes, std::size_t size, Mp3Info& info);
// The same over an open file.
inline bool ScanMp3(const CFileHandle& file, Mp3Info& info) {
  if (!file.IsOpen()) return false;
  const Mp3ByteReader read = [&file](std::uint64_t offset, void* out, std::size_t count) {
    return file.ReadAt(offset, out, count);
  };
  return ScanMp3(read, file.Size(), info);
}

}  // namespace qz4
