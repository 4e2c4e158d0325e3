/*
 * Turns attribute text into integers, booleans and small tuples, working on views that are trimmed
 * and cut in place, so no text is copied. ParseInt holds the integer rule; ToInt, ParseIntPair and
 * ParseQuad go through it, the last two after SplitValues has cut the text at commas. The integer
 * readers write to the caller's variables only after the whole text has been accepted.
 */
#include "kit/Attr.h"

#include <charconv>
#include <limits>

namespace qz4 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int SplitValues(std::string_view text, std::string_view* parts, int max) {
  int n = 0;
  while (true) {
    const auto comma = text.find(',');
    // Tested before the store, so `parts` is not written past `max`. With max 2, "1,2,3" fills
    // both parts and then returns -1. An empty text gives one empty part, and "1," gives two, the
    // second empty.
    if (n == max) return -1;
    parts[n++] = text.substr(0, comma);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return n;
}

bool ParseInt(std::string_view text, int& out) {
  std::string_view s = TrimBlanks(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" stays decimal and then fails, because the conversion stops at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // The sign was taken above; a second one is not a number.
  if (s.empty() || s.front() == '-' || s.front() == '+') return false;
  // Wider than int because the sign is applied afterwards: for "-2147483648" the digits alone
  // exceed int, yet the negated value fits.
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Anything left after the digits, as in "12px", refuses the whole text.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

int ToInt(std::string_view text, int fallback) {
  int v = 0;
  return ParseInt(text, v) ? v : fallback;
}

bool ParseBool(std::string_view text) {
  const std::string_view s = TrimBlanks(text);
  return s == "1" || EqualsNoCase(s, "true") || EqualsNoCase(s, "yes");
}

bool ParseIntPair(std::string_view text, int& a, int& b) {
  std::string_view parts[2];
  if (SplitValues(text, parts, 2) != 2) return false;
  int x = 0, y = 0;
  if (!ParseInt(parts[0], x) || !ParseInt(parts[1], y)) return false;
  a = x;
  b = y;
  return true;
}

bool ParseQuad(std::string_view text, int (&out)[4]) {
  std::string_view parts[4];
  const int n = SplitValues(text, parts, 4);
  if (n != 1 && n != 2 && n != 4) return false;
  int v[4] = {};
  for (int i = 0; i < n; ++i)
    if (!ParseInt(parts[i], v[i])) return false;
  // Fills up the short forms in the order left, top, right, bottom: "3" becomes 3,3,3,3 and "3,5"
  // becomes 3,5,3,5.
  if (n == 1) v[1] = v[2] = v[3] = v[0];
  if (n == 2) {
    v[2] = v[0];
    v[3] = v[1];
  }
  for (int i = 0; i < 4; ++i) out[i] = v[i];
  return true;
}

}  // namespace qz4
