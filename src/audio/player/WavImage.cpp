#include "audio/player/WavImage.h"

namespace qz4 {

namespace {

bool ToPlayable(const WaveLayout& wave, WavLayout& layout) {
  const WAVEFORMATEX& f = wave.format;
  if (f.nSamplesPerSec < kMinPlayRate || f.nSamplesPerSec > kMaxPlayRate) return false;
  // The frame size follows from channels and bits; a stored block align that says
  // otherwise would only misplace every frame.
  const unsigned frameBytes = f.nChannels * (f.wBitsPerSample / 8u);
  layout.channels = f.nChannels;
  layout.rate = static_cast<int>(f.nSamplesPerSec);
  layout.bits = f.wBitsPerSample;
  layout.dataOffset = wave.dataOffset;
  layout.frames = wave.dataPresent / frameBytes;
  return true;
}

}  // namespace

bool ParseWavLayout(const WaveByteReader& read, std::uint64_t totalSize, WavLayout& layout) {
  WaveLayout wave;
  return ParseWaveLayout(read, totalSize, WaveCut::Accept, wave) && ToPlayable(wave, layout);
}

bool ParseWavImage(const std::uint8_t* bytes, std::size_t size, WavLayout& layout) {
  WaveLayout wave;
  return ParseWaveLayout(bytes, size, WaveCut::Accept, wave) && ToPlayable(wave, layout);
}

}  // namespace qz4
