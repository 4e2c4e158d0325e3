#include "shell/Language.h"

namespace qz4 {

Language LanguageOfLocale(std::string_view locale) {
  if (!locale.starts_with("zh")) return kLanguageEnglish;
  // "zh" alone, or followed by a region, an encoding or a modifier; not "zhx".
  return locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@' ? kLanguageChinese
                                                                                        : kLanguageEnglish;
}

Language StartLanguage(int storedChoice, const EnvReader& env) {
  if (const std::optional<Language> stored = LanguageFromStored(storedChoice)) return *stored;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env ? env(name) : nullptr;
    if (value != nullptr && value[0] != '\0') return LanguageOfLocale(value);
  }
  return kLanguageEnglish;  // no locale at all is the C locale
}

}  // namespace qz4
