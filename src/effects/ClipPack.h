#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qz4 {

// A built-in clip's bytes. `data` shares ownership of the pack they live in, so they
// stay valid for as long as anyone holds them (a playing clip, a transfer to the card),
// whatever happens to the pack's other holders.
struct ClipBytes {
  std::shared_ptr<const std::uint8_t> data;  // null: there is no such clip
  std::uint32_t size = 0;                    // 0 with data set: the clip is there but empty
};

// The built-in clips, carried as one pack file that is mapped read-only once.
// A pack never changes once opened (there is no Close or reopen): its mapping goes
// only when the last holder of the pack or of one of its clips lets go. Nothing is
// copied, and opening costs the same whatever the pack's size. Any thread may read it.
class CClipPack : public std::enable_shared_from_this<CClipPack> {
  struct Token {};  // only Open makes packs, always owned by a shared_ptr

 public:
  // Maps and validates the pack at `path`; null (nothing mapped) on any fault. A FIFO
  // or anything else that is not a regular file is refused without waiting on it.
  static std::shared_ptr<const CClipPack> Open(const std::string& path);

  CClipPack(Token, const std::uint8_t* base, std::size_t size, std::size_t count);
  ~CClipPack();
  CClipPack(const CClipPack&) = delete;
  CClipPack& operator=(const CClipPack&) = delete;

  // The clip for `key` (any case): null data when there is none, size 0 when it is empty.
  ClipBytes Find(std::u16string_view key) const;
  // The program's resource lookup: the clip's bytes, or null data when the key is
  // null, or the clip is missing or empty.
  ClipBytes LoadWaveResource(const char16_t* key) const;

  std::size_t Count() const { return m_count; }
  // Upper-case key of clip `index` (< Count()).
  std::u16string KeyAt(std::size_t index) const;

 private:
  const std::uint8_t* EntryAt(std::size_t index) const;

  const std::uint8_t* const m_base;  // the read-only mapping
  const std::size_t m_size;          // bytes mapped (the file's size)
  const std::size_t m_count;         // index entries
};

// Finds a built-in clip by key (any case), as CClipPack::Find does: null data when
// there is no such clip, size 0 when it is empty.
using ClipLookup = std::function<ClipBytes(std::u16string_view key)>;

// A lookup in `pack`, which it keeps alive; an empty lookup for no pack.
ClipLookup PackLookup(std::shared_ptr<const CClipPack> pack);

// Where the program finds its pack "qz4-clips.pak": in the installed data folder of the
// executable's prefix, else beside the executable (a build tree). See FindShippedFile.
std::string DefaultClipPackPath();

}  // namespace qz4
