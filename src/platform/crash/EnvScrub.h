#pragma once

// Blanks copies of the dumped process's environment entries ("NAME=value") in the memory
// on its way into a dump. The original strings are left out of the dump whole; this finds
// the copies libraries make (a sanitizer runtime keeps the whole block), so that a secret
// in the environment stays out of the file. Runs in the crash helper child: fixed buffers
// and system calls only. Not thread-safe.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qz4::crash {

class EnvironmentScrubber {
 public:
  // Entries shorter than this ("LANG=C") are too common as plain text to blank safely.
  static constexpr std::size_t kMinEntry = 8;
  static constexpr std::size_t kMaxBytes = 256 * 1024;
  static constexpr std::size_t kMaxEntries = 4096;

  // Takes the entries of the NUL-separated block (as /proc/<pid>/environ holds it); a
  // block over kMaxBytes keeps its first entries. Forgets earlier entries.
  void Load(const char* block, std::size_t size);
  // Reads /proc/<pid>/environ. False if it cannot be read.
  bool LoadFromProcess(pid_t pid);
  std::size_t EntryCount() const { return m_count; }

  // `data` holds the `size` bytes of process `pid` at `address`. Zeroes every entry
  // that starts in it. An entry that runs past the end is checked against the process's
  // memory, and its rest is zeroed when a later call brings those bytes. Returns the
  // bytes zeroed.
  std::size_t Scrub(pid_t pid, uint64_t address, uint8_t* data, std::size_t size);

 private:
  static constexpr std::size_t kSlots = 2 * kMaxEntries;  // a power of two
  static std::size_t Slot(uint64_t key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 51); }
  bool Matches(pid_t pid, uint64_t address, const uint8_t* data, std::size_t size, std::size_t at,
               std::size_t entry) const;

  char m_text[kMaxBytes] = {};
  uint32_t m_offset[kMaxEntries] = {};
  uint32_t m_length[kMaxEntries] = {};
  uint64_t m_key[kMaxEntries] = {};  // the first 8 bytes of each entry
  uint16_t m_slots[kSlots] = {};     // entry index + 1, 0 for free
  uint8_t m_starts[65536 / 8] = {};  // the first two bytes of entries, a bit each: a cheap filter
  std::size_t m_count = 0;
  // The rest of an entry cut by the end of a piece, zeroed wherever it comes.
  uint64_t m_pendingFrom = 0, m_pendingEnd = 0;
};

}  // namespace qz4::crash
