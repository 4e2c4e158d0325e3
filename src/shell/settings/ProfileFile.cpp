#include "shell/settings/ProfileFile.h"

#include "base/Log.h"
#include "base/Text.h"

namespace qz4 {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string Fold(std::u16string_view name) {
  std::u16string folded(Trim(name));
  for (auto& c : folded) c = AsciiUpper(c);
  return folded;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Units that no UTF-16 writer puts in a text: a high surrogate without its low half, or
// a low one without its high half. Lone U+DC80..U+DCFF are not counted: they are how a
// file name's bytes that are not UTF-8 are stored.
std::size_t CountBrokenUnits(std::u16string_view text) {
  std::size_t broken = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
      ++i;
    } else if (IsHigh(text[i]) || (IsLow(text[i]) && !(text[i] >= 0xDC80 && text[i] <= 0xDCFF))) {
      ++broken;
    }
  }
  return broken;
}

std::u16string DecodeText(std::span<const std::uint8_t> b, std::string& damage) {
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    std::u16string text;
    text.reserve(b.size() / 2);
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

}  // namespace

// One line of the file. Key lines keep their trimmed name and value as ranges of
// `text`, so a line costs one string.
struct CProfileFile::Line {
  std::u16string text;  // the line as it stands in the file
  std::uint32_t nameAt = 0, nameLen = 0, valueAt = 0, valueLen = 0;
  bool isKey = false;
  bool isBlank = false;
  bool isFirst = false;  // the first key of its name in the section

  std::u16string_view Name() const { return std::u16string_view(text).substr(nameAt, nameLen); }
  std::u16string_view Value() const { return std::u16string_view(text).substr(valueAt, valueLen); }

  // Splits `text` into name and value; false when it is no key line.
  bool ParseKey() {
    const std::u16string_view all(text);
    const std::u16string_view t = Trim(all);
    const auto eq = t.find(u'=');
    if (t.empty() || t.front() == u';' || eq == std::u16string_view::npos) return false;
    const std::u16string_view name = Trim(t.substr(0, eq));
    if (name.empty()) return false;
    const std::u16string_view value = Trim(t.substr(eq + 1));
    nameAt = static_cast<std::uint32_t>(name.data() - all.data());
    nameLen = static_cast<std::uint32_t>(name.size());
    valueAt = static_cast<std::uint32_t>(value.data() - all.data());
    valueLen = static_cast<std::uint32_t>(value.size());
    isKey = true;
    return true;
  }

  void SetKey(std::u16string_view name, std::u16string_view value) {
    std::u16string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(u"=").append(value);
    text = std::move(line);
    ParseKey();
  }
};

struct CProfileFile::Section {
  std::u16string name;
  std::u16string header;
  std::vector<Line> lines;
  std::unordered_map<std::u16string, std::size_t> keys;  // folded name -> first line

  void IndexLine(std::size_t i) {
    if (lines[i].isKey) lines[i].isFirst = keys.try_emplace(Fold(lines[i].Name()), i).second;
  }
};

CProfileFile::CProfileFile() = default;
CProfileFile::~CProfileFile() = default;
CProfileFile::CProfileFile(CProfileFile&&) noexcept = default;
CProfileFile& CProfileFile::operator=(CProfileFile&&) noexcept = default;

void CProfileFile::Parse(std::span<const std::uint8_t> bytes) {
  m_preamble.clear();
  m_sections.clear();
  m_damage.clear();
  const std::u16string text = DecodeText(bytes, m_damage);
  std::size_t pos = 0;
  Section* current = nullptr;
  while (pos < text.size()) {
    std::size_t end = text.find(u'\n', pos);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view raw(text.data() + pos, end - pos);
    pos = end + 1;
    if (!raw.empty() && raw.back() == u'\r') raw.remove_suffix(1);

    const std::u16string_view t = Trim(raw);
    if (!t.empty() && t.front() == u'[') {
      const auto close = t.rfind(u']');
      if (close != std::u16string_view::npos && close > 0) {
        auto section = std::make_unique<Section>();
        section->name = Trim(t.substr(1, close - 1));
        section->header = raw;
        current = section.get();
        m_sections.push_back(std::move(section));
        continue;
      }
    }
    Line line;
    line.text = raw;
    line.isBlank = t.empty();
    if (current != nullptr) line.ParseKey();
    if (current == nullptr) {
      m_preamble.push_back(std::move(line));
    } else {
      current->lines.push_back(std::move(line));
      current->IndexLine(current->lines.size() - 1);
    }
  }
  RebuildSectionIndex();
}

ReadResult CProfileFile::Load(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const ReadResult result = ReadWholeFile(path, bytes);
  Parse(bytes);
  if (!m_damage.empty()) QZ4_LOG("%s is not valid UTF-16: %s", path.c_str(), m_damage.c_str());
  return result;
}

