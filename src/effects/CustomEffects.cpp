/*
 * Keeps the list of user-added effects and decides whether two of them name the same file. Records
 * and their canonical paths sit in two vectors matched by index, the second filled in only when a
 * comparison needs it. Adding checks the path, the capacity and then duplicates, while Append
 * skips the path work and leaves resolution to a later check.
 */
#include "effects/CustomEffects.h"

#include <filesystem>
#include <system_error>

#include "base/Text.h"

namespace qz4 {

namespace fs = std::filesystem;

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (!ec) return p.string();
  // Reached when the file system could not be consulted properly; this form leaves symlinks
  // unresolved.
  p = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  return p.lexically_normal().string();
}

bool IsStorableProfileText(std::u16string_view text) {
  for (const char16_t c : text)
    if (c == u'\r' || c == u'\n' || c == u'\0') return false;
  if (text.empty()) return true;
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  if (blank(text.front()) || blank(text.back())) return false;
  const auto quote = [](char16_t c) { return c == u'"' || c == u'\''; };
  // Only a matching pair at both ends is refused: a lone quote, or one at the start only, is
  // storable.
  return !(text.size() >= 2 && quote(text.front()) && text.front() == text.back());
}

CustomAddResult CCustomEffectList::AddCustomEffect(const EffectRecord& record) {
  const std::u16string_view source = qz4::FixedView(record.source);
  if (source.empty() || !IsStorableProfileText(source)) return CustomAddResult::kBadPath;
  if (m_records.size() >= static_cast<std::size_t>(kMaxCustomEffects)) return CustomAddResult::kListFull;
  // The cheap tests come first, as this one consults the file system.
  std::string canonical = CanonicalPath(qz4::ToUtf8(source));
  if (IsCanonicalPresent(canonical)) return CustomAddResult::kDuplicate;
  m_records.push_back(record);
  // Puts the new path at the same index as its record.
  m_canonical.resize(m_records.size() - 1);
  m_canonical.push_back(std::move(canonical));
  // The record may come from anywhere; keep both texts terminated.
  m_records.back().name[std::size(record.name) - 1] = u'\0';
  m_records.back().source[std::size(record.source) - 1] = u'\0';
  return CustomAddResult::kAdded;
}

bool CCustomEffectList::RemoveCustomEffect(std::size_t index) {
  if (index >= m_records.size()) return false;
  m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
  // The path list may be shorter than the records after Append, hence its own bound. Erasing the
  // same index keeps the two in step.
  if (index < m_canonical.size()) m_canonical.erase(m_canonical.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool CCustomEffectList::RenameCustomEffect(std::size_t index, std::u16string_view name) {
  if (index >= m_records.size()) return false;
  constexpr std::size_t kMaxNameUnits = sizeof(EffectRecord::name) / sizeof(char16_t) - 1;
  qz4::CopyToFixed(m_records[index].name, qz4::CutUtf16(name, kMaxNameUnits));
  return true;
}

bool CCustomEffectList::IsCustomEffectPresent(const EffectRecord& record) const {
  const std::u16string_view source = qz4::FixedView(record.source);
  if (source.empty()) return false;
  return IsCanonicalPresent(CanonicalPath(qz4::ToUtf8(source)));
}

bool CCustomEffectList::IsCanonicalPresent(const std::string& wanted) const {
  // Records added by Append get empty slots here, resolved as the loop reaches them; a match ends
  // the loop and leaves later ones for another call. Although const, this writes the cache, so
  // concurrent checks of one list need a lock.
  m_canonical.resize(m_records.size());
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    if (m_canonical[i].empty()) m_canonical[i] = CanonicalPath(qz4::ToUtf8(qz4::FixedView(m_records[i].source)));
    if (m_canonical[i] == wanted) return true;
  }
  return false;
}

void CCustomEffectList::Reserve(std::size_t count) {
  // The cap keeps an oversized count from reserving more than the list can hold.
  m_records.reserve(std::min(count, static_cast<std::size_t>(kMaxCustomEffects)));
}

bool CCustomEffectList::Append(const EffectRecord& record) {
  if (m_records.size() >= static_cast<std::size_t>(kMaxCustomEffects)) return false;
  m_records.push_back(record);
  return true;
}

}  // namespace qz4
