/*
 * Turns the text of a UI definition into usable values: colours, fonts, and attribute lists in
 * which each name occurs once. CStylePool keeps four tables by name (classes, element defaults,
 * strings, colours); the Load methods read XML entries and pass them to the Add methods, where a
 * later entry of the same name replaces the earlier one. Resolve then builds an element's final
 * attributes by writing layer over layer through SetAttr, so the order of the writes decides which
 * value wins. Tables must therefore be loaded before the elements that refer to them are resolved.
 */
#include "kit/Style.h"

#include "base/Log.h"
#include "kit/Attr.h"

namespace qz4 {

// A linear search keeps the list in order of first appearance: setting a to 3 in a=1, b=2 gives
// a=3, b=2, not a second a at the end.
void SetAttr(AttrList& list, std::string_view name, std::string_view value) {
  for (auto& [n, v] : list) {
    if (n == name) {
      v = std::string(value);
      return;
    }
  }
  list.emplace_back(std::string(name), std::string(value));
}

// The pointer refers into `list`, so it holds only until the list grows or is destroyed.
const std::string* FindAttr(const AttrList& list, std::string_view name) {
  for (const auto& [n, v] : list)
    if (n == name) return &v;
  return nullptr;
}

AttrList AttrsOf(const pugi::xml_node& node) {
  AttrList out;
  // Going through SetAttr rather than appending keeps names unique: if the element repeats an
  // attribute, the last value stays.
  for (pugi::xml_attribute a : node.attributes()) SetAttr(out, a.name(), a.value());
  return out;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<QColor> ParseColor(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  if (s.empty()) return std::nullopt;
  if (s.front() == '#') {
    s.remove_prefix(1);
    int d[8];
    // This check also bounds the loop below: no more than eight digits are ever written to `d`.
    if (s.size() != 3 && s.size() != 6 && s.size() != 8) return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i)
      if ((d[i] = HexDigit(s[i])) < 0) return std::nullopt;
    // A short digit stands for itself doubled, and 17 * d equals 16 * d + d: "#f80" gives 255,
    // 136, 0, the same as "#ff8800".
    if (s.size() == 3) return QColor(d[0] * 17, d[1] * 17, d[2] * 17);
    QColor c(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
    if (s.size() == 8) c.setAlpha(d[6] * 16 + d[7]);
    return c;
  }
  const bool rgba = s.starts_with("rgba(");
  if (!rgba && !s.starts_with("rgb(")) return std::nullopt;
  // The prefix ends in '(' and the last character must be ')', so the text is long enough for both
  // removals below.
  if (s.back() != ')') return std::nullopt;
  s.remove_prefix(rgba ? 5 : 4);
  s.remove_suffix(1);
  int v[4] = {0, 0, 0, 255};
  const int want = rgba ? 4 : 3;
  int n = 0;
  while (true) {
    const auto comma = s.find(',');
    // The count is tested first, so a surplus component is refused before `v[n]` could be written
    // past the end: "rgb(1,2,3,4)" fails at its fourth number.
    if (n == want || !ParseInt(s.substr(0, comma), v[n]) || v[n] < 0 || v[n] > 255) return std::nullopt;
    ++n;
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  // Catches too few components: "rgb(1,2)" leaves the loop with n = 2 where 3 are wanted.
  if (n != want) return std::nullopt;
  return QColor(v[0], v[1], v[2], v[3]);
}

FontSpec ParseFont(std::string_view text, const FontSpec& base, int defaultSize) {
  FontSpec f = base;
  std::string_view s = text;
  // Takes one comma-separated item per turn. Items apply from left to right, so a later one
  // overrides an earlier one; an unknown key or an unreadable number leaves the field as it was.
  while (!s.empty()) {
    const auto comma = s.find(',');
    std::string_view item = TrimBlanks(s.substr(0, comma));
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    const auto sep = item.find_first_of(":=");
    // Items without a separator, such as the blank one between two commas, are skipped and do not
    // end the parse.
    if (sep == std::string_view::npos) continue;
    const std::string_view key = TrimBlanks(item.substr(0, sep));
    const std::string_view val = TrimBlanks(item.substr(sep + 1));
    int n = 0;
    if (key == "face")
      f.face = std::string(val);
    else if (key == "size" && ParseInt(val, n) && n > 0)
      f.size = n;
    else if (key == "adding" && ParseInt(val, n))
      f.size = defaultSize + n;
    else if (key == "bold")
      f.bold = ParseBool(val);
    else if (key == "italic")
      f.italic = ParseBool(val);
    else if (key == "underline")
      f.underline = ParseBool(val);
    else if (key == "strike")
      f.strike = ParseBool(val);
  }
  return f;
}

QString MapFontFace(std::string_view face) {
  static constexpr std::string_view kCjkFaces[] = {"宋体", "新宋体", "SimSun", "NSimSun", "微软雅黑", "Microsoft YaHei",
                                                   "黑体", "SimHei", ""};
  // The comparison is exact and case-sensitive; a face not in the list goes to Qt under its own
  // name.
  for (std::string_view cjk : kCjkFaces)
    if (face == cjk) return QStringLiteral("Noto Sans CJK SC");
  return QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
}

QFont MakeFont(const FontSpec& fontSpec) {
  QFont font(MapFontFace(fontSpec.face));
  // Qt accepts only pixel sizes above zero, so an unset or negative size becomes 12.
  font.setPixelSize(fontSpec.size > 0 ? fontSpec.size : 12);
  font.setBold(fontSpec.bold);
  font.setItalic(fontSpec.italic);
  font.setUnderline(fontSpec.underline);
  font.setStrikeOut(fontSpec.strike);
  // Glyph by glyph, as the layouts were drawn for: no kerning or ligatures where the script
  // needs no shaping (Latin, CJK). This also spares the start the font's large layout
  // tables, which shaping would load and keep (a megabyte for the CJK face).
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// Assignment replaces the whole attribute list of an existing class; the two lists are not merged.
void CStylePool::AddClass(std::string_view name, AttrList attrs) { m_classes[std::string(name)] = std::move(attrs); }
void CStylePool::AddDefaults(std::string_view element, AttrList attrs) {
  m_defaults[std::string(element)] = std::move(attrs);
}
void CStylePool::AddString(std::string_view name, QString value) { m_strings[std::string(name)] = std::move(value); }
void CStylePool::AddColor(std::string_view name, QColor value) { m_colors[std::string(name)] = value; }

// Entries are <name value="..."/> or <name>text</name>.
static std::string EntryValue(const pugi::xml_node& e) {
  // The presence of the attribute decides, not its content: an entry with value="" is empty even
  // if the element also has text.
  if (auto v = e.attribute("value")) return v.value();
  return e.text().get();
}

// An entry is <item name="title" value="..."/> or named by its element, <title value="..."/>.
static std::string EntryName(const pugi::xml_node& e) {
  if (std::string_view(e.name()) == "item") return e.attribute("name").value();
  return e.name();
}

void CStylePool::LoadStrings(const pugi::xml_node& table) {
  for (pugi::xml_node e : table.children())
    if (e.type() == pugi::node_element) AddString(EntryName(e), QString::fromStdString(EntryValue(e)));
}

void CStylePool::LoadColors(const pugi::xml_node& table) {
  for (pugi::xml_node e : table.children()) {
    // Comments and stray text are children too in pugixml; only elements are entries.
    if (e.type() != pugi::node_element) continue;
    const std::string v = EntryValue(e);
    const std::string name = EntryName(e);
    // An unreadable colour is logged and not stored, so an earlier entry of that name stays in
    // force.
    if (auto c = ParseColor(v))
      AddColor(name, *c);
    else
      QZ4_LOG("colour %s: cannot read \"%s\"", name.c_str(), v.c_str());
  }
}

// Each child element is one class, whatever its tag. Its name attribute becomes the key and is
// left out of the stored list, since otherwise merging the class would give the element a name
// attribute.
void CStylePool::LoadClasses(const pugi::xml_node& style) {
  for (pugi::xml_node e : style.children()) {
    if (e.type() != pugi::node_element) continue;
    AttrList attrs = AttrsOf(e);
    const std::string* name = FindAttr(attrs, "name");
    if (!name) continue;
    const std::string key = *name;
    AttrList rest;
    for (auto& a : attrs)
      if (a.first != "name") rest.push_back(a);
    AddClass(key, std::move(rest));
  }
}

// The tag is the element type. A class attribute stays in the stored list, because Resolve expands
// it at lookup.
void CStylePool::LoadDefaults(const pugi::xml_node& objattr) {
  for (pugi::xml_node e : objattr.children())
    if (e.type() == pugi::node_element) AddDefaults(e.name(), AttrsOf(e));
}

const AttrList* CStylePool::FindClass(std::string_view name) const {
  const auto it = m_classes.find(name);
  return it == m_classes.end() ? nullptr : &it->second;
}

const AttrList* CStylePool::FindDefaults(std::string_view element) const {
  const auto it = m_defaults.find(element);
  return it == m_defaults.end() ? nullptr : &it->second;
}

QString CStylePool::ResolveString(std::string_view value) const {
  if (value.starts_with("@string/")) {
    // 8 is the length of "@string/", so "@string/title" looks up "title". A miss falls through to
    // the return below.
    const auto it = m_strings.find(value.substr(8));
    if (it != m_strings.end()) return it->second;
  }
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

std::optional<QColor> CStylePool::ResolveColor(std::string_view value) const {
  value = TrimBlanks(value);
  if (value.starts_with("@color/")) {
    const auto it = m_colors.find(value.substr(7));
    if (it == m_colors.end()) return std::nullopt;
    return it->second;
  }
  return ParseColor(value);
}

void CStylePool::MergeClass(AttrList& out, std::string_view name, const CStylePool* local) const {
  // A local class hides the global one of the same name completely; attributes found only in the
  // global one are not added.
  const AttrList* cls = local ? local->FindClass(name) : nullptr;
  if (!cls) cls = FindClass(name);
  if (!cls) return;  // an undefined class contributes nothing
  for (const auto& [n, v] : *cls) SetAttr(out, n, v);
}

AttrList CStylePool::Resolve(const std::vector<std::string>& typeChain, const pugi::xml_node& node,
                             const CStylePool* localClasses) const {
  return Resolve(typeChain, AttrsOf(node), localClasses);
}

AttrList CStylePool::Resolve(const std::vector<std::string>& typeChain, const AttrList& own,
                             const CStylePool* localClasses) const {
  AttrList out;
  // Both pools are asked about one type before the next is tried, so global defaults for the
  // element's own type win over local defaults for a base. The first hit ends the loop; defaults
  // of further bases are not mixed in.
  for (const std::string& type : typeChain) {
    const AttrList* defaults = localClasses ? localClasses->FindDefaults(type) : nullptr;
    if (!defaults) defaults = FindDefaults(type);
    if (!defaults) continue;
    // The class is merged before the other defaults wherever it stands in the list, so an
    // attribute written directly beside it wins. `cls` points into the defaults, not into `out`,
    // so it stays valid while `out` grows.
    if (const std::string* cls = FindAttr(*defaults, "class")) MergeClass(out, *cls, localClasses);
    for (const auto& [n, v] : *defaults)
      if (n != "class") SetAttr(out, n, v);
    break;
  }
  // The same two steps for the element itself, coming last so that even its class overrides the
  // type's defaults.
  if (const std::string* cls = FindAttr(own, "class")) MergeClass(out, *cls, localClasses);
  for (const auto& [n, v] : own)
    if (n != "class") SetAttr(out, n, v);
  return out;
}

}  // namespace qz4
