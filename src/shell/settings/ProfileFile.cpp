/*
 * Reads, edits and writes INI-style profiles, keeping comments, blank lines and repeated keys in
 * place. Parse decodes the bytes into one text buffer and records each line as a position and
 * length in it; a section holds its lines and an index of key names. A lookup goes from the
 * section index to the key index, then cuts the value out of the line again. Edits append text to
 * the buffer and point a line at it, so earlier positions stay valid. Serialize walks the lines in
 * order.
 */
#include "shell/settings/ProfileFile.h"

#include <utility>

#include "base/Log.h"
#include "base/Text.h"

namespace qz4 {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Strips spaces and tabs only; the result is a view into the caller's text.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units that no UTF-16 writer puts in a text: a high surrogate without its low half, or
// a low one without its high half. Lone U+DC80..U+DCFF are not counted: they are how a
// file name's bytes that are not UTF-8 are stored.
std::size_t CountBrokenUnits(std::u16string_view text) {
  std::size_t broken = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A proper pair is stepped over whole: D83D DE00 counts 0, while D83D followed by "A" counts
    // 1.
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
      ++i;
    } else if (IsHigh(text[i]) || (IsLow(text[i]) && !(text[i] >= 0xDC80 && text[i] <= 0xDCFF))) {
      ++broken;
    }
  }
  return broken;
}

// The byte-order mark picks the encoding: FF FE is little-endian UTF-16, FE FF big-endian, and the
// rest goes through ToUtf16 once an EF BB BF mark is skipped. `damage` is added to in the UTF-16
// branch only.
std::u16string DecodeText(std::span<const std::uint8_t> b, std::string& damage) {
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    std::u16string text;
    text.reserve(b.size() / 2);
    // Starts behind the mark and takes whole pairs: FF FE 41 00 gives the single unit 0x0041.
    for (std::size_t i = 2; i + 1 < b.size(); i += 2)
      text += static_cast<char16_t>(little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]));
    // Kept as they are, so that a save gives them back; only the odd last byte is lost.
    if (b.size() % 2 != 0) damage += "an odd byte count (the last byte is ignored); ";
    if (const std::size_t broken = CountBrokenUnits(text); broken > 0)
      damage += std::to_string(broken) + " lone surrogate(s) (kept as they are); ";
    return text;
  }
  std::size_t skip = 0;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) skip = 3;
  return ToUtf16(std::string_view(reinterpret_cast<const char*>(b.data()) + skip, b.size() - skip));
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool IsOneLine(std::u16string_view text) {
  for (const char16_t c : text)
    if (c == u'\r' || c == u'\n') return false;
  return true;
}

// Splits a line into its trimmed name and value; false when it is no key line.
bool SplitKey(std::u16string_view line, std::u16string_view& name, std::u16string_view& value) {
  const std::u16string_view t = Trim(line);
  // The first "=" splits, so "a = b=c" gives "a" and "b=c".
  const auto eq = t.find(u'=');
  if (t.empty() || t.front() == u';' || eq == std::u16string_view::npos) return false;
  name = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return !name.empty();
}

// Empty for a line that is no key line: SplitKey either leaves the view untouched or finds nothing
// before the "=".
std::u16string_view NameOfKey(std::u16string_view line) {
  std::u16string_view name, value;
  SplitKey(line, name, value);
  return name;
}

std::u16string_view ValueOfKey(std::u16string_view line) {
  std::u16string_view name, value;
  SplitKey(line, name, value);
  return value;
}

// a + b + c, built in place (GCC 12 warns wrongly about chained + on u16string).
std::u16string Joined(std::u16string_view a, std::u16string_view b, std::u16string_view c) {
  std::u16string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

// The name between the brackets of a section header line.
std::u16string_view NameOfHeader(std::u16string_view line) {
  const std::u16string_view t = Trim(line);
  // The last "]" closes the name, so "[ a]b ] x" gives "a]b". Relies on the line having both
  // brackets, which Parse checks and SectionForWrite puts there.
  return Trim(t.substr(1, t.rfind(u']') - 1));
}

}  // namespace

// One line of the file: where its text stands in the document's text, and what it is.
// Names and values are found again in the text when needed, so a line costs 12 bytes.
struct CProfileFile::Line {
  // Counted in UTF-16 units, without the line ending.
  std::uint32_t at = 0, length = 0;
  bool isKey = false;
  bool isBlank = false;
  bool isFirst = false;  // the first key of its name in the section
};

