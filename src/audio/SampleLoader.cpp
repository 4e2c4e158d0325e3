#include "audio/SampleLoader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include <soxr.h>

#include "audio/WaveFile.h"
#include "base/Log.h"
#include "base/TryAlloc.h"

namespace qz4 {

static_assert(std::endian::native == std::endian::little, "16-bit samples are handed to soxr as stored");

int KeyDurationLimit(int keyNumber) { return keyNumber >= 1 && keyNumber <= 3 ? 15 : 0; }

CSampleLoader::CSampleLoader(CNotifyQueue& notify) : m_decoder(notify) {}

CSampleLoader::~CSampleLoader() = default;

bool CSampleLoader::DecodeForKey(int keyNumber, const void* owner, std::u16string_view mp3Path) {
  if (KeyDurationLimit(keyNumber) == 0) {
    QZ4_LOG("no device key %d", keyNumber);
    return false;
  }
  m_keyNumber = keyNumber;
  return m_decoder.StartDecode(owner, KeyDurationLimit(keyNumber), mp3Path);
}

const std::uint8_t* CSampleLoader::BuildWaveImage(const std::uint8_t* pcm, std::uint32_t count,
                                                  const WAVEFORMATEX& format, std::uint32_t& length) {
  length = 0;
  auto image = TryAllocArray<std::uint8_t>(static_cast<std::size_t>(count) + kCanonicalHeaderSize);
  if (!image) {
    QZ4_LOG("no memory for a sample image of %u bytes", count);
    return nullptr;
  }
  WriteCanonicalWaveHeader(image.get(), format, count);
  if (count) std::memcpy(image.get() + kCanonicalHeaderSize, pcm, count);
  m_image = std::move(image);
  length = count + kCanonicalHeaderSize;
  return m_image.get();
}

const std::uint8_t* CSampleLoader::LoadDeviceSample(const char16_t* wavPath, std::uint32_t& length) {
  length = 0;
  CWaveFile wave;  // closed on every way out
  WAVEFORMATEX source{};
  if (!wave.Open(wavPath, &source)) return nullptr;

  const std::uint64_t cap = static_cast<std::uint64_t>(KeyDurationLimit(m_keyNumber)) * source.nAvgBytesPerSec;
  auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(wave.GetDataSize(), cap));
  if (source.wBitsPerSample != 16 || source.nSamplesPerSec == 0) {
    QZ4_LOG("cannot convert %u-bit PCM at %u Hz", source.wBitsPerSample, source.nSamplesPerSec);
    return nullptr;
  }
  const unsigned channels = source.nChannels;  // 1 or 2, checked by CWaveFile
  n -= n % (channels * 2);                     // whole frames only
  if (!wave.GetData() || n == 0) return nullptr;

  WAVEFORMATEX target = source;
  target.nChannels = 1;
  target.nSamplesPerSec = kDeviceSampleRate;
  target.nAvgBytesPerSec = kDeviceSampleRate * 2;
  target.nBlockAlign = 2;
  target.wBitsPerSample = 16;

  const std::uint8_t* data = wave.GetData();
  const std::size_t frames = n / (channels * 2);
  if (channels == 1 && source.nSamplesPerSec == kDeviceSampleRate)
    return BuildWaveImage(data, n, target, length);  // already the device format: as it is

  // Mono first (the mean of the two channels never clips), then the rate.
  std::unique_ptr<std::int16_t[]> mono;
  const std::int16_t* monoSamples = nullptr;
  if (channels == 2 || reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) != 0) {
    mono = TryAllocArray<std::int16_t>(frames);
    if (!mono) {
      QZ4_LOG("no memory for %zu samples", frames);
      return nullptr;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      const auto left = static_cast<std::int16_t>(ReadLe16(data + i * channels * 2));
      const auto right = channels == 2 ? static_cast<std::int16_t>(ReadLe16(data + i * 4 + 2)) : left;
      mono[i] = static_cast<std::int16_t>((left + right) / 2);
    }
    monoSamples = mono.get();
    // The file is no longer needed: let its pages go before the resampler takes memory.
    wave.Close();
  } else {
    monoSamples = reinterpret_cast<const std::int16_t*>(data);  // straight from the mapping
  }

  if (source.nSamplesPerSec == kDeviceSampleRate)
    return BuildWaveImage(reinterpret_cast<const std::uint8_t*>(monoSamples), static_cast<std::uint32_t>(frames * 2),
                          target, length);

  const std::size_t capacity = frames * kDeviceSampleRate / source.nSamplesPerSec + 64;
  if (capacity > (UINT32_MAX - kCanonicalHeaderSize) / 2) return nullptr;
  // The resampler writes straight behind the image's header: no second copy.
  auto image = TryAllocArray<std::uint8_t>(capacity * 2 + kCanonicalHeaderSize);
  if (!image) {
    QZ4_LOG("no memory for %zu samples", capacity);
    return nullptr;
  }
  auto* out = reinterpret_cast<std::int16_t*>(image.get() + kCanonicalHeaderSize);
  // Plain 16-bit in and out, high quality, no dither: the same input gives the same image.
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::size_t used = 0, made = 0;
  const soxr_error_t error = soxr_oneshot(source.nSamplesPerSec, kDeviceSampleRate, 1, monoSamples, frames, &used, out,
                                          capacity, &made, &io, &quality, nullptr);
  if (error) {
    QZ4_LOG("resampling %u Hz to %u Hz failed: %s", source.nSamplesPerSec, kDeviceSampleRate, error);
    return nullptr;
  }
  if (made == 0) return nullptr;
  const auto count = static_cast<std::uint32_t>(made * 2);
  WriteCanonicalWaveHeader(image.get(), target, count);
  m_image = std::move(image);
  length = count + kCanonicalHeaderSize;
  return m_image.get();
}

}  // namespace qz4
