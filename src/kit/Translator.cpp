/*
 * Turns a language element into a flat table sorted by context and then source text, and answers
 * exact, case-sensitive lookups by binary search. Load fills the table, Find searches it, and
 * Translate and Tr add the fallbacks: the unnamed context, then the untranslated text. Find relies
 * on the order Load leaves behind, so both must compare keys the same way.
 */
#include "kit/Translator.h"

#include <algorithm>

#include "base/Log.h"

namespace qz4 {

bool CTranslator::Load(const pugi::xml_node& language) {
  // A node of another kind returns before anything is cleared, so the previous table stays in use.
  if (!language || std::string_view(language.name()) != "language") return false;
  m_name = language.attribute("name").value();
  m_guid = language.attribute("guid").value();
  m_entries.clear();
  for (pugi::xml_node ctx : language.children("context")) {
    const QString context = QString::fromUtf8(ctx.attribute("name").value());
    for (pugi::xml_node msg : ctx.children("message")) {
      Entry e{context, QString::fromUtf8(msg.child("source").text().get()),
              QString::fromUtf8(msg.child("translation").text().get())};
      m_entries.push_back(std::move(e));
    }
  }
  // Stable, so that of two entries with the same source the first written wins.
  std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
    const int c = QString::compare(a.context, b.context);
    return c != 0 ? c < 0 : QString::compare(a.source, b.source) < 0;
  });
  return true;
}

const CTranslator::Entry* CTranslator::Find(const QString& context, const QString& text) const {
  const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), std::pair(&context, &text),
                                   [](const Entry& e, const std::pair<const QString*, const QString*>& key) {
                                     const int c = QString::compare(e.context, *key.first);
                                     return c != 0 ? c < 0 : QString::compare(e.source, *key.second) < 0;
                                   });
  // lower_bound gives the first entry not less than the key, which may be a different one.
  if (it == m_entries.end() || it->context != context || it->source != text) return nullptr;
  return &*it;
}

bool CTranslator::Translate(const QString& context, const QString& text, QString& out) const {
  const Entry* e = context.isEmpty() ? nullptr : Find(context, text);
  // Contexts without a name were stored with an empty string, which compares equal to QString().
  if (!e) e = Find(QString(), text);
  if (!e) return false;
  out = e->translation;
  return true;
}

QString CTranslator::Tr(const QString& context, const QString& text) const {
  QString out;
  return Translate(context, text, out) ? out : text;
}

}  // namespace qz4
