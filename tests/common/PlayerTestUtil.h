#pragma once

#include <mad.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/player/Mp3Decoder.h"
#include "platform/audio/AudioOutput.h"

namespace qz4 {

// Fixtures for the player suites: WAV images built in memory, MP3 files made with
// lame at test time, a reference decode through libmad's own decoder loop, and a
// fake output the test drives by hand.
namespace playertest {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutId(Bytes& b, std::string_view id) { b.insert(b.end(), id.begin(), id.end()); }

struct WavSpec {
  int channels = 1;
  int rate = 48000;
  int bits = 16;
  int tag = 1;
  int fmtSize = 16;                // 16 or 18
  bool trailingList = false;       // a "LIST" chunk after "data"
  bool leadingJunk = false;        // an odd-sized chunk before "fmt "
  std::int64_t dataDeclared = -1;  // a "data" length other than the real one
};

// A RIFF/WAVE image of interleaved 16-bit samples.
inline Bytes MakeWav(const std::vector<std::int16_t>& samples, const WavSpec& shape = {}) {
  Bytes data;
  for (std::int16_t s : samples) Put16(data, static_cast<std::uint16_t>(s));
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, 0);  // patched below
  PutId(b, "WAVE");
  if (shape.leadingJunk) {
    PutId(b, "junk");
    Put32(b, 3);
    b.insert(b.end(), {1, 2, 3, 0});
  }
  PutId(b, "fmt ");
  Put32(b, static_cast<std::uint32_t>(shape.fmtSize));
  Put16(b, static_cast<unsigned>(shape.tag));
  Put16(b, static_cast<unsigned>(shape.channels));
  Put32(b, static_cast<std::uint32_t>(shape.rate));
  Put32(b, static_cast<std::uint32_t>(shape.rate * shape.channels * shape.bits / 8));
  Put16(b, static_cast<unsigned>(shape.channels * shape.bits / 8));
  Put16(b, static_cast<unsigned>(shape.bits));
  for (int i = 16; i < shape.fmtSize; ++i) b.push_back(0);
  PutId(b, "data");
  Put32(b, shape.dataDeclared >= 0 ? static_cast<std::uint32_t>(shape.dataDeclared)
                                   : static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (shape.trailingList) {
    PutId(b, "LIST");
    Put32(b, 8);
    PutId(b, "INFOISFT");
  }
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  return b;
}

// Bytes the player shares ownership of, as it does a clip of the mapped pack.
inline std::shared_ptr<const std::uint8_t> Share(Bytes bytes) {
  auto owner = std::make_shared<const Bytes>(std::move(bytes));
  return {owner, owner->data()};
}

// `frames` frames of a sine at `hz` (same in every channel), amplitude `amp` of full scale.
inline std::vector<std::int16_t> Sine(std::size_t frames, int channels, int rate, double hz, double amp = 0.5) {
  std::vector<std::int16_t> s;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amp * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) s.push_back(v);
  }
  return s;
}

// A private folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qz4-player-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  std::string File(std::string_view name) const { return m_path + "/" + std::string(name); }

 private:
  std::string m_path;
};

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<float> ReadFloats(const std::string& path) {
  const Bytes b = ReadFile(path);
  std::vector<float> f(b.size() / sizeof(float));
  if (!f.empty()) std::memcpy(f.data(), b.data(), f.size() * sizeof(float));
  return f;
}

// Encodes `wav` to `mp3Path` with lame and the given options; false if lame fails.
inline bool MakeMp3(const TempDir& dir, const Bytes& wav, const std::string& mp3Path, const std::string& options) {
  const std::string wavPath = dir.File("source.wav");
  if (!WriteFile(wavPath, wav)) return false;
  const std::string cmd = "lame --quiet " + options + " '" + wavPath + "' '" + mp3Path + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The reference: the whole file through libmad's own synchronous decoder loop,
// as interleaved stereo float (a mono stream in both channels).
inline std::vector<float> ReferenceDecode(const std::string& mp3Path, int* rate = nullptr) {
  struct State {
    Bytes data;
    bool fed = false;
    std::vector<float> out;
    int rate = 0;
  } state;
  state.data = ReadFile(mp3Path);
  state.data.resize(state.data.size() + MAD_BUFFER_GUARD, 0);
  auto input = [](void* user, mad_stream* stream) -> mad_flow {
    auto* st = static_cast<State*>(user);
    if (st->fed) return MAD_FLOW_STOP;
    st->fed = true;
    mad_stream_buffer(stream, st->data.data(), st->data.size());
    return MAD_FLOW_CONTINUE;
  };
  auto output = [](void* user, const mad_header* header, mad_pcm* pcm) -> mad_flow {
    auto* st = static_cast<State*>(user);
    st->rate = static_cast<int>(header->samplerate);
    for (unsigned i = 0; i < pcm->length; ++i) {
      st->out.push_back(MadToFloat(pcm->samples[0][i]));
      st->out.push_back(MadToFloat(pcm->samples[pcm->channels == 2 ? 1 : 0][i]));
    }
    return MAD_FLOW_CONTINUE;
  };
  auto error = [](void*, mad_stream*, mad_frame*) -> mad_flow { return MAD_FLOW_CONTINUE; };
  mad_decoder decoder;
  mad_decoder_init(&decoder, &state, input, nullptr, nullptr, output, error, nullptr);
  mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
  mad_decoder_finish(&decoder);
  if (rate != nullptr) *rate = state.rate;
  return state.out;
}

// Index of the first sample that is not exactly zero, or size() if none.
inline std::size_t FirstSound(const std::vector<float>& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] != 0.0f) return i;
  return s.size();
}

// Sign changes of channel 0 of interleaved stereo, to tell a tone's frequency.
inline std::size_t ZeroCrossings(const std::vector<float>& s) {
  std::size_t n = 0;
  for (std::size_t i = 2; i + 1 < s.size(); i += 2)
    if ((s[i - 2] < 0.0f) != (s[i] < 0.0f)) ++n;
  return n;
}

// An output that plays nothing by itself: the test pulls buffers through Render.
class CFakeOutput final : public IAudioOutput {
 public:
  void SelectDevice(std::string_view name) override { selected = name; }
  bool Open(const AudioOutputFormat& format, IAudioRenderer* renderer) override {
    ++opens;
    openedOn.push_back(selected);
    if (failOpen) return false;
    m_format = format;
    m_renderer = renderer;
    return true;
  }
  void Close() override { m_renderer = nullptr; }
  bool IsOpen() const override { return m_renderer != nullptr; }

  // `buffers` callbacks of `frames` frames each, appended together.
  std::vector<float> Pull(std::size_t buffers, std::size_t frames = 240) {
    std::vector<float> out;
    for (std::size_t b = 0; b < buffers && m_renderer != nullptr; ++b) {
      std::vector<float> buf(frames * 2, 123.0f);  // garbage the renderer must overwrite
      m_renderer->Render(buf.data(), frames);
      out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
  }

  bool failOpen = false;
  int opens = 0;
  std::string selected;               // empty: the system default
  std::vector<std::string> openedOn;  // the device of each Open

 private:
  AudioOutputFormat m_format;
  IAudioRenderer* m_renderer = nullptr;
};

}  // namespace playertest

}  // namespace qz4
