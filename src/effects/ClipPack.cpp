/*
 * Maps a clip pack into memory, checks it once and then answers key lookups straight from the
 * mapping. Open gets a descriptor, maps the file, validates the header and index, and only then
 * builds the object that owns the mapping. Find relies on that validation: it searches the sorted
 * index and reads offsets without checking them again. Each clip found shares ownership of the
 * pack, so the unmapping in the destructor waits for the last of them.
 */
#include "effects/ClipPack.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/Log.h"
#include "base/Paths.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "effects/ClipPackFormat.h"

namespace qz4 {

namespace cp = qz4::clippack;

namespace {

// Length of the NUL-padded key of an entry; kKeyBytes when it has no terminator.
std::size_t KeyLength(const std::uint8_t* entry) {
  // The search stops at the key field's 24 bytes, so a key without a terminator cannot run on into
  // the offset that follows it.
  const void* nul = std::memchr(entry, 0, cp::kKeyBytes);
  return nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - entry) : cp::kKeyBytes;
}

std::string_view KeyOf(const std::uint8_t* entry) { return {reinterpret_cast<const char*>(entry), KeyLength(entry)}; }

// Checks everything a lookup will later trust: header, checksum, every key and
// every clip's extent. Touches only the header and the index, never clip bytes.
bool ValidateImage(const std::uint8_t* base, std::size_t size, const std::string& path) {
  // The size test comes first, so no header field is read beyond a short mapping.
  if (size < cp::kHeaderSize || std::memcmp(base, cp::kMagic, sizeof cp::kMagic) != 0) {
    QZ4_LOG("clip pack %s: not a clip pack", path.c_str());
    return false;
  }
  const std::uint32_t version = ReadLe32(base + 8);
  const std::uint32_t count = ReadLe32(base + cp::kCountOffset);
  const std::uint32_t entrySize = ReadLe32(base + cp::kEntrySizeOffset);
  const std::uint64_t dataStart = ReadLe32(base + cp::kDataStartOffset);
  if (version != cp::kVersion || entrySize != cp::kEntrySize || count > cp::kMaxEntries) {
    QZ4_LOG("clip pack %s: unsupported header (version %u, entry size %u, count %u)", path.c_str(), version, entrySize,
            count);
    return false;
  }
  // The count is already bounded here. Three entries, for example, end the index at 32 + 3 * 32 =
  // 128, and the clips may start no earlier than that.
  const std::uint64_t indexEnd = cp::kHeaderSize + std::uint64_t{count} * cp::kEntrySize;
  if (indexEnd > size || dataStart < indexEnd || dataStart > size) {
    QZ4_LOG("clip pack %s: index does not fit the file (%zu bytes)", path.c_str(), size);
    return false;
  }
  const std::span<const std::uint8_t> index(base + cp::kHeaderSize,
                                            static_cast<std::size_t>(indexEnd) - cp::kHeaderSize);
  // The checksum covers the index alone; the header fields are judged by the tests above.
  if (cp::Crc32(index) != ReadLe32(base + cp::kIndexCrcOffset)) {
    QZ4_LOG("clip pack %s: index checksum mismatch", path.c_str());
    return false;
  }
  std::string_view previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = base + cp::kHeaderSize + std::size_t{i} * cp::kEntrySize;
    const std::string_view key = KeyOf(entry);
    bool padded = true;
    // Bytes after the terminator must be zero as well: a 5-character key needs zeros in bytes 5 to
    // 23. An unterminated key counts as 24 long and fails IsValidStoredKey, which allows 23.
    for (std::size_t k = key.size(); k < cp::kKeyBytes; ++k) padded = padded && entry[k] == 0;
    // Each key must be strictly greater than the one before it. That rules out duplicates and
    // gives Find the order its binary search depends on.
    if (!cp::IsValidStoredKey(key) || !padded || (i > 0 && key <= previous)) {
      QZ4_LOG("clip pack %s: bad or unordered key in entry %u", path.c_str(), i);
      return false;
    }
    const std::uint64_t offset = ReadLe32(entry + cp::kEntryOffsetField);
    const std::uint64_t clipSize = ReadLe32(entry + cp::kEntrySizeField);
    // Both values are 32-bit but added in 64 bits, so the sum cannot wrap round to a small number
    // and pass.
    if (offset < dataStart || offset + clipSize > size) {
      QZ4_LOG("clip pack %s: clip %.*s lies outside the file", path.c_str(), static_cast<int>(key.size()), key.data());
      return false;
    }
    previous = key;
  }
  return true;
}

}  // namespace

