#include <gtest/gtest.h>

#include "base/Text.h"

namespace qz4 {

using qz4::ToUtf16;
using qz4::ToUtf8;

TEST(Text, RoundTripsEveryPlane) {
  const std::u16string cases[] = {u"", u"zcr_ccyx", u"出场音效", u"AK47开枪", u"\U0001F3B5 note"};
  for (const auto& c : cases) EXPECT_EQ(ToUtf16(ToUtf8(c)), c);
}

TEST(Text, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string utf8;
    std::u16string expected;
  } const cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},          // stray byte
      {"\xE4\xB8", u"\uFFFD\uFFFD"},       // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong slash
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf16(c.utf8), c.expected) << c.utf8;
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, FixedBufferCopyCutsAndTerminates) {
  char16_t buf[5];
  EXPECT_TRUE(qz4::CopyToFixed(buf, u"abcd"));
  EXPECT_EQ(qz4::FixedView(buf), u"abcd");
  EXPECT_FALSE(qz4::CopyToFixed(buf, u"abcdef"));
  EXPECT_EQ(qz4::FixedView(buf), u"abcd");
}

TEST(Text, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(qz4::EqualsNoCase(u"ZCR_ccyx", u"zcr_CCYX"));
  EXPECT_FALSE(qz4::EqualsNoCase(u"zcr_ccyx", u"zcr_ccy"));
  EXPECT_FALSE(qz4::EqualsNoCase(u"É", u"é"));
}

}  // namespace qz4