// `lines` also holds comments, blank lines and repeated keys, in file order. `keys` stores
// positions in it, so an indexed line must not move without a new index.
struct CProfileFile::Section {
  Line header;
  std::vector<Line> lines;
  CNameIndex keys;  // name -> index in `lines` of its first key line
};

CProfileFile::CProfileFile() = default;
CProfileFile::~CProfileFile() = default;
CProfileFile::CProfileFile(CProfileFile&&) noexcept = default;
CProfileFile& CProfileFile::operator=(CProfileFile&&) noexcept = default;

// The view lasts only until m_text changes.
std::u16string_view CProfileFile::TextOf(const Line& line) const {
  return std::u16string_view(m_text).substr(line.at, line.length);
}

std::u16string_view CProfileFile::NameOf(const Section& section) const { return NameOfHeader(TextOf(section.header)); }

// Adding at the end keeps the positions in other lines right, but the buffer may move, so views
// from TextOf are no longer good afterwards.
CProfileFile::Line CProfileFile::Append(std::u16string_view text) {
  Line line;
  line.at = static_cast<std::uint32_t>(m_text.size());
  line.length = static_cast<std::uint32_t>(text.size());
  m_text.append(text);
  return line;
}

// The line must already be in `lines`, because the index reads its name from there. Insert refuses
// a name it has: with "a=1" and then "A=2", the first line is the one found and the second merely
// stays in the file.
void CProfileFile::IndexKey(Section& section, std::size_t i) const {
  Line& line = section.lines[i];
  if (!line.isKey) return;
  line.isFirst = section.keys.Insert(static_cast<std::uint32_t>(i),
                                     [this, &section](std::uint32_t k) { return NameOfKey(TextOf(section.lines[k])); });
}

void CProfileFile::Parse(std::span<const std::uint8_t> bytes) {
  m_preamble.clear();
  m_sections.clear();
  m_damage.clear();
  m_text = DecodeText(bytes, m_damage);
  // Positions are 32-bit; far beyond any file that is read (16 MB).
  if (m_text.size() > 0xFFFF0000u) {
    m_text.resize(0xFFFF0000u);
    m_damage += "text beyond 4 GB ignored; ";
  }
  // Sizes the vector in one go: one for a header at the very start, which has no line break before
  // it, plus one for each "\n[". An indented header is missed here, and the vector then grows as
  // needed.
  std::size_t headers = 1;
  for (std::size_t at = m_text.find(u"\n["); at != std::u16string::npos; at = m_text.find(u"\n[", at + 2)) ++headers;
  m_sections.reserve(headers);

  std::size_t pos = 0;
  Section* current = nullptr;
  while (pos < m_text.size()) {
    std::size_t end = m_text.find(u'\n', pos);
    if (end == std::u16string::npos) end = m_text.size();
    Line line;
    line.at = static_cast<std::uint32_t>(pos);
    line.length = static_cast<std::uint32_t>(end - pos);
    // After a final line break this equals the text size, so no extra empty line is recorded.
    pos = end + 1;
    // Both CR LF and a bare LF end a line; Serialize writes CR LF for either.
    if (line.length > 0 && m_text[line.at + line.length - 1] == u'\r') --line.length;

    const std::u16string_view raw = TextOf(line);
    const std::u16string_view t = Trim(raw);
    if (!t.empty() && t.front() == u'[') {
      const auto close = t.rfind(u']');
      // Without a "]" the line is no header and is kept as an ordinary line of the current
      // section.
      if (close != std::u16string_view::npos && close > 0) {
        m_sections.emplace_back().header = line;
        // Taken anew after each emplace_back, which may move the sections.
        current = &m_sections.back();
        continue;
      }
    }
    line.isBlank = t.empty();
    // Lines before the first header are kept for saving, but no lookup reaches them.
    if (current == nullptr) {
      m_preamble.push_back(line);
      continue;
    }
    std::u16string_view name, value;
    line.isKey = SplitKey(raw, name, value);
    current->lines.push_back(line);
    IndexKey(*current, current->lines.size() - 1);
  }
  for (Section& section : m_sections) section.lines.shrink_to_fit();
  RebuildSectionIndex();
}

