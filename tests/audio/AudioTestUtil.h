/*
 * Builds WAV files in memory byte by byte and moves them to and from disk, so that tests can make
 * both valid and deliberately wrong files. FmtPayload makes the payload of a format chunk, Chunk
 * wraps a payload with its id and length, and Riff joins finished chunks into a whole file. All
 * numbers are stored low byte first, whatever the machine. TempDir gives a test a folder of its
 * own for the results.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text.h"

// Small helpers shared by the audio suites: a private temporary folder, whole-file
// reads and writes, and RIFF chunk building.
namespace audiotest {

using Bytes = std::vector<std::uint8_t>;

// Writes only the low 16 bits; anything above them is dropped.
inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Does not check the range: at + 3 must lie inside b. The top byte is widened to unsigned first,
// since from 0x80 on it would not fit a signed int after the shift.
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// A chunk: id, payload, and (when set) a declared length that differs from the payload.
inline Bytes Chunk(std::string_view id, const Bytes& payload, std::int64_t declared = -1) {
  Bytes b(id.begin(), id.end());
  // Only a negative value means the true size, so 0 can be declared as a wrong length too.
  Put32(b, declared >= 0 ? static_cast<std::uint32_t>(declared) : static_cast<std::uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  // Chunks start at even offsets. The pad byte is not counted in the length: a payload of 3 bytes
  // declares 3 and takes 8 + 3 + 1 = 12 bytes.
  if (payload.size() % 2) b.push_back(0);
  return b;
}

// Gives 16 bytes, or 18 with the empty extra-size field. The byte rate and block size are derived:
// 44100 Hz, 2 channels and 16 bits give 176,400 and 4.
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
  // The file is itself one chunk whose payload starts with the form name, so its length leaves out
  // the first 8 bytes.
  return Chunk("RIFF", body, riffLength);
}

// A repeatable pattern: seed 1 gives 1, 8, 15 and so on, wrapping at 256.
inline Bytes Samples(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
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
    // mkdtemp replaces the X characters in place, so it needs a writable string. When it fails,
    // m_path stays empty.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qz4-audio-XXXXXX").string();
    if (char* made = mkdtemp(tmpl.data())) m_path = made;
  }
  ~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  // Not copyable, because a copy's destructor would remove the folder while the other object still
  // uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace audiotest
