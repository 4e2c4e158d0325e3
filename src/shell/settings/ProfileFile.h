#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings/AtomicFile.h"
#include "shell/settings/NameIndex.h"

namespace qz4 {

// A Windows profile (INI) file held in memory: "[section]" lines and "key=value" lines.
// Section and key names match without regard to case, blanks around names and values
// are ignored, and on duplicates the first occurrence wins. Lines it does not
// understand (";" comments, stray text, keys before the first section) are kept as
// they are and written back unchanged. Look-ups and writes go through hash indexes, so
// reading or rewriting a whole file is linear in its size, and the memory it holds is
// the text plus about 20 bytes a line.
class CProfileFile {
 public:
  CProfileFile();
  ~CProfileFile();
  CProfileFile(const CProfileFile&) = delete;
  CProfileFile& operator=(const CProfileFile&) = delete;
  CProfileFile(CProfileFile&&) noexcept;
  CProfileFile& operator=(CProfileFile&&) noexcept;

  // Replaces the contents. Accepts UTF-16 with a byte-order mark (either order) and
  // UTF-8 with or without one (plain ASCII included); CRLF or LF line ends.
  void Parse(std::span<const std::uint8_t> bytes);

  // What the last Parse found wrong with the encoding (an odd byte count, lone
  // surrogates), as text for the log; empty when nothing.
  const std::string& Damage() const { return m_damage; }

  // Parses the file; an empty document when it is missing or unreadable. Damage is logged.
  ReadResult Load(const std::string& path);

  // UTF-16LE with the byte-order mark FF FE and CRLF line ends.
  std::vector<std::uint8_t> Serialize() const;

  // Writes Serialize() atomically (see WriteFileAtomically).
  bool Save(const std::string& path, const WriteFaultHook& hook = {}) const;

  // The trimmed value text as it stands in the file; false when the key is missing.
  // The view stays valid until the next change.
  bool FindValue(std::u16string_view section, std::u16string_view key, std::u16string_view& value) const;

  // As the Windows string reader: the value with one pair of enclosing quotes removed.
  std::u16string GetString(std::u16string_view section, std::u16string_view key,
                           std::u16string_view fallback = {}) const;

  // As the Windows integer reader: `fallback` when the key is missing or empty,
  // otherwise the leading decimal digits with an optional sign (0 when there are none).
  int GetInt(std::u16string_view section, std::u16string_view key, int fallback) const;

  // Calls `visit` for every key of the section (first occurrence of each name), in file order.
  void ForEachKey(std::u16string_view section,
                  const std::function<void(std::u16string_view key, std::u16string_view value)>& visit) const;

  bool HasSection(std::u16string_view section) const;

  // Writes one key in place (appending it, or the section, when missing). False, and
  // nothing written, for a value that cannot stand on one line.
  bool SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void SetInt(std::u16string_view section, std::u16string_view key, int value);
  void SetStruct(std::u16string_view section, std::u16string_view key, std::span<const std::uint8_t> bytes);

  // Removes every section of that name with all its lines.
  void DeleteSection(std::u16string_view section);

 private:
  struct Line;
  struct Section;
  std::u16string_view TextOf(const Line& line) const;
  std::u16string_view NameOf(const Section& section) const;
  // Adds `text` to the document's text, for a line that is new or changed.
  Line Append(std::u16string_view text);
  void IndexKey(Section& section, std::size_t i) const;
  const Section* FindSection(std::u16string_view name) const;
  Section* FindSection(std::u16string_view name);
  Section& SectionForWrite(std::u16string_view name);
  void RebuildSectionIndex();

  // Every line's text, as read and as changed since (a changed line's new text is
  // appended; its old text stays unused until the document is parsed again).
  std::u16string m_text;
  std::vector<Line> m_preamble;  // lines before the first section
  std::vector<Section> m_sections;
  CNameIndex m_sectionIndex;  // name -> index of its first section
  std::string m_damage;
};

// Each byte as two upper-case hexadecimal digits, then the checksum byte (the sum of
// all bytes modulo 256) the same way.
std::u16string EncodeProfileStruct(std::span<const std::uint8_t> bytes);

// The reverse; digits of either case. False unless the length, the digits and the
// checksum are all right.
bool DecodeProfileStruct(std::u16string_view text, std::span<std::uint8_t> out);

// The integer reader on its own: optional blanks, an optional sign, decimal digits.
int ParseProfileInt(std::u16string_view text);

}  // namespace qz4