ReadResult CProfileFile::Load(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const ReadResult result = ReadWholeFile(path, bytes);
  // Done even when the read failed: `bytes` is then empty, so the old content goes and lookups
  // give their fallbacks.
  Parse(bytes);
  if (!m_damage.empty()) QZ4_LOG("%s is not valid UTF-16: %s", path.c_str(), m_damage.c_str());
  return result;
}

std::vector<std::uint8_t> CProfileFile::Serialize() const {
  // One unit for the mark, then each line's length plus 2 for CR LF. The writes below check no
  // bounds, so this sum must match them: a single line "a=1" takes 1 + 3 + 2 = 6 units, or 12
  // bytes.
  std::size_t units = 1;
  for (const auto& line : m_preamble) units += line.length + 2;
  for (const auto& section : m_sections) {
    units += section.header.length + 2;
    for (const auto& line : section.lines) units += line.length + 2;
  }
  std::vector<std::uint8_t> out(units * 2);
  std::uint8_t* p = out.data();
  const auto unit = [&p](char16_t c) {
    *p++ = static_cast<std::uint8_t>(c & 0xFF);
    *p++ = static_cast<std::uint8_t>(c >> 8);
  };
  // With the low byte first the mark comes out as FF FE, which DecodeText takes for little-endian.
  unit(0xFEFF);
  const auto put = [&](const Line& line) {
    for (const char16_t c : TextOf(line)) unit(c);
    unit(u'\r');
    unit(u'\n');
  };
  for (const auto& line : m_preamble) put(line);
  for (const auto& section : m_sections) {
    put(section.header);
    for (const auto& line : section.lines) put(line);
  }
  return out;
}

bool CProfileFile::Save(const std::string& path, const WriteFaultHook& hook) const {
  const std::vector<std::uint8_t> bytes = Serialize();
  return WriteFileAtomically(path, bytes, hook);
}

const CProfileFile::Section* CProfileFile::FindSection(std::u16string_view name) const {
  const auto found = m_sectionIndex.Find(Trim(name), [this](std::uint32_t i) { return NameOf(m_sections[i]); });
  return found ? &m_sections[*found] : nullptr;
}

CProfileFile::Section* CProfileFile::FindSection(std::u16string_view name) {
  // The cast only gives back the write access that this non-const object already has.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

// The index holds positions in m_sections, so a removal calls for a full rebuild. Of several
// sections with one name the first is indexed; the others are saved but not searched.
void CProfileFile::RebuildSectionIndex() {
  m_sectionIndex.Clear();
  for (std::size_t i = 0; i < m_sections.size(); ++i)
    m_sectionIndex.Insert(static_cast<std::uint32_t>(i), [this](std::uint32_t k) { return NameOf(m_sections[k]); });
}

// `value` is set only on true, and points into m_text until the next edit.
bool CProfileFile::FindValue(std::u16string_view section, std::u16string_view key, std::u16string_view& value) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return false;
  const auto found = s->keys.Find(Trim(key), [this, s](std::uint32_t i) { return NameOfKey(TextOf(s->lines[i])); });
  if (!found) return false;
  value = ValueOfKey(TextOf(s->lines[*found]));
  return true;
}

std::u16string CProfileFile::GetString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view fallback) const {
  std::u16string_view v;
  if (!FindValue(section, key, v)) return std::u16string(fallback);
  // One matching pair of quotes is removed, which lets a value keep blanks at its ends. A lone
  // quote stays, hence the size test.
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::u16string(v);
}

int CProfileFile::GetInt(std::u16string_view section, std::u16string_view key, int fallback) const {
  std::u16string_view v;
  if (!FindValue(section, key, v)) return fallback;
  const std::u16string value = GetString(section, key);
  // A key with an empty value gives the fallback too, while text without leading digits gives 0.
  return value.empty() ? fallback : ParseProfileInt(value);
}

void CProfileFile::ForEachKey(std::u16string_view section,
                              const std::function<void(std::u16string_view, std::u16string_view)>& visit) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return;
  // Visits in file order, without repeated names. Unlike GetString it leaves quotes on the values.
  // `visit` must not edit this profile, since the loop and both views point into it.
  for (const Line& line : s->lines) {
    std::u16string_view name, value;
    if (line.isFirst && SplitKey(TextOf(line), name, value)) visit(name, value);
  }
}

bool CProfileFile::HasSection(std::u16string_view section) const { return FindSection(section) != nullptr; }

