#pragma once

#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/player/FileHandle.h"
#include "audio/player/Mp3Scan.h"
#include "audio/player/SampleSource.h"

namespace qz4 {

// Streams an MP3 file through libmad's low-level API (mad_stream, mad_frame,
// mad_synth), reading the file in small pieces as it goes, so no part of the cost
// grows with the file's length. Yields the sound alone: the encoder's delay and
// padding that the scan found are cut. Runs on the feeder thread.
class CMp3Decoder final : public IPcmDecoder {
 public:
  // Takes the file; decoding starts at `info.audioStart`.
  CMp3Decoder(CFileHandle file, const Mp3Info& info);
  ~CMp3Decoder() override;
  CMp3Decoder(const CMp3Decoder&) = delete;
  CMp3Decoder& operator=(const CMp3Decoder&) = delete;

  int Rate() const override { return m_rate; }
  std::size_t Decode(float* out, std::size_t frames) override;

 private:
  bool Refill();     // false at the end of the file or on a read error
  bool NextFrame();  // decodes and synthesises one frame into m_synth; false at the end

  CFileHandle m_file;
  int m_rate;
  std::uint64_t m_readPos;
  Mp3Info m_info;
  std::uint64_t m_position = 0;  // decoded samples so far, trimmed or not
  bool m_atEof = false;
  bool m_finished = false;
  std::vector<unsigned char> m_input;
  mad_stream m_stream{};
  mad_frame m_frame{};
  mad_synth m_synth{};
  std::size_t m_pcmNext = 0;  // next unread sample of m_synth.pcm
  std::size_t m_pcmCount = 0;
};

// libmad's fixed-point sample as float in [-1, 1].
inline float MadToFloat(mad_fixed_t sample) {
  if (sample >= MAD_F_ONE) return 1.0f;
  if (sample <= -MAD_F_ONE) return -1.0f;
  return static_cast<float>(sample) / static_cast<float>(MAD_F_ONE);
}

}  // namespace qz4
