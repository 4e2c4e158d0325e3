#pragma once

#include <optional>

namespace qz4 {

// The program's two languages. The settings file stores the value (0 or 1).
enum class Language { kChinese = 0, kEnglish = 1 };

// What a language selects.
struct LanguageTraits {
  const char* translator;  // "translator:<name>" of the resources
  const char* mainLayout;  // the main window's layout
  int nameLimit;           // characters a custom effect's name may have in the naming dialog
};

inline const LanguageTraits& TraitsOf(Language language) {
  static constexpr LanguageTraits kTable[] = {
      {"cn", "LAYOUT:XML_MAINWND_CHINSES", 5},
      {"en", "LAYOUT:XML_MAINWND_ENGLISH", 21},
  };
  return kTable[language == Language::kEnglish ? 1 : 0];
}

constexpr int StoredValue(Language language) { return static_cast<int>(language); }

// A stored value's language; nothing for a value that names none.
constexpr std::optional<Language> LanguageFromStored(int value) {
  if (value == StoredValue(Language::kChinese)) return Language::kChinese;
  if (value == StoredValue(Language::kEnglish)) return Language::kEnglish;
  return std::nullopt;
}

}  // namespace qz4