// A missing section is added at the end and indexed at once. The reference holds until sections
// are added or removed.
CProfileFile::Section& CProfileFile::SectionForWrite(std::u16string_view name) {
  if (Section* s = FindSection(name)) return *s;
  const Line line = Append(Joined(u"[", Trim(name), u"]"));
  m_sections.emplace_back().header = line;
  m_sectionIndex.Insert(static_cast<std::uint32_t>(m_sections.size() - 1),
                        [this](std::uint32_t k) { return NameOf(m_sections[k]); });
  return m_sections.back();
}

bool CProfileFile::SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const std::u16string_view k = Trim(key);
  // A line break would split the entry in two when read back, and a key "a=b" would come back as
  // key "a".
  if (k.empty() || !IsOneLine(value) || !IsOneLine(key) || !IsOneLine(section) || k.find(u'=') != k.npos) return false;
  Section& s = SectionForWrite(section);
  const auto nameAt = [this, &s](std::uint32_t i) { return NameOfKey(TextOf(s.lines[i])); };
  if (const auto found = s.keys.Find(k, nameAt)) {
    // The name keeps its spelling; the index finds the line by position, so it stays right.
    Line& line = s.lines[*found];
    // Joined copies the old name before Append can move the text it stands in. The replaced text
    // stays in m_text, but no line points at it.
    const Line edited = Append(Joined(NameOfKey(TextOf(line)), u"=", value));
    line.at = edited.at;
    line.length = edited.length;
    return true;
  }
  // After the section's last non-blank line, so a blank line separating it from the
  // next section stays where it is.
  std::size_t at = s.lines.size();
  while (at > 0 && s.lines[at - 1].isBlank) --at;
  // With the lines "a=1" and "" the walk back stops at 1, so the new key goes between them.
  Line line = Append(Joined(k, u"=", value));
  line.isKey = true;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  IndexKey(s, at);  // only blank lines moved, and they are not indexed
  return true;
}

void CProfileFile::SetInt(std::u16string_view section, std::u16string_view key, int value) {
  const std::string digits = std::to_string(value);
  // The digits and the minus sign are ASCII, so each char widens to the same UTF-16 unit.
  SetString(section, key, std::u16string(digits.begin(), digits.end()));
}

void CProfileFile::SetStruct(std::u16string_view section, std::u16string_view key,
                             std::span<const std::uint8_t> bytes) {
  SetString(section, key, EncodeProfileStruct(bytes));
}

void CProfileFile::DeleteSection(std::u16string_view section) {
  const std::u16string_view name = Trim(section);
  // Every section of that name goes; otherwise a repeated one would come into force once the first
  // is gone.
  std::erase_if(m_sections, [&](const Section& s) { return EqualsNoCase(NameOf(s), name); });
  RebuildSectionIndex();
}

// Writes two hex digits a byte, then the low 8 bits of the sum as a checksum: 01 FF adds up to
// 0x100 and gives "01FF00". No bytes at all give "00".
std::u16string EncodeProfileStruct(std::span<const std::uint8_t> bytes) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(bytes.size() * 2 + 2);
  unsigned sum = 0;
  const auto put = [&](unsigned b) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  };
  for (const std::uint8_t b : bytes) {
    put(b);
    sum += b;
  }
  put(sum & 0xFF);
  return text;
}

bool DecodeProfileStruct(std::u16string_view text, std::span<std::uint8_t> out) {
  // Two digits for each byte and two for the checksum: a 2-byte `out` needs exactly 6 characters.
  if (text.size() != out.size() * 2 + 2) return false;
  // Decoded aside first, so `out` is written only when all digits and the checksum are right.
  std::vector<std::uint8_t> bytes(out.size() + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < out.size(); ++i) sum += bytes[i];
  if ((sum & 0xFF) != bytes.back()) return false;
  std::copy(bytes.begin(), bytes.end() - 1, out.begin());
  return true;
}

int ParseProfileInt(std::u16string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // Unsigned arithmetic wraps like the Windows reader instead of overflowing.
  std::uint32_t value = 0;
  // Stops at the first character that is no digit: "12x" gives 12, and an empty text 0.
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = value * 10u + static_cast<std::uint32_t>(c - u'0');
  }
  // For "-5" this gives 0xFFFFFFFB, which the cast turns into -5.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace qz4
