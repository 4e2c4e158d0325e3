#pragma once

#include <string_view>

// Reading attribute values of layouts, definitions and menus: the one integer and the one
// boolean rule every control, style and skin uses.
namespace qz4 {

// A whole decimal integer ("12", "-3", "+4") or hexadecimal one ("0x25"), blanks around it
// allowed. False (and `out` untouched) for anything else, including a value outside int.
bool ParseInt(std::string_view text, int& out);
// The integer, or `fallback` when the text is not one.
int ToInt(std::string_view text, int fallback);
// "1", "true" or "yes" (any case, blanks around allowed) are true; anything else is false.
bool ParseBool(std::string_view text);

// The text without blanks (space, tab, CR, LF) at either end.
std::string_view TrimBlanks(std::string_view text);
// Splits at commas into at most `max` parts; returns how many, or -1 when there are more.
int SplitValues(std::string_view text, std::string_view* parts, int max);

// "a,b" as two integers; false (both untouched) otherwise.
bool ParseIntPair(std::string_view text, int& a, int& b);
// "n" (all four the same), "h,v" or "l,t,r,b"; false (`out` untouched) otherwise.
bool ParseQuad(std::string_view text, int (&out)[4]);

}  // namespace qz4
