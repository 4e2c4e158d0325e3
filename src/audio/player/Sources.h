#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/player/SampleSource.h"
#include "audio/player/WavSource.h"

namespace qz4 {

// The sources the player opens. Both return null for anything they cannot play.

// A WAV image in memory (a built-in clip). At the output rate it plays straight from
// the bytes; at another rate it is resampled on a feeder thread. Either way the source
// shares ownership of the bytes, so whoever owns them cannot free them under it.
std::unique_ptr<ISampleSource> OpenWavImage(SharedBytes bytes, std::size_t size, int outRate);

// A file, its format told by its contents: a RIFF/WAVE file (integer PCM), otherwise
// an MP3 stream. Its length is known when this returns, without decoding it, from a
// bounded part of the file (a few megabytes at most, whatever its size); decoding runs
// on a feeder thread. Rates outside kMinPlayRate..kMaxPlayRate are refused.
std::unique_ptr<ISampleSource> OpenAudioFile(const std::string& path, int outRate);

}  // namespace qz4
