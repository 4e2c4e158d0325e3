/*
 * Makes the WAV image for a device key: mono 16-bit PCM at kDeviceSampleRate behind a canonical
 * header, cut to the key's time limit. DecodeForKey stores the key number and starts the MP3
 * decode; the decoded sound, or a WAV file through LoadDeviceSample, then goes to
 * MakeDeviceSample. The cut there uses the stored key number, so the key has to be set first. The
 * image lives in m_image, and a pointer handed out earlier dies when the next image replaces it.
 */
#include "audio/SampleLoader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "audio/SoxrLibrary.h"
#include "audio/WaveFile.h"
#include "base/Log.h"
#include "base/TryAlloc.h"

namespace qz4 {

static_assert(std::endian::native == std::endian::little, "16-bit samples are handed to soxr as stored");

// Seconds of sound a key may hold. 0 marks a number that is no key: DecodeForKey refuses it, and
// in MakeDeviceSample it cuts the data to nothing, which gives a null result.
int KeyDurationLimit(int keyNumber) { return keyNumber >= 1 && keyNumber <= 3 ? 15 : 0; }

CSampleLoader::CSampleLoader(CNotifyQueue& notify) : m_decoder(notify) {}

CSampleLoader::~CSampleLoader() = default;

bool CSampleLoader::DecodeForKey(int keyNumber, const void* owner, std::u16string_view mp3Path) {
  // Checked before anything changes, so a bad number leaves the stored key and a running decode as
  // they were.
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
  // Replaced only once the new image is complete, so a failed allocation leaves the previous one
  // in place.
  m_image = std::move(image);
  length = count + kCanonicalHeaderSize;
  return m_image.get();
}

const std::uint8_t* CSampleLoader::LoadDeviceSample(const char16_t* wavPath, std::uint32_t& length) {
  length = 0;
  CWaveFile wave;  // closed on every way out
  WAVEFORMATEX source{};
  if (!wave.Open(wavPath, &source)) return nullptr;
  return MakeDeviceSample(wave.GetData(), wave.GetDataSize(), source, length);
}

const std::uint8_t* CSampleLoader::MakeDeviceSample(const DecodedSound& sound, std::uint32_t& length) {
  return MakeDeviceSample(sound.pcm.data(), sound.pcm.size(), sound.format, length);
}

const std::uint8_t* CSampleLoader::MakeDeviceSample(const std::uint8_t* data, std::size_t bytes,
                                                    const WAVEFORMATEX& source, std::uint32_t& length) {
  length = 0;
  if (source.wBitsPerSample != 16 || source.nSamplesPerSec == 0 || (source.nChannels != 1 && source.nChannels != 2)) {
    QZ4_LOG("cannot convert %u-bit PCM of %u channels at %u Hz", source.wBitsPerSample, source.nChannels,
            source.nSamplesPerSec);
    return nullptr;
  }
  // For 44100 Hz stereo, 15 s x 176400 bytes a second gives 2646000 bytes. The decoder may run up
  // to one frame past its limit, and this cut takes that off. The product is 64-bit because a
  // large byte rate times 15 could pass 32 bits.
  const std::uint64_t cap = static_cast<std::uint64_t>(KeyDurationLimit(m_keyNumber)) * source.nAvgBytesPerSec;
  const unsigned channels = source.nChannels;
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, cap));
  n -= n % (channels * 2);  // whole frames only
  if (data == nullptr || n == 0) return nullptr;

  WAVEFORMATEX target = source;
  target.nChannels = 1;
  target.nSamplesPerSec = kDeviceSampleRate;
  target.nAvgBytesPerSec = kDeviceSampleRate * 2;
  target.nBlockAlign = 2;
  target.wBitsPerSample = 16;

  const std::size_t frames = n / (channels * 2);
  // True when soxr can read the source in place: one channel, at an address aligned for 16-bit
  // access. Other data goes through mix into a block first.
  const bool mono = channels == 1 && reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) == 0;
  if (channels == 1 && source.nSamplesPerSec == kDeviceSampleRate) {
    if (n > UINT32_MAX - kCanonicalHeaderSize) return nullptr;
    return BuildWaveImage(data, static_cast<std::uint32_t>(n), target, length);  // already the device format
  }

  // The mean of the two channels never clips.
  const auto mix = [data, channels](std::size_t i) {
    // A mono sample stands for both channels, so its mean is itself. The sum is an int: 32767 +
    // 32767 = 65534, halved to 32767.
    const auto left = static_cast<std::int16_t>(ReadLe16(data + i * channels * 2));
    const auto right = channels == 2 ? static_cast<std::int16_t>(ReadLe16(data + i * 4 + 2)) : left;
    return static_cast<std::int16_t>((left + right) / 2);
  };

  // One allocation: the samples go straight behind the image's header.
  const std::size_t capacity =
      source.nSamplesPerSec == kDeviceSampleRate ? frames : frames * kDeviceSampleRate / source.nSamplesPerSec + 64;
  // Two bytes per sample plus the header must fit the 32-bit length.
  if (capacity > (UINT32_MAX - kCanonicalHeaderSize) / 2) return nullptr;
  auto image = TryAllocArray<std::uint8_t>(capacity * 2 + kCanonicalHeaderSize);
  if (!image) {
    QZ4_LOG("no memory for %zu samples", capacity);
    return nullptr;
  }
  std::uint8_t* const out = image.get() + kCanonicalHeaderSize;
  std::size_t made = 0;

  if (source.nSamplesPerSec == kDeviceSampleRate) {
    for (std::size_t i = 0; i < frames; ++i) WriteLe16(out + i * 2, static_cast<std::uint16_t>(mix(i)));
    made = frames;
  } else {
    // Plain 16-bit in and out, high quality, no dither: the same input gives the same
    // image. Fed in blocks, so the resampler's own buffers stay small.
    const SoxrApi* const api = Soxr();
    if (api == nullptr) return nullptr;
    soxr_io_spec_t io = api->IoSpec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = api->QualitySpec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    const std::unique_ptr<std::remove_pointer_t<soxr_t>, decltype(&soxr_delete)> resampler(
        api->Create(source.nSamplesPerSec, kDeviceSampleRate, 1, &error, &io, &quality, nullptr), api->Delete);
    if (!resampler || error) {
      QZ4_LOG("cannot resample %u Hz to %u Hz: %s", source.nSamplesPerSec, kDeviceSampleRate, error ? error : "?");
      return nullptr;
    }
    constexpr std::size_t kBlockFrames = 16384;
    std::vector<std::int16_t> block;
    if (!mono) block.resize(std::min(frames, kBlockFrames));
    std::size_t taken = 0;
    // Appends output behind the samples made so far and returns how many input frames were used. A
    // failure lands in the shared error, which the loops below test. A null input marks the end of
    // the sound.
    const auto sink = [&](const std::int16_t* in, std::size_t count) {
      std::size_t used = 0, odone = 0;
      error = api->Process(resampler.get(), in, count, &used, reinterpret_cast<std::int16_t*>(out) + made,
                           capacity - made, &odone);
      made += odone;
      return used;
    };
    while (taken < frames && !error && made < capacity) {
      const std::size_t count = std::min(frames - taken, kBlockFrames);
      const std::int16_t* in = nullptr;
      if (mono) {
        in = reinterpret_cast<const std::int16_t*>(data) + taken;  // straight from the source
      } else {
        for (std::size_t i = 0; i < count; ++i) block[i] = mix(taken + i);
        in = block.data();
      }
      // The resampler takes a whole block unless its output is full.
      std::size_t used = 0;
      while (used < count && !error && made < capacity) {
        const std::size_t before = made;
        const std::size_t got = sink(in + used, count - used);
        // With no progress on either side the loop would never end, so this counts as a failure.
        if (got == 0 && made == before) error = "the resampler took nothing";
        used += got;
      }
      taken += count;
    }
    // The end of the input: what the resampler still holds.
    while (!error && made < capacity) {
      const std::size_t before = made;
      sink(nullptr, 0);
      // soxr may need several calls to give up all it holds; one that adds nothing means it is
      // empty.
      if (made == before) break;
    }
    if (error) {
      QZ4_LOG("resampling %u Hz to %u Hz failed: %s", source.nSamplesPerSec, kDeviceSampleRate, error);
      return nullptr;
    }
  }
  if (made == 0) return nullptr;
  const auto count = static_cast<std::uint32_t>(made * 2);
  // The header is written last because it needs the real sample count, which may fall short of the
  // capacity. The length returned covers only the used part of the buffer.
  WriteCanonicalWaveHeader(image.get(), target, count);
  m_image = std::move(image);
  length = count + kCanonicalHeaderSize;
  return m_image.get();
}

}  // namespace qz4