std::vector<std::uint8_t> CProfileFile::Serialize() const {
  std::size_t units = 1;
  for (const auto& line : m_preamble) units += line.text.size() + 2;
  for (const auto& section : m_sections) {
    units += section->header.size() + 2;
    for (const auto& line : section->lines) units += line.text.size() + 2;
  }
  std::vector<std::uint8_t> out(units * 2);
  std::uint8_t* p = out.data();
  const auto unit = [&p](char16_t c) {
    *p++ = static_cast<std::uint8_t>(c & 0xFF);
    *p++ = static_cast<std::uint8_t>(c >> 8);
  };
  unit(0xFEFF);
  const auto put = [&unit](std::u16string_view s) {
    for (const char16_t c : s) unit(c);
    unit(u'\r');
    unit(u'\n');
  };
  for (const auto& line : m_preamble) put(line.text);
  for (const auto& section : m_sections) {
    put(section->header);
    for (const auto& line : section->lines) put(line.text);
  }
  return out;
}

bool CProfileFile::Save(const std::string& path, const WriteFaultHook& hook) const {
  const std::vector<std::uint8_t> bytes = Serialize();
  return WriteFileAtomically(path, bytes, hook);
}

CProfileFile::Section* CProfileFile::FindSection(std::u16string_view name) const {
  const auto it = m_sectionIndex.find(Fold(name));
  return it == m_sectionIndex.end() ? nullptr : it->second;
}

void CProfileFile::RebuildSectionIndex() {
  m_sectionIndex.clear();
  for (const auto& s : m_sections) m_sectionIndex.try_emplace(Fold(s->name), s.get());
}

bool CProfileFile::FindValue(std::u16string_view section, std::u16string_view key, std::u16string_view& value) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return false;
  const auto it = s->keys.find(Fold(key));
  if (it == s->keys.end()) return false;
  value = s->lines[it->second].Value();
  return true;
}

std::u16string CProfileFile::GetString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view fallback) const {
  std::u16string_view v;
  if (!FindValue(section, key, v)) return std::u16string(fallback);
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::u16string(v);
}

int CProfileFile::GetInt(std::u16string_view section, std::u16string_view key, int fallback) const {
  std::u16string_view v;
  if (!FindValue(section, key, v)) return fallback;
  const std::u16string value = GetString(section, key);
  return value.empty() ? fallback : ParseProfileInt(value);
}

void CProfileFile::ForEachKey(std::u16string_view section,
                              const std::function<void(std::u16string_view, std::u16string_view)>& visit) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return;
  for (const Line& line : s->lines)
    if (line.isFirst) visit(line.Name(), line.Value());
}

bool CProfileFile::HasSection(std::u16string_view section) const { return FindSection(section) != nullptr; }

CProfileFile::Section& CProfileFile::SectionForWrite(std::u16string_view name) {
  if (Section* s = FindSection(name)) return *s;
  auto section = std::make_unique<Section>();
  section->name = Trim(name);
  section->header = u"[" + section->name + u"]";
  Section& ref = *section;
  m_sections.push_back(std::move(section));
  m_sectionIndex.try_emplace(Fold(name), &ref);
  return ref;
}

bool CProfileFile::SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const std::u16string_view k = Trim(key);
  if (k.empty() || !IsOneLine(value) || !IsOneLine(key) || !IsOneLine(section) || k.find(u'=') != k.npos) return false;
  Section& s = SectionForWrite(section);
  std::u16string folded = Fold(k);
  if (const auto it = s.keys.find(folded); it != s.keys.end()) {
    Line& line = s.lines[it->second];
    line.SetKey(std::u16string(line.Name()), value);
    return true;
  }
  // After the section's last non-blank line, so a blank line separating it from the
  // next section stays where it is.
  std::size_t at = s.lines.size();
  while (at > 0 && s.lines[at - 1].isBlank) --at;
  Line line;
  line.SetKey(k, value);
  line.isFirst = true;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  s.keys.emplace(std::move(folded), at);  // only blank lines moved, and they are not indexed
  return true;
}

void CProfileFile::SetInt(std::u16string_view section, std::u16string_view key, int value) {
  const std::string digits = std::to_string(value);
  SetString(section, key, std::u16string(digits.begin(), digits.end()));
}

void CProfileFile::SetStruct(std::u16string_view section, std::u16string_view key,
                             std::span<const std::uint8_t> bytes) {
  SetString(section, key, EncodeProfileStruct(bytes));
}

void CProfileFile::DeleteSection(std::u16string_view section) {
  const std::u16string folded = Fold(section);
  std::erase_if(m_sections, [&folded](const std::unique_ptr<Section>& s) { return Fold(s->name) == folded; });
  RebuildSectionIndex();
}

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
  if (text.size() != out.size() * 2 + 2) return false;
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
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = value * 10u + static_cast<std::uint32_t>(c - u'0');
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace qz4
