#pragma once

#include <cstdint>

#include "audio/player/FileHandle.h"

namespace qz4 {

// What opening an MP3 file needs to know, found from the frame headers alone
// (nothing is decoded): the format, where the audio frames begin, and the length.
struct Mp3Info {
  int rate = 0;
  int channels = 0;
  std::uint64_t audioStart = 0;  // first audio frame, past ID3v2 tags and any Xing/Info/VBRI frame
  std::uint64_t frames = 0;      // MPEG frames of audio
  std::uint64_t samples = 0;     // per channel
  std::uint32_t lengthMs = 0;
  bool fromTag = false;          // frame count taken from a Xing/Info/VBRI header
};

// One MPEG audio frame header.
struct Mp3FrameHeader {
  int version = 0;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
  int layer = 0;    // 1..3
  int bitrateKbps = 0;
  int rate = 0;
  int channels = 0;
  int samples = 0;  // per channel in this frame
  int length = 0;   // bytes, header included
};

// False for anything that is not a usable header (reserved values, free format).
bool ParseMp3FrameHeader(const std::uint8_t* p, Mp3FrameHeader& header);

// Uses a Xing/Info/VBRI frame count when the first frame carries one, otherwise
// walks every frame header. False when no two consecutive valid frames are found
// near the start of the file.
bool ScanMp3(const CFileHandle& file, Mp3Info& info);

}  // namespace qz4
