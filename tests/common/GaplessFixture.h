#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Ground truth for the gapless checks: a source WAV that is silent up to a known sample
// and sounds from there to its last sample, encoded with lame at test time. Whatever a
// decoder makes of the MP3 must start sounding at that sample and be as long as the source.
namespace qz4::gaplesstest {

using Bytes = std::vector<std::uint8_t>;

struct OnsetSpec {
  std::uint32_t rate = 44100;
  int channels = 1;
  std::uint32_t frames = 0;  // source length, per channel
  std::uint32_t onset = 0;   // first sounding sample
  double freq = 1000.0;
};

struct GaplessCase {
  const char* name;
  OnsetSpec source;
  const char* lame;  // options; the bitrates keep frames large enough for the LAME tag
  bool cover;        // a large ID3v2 picture in front, holding MP3 frames of its own
};

// 44.1, 22.05, 8 and 32 kHz; CBR and VBR; mono and stereo; onsets off any frame boundary.
inline const std::vector<GaplessCase>& GaplessCases() {
  static const std::vector<GaplessCase> cases = {
      {"cbr44k_mono", {44100, 1, 88200, 13237, 1000.0}, "-b 128", false},
      {"vbr44k_stereo", {44100, 2, 88200, 4413, 1000.0}, "-V 2", false},
      {"cbr22k_mono", {22050, 1, 44100, 2216, 700.0}, "-b 64", false},
      {"vbr22k_stereo", {22050, 2, 44100, 6616, 700.0}, "-V 4", false},
      {"cbr8k_mono", {8000, 1, 16000, 2405, 300.0}, "-b 32", false},
      {"vbr8k_mono", {8000, 1, 16000, 803, 300.0}, "-V 2", false},
      {"cbr32k_cover", {32000, 2, 64000, 3209, 1000.0}, "-b 128", true},
  };
  return cases;
}

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A canonical 16-bit WAV file: silence, then a sine at half scale from `onset` on. It
// starts at a phase of half a radian, so the first sounding sample is already loud.
inline bool WriteOnsetWav(const std::string& path, const OnsetSpec& s, double level = 0.5) {
  const std::uint32_t dataBytes = s.frames * static_cast<std::uint32_t>(s.channels) * 2;
  Bytes b = {'R', 'I', 'F', 'F'};
  Put32(b, dataBytes + 36);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(s.channels));
  Put32(b, s.rate);
  Put32(b, s.rate * static_cast<std::uint32_t>(s.channels) * 2);
  Put16(b, static_cast<std::uint32_t>(s.channels) * 2);
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, dataBytes);
  for (std::uint32_t i = 0; i < s.frames; ++i) {
    double v = 0;
    if (i >= s.onset) v = level * std::sin(2 * M_PI * s.freq * (i - s.onset) / s.rate + 0.5);
    const auto sample = static_cast<std::int16_t>(std::lround(32767 * v));
    for (int c = 0; c < s.channels; ++c) Put16(b, static_cast<std::uint16_t>(sample));
  }
  return WriteBytes(path, b);
}

inline bool RunLame(const std::string& wav, const std::string& mp3, const std::string& options) {
  const std::string cmd = "lame --quiet " + options + " '" + wav + "' '" + mp3 + "' </dev/null";
  return std::system(cmd.c_str()) == 0;
}

// The MP3 of a case, made in `dir` as NAME.mp3; "" when lame fails. A cover is a fake
// 60 KB JPEG that carries loud MP3 frames at the case's rate: a reader that does not skip
// the tag decodes them as sound before the real start.
inline std::string MakeGaplessMp3(const std::string& dir, const GaplessCase& c) {
  const std::string wav = dir + "/" + c.name + ".wav", mp3 = dir + "/" + c.name + ".mp3";
  if (!WriteOnsetWav(wav, c.source)) return {};
  std::string options = c.lame;
  if (c.cover) {
    const std::string loudWav = dir + "/" + c.name + ".loud.wav", loudMp3 = dir + "/" + c.name + ".loud.mp3";
    OnsetSpec loud = c.source;
    loud.onset = 0;
    loud.frames = c.source.rate / 5;
    if (!WriteOnsetWav(loudWav, loud, 0.9) || !RunLame(loudWav, loudMp3, "-t -b 128")) return {};
    Bytes cover = {0xFF, 0xD8, 0xFF, 0xE0};
    std::uint32_t x = 7;
    while (cover.size() < 60000) {
      const Bytes frames = ReadBytes(loudMp3);
      cover.insert(cover.end(), frames.begin(), frames.end());
      for (int i = 0; i < 1000; ++i) {
        x = x * 1103515245u + 12345u;
        cover.push_back(static_cast<std::uint8_t>(x >> 24));
      }
    }
    const std::string coverPath = dir + "/" + c.name + ".jpg";
    if (!WriteBytes(coverPath, cover)) return {};
    options += " --ti '" + coverPath + "'";
  }
  if (!RunLame(wav, mp3, options)) return {};
  return mp3;
}

// A fifth of the tone's level: above an encoder's pre-echo, reached by the first sample.
inline constexpr double kSoundThreshold = 0.1;

// First frame of interleaved 16-bit PCM where a channel reaches the threshold; `frames`
// when none does.
inline std::size_t FirstSound16(const std::int16_t* pcm, std::size_t frames, int channels) {
  const auto threshold = static_cast<int>(32767 * kSoundThreshold);
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      if (std::abs(pcm[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]) >= threshold) return i;
  return frames;
}

// The same over interleaved float frames.
inline std::size_t FirstSoundFloat(const float* pcm, std::size_t frames, int channels) {
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      if (std::fabs(pcm[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)]) >= kSoundThreshold)
        return i;
  return frames;
}

}  // namespace qz4::gaplesstest
