/*
 * Finds resource bytes by type and name in a list of providers: Qt's compiled-in files, a folder
 * on disk, or memory. CResources lower-cases both parts once and asks the providers in turn; they
 * compare against lower-case text and rely on that. An empty optional means "not here" and lets
 * the search go on, while an empty byte array counts as found.
 */
#include "kit/Res.h"

#include <QDir>
#include <QFile>

#include "base/Log.h"

namespace qz4 {

// Changes A to Z alone, independent of locale, so the bytes of UTF-8 characters pass through
// intact.
std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void SplitResId(std::string_view id, std::string& type, std::string& name, std::string_view defaultType) {
  // Splits at the first colon: "XML:a:b" gives type "XML" and name "a:b". The default type is used
  // when there is no colon, not when the text before it is empty.
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) {
    type = std::string(defaultType);
    name = std::string(id);
  } else {
    type = std::string(id.substr(0, colon));
    name = std::string(id.substr(colon + 1));
  }
}

namespace {

std::optional<QByteArray> ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

// A resource name never walks out of its folder.
bool IsPlainName(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s != "." && s != "..";
}

}  // namespace

CQrcResProvider::CQrcResProvider(QString root) : m_root(std::move(root)) {}

std::optional<QByteArray> CQrcResProvider::Load(const std::string& type, const std::string& name) const {
  if (!IsPlainName(type) || !IsPlainName(name)) return std::nullopt;
  return ReadFile(QStringLiteral(":/") + m_root + QLatin1Char('/') + QString::fromStdString(type) + QLatin1Char('/') +
                  QString::fromStdString(name));
}

CFolderResProvider::CFolderResProvider(QString folder) : m_folder(std::move(folder)) {}

std::optional<QByteArray> CFolderResProvider::Load(const std::string& type, const std::string& name) const {
  if (!IsPlainName(type) || !IsPlainName(name)) return std::nullopt;
  QDir root(m_folder);
  // Lists and compares instead of opening a path, since the file system may tell upper from lower
  // case. If two folders differ just in case, both are searched.
  for (const QString& dir : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (dir.toLower().toStdString() != type) continue;
    QDir sub(root.filePath(dir));
    for (const QString& file : sub.entryList(QDir::Files)) {
      // The name may carry a file extension on disk ("xml_msgbox.xml" for "XML_MSGBOX").
      const std::string lower = file.toLower().toStdString();
      const auto dot = lower.rfind('.');
      // Strips the last extension alone: "a.b.png" answers to "a.b.png" and "a.b", not to "a". The
      // first match in the listing wins.
      if (lower == name || (dot != std::string::npos && lower.substr(0, dot) == name))
        return ReadFile(sub.filePath(file));
    }
  }
  return std::nullopt;
}

void CMemResProvider::Add(std::string_view type, std::string_view name, QByteArray bytes) {
  m_items[ToLowerAscii(type) + ":" + ToLowerAscii(name)] = std::move(bytes);
}

std::optional<QByteArray> CMemResProvider::Load(const std::string& type, const std::string& name) const {
  const auto it = m_items.find(type + ":" + name);
  if (it == m_items.end()) return std::nullopt;
  return it->second;
}

void CResources::AddProvider(std::unique_ptr<IResProvider> provider) {
  if (provider) m_providers.push_back(std::move(provider));
}

std::optional<QByteArray> CResources::Load(std::string_view type, std::string_view name) const {
  const std::string t = ToLowerAscii(type);
  const std::string n = ToLowerAscii(name);
  for (const auto& p : m_providers) {
    // The first provider that has the resource wins, so one added earlier hides the same name in
    // later ones.
    if (auto bytes = p->Load(t, n)) return bytes;
  }
  return std::nullopt;
}

std::optional<QByteArray> CResources::Load(std::string_view id) const {
  std::string type, name;
  SplitResId(id, type, name);
  return Load(type, name);
}

bool CResources::LoadXml(std::string_view type, std::string_view name, pugi::xml_document& doc) const {
  const auto bytes = Load(type, name);
  if (!bytes) {
    // The length is passed with %.*s because a string_view need not end in a zero.
    QZ4_LOG("resource %.*s:%.*s not found", static_cast<int>(type.size()), type.data(), static_cast<int>(name.size()),
            name.data());
    return false;
  }
  // load_buffer copies the bytes, so the document outlives them. After a parse error it may hold
  // part of a tree, so callers must heed the result.
  const pugi::xml_parse_result r =
      doc.load_buffer(bytes->constData(), static_cast<size_t>(bytes->size()), pugi::parse_default, pugi::encoding_auto);
  if (!r) {
    QZ4_LOG("resource %.*s:%.*s: XML error %s at %d", static_cast<int>(type.size()), type.data(),
            static_cast<int>(name.size()), name.data(), r.description(), static_cast<int>(r.offset));
    return false;
  }
  return true;
}

}  // namespace qz4
