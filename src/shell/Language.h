#pragma once

#include <functional>
#include <string_view>

#include "base/Language.h"

namespace qz4 {

inline constexpr Language kLanguageChinese = Language::kChinese;
inline constexpr Language kLanguageEnglish = Language::kEnglish;

// The language of a locale name as the C library spells it ("zh_CN.UTF-8", "en_US",
// "C"): Chinese for zh and its regions, English for every other.
Language LanguageOfLocale(std::string_view locale);

// Reads one environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// The language a start takes: the user's stored choice when there is one (0 or 1),
// otherwise the locale that decides the messages' language, looked up as the C library
// does (LC_ALL, then LC_MESSAGES, then LANG; the first one set and not empty).
Language StartLanguage(int storedChoice, const EnvReader& env);

}  // namespace qz4
