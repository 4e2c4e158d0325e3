#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The program's texts are UTF-16 (as stored in its files and records); the
// operating system speaks UTF-8. These convert between the two.
namespace qz4 {

// Lossless for any bytes, as file names may be in any encoding: a byte that is not
// part of valid UTF-8 becomes the lone low surrogate U+DC80..U+DCFF (0xDC00 + byte), and
// ToUtf8 turns such a unit back into that byte. Every other lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

// Copies at most N-1 units and always terminates; returns false when `text` had to be cut.
template <std::size_t N>
bool CopyToFixed(char16_t (&dest)[N], std::u16string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < n; ++i) dest[i] = text[i];
  dest[n] = u'\0';
  return n == text.size();
}

// At most `max` units of `text`, never ending between the two halves of a surrogate
// pair (a cut there would leave half a character behind).
std::u16string_view CutUtf16(std::u16string_view text, std::size_t max);

// The zero-terminated contents of a fixed buffer.
template <std::size_t N>
std::u16string_view FixedView(const char16_t (&src)[N]) {
  std::size_t n = 0;
  while (n < N && src[n] != u'\0') ++n;
  return {src, n};
}

// ASCII-only case folding, as resource keys and profile names need.
char16_t AsciiUpper(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace qz4
