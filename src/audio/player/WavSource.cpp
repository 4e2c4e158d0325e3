/*
 * Turns the PCM bytes of a parsed WAV into interleaved stereo float, from shared memory or from a
 * file read one request at a time. Both classes choose a sample reader once, at construction, and
 * keep the index of the next frame. Each request is cut to the frames left and moves that index by
 * what was delivered, so a source is read forward only and returns 0 at its end.
 */
#include "audio/player/WavSource.h"

#include <algorithm>
#include <utility>

#include "base/Endian.h"

namespace qz4 {

namespace {

// Byte 128 is silence: 0 gives -1.0, 128 gives 0.0 and 255 gives 127 / 128 = 0.9921875.
float Pcm8ToFloat(const std::uint8_t* p) { return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f; }

float Pcm16ToFloat(const std::uint8_t* p) {
  return static_cast<float>(static_cast<std::int16_t>(ReadLe16(p))) / 32768.0f;
}

// The top value 2147483647 rounds up to exactly 1.0f, while 16 bits stop at 32767 / 32768.
float Pcm32ToFloat(const std::uint8_t* p) {
  return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(ReadLe32(p))) / 2147483648.0);
}

// Interleaved frames of the layout to stereo float; a mono frame goes to both channels.
void ToStereo(const std::uint8_t* p, std::size_t frames, const WavLayout& layout, PcmSampleReader sample, float* out) {
  const std::size_t sampleBytes = static_cast<std::size_t>(layout.bits) / 8u;
  if (layout.channels == 1) {
    for (std::size_t i = 0; i < frames; ++i, p += sampleBytes) out[2 * i] = out[2 * i + 1] = sample(p);
    return;
  }
  for (std::size_t i = 0; i < frames; ++i, p += 2 * sampleBytes) {
    out[2 * i] = sample(p);
    out[2 * i + 1] = sample(p + sampleBytes);
  }
}

// For example 2 channels of 16 bits: 2 * 16 / 8 = 4 bytes.
std::size_t FrameBytes(const WavLayout& layout) {
  return static_cast<std::size_t>(layout.channels) * static_cast<std::size_t>(layout.bits) / 8u;
}

}  // namespace

PcmSampleReader PcmReaderFor(int bits) {
  switch (bits) {
    case 8:
      return &Pcm8ToFloat;
    case 16:
      return &Pcm16ToFloat;
    case 32:
      return &Pcm32ToFloat;
    default:
      return nullptr;
  }
}

CWavMemorySource::CWavMemorySource(SharedBytes image, const WavLayout& layout)
    : m_image(std::move(image)),
      m_layout(layout),
      m_sample(PcmReaderFor(layout.bits)),
      m_lengthMs(FramesToMs(layout.frames, layout.rate)) {}

std::size_t CWavMemorySource::Read(float* out, std::size_t frames) {
  const std::uint64_t left = m_layout.frames - m_next;
  const std::size_t n = left < frames ? static_cast<std::size_t>(left) : frames;
  // With dataOffset 44, a 4-byte frame and m_next 100, reading starts at 44 + 100 * 4 = 444.
  ToStereo(m_image.get() + m_layout.dataOffset + m_next * FrameBytes(m_layout), n, m_layout, m_sample, out);
  m_next += n;
  return n;
}

CPcmDecoder::CPcmDecoder(SharedBytes image, const WavLayout& layout)
    : m_image(std::move(image)), m_layout(layout), m_sample(PcmReaderFor(layout.bits)) {}

CPcmDecoder::CPcmDecoder(CFileHandle file, const WavLayout& layout)
    : m_file(std::move(file)), m_layout(layout), m_sample(PcmReaderFor(layout.bits)) {}

std::size_t CPcmDecoder::Decode(float* out, std::size_t frames) {
  const std::uint64_t left = m_layout.frames - m_next;
  std::size_t n = left < frames ? static_cast<std::size_t>(left) : frames;
  if (n == 0) return 0;
  const std::size_t frameBytes = FrameBytes(m_layout);
  const std::uint64_t offset = m_layout.dataOffset + m_next * frameBytes;
  const std::uint8_t* p = nullptr;
  // Only the memory constructor sets m_image, so an empty pointer means the file is the source.
  if (m_image) {
    p = m_image.get() + offset;
  } else {
    m_chunk.resize(n * frameBytes);
    const long long got = m_file.ReadAt(offset, m_chunk.data(), m_chunk.size());
    if (got <= 0) return 0;  // the file shrank or failed: end here
    // A short read yields whole frames only: 4098 bytes at 4 per frame give 1024. The 2 spare
    // bytes are read again next time, since m_next counts whole frames.
    n = std::min(n, static_cast<std::size_t>(got) / frameBytes);
    p = m_chunk.data();
  }
  ToStereo(p, n, m_layout, m_sample, out);
  m_next += n;
  return n;
}

}  // namespace qz4
