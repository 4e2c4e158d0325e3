#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Text.h"

namespace qz4 {

// Finds positions (of lines, of sections) by their names, which stay where they are:
// `nameOf(position)` gives a name back. Names match without regard to ASCII case. An
// open-addressing table of 4-byte slots, so an index costs a few bytes a name, however
// many names a hostile file holds.
class CNameIndex {
 public:
  template <typename NameOf>
  std::optional<std::uint32_t> Find(std::u16string_view name, const NameOf& nameOf) const {
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = m_slots[i];
      if (slot == 0) return std::nullopt;
      if (EqualsNoCase(nameOf(slot - 1), name)) return slot - 1;
    }
  }

  // Adds `position` under its name; false, and nothing added, when the name is there
  // already (the first one stays).
  template <typename NameOf>
  bool Insert(std::uint32_t position, const NameOf& nameOf) {
    if ((m_count + 1) * 2 > m_slots.size()) {
      std::vector<std::uint32_t> old(m_slots.empty() ? 8 : m_slots.size() * 2, 0);
      old.swap(m_slots);
      for (const std::uint32_t slot : old)
        if (slot != 0) Place(slot - 1, nameOf);
    }
    return Place(position, nameOf);
  }

  void Clear() {
    m_slots.clear();
    m_count = 0;
  }

 private:
  static std::size_t Hash(std::u16string_view name) {
    std::size_t h = 14695981039346656037ull;
    for (const char16_t c : name) h = (h ^ AsciiUpper(c)) * 1099511628211ull;
    return h;
  }

  template <typename NameOf>
  bool Place(std::uint32_t position, const NameOf& nameOf) {
    const std::u16string_view name = nameOf(position);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
      if (m_slots[i] == 0) {
        m_slots[i] = position + 1;
        ++m_count;
        return true;
      }
      if (EqualsNoCase(nameOf(m_slots[i] - 1), name)) return false;
    }
  }

  std::vector<std::uint32_t> m_slots;  // position + 1; 0 is free
  std::size_t m_count = 0;
};

}  // namespace qz4
