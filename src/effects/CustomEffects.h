#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/EffectCatalogue.h"

namespace qz4 {

enum class CustomAddResult {
  kAdded,
  kDuplicate,  // the same file is already listed
  kListFull,   // ids stop at 6999: a 1001st effect could never be played
  kBadPath,    // empty, or a path the settings file cannot hold as one line
};

// The user's own effects, in the order they were added; the effect at index i has the
// id 6000 + i.
class CCustomEffectList {
 public:
  // Appends a copy. Refuses duplicates, a full list and paths that would not survive a
  // save and reload.
  CustomAddResult AddCustomEffect(const EffectRecord& record);

  // False when the index is outside the list.
  bool RemoveCustomEffect(std::size_t index);

  // Replaces the name, cut to 24 units (never between the halves of a surrogate pair).
  // False when the index is outside the list.
  bool RenameCustomEffect(std::size_t index, std::u16string_view name);

  // True when a listed effect names the same file. Paths are compared as the file
  // system does: canonical absolute paths, case-sensitive. A relative spelling or one
  // through a symlink of a listed file is present; a name differing only in case is not.
  // A listed path is resolved once, at its first comparison, and remembered: with a
  // thousand effects a check costs one resolution, not a thousand.
  bool IsCustomEffectPresent(const EffectRecord& record) const;

  // Loading path: no checks besides the capacity, as the file's order is kept.
  bool Append(const EffectRecord& record);
  // Room for `count` records (at most the list's capacity), so that a load of a full list
  // copies its half a megabyte of records once, not at every growth.
  void Reserve(std::size_t count);

  void Clear() {
    m_records.clear();
    m_canonical.clear();
  }
  std::size_t Count() const { return m_records.size(); }
  std::span<const EffectRecord> Records() const { return m_records; }

 private:
  bool IsCanonicalPresent(const std::string& wanted) const;

  std::vector<EffectRecord> m_records;
  mutable std::vector<std::string> m_canonical;  // per record; empty until first resolved
};

// The canonical absolute form of a path (symlinks resolved as far as the path exists,
// "." and ".." removed); the path made absolute when even that fails.
std::string CanonicalPath(const std::string& path);

// False for text that a profile line cannot carry and give back unchanged: line
// breaks, NUL, blanks at either end, or a pair of enclosing quotes.
bool IsStorableProfileText(std::u16string_view text);

}  // namespace qz4
