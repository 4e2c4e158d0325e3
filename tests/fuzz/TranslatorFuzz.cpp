// Translation files: any text loads or is refused, and every entry it took is found again.
#include <QString>
#include <cstdint>

#include <pugixml.hpp>

#include "FuzzSupport.h"
#include "kit/Translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size)) return 0;
  qz4::CTranslator translator;
  const pugi::xml_node language = doc.first_child();
  // A refused document ends the run here, so the lookups below only hold for a load that
  // succeeded.
  if (!translator.Load(language)) return 0;
  for (const pugi::xml_node& context : language.children("context")) {
    const QString name = QString::fromUtf8(context.attribute("name").value());
    for (const pugi::xml_node& message : context.children("message")) {
      // pugixml gives an empty string for a missing child, so a message without a source is looked
      // up under the empty text.
      const QString source = QString::fromUtf8(message.child("source").text().get());
      QString out;
      // Only the presence is checked, not the text in out, so repeated sources may resolve to
      // either translation.
      if (!translator.Translate(name, source, out)) qz4::fuzz::Fail("a loaded entry is not found");
    }
  }
  return 0;
}