std::shared_ptr<const CClipPack> CClipPack::Open(const std::string& path) {
  std::string error;
  std::uint64_t fileSize = 0;
  const int fd = OpenRegularFile(path, &error, &fileSize);
  if (fd < 0) {
    QZ4_LOG("clip pack: %s", error.c_str());
    return nullptr;
  }
  // mmap refuses a length of zero, and the upper limit matters where size_t is narrower than 64
  // bits.
  if (fileSize == 0 || fileSize > SIZE_MAX) {
    QZ4_LOG("clip pack %s: empty or too large", path.c_str());
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(fileSize);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which may replace the errno left by mmap. The mapping itself outlives the
  // descriptor.
  const int mapErrno = errno;
  if (::close(fd) != 0) QZ4_LOG("clip pack %s: close failed: %s", path.c_str(), std::strerror(errno));
  if (map == MAP_FAILED) {
    QZ4_LOG("clip pack %s: cannot map: %s", path.c_str(), std::strerror(mapErrno));
    return nullptr;
  }
  const auto* base = static_cast<const std::uint8_t*>(map);
  if (!ValidateImage(base, size, path)) {
    // No object owns the mapping yet, so it has to be released here.
    if (::munmap(map, size) != 0) QZ4_LOG("clip pack %s: munmap failed: %s", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  // From here the object owns the mapping. It must live in a shared_ptr, as Find calls
  // shared_from_this.
  return std::make_shared<CClipPack>(Token{}, base, size, ReadLe32(base + cp::kCountOffset));
}

CClipPack::CClipPack(Token, const std::uint8_t* base, std::size_t size, std::size_t count)
    : m_base(base), m_size(size), m_count(count) {}

CClipPack::~CClipPack() {
  if (::munmap(const_cast<std::uint8_t*>(m_base), m_size) != 0) QZ4_LOG("munmap failed: %s", std::strerror(errno));
}

const std::uint8_t* CClipPack::EntryAt(std::size_t index) const {
  return m_base + cp::kHeaderSize + index * cp::kEntrySize;
}

std::u16string CClipPack::KeyAt(std::size_t index) const {
  if (index >= m_count) return {};
  const std::string_view key = KeyOf(EntryAt(index));
  // Stored keys are ASCII, so each char widens to one UTF-16 unit.
  return {key.begin(), key.end()};
}

ClipBytes CClipPack::Find(std::u16string_view key) const {
  // This limit also keeps the copy below within the 23 characters of `upper`, which needs no
  // terminator.
  if (key.empty() || key.size() > cp::kMaxKeyLength) return {};
  char upper[cp::kMaxKeyLength];
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char16_t c = AsciiUpper(key[i]);
    if (c > 0x7F) return {};  // stored keys are ASCII
    upper[i] = static_cast<char>(c);
  }
  const std::string_view wanted(upper, key.size());
  // The wanted entry, if there is one, stays within [lo, hi). With 5 entries the first probe is
  // index 2; if its key is too great, hi becomes 2 and only 0 and 1 remain. Meeting bounds mean
  // there is no such key.
  std::size_t lo = 0, hi = m_count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint8_t* entry = EntryAt(mid);
    const int cmp = KeyOf(entry).compare(wanted);
    if (cmp == 0) {
      // The bytes keep the whole pack, and with it the mapping, alive.
      const std::uint8_t* bytes = m_base + ReadLe32(entry + cp::kEntryOffsetField);
      // The pointer aims at the clip while the reference count belongs to the pack, so an empty
      // clip still has non-null data.
      return {std::shared_ptr<const std::uint8_t>(shared_from_this(), bytes), ReadLe32(entry + cp::kEntrySizeField)};
    }
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return {};
}

ClipBytes CClipPack::LoadWaveResource(const char16_t* key) const {
  if (key == nullptr) return {};
  ClipBytes clip = Find(key);
  // An empty clip is reported like a missing one, so a caller need only test data for null.
  if (clip.size == 0) return {};
  return clip;
}

ClipLookup PackLookup(std::shared_ptr<const CClipPack> pack) {
  // Yields an empty std::function, which throws when called, so the caller must test the lookup
  // first.
  if (!pack) return nullptr;
  // Copies of the lookup each hold a reference to the pack.
  return [pack = std::move(pack)](std::u16string_view key) { return pack->Find(key); };
}

std::string DefaultClipPackPath() {
  // No folder, no path: never fall back to whatever pack the current directory holds.
  return FindShippedFile("qz4-clips.pak", ProgramFolder());
}

}  // namespace qz4
