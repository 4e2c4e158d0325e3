/*
 * Checks CProfileFile, which parses, edits and writes INI-style text, and the functions that turn
 * its values into integers and byte structs. Documents are built as bytes in memory, given to
 * Parse, then queried or edited, and the result of Serialize is compared with the expected bytes.
 * Two rules run through the tests: names match in any letter case, and a lookup uses the first of
 * several equal keys or sections. Text that is not understood or never read still has to survive a
 * save.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <array>

#include "TestFiles.h"
#include "shell/settings/ProfileFile.h"

namespace qz4 {

using qz4::CProfileFile;

namespace {

CProfileFile Parsed(const std::vector<std::uint8_t>& bytes) {
  CProfileFile f;
  f.Parse(bytes);
  return f;
}

std::string Utf8(const std::u16string& s) { return qz4::ToUtf8(s); }

}  // namespace

TEST(ProfileStruct, HotkeyItemOfTheFirstEffect) {
  const std::array<std::uint8_t, 8> bytes{0x10, 0x0E, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00};
  // Eight bytes give sixteen hex digits, and a checksum adds two more. Here 16 + 14 + 97 = 127,
  // which is 7F.
  EXPECT_EQ(Utf8(qz4::EncodeProfileStruct(bytes)), "100E0000610000007F");
  std::array<std::uint8_t, 8> back{};
  ASSERT_TRUE(qz4::DecodeProfileStruct(u"100e0000610000007f", back));  // either case reads
  EXPECT_EQ(back, bytes);
}

TEST(ProfileStruct, RejectsEveryMalformedText) {
  const struct {
    const char16_t* text;
    const char* why;
  } cases[] = {
      {u"", "empty"},
      {u"100E00006100000", "too short"},
      {u"100E0000610000007F00", "too long"},
      {u"100E000061000000 7F", "blank inside"},
      {u"100E0000610000007E", "checksum off by one"},
      {u"100G0000610000007F", "not hexadecimal"},
      {u"+00E0000610000007F", "sign"},
  };
  for (const auto& c : cases) {
    // The good text would decode to 0x10 in the first byte, so a 1 that is still there shows that
    // the text was checked before this byte was written.
    std::array<std::uint8_t, 8> out{1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(qz4::DecodeProfileStruct(c.text, out)) << c.why;
    EXPECT_EQ(out[0], 1) << c.why << ": output touched";
  }
}

// Reading skips leading blanks, takes an optional sign and stops at the first character that is no
// digit, so "0x10" gives 0. 4294967295 is 2^32 - 1 and wraps to -1 in 32 bits instead of being cut
// to the largest int.
TEST(ProfileInt, ReadsLikeTheWindowsIntegerReader) {
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {
      {u"76", 76}, {u"-5", -5},  {u"+7", 7}, {u"  12", 12},       {u"12abc", 12},
      {u"abc", 0}, {u"0x10", 0}, {u"-", 0},  {u"4294967295", -1}, {u"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(qz4::ParseProfileInt(c.text), c.value) << Utf8(c.text);
}

TEST(ProfileFile, ReadsHandMadeWindowsStyleFile) {
  const auto f =
      Parsed(WindowsFile("stray=before any section\n"
                         "\n"
                         "; a comment\n"
                         "  [ cOnFiG ]  \n"
                         "\n"
                         "   Volume   =   42   \n"
                         "VOLUME=99\n"
                         "EnableHotKey=\n"
                         "Quoted=\"C:\\a b\\c.mp3\"\n"
                         "Half=\"open\n"
                         "just some text\n"
                         "[config]\n"
                         "TopMost=5\n"
                         "[Other]\n"
                         "x = 1 = 2\n"));
  // The defaults passed below differ from what the file holds for those keys, so getting a default
  // back proves that the lookup found no usable value.
  EXPECT_EQ(f.GetInt(u"config", u"volume", 0), 42);                      // case, blanks, first duplicate
  EXPECT_EQ(f.GetInt(u"Config", u"TopMost", -3), -3);                    // a repeated section is not read
  EXPECT_EQ(f.GetInt(u"Config", u"EnableHotKey", 7), 7);                 // empty value: the default
  EXPECT_EQ(Utf8(f.GetString(u"Config", u"Quoted")), "C:\\a b\\c.mp3");  // one pair of quotes goes
  EXPECT_EQ(Utf8(f.GetString(u"Config", u"Half")), "\"open");
  EXPECT_EQ(Utf8(f.GetString(u"OTHER", u"X")), "1 = 2");  // split at the first '='
  std::u16string_view v;
  EXPECT_FALSE(f.FindValue(u"", u"stray", v));  // keys before any section are no keys
  EXPECT_EQ(Utf8(f.GetString(u"Config", u"Missing", u"dflt")), "dflt");
  EXPECT_EQ(f.GetInt(u"Nowhere", u"Volume", 8), 8);
}

TEST(ProfileFile, AcceptsEveryEncodingAUserMightSave) {
  const auto le = WindowsFile("[Config]\nvid=4617\n");
  std::vector<std::uint8_t> be{0xFE, 0xFF};
  // Swaps the two bytes of each UTF-16 unit. It starts at 2 because the big-endian byte order mark
  // is already in place.
  for (std::size_t i = 2; i + 1 < le.size(); i += 2) be.insert(be.end(), {le[i + 1], le[i]});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"UTF-16LE", le},
      {"UTF-16BE", be},
      {"UTF-8 with BOM", Bytes("\xEF\xBB\xBF[Config]\r\nvid=4617\r\n")},
      {"ASCII, LF", Bytes("[Config]\nvid=4617")},
      {"ASCII, CRLF", Bytes("[Config]\r\nvid=4617\r\n")},
  };
  // The row with bare LF has no line break at its end, so the last line must count without one.
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.bytes).GetInt(u"Config", u"vid", 0), 4617) << c.name;
}

TEST(ProfileFile, WritesOneKeyInPlaceAndKeepsEverythingElse) {
  const auto f0 = WindowsFile(
      "; kept\n"
      "[Config]\n"
      "  Volume = 10  \n"
      "odd line\n"
      "\n"
      "[HotKey]\n"
      "count=0\n");
  CProfileFile f;
  f.Parse(f0);
  // The line is rebuilt with the key as the file spells it, so "  Volume = 10  " becomes
  // "Volume=55", without the blanks.
  ASSERT_TRUE(f.SetString(u"CONFIG", u"volume", u"55"));  // an existing key, any case
  // Added after "odd line" and before the empty line, so the gap in front of [HotKey] stays.
  ASSERT_TRUE(f.SetString(u"Config", u"TopMost", u"0"));  // a new key: after the last non-blank line
  ASSERT_TRUE(f.SetString(u"DIY", u"count", u"0"));       // a new section: at the end
  EXPECT_EQ(f.Serialize(), WindowsFile("; kept\n"
                                       "[Config]\n"
                                       "Volume=55\n"
                                       "odd line\n"
                                       "TopMost=0\n"
                                       "\n"
                                       "[HotKey]\n"
                                       "count=0\n"
                                       "[DIY]\n"
                                       "count=0\n"));
}

TEST(ProfileFile, UnchangedFileSerializesByteForByte) {
  // Unedited lines must keep their raw text: rebuilt from key and value, " k = v " would come back
  // as "k=v".
  const auto bytes = WindowsFile("\n;c\n[A]\n k = v \n\t\nline\n[B]\n");
  EXPECT_EQ(Parsed(bytes).Serialize(), bytes);
}

TEST(ProfileFile, RefusesValuesThatWouldBreakTheLine) {
  CProfileFile f;
  // Once saved, this value would load as "/tmp/a", with "b.mp3" as a stray line after it.
  EXPECT_FALSE(f.SetString(u"DIYPath", u"0", u"/tmp/a\nb.mp3"));
  EXPECT_FALSE(f.SetString(u"DIYPath", u"0", u"/tmp/a\rb.mp3"));
  // Lines split at the first '=', so this would read back as key "a" with the value "b=x".
  EXPECT_FALSE(f.SetString(u"DIYPath", u"a=b", u"x"));
  EXPECT_FALSE(f.SetString(u"DIYPath", u" ", u"x"));
  // A refused call must not leave an empty section behind, so names and value are checked before
  // anything is added.
  EXPECT_FALSE(f.HasSection(u"DIYPath"));
  // An empty document still serializes to the UTF-16LE byte order mark.
  EXPECT_EQ(f.Serialize(), (std::vector<std::uint8_t>{0xFF, 0xFE}));
}

TEST(ProfileFile, DeleteSectionRemovesEveryCopyOfIt) {
  CProfileFile f;
  f.Parse(WindowsFile("[HotKey]\ncount=1\n[Config]\nVolume=1\n[hotkey]\ncount=2\n"));
  // If only the first copy went, the later [hotkey] would become the first one and its count=2
  // would come to light.
  f.DeleteSection(u"HOTKEY");
  EXPECT_FALSE(f.HasSection(u"HotKey"));
  // The section no longer exists, so it is made again at the end, spelled as in this call.
  f.SetInt(u"HotKey", u"count", 3);
  EXPECT_EQ(f.Serialize(), WindowsFile("[Config]\nVolume=1\n[HotKey]\ncount=3\n"));
}

TEST(ProfileFile, ForEachKeyVisitsFirstOccurrencesInFileOrder) {
  const auto f = Parsed(WindowsFile("[S]\nb=1\na=2\nB=3\n;c=4\n"));
  std::string seen;
  f.ForEachKey(u"s", [&](std::u16string_view k, std::u16string_view v) {
    seen += Utf8(std::u16string(k)) + "=" + Utf8(std::u16string(v)) + ";";
  });
  // B=3 is the same key as b and is skipped, ;c=4 is a comment, and the order is that of the file,
  // not of the alphabet.
  EXPECT_EQ(seen, "b=1;a=2;");
}

TEST(ProfileFile, ManyNamesAndRepeatedEditsStayFindable) {
  // Thousands of keys and sections grow the indexes many times over; every key is
  // rewritten twice, so its text moves each time; duplicates keep the first.
  std::string text;
  for (int s = 0; s < 50; ++s) {
    text += "[S" + std::to_string(s) + "]\n";
    // Each value is unique across the file, for example 7042 for Key42 in S7, so an index that
    // mixes up keys or sections gives a wrong number.
    for (int k = 0; k < 100; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + "\n";
    text += "key0=duplicate\n";
  }
  CProfileFile f;
  f.Parse(WindowsFile(text));
  for (int s = 0; s < 50; ++s) {
    const std::u16string section = ToUtf16("s" + std::to_string(s));
    for (int k = 0; k < 100; ++k) {
      const std::u16string key = ToUtf16("KEY" + std::to_string(k));
      // The check runs between the edits, so it also proves that rewriting earlier keys did not
      // disturb the ones still to come.
      ASSERT_EQ(f.GetInt(section, key, -1), s * 1000 + k);
      f.SetInt(section, key, k);
      f.SetInt(section, key, -k);
    }
  }
  f.SetInt(u"New", u"x", 1);
  // S0 stands first in the file, so removing it moves the lines of every other section, and
  // lookups must follow.
  f.DeleteSection(u"S0");
  const auto again = Parsed(f.Serialize());
  // f has an index that went through all the edits, while again built its own from the saved
  // bytes. Both must give the same answers. The cast gives the list a single pointer type.
  for (const CProfileFile* doc : {static_cast<const CProfileFile*>(&f), &again}) {
    EXPECT_FALSE(doc->HasSection(u"S0"));
    EXPECT_EQ(doc->GetInt(u"New", u"X", 0), 1);
    // Starts at 1 because S0 is gone. The values now run from 0 down to -99, so the default 99 can
    // only mean a key that was not found.
    for (int s = 1; s < 50; ++s)
      for (int k = 0; k < 100; ++k)
        ASSERT_EQ(doc->GetInt(ToUtf16("S" + std::to_string(s)), ToUtf16("Key" + std::to_string(k)), 99), -k);
  }
  const auto bytes = again.Serialize();
  const auto duplicate = WindowsFile("key0=duplicate");  // kept, though never read
  // The + 2 skips the byte order mark that WindowsFile puts in front, which would not occur in the
  // middle of the file.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), duplicate.begin() + 2, duplicate.end()), bytes.end());
}

}  // namespace qz4
