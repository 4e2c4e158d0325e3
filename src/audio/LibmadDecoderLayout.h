#pragma once

#include <mad.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz4 {

// Keeps one layout (channel count and rate) for a whole decode run: the first frame's.
// A later frame with the other channel count is mixed down (the mean of both channels)
// or doubled; a frame at another rate is resampled to the layout's rate. The output is
// 16-bit PCM as CLibmadDecoder::ConvertPcm makes it, so it can follow the frames before
// it in one WAV file.
//
// Threads: one run at a time, on the decode worker.
class CFrameLayout {
 public:
  CFrameLayout() = default;
  ~CFrameLayout();
  CFrameLayout(const CFrameLayout&) = delete;
  CFrameLayout& operator=(const CFrameLayout&) = delete;

  // Forgets the layout and any resampler state, for a new run.
  void Reset();
  bool HasLayout() const { return m_channels != 0; }
  unsigned Channels() const { return m_channels; }
  unsigned Rate() const { return m_rate; }

  // Converts samples [begin, end) of a synthesised frame, taking the layout from the
  // first frame it sees, and appends the 16-bit PCM (whole sample frames) to `out`.
  // False when the resampler fails (the frame is lost).
  bool Convert(const mad_pcm& pcm, std::size_t begin, std::size_t end, float gain, std::vector<std::uint8_t>& out);
  // Appends what a resampler still holds at the end of the run.
  bool Drain(float gain, std::vector<std::uint8_t>& out);

 private:
  bool Resample(const float* in, std::size_t frames, float gain, std::vector<std::uint8_t>& out);
  bool OpenResampler(unsigned fromRate);
  bool CloseResampler(float gain, std::vector<std::uint8_t>& out);
  void AppendFloat(const float* in, std::size_t frames, float gain, std::vector<std::uint8_t>& out);

  unsigned m_channels = 0;
  unsigned m_rate = 0;
  void* m_soxr = nullptr;  // soxr_t, while frames at another rate come in
  unsigned m_soxrRate = 0;
  std::vector<mad_fixed_t> m_mix;  // one channel of mixed or doubled samples
  std::vector<float> m_in;         // a frame as interleaved float in the layout's channels
  std::vector<float> m_resampled;
};

}  // namespace qz4
