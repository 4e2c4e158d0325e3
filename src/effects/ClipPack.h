#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz4 {

// The built-in clips, carried as one pack file that is mapped read-only once.
// Clip bytes point into the mapping and stay valid while the pack lives; nothing is
// copied, and opening costs the same whatever the pack's size.
class CClipPack {
 public:
  CClipPack() = default;
  ~CClipPack();
  CClipPack(const CClipPack&) = delete;
  CClipPack& operator=(const CClipPack&) = delete;

  // Maps and validates the pack. False (and nothing mapped) on any fault.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // The clip's RIFF/WAVE bytes for `key` (any case), or null with size 0 (no such
  // clip, an empty one, or no pack open).
  const std::uint8_t* Find(std::u16string_view key, std::uint32_t& size) const;

  std::size_t Count() const;
  // Upper-case key of clip `index` (< Count()).
  std::u16string KeyAt(std::size_t index) const;

 private:
  const std::uint8_t* EntryAt(std::size_t index) const;

  const std::uint8_t* m_base = nullptr;  // the read-only mapping, or null
  std::size_t m_size = 0;                // bytes mapped (the file's size)
  std::size_t m_count = 0;               // index entries
};

// Where the program finds its pack: "qz4-clips.pak" beside the executable.
std::string DefaultClipPackPath();

// The pack LoadWaveResource reads from; the application sets it once at start.
// Null unsets it, and so does destroying the pack that is set.
void SetWaveResourcePack(const CClipPack* pack);

// The clip's bytes for `key` (any case), or null when no pack is set, the key is
// null, or there is no such clip or it is empty.
const std::uint8_t* LoadWaveResource(const char16_t* key, std::uint32_t& size);

}  // namespace qz4
