/*
 * Checks how a text is resolved to an effect record, be it an effect id, a built-in key or the
 * path of a file. The fixture makes a fresh temporary folder with two regular files and a FIFO for
 * each test and removes it afterwards. The cases hand ResolveEffect a text and the list of custom
 * effects, then compare the status and, where it matters, the record and the error text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Text.h"
#include "effects/ResolveEffect.h"

namespace qz4 {

namespace {

EffectRecord Custom(std::u16string_view name, std::u16string_view path) {
  EffectRecord r;
  r.kind = kEffectCustom;
  CopyToFixed(r.name, name);
  CopyToFixed(r.source, path);
  return r;
}

class ResolveEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qz4-resolve-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // Two dots in the name show that only the last extension is cut: the effect is to be called
    // clip.final.
    std::ofstream(m_dir + "/clip.final.mp3") << "x";
    std::ofstream(m_dir + "/zcr_nope") << "x";
    // A FIFO exists but is no regular file. Opening one for reading normally blocks until a writer
    // comes, so it has to be refused by its type.
    ASSERT_EQ(mkfifo((m_dir + "/fifo.mp3").c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(ResolveEffectTest, EachWayOfNamingAnEffect) {
  // A custom effect's id is 6000 plus its place in the list, so 6001 names the second entry, Two.
  const EffectRecord customs[] = {Custom(u"One", u"/music/one.mp3"), Custom(u"Two", u"/music/two.mp3")};
  const std::string file = m_dir + "/clip.final.mp3";
  const struct {
    std::string text;
    std::int32_t kind;
    std::u16string name;
    std::u16string source;
  } cases[] = {
      {"3600", kEffectBuiltIn, u"出场音效", u"zcr_ccyx"},     {"4428", kEffectBuiltIn, u"直升飞机", u"sh_zsfj"},
      {"zcr_ccyx", kEffectBuiltIn, u"出场音效", u"zcr_ccyx"}, {"ZCR_CCYX", kEffectBuiltIn, u"出场音效", u"zcr_ccyx"},
      {"6001", kEffectCustom, u"Two", u"/music/two.mp3"},     {file, kEffectCustom, u"clip.final", ToUtf16(file)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EffectRecord record;
    std::string error;
    ASSERT_EQ(ResolveEffect(ToUtf16(c.text), customs, record, error), ResolveStatus::kResolved) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(FixedView(record.name), c.name);
    EXPECT_EQ(FixedView(record.source), c.source);
  }
}

TEST_F(ResolveEffectTest, WhatNamesNothingIsRefusedWithAReason) {
  const EffectRecord customs[] = {Custom(u"One", u"/music/one.mp3")};
  // Each part stays below the usual limit of 255 bytes for one file name, while the whole path
  // comes to 23 + 121 + 121 + 35 = 300 characters. The file is really created below, so its length
  // is the reason for the refusal, not its absence.
  const std::string longFolder = m_dir + "/" + std::string(120, 'x') + "/" + std::string(120, 'y');
  const std::string longPath = longFolder + "/" + std::string(30, 'z') + ".mp3";
  const struct {
    std::string text;
    ResolveStatus status;
    const char* says;
  } cases[] = {
      {"", ResolveStatus::kNothingNamed, "no effect"},
      {"3624", ResolveStatus::kNoSuchEffect, "3624"},  // inside page 0's block, past its effects
      {"5999", ResolveStatus::kNoSuchEffect, "5999"},
      {"6001", ResolveStatus::kNoSuchEffect, "6001"},  // one past the custom list
      {"12", ResolveStatus::kNoSuchEffect, "12"},
      {"zcr_nosuch", ResolveStatus::kMissingFile, "neither an effect nor a readable file"},
      {m_dir + "/gone.mp3", ResolveStatus::kMissingFile, "gone.mp3"},
      {m_dir, ResolveStatus::kNotRegularFile, "not a regular file"},
      {m_dir + "/fifo.mp3", ResolveStatus::kNotRegularFile, "not a regular file"},
      {longPath, ResolveStatus::kPathTooLong, "longer"},
  };
  std::filesystem::create_directories(longFolder);
  std::ofstream(longPath) << "x";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EffectRecord record;
    record.kind = 7;  // untouched on failure
    std::string error;
    EXPECT_EQ(ResolveEffect(ToUtf16(c.text), customs, record, error), c.status);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(record.kind, 7);
  }
}

TEST_F(ResolveEffectTest, AKeyBeatsAFileOfTheSameNameAndAFileNameMayLookLikeAKey) {
  // A bare file name is looked up from the working directory, so the test has to move into the
  // folder.
  ASSERT_EQ(chdir(m_dir.c_str()), 0);
  EffectRecord record;
  std::string error;
  // "zcr_ccyx" is a key even with no such file; "zcr_nope" is no key but a file here.
  EXPECT_EQ(ResolveEffect(u"zcr_ccyx", {}, record, error), ResolveStatus::kResolved);
  EXPECT_EQ(record.kind, kEffectBuiltIn);
  EXPECT_EQ(ResolveEffect(u"zcr_nope", {}, record, error), ResolveStatus::kResolved);
  EXPECT_EQ(record.kind, kEffectCustom);
  EXPECT_EQ(FixedView(record.name), u"zcr_nope");
  // Leave the folder before TearDown removes it; later tests would otherwise run in a deleted
  // directory.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ResolveEffectTest, AnUnreadableFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string file = m_dir + "/clip.final.mp3";
  // The file still exists and is regular, so neither kMissingFile nor kNotRegularFile would fit.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  EffectRecord record;
  std::string error;
  EXPECT_EQ(ResolveEffect(ToUtf16(file), {}, record, error), ResolveStatus::kUnreadableFile);
}

}  // namespace

}  // namespace qz4
