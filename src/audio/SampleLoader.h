#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "audio/LibmadDecoder.h"
#include "audio/WaveFormat.h"

namespace qz4 {

// Longest sound a device key holds, in whole seconds, by key number (1 = A, 2 = B,
// 3 = C); 0 for anything that is not a key.
int KeyDurationLimit(int keyNumber);

// The device's sample format: PCM, mono, 48000 Hz, 16 bits.
inline constexpr std::uint32_t kDeviceSampleRate = 48000;

// Makes the sample image a device key receives from a custom (MP3) effect: the decode
// worker turns the MP3 into PCM in memory (stopping at the key's limit), then
// MakeDeviceSample keeps at most the key's limit of it, converts it to 48000 Hz mono
// 16-bit and wraps it in the canonical WAV header. Built-in effects need none of this:
// their image is the clip's bytes as stored (LoadWaveResource).
//
// Used on the window thread; the decode worker is the decoder's own.
class CSampleLoader {
 public:
  explicit CSampleLoader(CNotifyQueue& notify);
  ~CSampleLoader();
  CSampleLoader(const CSampleLoader&) = delete;
  CSampleLoader& operator=(const CSampleLoader&) = delete;

  // Remembers the key and starts decoding `mp3Path` with the key's duration limit; the
  // decoder's EventDecoderFinsh (sender `owner`) follows. False for a key number other
  // than 1..3, or when the decoder cannot start (then no event comes).
  bool DecodeForKey(int keyNumber, const void* owner, std::u16string_view mp3Path);

  // The device image of decoded sound (an EventDecoderFinsh's), valid until the next call
  // or the loader's end, with its length; or null with length 0 when the sound is not
  // 16-bit PCM of 1 or 2 channels, holds no samples, or conversion fails.
  //
  // Conversion: at most the key's limit of the sound is kept; stereo becomes the mean of
  // the two channels, any rate becomes 48000 Hz (high-quality resampling, no dither, so
  // the same sound gives the same image); sound already in the device format passes
  // through bit-exact. Memory: the image, and a block of the resampler's.
  const std::uint8_t* MakeDeviceSample(const DecodedSound& sound, std::uint32_t& length);
  const std::uint8_t* MakeDeviceSample(const std::uint8_t* pcm, std::size_t bytes, const WAVEFORMATEX& format,
                                       std::uint32_t& length);
  // The same for a WAV file, read through its mapping; the file is closed again on return.
  const std::uint8_t* LoadDeviceSample(const char16_t* wavPath, std::uint32_t& length);

  CLibmadDecoder& Decoder() { return m_decoder; }
  int KeyNumber() const { return m_keyNumber; }

 private:
  const std::uint8_t* BuildWaveImage(const std::uint8_t* pcm, std::uint32_t count, const WAVEFORMATEX& format,
                                     std::uint32_t& length);

  CLibmadDecoder m_decoder;
  std::unique_ptr<std::uint8_t[]> m_image;
  int m_keyNumber = 0;
};

}  // namespace qz4
