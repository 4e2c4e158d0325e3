#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/player/FileHandle.h"
#include "audio/player/SampleSource.h"
#include "audio/player/WavImage.h"

namespace qz4 {

// 16-bit PCM sample to float, exactly s / 32768.
inline float Pcm16ToFloat(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8))) / 32768.0f;
}

inline std::uint32_t FramesToMs(std::uint64_t frames, int rate) {
  if (rate <= 0) return 0;
  const std::uint64_t ms = frames * 1000u / static_cast<std::uint64_t>(rate);
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

// A WAV image in memory already at the output rate, played straight from its bytes
// (nothing copied). The bytes must outlive the source.
class CWavMemorySource final : public ISampleSource {
 public:
  CWavMemorySource(const std::uint8_t* data, std::uint64_t frames, int channels, int rate);
  std::size_t Read(float* out, std::size_t frames) override;
  bool Ended() const override { return m_next >= m_frames; }
  std::uint32_t LengthMs() const override { return m_lengthMs; }

 private:
  const std::uint8_t* m_data;
  std::uint64_t m_frames;
  std::uint64_t m_next = 0;
  int m_channels;
  std::uint32_t m_lengthMs;
};

// 16-bit PCM from a WAV image in memory or from a WAV file, for the feeder thread
// (used when the rate differs from the output's or the data lives on disk).
class CPcm16Decoder final : public IPcmDecoder {
 public:
  // From memory; the bytes must outlive the decoder.
  CPcm16Decoder(const std::uint8_t* data, const WavLayout& layout);
  // From a file opened by the caller.
  CPcm16Decoder(CFileHandle file, const WavLayout& layout);

  int Rate() const override { return m_layout.rate; }
  std::size_t Decode(float* out, std::size_t frames) override;

 private:
  const std::uint8_t* m_data = nullptr;
  CFileHandle m_file;
  WavLayout m_layout;
  std::uint64_t m_next = 0;
  std::vector<std::uint8_t> m_chunk;
};

}  // namespace qz4
