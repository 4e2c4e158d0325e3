#pragma once

#include <cstddef>
#include <cstdint>

namespace qz4 {

// The sample rates the player plays. Resampling to the output's 48000 Hz then grows the
// data at most sixfold; a rate of a few Hz would make gigabytes of every second.
inline constexpr int kMinPlayRate = 8000;
inline constexpr int kMaxPlayRate = 192000;

// Sound the output callback pulls: interleaved stereo float frames at the output
// rate. Read and Ended are called on the audio thread only and must not block.
class ISampleSource {
 public:
  virtual ~ISampleSource() = default;
  // Writes up to `frames` frames; returns how many. Fewer than asked means the
  // source has ended (Ended() true) or, for a streamed source, that its feeder fell
  // behind for a moment.
  virtual std::size_t Read(float* out, std::size_t frames) = 0;
  virtual bool Ended() const = 0;
  // Total length in milliseconds, known once the source is open.
  virtual std::uint32_t LengthMs() const = 0;
};

// Sound at its own rate, produced on a feeder thread (never the audio thread):
// interleaved stereo float frames.
class IPcmDecoder {
 public:
  virtual ~IPcmDecoder() = default;
  virtual int Rate() const = 0;
  // Writes up to `frames` frames; returns how many, 0 at the end of the stream.
  virtual std::size_t Decode(float* out, std::size_t frames) = 0;
};

}  // namespace qz4
