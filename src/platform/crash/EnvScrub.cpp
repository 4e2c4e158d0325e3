/*
 * Finds environment entries in pieces of process memory by hashing their first 8 bytes, and
 * overwrites them with zeros. Load fills a two-byte filter and an open-addressed table over the
 * copied text; Scrub tests positions against the filter, then the table, and Matches confirms the
 * whole entry. Load has to come before Scrub for there to be anything to find, and a match cut by
 * a piece's end is remembered in the object for later Scrub calls.
 */
#include "platform/crash/EnvScrub.h"

#include <cstring>

#include "platform/crash/ProcessReader.h"

namespace qz4::crash {

static_assert((EnvironmentScrubber::kMaxEntries * 2 & (EnvironmentScrubber::kMaxEntries * 2 - 1)) == 0);
// The top 13 bits of the product pick one of 8192 slots; with at most 4096 entries, at least half
// stay free, so a probe always ends at an empty slot.
static_assert(EnvironmentScrubber::kMaxEntries * 2 == 1u << (64 - 51), "Slot() shifts to the table size");

void EnvironmentScrubber::Load(const char* block, std::size_t size) {
  std::memset(m_slots, 0, sizeof m_slots);
  std::memset(m_starts, 0, sizeof m_starts);
  m_count = 0;
  m_pendingFrom = m_pendingEnd = 0;
  if (size > sizeof m_text) size = sizeof m_text;
  std::memcpy(m_text, block, size);
  for (std::size_t pos = 0; pos < size && m_count < kMaxEntries;) {
    std::size_t end = pos;
    while (end < size && m_text[end] != '\0') ++end;
    if (end == size) break;  // cut off at the buffer's end: not a whole entry
    const std::size_t length = end - pos;
    // The length test also keeps the 8-byte key read inside the entry.
    if (length >= kMinEntry && std::memchr(m_text + pos, '=', length)) {
      const std::size_t e = m_count++;
      m_offset[e] = static_cast<uint32_t>(pos);
      m_length[e] = static_cast<uint32_t>(length);
      std::memcpy(&m_key[e], m_text + pos, sizeof m_key[e]);
      const unsigned pair = static_cast<uint8_t>(m_text[pos]) | static_cast<uint8_t>(m_text[pos + 1]) << 8;
      // An entry starting with "PA" gives pair 0x4150, which is bit 0 of byte 0x82A.
      m_starts[pair >> 3] |= static_cast<uint8_t>(1u << (pair & 7));
      std::size_t slot = Slot(m_key[e]);
      while (m_slots[slot]) slot = (slot + 1) & (kSlots - 1);
      m_slots[slot] = static_cast<uint16_t>(e + 1);
    }
    pos = end + 1;
  }
}

bool EnvironmentScrubber::LoadFromProcess(pid_t pid) {
  char path[64];
  ProcPath(pid, "environ", path, sizeof path);
  // Read into the text buffer itself; Load copies onto the same place.
  const long n = ReadWholeFile(path, m_text, sizeof m_text);
  if (n < 0) {
    // A failed read also drops earlier entries, so none of another process can match.
    Load("", 0);
    return false;
  }
  Load(m_text, static_cast<std::size_t>(n));
  return true;
}

bool EnvironmentScrubber::Matches(pid_t pid, uint64_t address, const uint8_t* data, std::size_t size, std::size_t at,
                                  std::size_t entry) const {
  const char* text = m_text + m_offset[entry];
  const std::size_t length = m_length[entry];
  const std::size_t inside = size - at < length ? size - at : length;
  if (std::memcmp(data + at, text, inside) != 0) return false;
  // The rest lies past this piece of memory: compare it with the process's own bytes.
  uint8_t rest[256];
  for (std::size_t done = inside; done < length;) {
    std::size_t n = length - done < sizeof rest ? length - done : sizeof rest;
    if (ReadRemote(pid, address + at + done, rest, n) != n || std::memcmp(rest, text + done, n) != 0) return false;
    done += n;
  }
  return true;
}

std::size_t EnvironmentScrubber::Scrub(pid_t pid, uint64_t address, uint8_t* data, std::size_t size) {
  std::size_t zeroed = 0;
  // Clips the remembered tail to this piece, so a tail longer than the piece is zeroed over
  // several calls.
  const uint64_t from = m_pendingFrom > address ? m_pendingFrom : address;
  const uint64_t to = m_pendingEnd < address + size ? m_pendingEnd : address + size;
  if (from < to) {
    std::memset(data + (from - address), 0, static_cast<std::size_t>(to - from));
    zeroed += static_cast<std::size_t>(to - from);
  }
  if (m_count == 0) return zeroed;
  for (std::size_t i = 0; i < size; ++i) {
    // Whole zero words are common (touched but unused memory) and hold no entry start.
    if ((i & 7) == 0 && i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (word == 0) {
        i += 7;
        continue;
      }
    }
    // The last byte has no neighbour here to filter on, so it goes straight to the key read from
    // the process.
    if (i + 1 < size) {
      const unsigned pair = data[i] | data[i + 1] << 8;
      if (!(m_starts[pair >> 3] & (1u << (pair & 7)))) continue;
    }
    uint64_t key = 0;
    if (i + sizeof key <= size) {
      std::memcpy(&key, data + i, sizeof key);
    } else if (ReadRemote(pid, address + i, &key, sizeof key) != sizeof key) {
      continue;
    }
    // Entries may share their first 8 bytes, so after a failed match the probe goes on until a
    // free slot.
    for (std::size_t slot = Slot(key); m_slots[slot]; slot = (slot + 1) & (kSlots - 1)) {
      const std::size_t e = m_slots[slot] - 1u;
      if (m_key[e] != key || !Matches(pid, address, data, size, i, e)) continue;
      const std::size_t length = m_length[e];
      const std::size_t inside = size - i < length ? size - i : length;
      std::memset(data + i, 0, inside);
      zeroed += inside;
      if (inside < length) {
        // For a piece of 100 bytes at address 1000, a 25-byte entry at offset 90 has 10 bytes
        // zeroed here and leaves 1100 to 1115, end excluded, pending.
        m_pendingFrom = address + size;
        m_pendingEnd = address + i + length;
      }
      i += inside - 1;
      break;
    }
  }
  return zeroed;
}

}  // namespace qz4::crash
