#pragma once

#include <functional>
#include <string_view>

namespace qz4 {

inline constexpr int kLanguageChinese = 0;
inline constexpr int kLanguageEnglish = 1;

// The language of a locale name as the C library spells it ("zh_CN.UTF-8", "en_US",
// "C"): Chinese for zh and its regions, English for every other.
int LanguageOfLocale(std::string_view locale);

// Reads one environment variable; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

// The language a start takes: the user's stored choice when there is one (0 or 1),
// otherwise the locale that decides the messages' language, looked up as the C library
// does (LC_ALL, then LC_MESSAGES, then LANG; the first one set and not empty).
int StartLanguage(int storedChoice, const EnvReader& env);

}  // namespace qz4
