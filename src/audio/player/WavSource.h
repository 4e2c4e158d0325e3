#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/player/FileHandle.h"
#include "audio/player/SampleSource.h"
#include "audio/player/WavImage.h"

namespace qz4 {

// Bytes kept alive by whoever owns them (the clip pack's mapping, a test's buffer):
// a source that holds the pointer can never outlive them.
using SharedBytes = std::shared_ptr<const std::uint8_t>;

// One PCM sample to float: 8-bit unsigned (s - 128) / 128, 16-bit s / 32768 exactly,
// 32-bit s / 2^31.
using PcmSampleReader = float (*)(const std::uint8_t* p);
// The reader for `bits` (8, 16 or 32); null for any other width.
PcmSampleReader PcmReaderFor(int bits);

inline std::uint32_t FramesToMs(std::uint64_t frames, int rate) {
  if (rate <= 0) return 0;
  const std::uint64_t ms = frames * 1000u / static_cast<std::uint64_t>(rate);
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

// A WAV image in memory already at the output rate, played straight from its bytes
// (nothing copied); the source shares ownership of them.
class CWavMemorySource final : public ISampleSource {
 public:
  CWavMemorySource(SharedBytes image, const WavLayout& layout);
  std::size_t Read(float* out, std::size_t frames) override;
  bool Ended() const override { return m_next >= m_layout.frames; }
  std::uint32_t LengthMs() const override { return m_lengthMs; }

 private:
  SharedBytes m_image;
  WavLayout m_layout;
  PcmSampleReader m_sample;
  std::uint64_t m_next = 0;
  std::uint32_t m_lengthMs;
};

// PCM from a WAV image in memory or from a WAV file, for the feeder thread (used when
// the rate differs from the output's or the data lives on disk).
class CPcmDecoder final : public IPcmDecoder {
 public:
  // From memory, sharing ownership of the bytes.
  CPcmDecoder(SharedBytes image, const WavLayout& layout);
  // From a file opened by the caller.
  CPcmDecoder(CFileHandle file, const WavLayout& layout);

  int Rate() const override { return m_layout.rate; }
  std::size_t Decode(float* out, std::size_t frames) override;

 private:
  SharedBytes m_image;
  CFileHandle m_file;
  WavLayout m_layout;
  PcmSampleReader m_sample;
  std::uint64_t m_next = 0;
  std::vector<std::uint8_t> m_chunk;
};

}  // namespace qz4
