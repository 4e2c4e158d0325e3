#include <gtest/gtest.h>

#include "base/Text.h"

namespace qz4 {

using qz4::ToUtf16;
using qz4::ToUtf8;

TEST(Text, RoundTripsEveryPlane) {
  const std::u16string cases[] = {u"", u"zcr_ccyx", u"出场音效", u"AK47开枪", u"\U0001F3B5 note"};
  for (const auto& c : cases) EXPECT_EQ(ToUtf16(ToUtf8(c)), c);
}

TEST(Text, BytesThatAreNotUtf8SurviveARoundTrip) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  } const cases[] = {
      {"a\xFF"
       "b",
       u"a\xDCFF"
       "b"},                              // stray byte
      {"caf\xE9.mp3", u"caf\xDCE9.mp3"},  // Latin-1 file name
      {"\xE4\xB8", u"\xDCE4\xDCB8"},      // truncated sequence
      {"\xE4\xB8"
       "a",
       u"\xDCE4\xDCB8"
       "a"},                                              // cut short by an ASCII byte
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong slash
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
      {"\x80\xE4\xB8\xAD", u"\xDC80\u4E2D"},              // stray continuation, then valid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf16(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(ToUtf8(ToUtf16(c.bytes)), c.bytes);
  }
  // Every byte pair, so no combination of stray bytes and valid text is lost.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string bytes{static_cast<char>(a), static_cast<char>(b), 'x'};
      ASSERT_EQ(ToUtf8(ToUtf16(bytes)), bytes) << a << " " << b;
    }
}

TEST(Text, OtherLoneSurrogatesBecomeReplacementCharacter) {
  const std::u16string cases[] = {u"\xD800",
                                  u"\xDBFF"
                                  "a",
                                  u"\xDC00",
                                  u"\xDC7F",
                                  u"\xDD00",
                                  u"\xDFFF"};
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(c).substr(0, 3), "\xEF\xBF\xBD") << int(c[0]);
  // A pair stays a pair even when its low half lies in the byte range.
  EXPECT_EQ(ToUtf8(u"\xD800\xDC80"), "\xF0\x90\x82\x80");
}

TEST(Text, FixedBufferCopyCutsAndTerminates) {
  char16_t buf[5];
  EXPECT_TRUE(qz4::CopyToFixed(buf, u"abcd"));
  EXPECT_EQ(qz4::FixedView(buf), u"abcd");
  EXPECT_FALSE(qz4::CopyToFixed(buf, u"abcdef"));
  EXPECT_EQ(qz4::FixedView(buf), u"abcd");
}

TEST(Text, CutNeverSplitsASurrogatePair) {
  struct Case {
    std::u16string_view text;
    std::size_t max;
    std::u16string_view expected;
  } const cases[] = {
      {u"abc", 5, u"abc"},  // short enough: untouched
      {u"abc", 2, u"ab"},
      {u"ab\U0001F3B5", 3, u"ab"},            // would end on the high half: drops it
      {u"ab\U0001F3B5", 4, u"ab\U0001F3B5"},  // the whole pair fits
      {u"a\U0001F3B5c", 3, u"a\U0001F3B5"},   // cut after the low half
      {u"\U0001F3B5", 1, u""},
      {u"abc", 0, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutUtf16(c.text, c.max), c.expected) << c.max;
}

TEST(Text, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(qz4::EqualsNoCase(u"ZCR_ccyx", u"zcr_CCYX"));
  EXPECT_FALSE(qz4::EqualsNoCase(u"zcr_ccyx", u"zcr_ccy"));
  EXPECT_FALSE(qz4::EqualsNoCase(u"É", u"é"));
}

}  // namespace qz4
