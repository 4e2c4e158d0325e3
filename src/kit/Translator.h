#pragma once

#include <QString>
#include <string>
#include <vector>

#include <pugixml.hpp>

// A translation table: contexts of messages, each an exact source text and its translation.
namespace qz4 {

class CTranslator {
 public:
  // Reads a <language name=".." guid=".."> element. False when it is not one.
  bool Load(const pugi::xml_node& language);

  // The translation of `text` in `context`, else in the unnamed context; false (and `out`
  // untouched) when neither has the exact text.
  bool Translate(const QString& context, const QString& text, QString& out) const;
  // The translation, or the text itself.
  QString Tr(const QString& context, const QString& text) const;

  const std::string& Name() const { return m_name; }
  const std::string& Guid() const { return m_guid; }
  std::size_t Size() const { return m_entries.size(); }

 private:
  struct Entry {
    QString context;
    QString source;
    QString translation;
  };
  const Entry* Find(const QString& context, const QString& text) const;

  std::string m_name;
  std::string m_guid;
  std::vector<Entry> m_entries;  // sorted by (context, source) once, when loaded
};

}  // namespace qz4
