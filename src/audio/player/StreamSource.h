#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/ThreadObject.h"
#include "audio/player/Resampler.h"
#include "audio/player/SampleSource.h"
#include "audio/player/SpscRing.h"

namespace qz4 {

// A source decoded ahead of the output by a feeder thread. The decoder (and the
// resampler when its rate differs from the output's) run on the feeder; the audio
// callback only copies finished frames out of a lock-free ring. A feeder that falls
// behind costs a moment of silence, never a blocked callback.
class CStreamSource final : public ISampleSource, private CThreadObject {
 public:
  CStreamSource(std::unique_ptr<IPcmDecoder> decoder, int outRate, std::uint32_t lengthMs);
  ~CStreamSource() override;

  // Fills the first few tens of milliseconds on the calling thread, so the very
  // next output buffer has sound, then starts the feeder. False on any failure.
  bool Start();

  std::size_t Read(float* out, std::size_t frames) override;
  bool Ended() const override;
  std::uint32_t LengthMs() const override { return m_lengthMs; }

 private:
  int Run() override;
  // Decodes (and resamples) one piece into the ring. False once the stream is done
  // or has failed; m_done is set then.
  bool Produce();

  std::unique_ptr<IPcmDecoder> m_decoder;
  CResampler m_resampler;
  int m_outRate;
  std::uint32_t m_lengthMs;
  CSpscRing<float> m_ring;           // interleaved stereo samples
  std::vector<float> m_decoded;      // feeder scratch: decoder output
  std::vector<float> m_resampled;    // feeder scratch: resampler output
  std::size_t m_pendingSamples = 0;  // produced samples that did not fit into the ring yet
  std::size_t m_pendingOffset = 0;
  const std::vector<float>* m_pendingFrom = nullptr;
  bool m_decoderDone = false;
  std::atomic<bool> m_done{false};  // the feeder will add nothing more
  bool m_ended = false;             // audio thread: everything has been read
};

}  // namespace qz4
