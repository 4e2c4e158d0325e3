#include "audio/player/WavSource.h"

#include <algorithm>
#include <utility>

namespace qz4 {

CWavMemorySource::CWavMemorySource(const std::uint8_t* data, std::uint64_t frames, int channels, int rate)
    : m_data(data), m_frames(frames), m_channels(channels), m_lengthMs(FramesToMs(frames, rate)) {}

std::size_t CWavMemorySource::Read(float* out, std::size_t frames) {
  const std::uint64_t left = m_frames - m_next;
  const std::size_t n = left < frames ? static_cast<std::size_t>(left) : frames;
  const std::size_t frameBytes = 2u * static_cast<std::size_t>(m_channels);
  const std::uint8_t* p = m_data + m_next * frameBytes;
  if (m_channels == 1) {
    // A mono clip goes to both channels unchanged.
    for (std::size_t i = 0; i < n; ++i, p += 2) out[2 * i] = out[2 * i + 1] = Pcm16ToFloat(p);
  } else {
    for (std::size_t i = 0; i < n; ++i, p += 4) {
      out[2 * i] = Pcm16ToFloat(p);
      out[2 * i + 1] = Pcm16ToFloat(p + 2);
    }
  }
  m_next += n;
  return n;
}

CPcm16Decoder::CPcm16Decoder(const std::uint8_t* data, const WavLayout& layout) : m_data(data), m_layout(layout) {}

CPcm16Decoder::CPcm16Decoder(CFileHandle file, const WavLayout& layout)
    : m_file(std::move(file)), m_layout(layout) {}

std::size_t CPcm16Decoder::Decode(float* out, std::size_t frames) {
  const std::uint64_t left = m_layout.frames - m_next;
  std::size_t n = left < frames ? static_cast<std::size_t>(left) : frames;
  if (n == 0) return 0;
  const std::size_t frameBytes = 2u * static_cast<std::size_t>(m_layout.channels);
  const std::uint64_t offset = m_layout.dataOffset + m_next * frameBytes;
  const std::uint8_t* p = nullptr;
  if (m_data != nullptr) {
    p = m_data + offset;
  } else {
    m_chunk.resize(n * frameBytes);
    const long long got = m_file.ReadAt(offset, m_chunk.data(), m_chunk.size());
    if (got <= 0) return 0;  // the file shrank or failed: end here
    n = std::min(n, static_cast<std::size_t>(got) / frameBytes);
    p = m_chunk.data();
  }
  for (std::size_t i = 0; i < n; ++i, p += frameBytes) {
    out[2 * i] = Pcm16ToFloat(p);
    out[2 * i + 1] = m_layout.channels == 2 ? Pcm16ToFloat(p + 2) : out[2 * i];
  }
  m_next += n;
  return n;
}

}  // namespace qz4
