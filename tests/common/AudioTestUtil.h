#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "audio/WaveFormat.h"
#include "base/Text.h"

namespace qz4 {

// Small helpers shared by the audio suites: a private temporary folder, whole-file
// reads and writes, and RIFF chunk building.
namespace audiotest {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A chunk: id, payload, and (when set) a declared length that differs from the payload.
inline Bytes Chunk(std::string_view id, const Bytes& payload, std::int64_t declared = -1) {
  Bytes b(id.begin(), id.end());
  Put32(b, declared >= 0 ? static_cast<std::uint32_t>(declared) : static_cast<std::uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if (payload.size() % 2) b.push_back(0);
  return b;
}

inline Bytes FmtPayload(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        bool extraSize = false) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, static_cast<std::uint16_t>(channels * bits / 8));
  Put16(b, bits);
  if (extraSize) Put16(b, 0);
  return b;
}

// "RIFF" + length + "WAVE" + the chunks; riffLength < 0 means the true length.
inline Bytes Riff(const std::vector<Bytes>& chunks, std::int64_t riffLength = -1, std::string_view form = "WAVE") {
  Bytes body(form.begin(), form.end());
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body, riffLength);
}

inline Bytes Samples(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

inline Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline std::u16string U16(const std::string& s) { return qz4::ToUtf16(s); }

// A fresh folder under the temporary folder, removed again on destruction.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qz4-audio-XXXXXX").string();
    if (char* made = mkdtemp(tmpl.data())) m_path = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A canonical 16-bit WAV file of sines: channel 0 at freq0, channel 1 (if any) at freq1,
// with amplitudes amp0/amp1 of full scale.
inline bool WriteSineWav(const std::string& path, std::uint32_t rate, int channels, double seconds, double freq0,
                         double amp0 = 0.5, double freq1 = 1000.0, double amp1 = 0.25) {
  const auto frames = static_cast<std::uint32_t>(std::llround(seconds * rate));
  WAVEFORMATEX fmt{1, static_cast<std::uint16_t>(channels), rate, 0, 0, 16, 0};
  Bytes b(kCanonicalHeaderSize);
  WriteCanonicalWaveHeader(b.data(), fmt, frames * channels * 2);
  b.reserve(b.size() + frames * channels * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    Put16(b, static_cast<std::uint16_t>(
                 static_cast<std::int16_t>(std::lround(32767 * amp0 * std::sin(2 * M_PI * freq0 * t)))));
    if (channels == 2)
      Put16(b, static_cast<std::uint16_t>(
                   static_cast<std::int16_t>(std::lround(32767 * amp1 * std::sin(2 * M_PI * freq1 * t)))));
  }
  return WriteAll(path, b);
}

// Encodes `wav` to `mp3` with lame and the given options. False when lame fails.
inline bool Lame(const std::string& wav, const std::string& mp3, const std::string& options) {
  const std::string cmd = "lame --quiet " + options + " '" + wav + "' '" + mp3 + "' </dev/null";
  return std::system(cmd.c_str()) == 0;
}

// A sine MP3 made from generated PCM. Empty string when it could not be made.
inline std::string MakeMp3(const TempDir& dir, const std::string& name, std::uint32_t rate, int channels,
                           double seconds, const std::string& options = "", double freq0 = 440.0) {
  const std::string wav = dir.File(name + ".src.wav"), mp3 = dir.File(name + ".mp3");
  if (!WriteSineWav(wav, rate, channels, seconds, freq0) || !Lame(wav, mp3, options)) return {};
  std::filesystem::remove(wav);
  return mp3;
}

// Statistics of one channel of interleaved 16-bit PCM, from frame `skip` on.
struct ChannelStats {
  double mean = 0;
  double rms = 0;
  double frequency = 0;  // from rising zero crossings
};

inline ChannelStats Analyse(const std::int16_t* pcm, std::size_t frames, int channels, int channel, std::uint32_t rate,
                            std::size_t skip) {
  ChannelStats s;
  if (frames <= skip + 2) return s;
  double sum = 0, sq = 0;
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = skip; i < frames; ++i) {
    const double v = pcm[i * channels + channel];
    sum += v;
    sq += v * v;
    if (i > skip && pcm[(i - 1) * channels + channel] < 0 && v >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  const double n = static_cast<double>(frames - skip);
  s.mean = sum / n;
  s.rms = std::sqrt(sq / n);
  if (crossings > 1) s.frequency = (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
  return s;
}

}  // namespace audiotest

}  // namespace qz4
