#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

// Resources are addressed as "TYPE:NAME"; type and name are matched without regard
// to case. A missing resource yields nothing, and the caller skips what needed it.
namespace qz4 {

// Splits "TYPE:NAME". Without a colon the whole text is the name and `defaultType` the type.
void SplitResId(std::string_view id, std::string& type, std::string& name, std::string_view defaultType = "LAYOUT");

class IResProvider {
 public:
  virtual ~IResProvider() = default;
  // Lower-cased type and name are passed in.
  virtual std::optional<QByteArray> Load(const std::string& type, const std::string& name) const = 0;
};

// The resource set compiled into the program with Qt's resource system: the file of
// "TYPE:NAME" is ":/<root>/<type>/<name>" with both parts in lower case.
class CQrcResProvider : public IResProvider {
 public:
  explicit CQrcResProvider(QString root = QStringLiteral("qz4res"));
  std::optional<QByteArray> Load(const std::string& type, const std::string& name) const override;

 private:
  QString m_root;
};

// A folder laid out like the compiled-in set: <folder>/<type>/<name>, names compared
// without regard to case. For tools and tests that work on resource files directly.
class CFolderResProvider : public IResProvider {
 public:
  explicit CFolderResProvider(QString folder);
  std::optional<QByteArray> Load(const std::string& type, const std::string& name) const override;

 private:
  QString m_folder;
};

// Resources held in memory (tests, run-time additions).
class CMemResProvider : public IResProvider {
 public:
  void Add(std::string_view type, std::string_view name, QByteArray bytes);
  std::optional<QByteArray> Load(const std::string& type, const std::string& name) const override;

 private:
  std::map<std::string, QByteArray> m_items;
};

// The providers of an application, asked in the order they were added.
class CResources {
 public:
  void AddProvider(std::unique_ptr<IResProvider> provider);
  std::optional<QByteArray> Load(std::string_view type, std::string_view name) const;
  std::optional<QByteArray> Load(std::string_view id) const;  // "TYPE:NAME"
  // Parses an XML resource. False (and a log line) when missing or malformed.
  bool LoadXml(std::string_view type, std::string_view name, pugi::xml_document& doc) const;

 private:
  std::vector<std::unique_ptr<IResProvider>> m_providers;
};

std::string ToLowerAscii(std::string_view s);

}  // namespace qz4
