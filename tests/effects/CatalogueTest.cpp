/*
 * Pins the effect catalogue to fixed expectations: the page layout, the rules for keys, exact
 * texts, and lookup by id and by key. The tests take a built-in effect's id to be its page's
 * firstId plus its position on the page, so inserting or moving an entry changes the ids behind
 * it. Custom effects come from an array the caller passes in and are numbered from 6000.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/Text.h"
#include "effects/EffectCatalogue.h"

namespace qz4 {

namespace {

using qz4::FixedView;

TEST(EffectCatalogue, PagesHaveTheirTitlesViewsAndIdBlocks) {
  struct Row {
    const char16_t* title;
    const char* view;
    int firstId;
    std::size_t count;
  };
  // The counts fix the last valid id of a page: 3600 with 24 effects ends at 3623. The custom page
  // has no built-in entries, hence 0.
  const Row expected[] = {
      {u"主持专用", "mood_hotkey", 3600, 24}, {u"喊麦专用", "mood_favorite", 3800, 24},
      {u"搞笑类", "mood_zonghe", 4000, 24},   {u"人物类", "mood_human", 4200, 22},
      {u"生活类", "mood_animal", 4400, 29},   {u"自定义", "mood_custom", 6000, 0},
  };
  const auto pages = EffectPages();
  // Fatal on a mismatch, because the loop below indexes both tables with the same i.
  ASSERT_EQ(pages.size(), std::size(expected));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::u16string_view(pages[i].title), expected[i].title);
    EXPECT_STREQ(pages[i].scrollView, expected[i].view);
    EXPECT_EQ(pages[i].firstId, expected[i].firstId);
    EXPECT_EQ(pages[i].effects.size(), expected[i].count);
  }
}

TEST(EffectCatalogue, KeysAreUniqueLowerCaseWithThePagePrefixAndEverythingFitsTheRecord) {
  const char16_t* prefixes[] = {u"zcr_", u"mc_", u"gx_", u"rl_", u"sh_"};
  std::set<std::u16string> keys;
  std::size_t total = 0;
  // Stops before the sixth page, the custom one, which has no entries and no prefix here.
  for (std::size_t p = 0; p < 5; ++p) {
    for (const BuiltInEffect& e : EffectPages()[p].effects) {
      const std::u16string key = e.key;
      SCOPED_TRACE(qz4::ToUtf8(key));
      EXPECT_TRUE(key.starts_with(prefixes[p]));
      for (char16_t c : key) EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_');
      // The set spans all five pages, so a key repeated on another page fails too;
      // FindEffectIdByKey gets only a key and could not tell the two apart.
      EXPECT_TRUE(keys.insert(key).second);
      // Counted in UTF-16 units, not bytes.
      EXPECT_LE(std::u16string_view(e.name).size(), 24u);
      ++total;
    }
  }
  // 24 + 24 + 24 + 22 + 29, the counts of the page test above; a change to a page's size has to be
  // made in both.
  EXPECT_EQ(total, 123u);
}

TEST(EffectCatalogue, TextsAreKeptByteForByte) {
  // Rows whose texts are easy to get wrong: stray spaces, mixed scripts, no translation.
  struct Row {
    int id;
    const char16_t* key;
    const char16_t* name;
    const char16_t* english;
  };
  // The no-break spaces (U+00A0) and the spaces at the start or end of some texts are part of the
  // expected value; tidying them here would break the match.
  const Row rows[] = {
      {3600, u"zcr_ccyx", u"出场音效", u"Come to the stage"},
      {3601, u"zcr_dqcc", u"大气开场", u" Atmosphere in the opening"},
      {3614, u"zcr_gjbcc", u"女嘉宾出场", u"Female guests"},
      {3800, u"mc_csyx", u"CS音效", u"CS sound"},
      {3806, u"mc_fcwlg", u"非诚勿扰女", u"If\u00A0You\u00A0Are\u00A0the\u00A0One(her)"},
      {3822, u"mc_xwlb", u"新闻联播", u"network\u00A0news\u00A0broadcast"},
      {4003, u"gx_dlam", u"哆啦A梦", u"Doraemon"},
      {4005, u"gx_ggs", u"尴尬声", u"Cheerful"},
      {4203, u"rl_deg", u"鞭打", u"Whip"},
      {4209, u"rl_bhks", u"男孩哭声", u"Boy's crying "},
      {4400, u"sh_ak47kq", u"AK47开枪", u"AK47 shoot "},
      {4402, u"sh_cmt", u"冲马桶", u"flush the toilet "},
      {4423, u"sh_sqs", u"手枪声", u"Pistol"},
      {4424, u"sh_xy", u"下雨", nullptr},
      {4428, u"sh_zsfj", u"直升飞机", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const EffectPage* page = nullptr;
    // Page starts lie at least 200 apart, so the window fits one page at most: 4428 falls in 4400
    // to 4599 and gives index 28 below.
    for (const EffectPage& p : EffectPages())
      if (r.id >= p.firstId && r.id < p.firstId + 200) page = &p;
    ASSERT_NE(page, nullptr);
    const BuiltInEffect& e = page->effects[static_cast<std::size_t>(r.id - page->firstId)];
    EXPECT_EQ(std::u16string_view(e.key), r.key);
    EXPECT_EQ(std::u16string_view(e.name), r.name);
    if (r.english) {
      // A null translation is read as empty text, since a string view must not be built from a
      // null pointer; the row then fails instead of crashing.
      EXPECT_EQ(std::u16string_view(e.english ? e.english : u""), r.english);
    } else {
      EXPECT_EQ(e.english, nullptr);
    }
  }
  // Each null translation adds 1, so adding or dropping one anywhere has to change the expected 5.
  int untranslated = 0;
  for (const EffectPage& p : EffectPages())
    for (const BuiltInEffect& e : p.effects) untranslated += e.english == nullptr;
  EXPECT_EQ(untranslated, 5);
}

TEST(EffectCatalogue, LookupFillsBuiltInAndCustomIdsAndLeavesOthersUntouched) {
  EffectRecord custom[2];
  custom[0].kind = kEffectCustom;
  qz4::CopyToFixed(custom[0].name, u"我的");
  qz4::CopyToFixed(custom[0].source, u"/home/u/music/mine.mp3");
  custom[1].kind = kEffectCustom;
  qz4::CopyToFixed(custom[1].name, u"second");
  qz4::CopyToFixed(custom[1].source, u"/tmp/second.mp3");

  struct Case {
    int id;
    const char16_t* source;  // nullptr: the record stays as it was
    const char16_t* name;
    int kind;
  };
  // Ids are tried on both sides of several page ends: page 4200 has 22 effects, so 4221 is its
  // last and 4222 names nothing.
  const Case cases[] = {
      {3600, u"zcr_ccyx", u"出场音效", kEffectBuiltIn},
      {3623, u"zcr_zrhd", u"做人厚道", kEffectBuiltIn},
      {3624, nullptr, nullptr, 0},
      {3799, nullptr, nullptr, 0},
      {3800, u"mc_csyx", u"CS音效", kEffectBuiltIn},
      {4023, u"gx_zjs", u"猪叫声", kEffectBuiltIn},
      {4221, u"rl_yexs", u"婴儿笑声", kEffectBuiltIn},
      {4222, nullptr, nullptr, 0},
      {4428, u"sh_zsfj", u"直升飞机", kEffectBuiltIn},
      {4429, nullptr, nullptr, 0},
      {4600, nullptr, nullptr, 0},
      {5999, nullptr, nullptr, 0},
      {6000, u"/home/u/music/mine.mp3", u"我的", kEffectCustom},
      {6001, u"/tmp/second.mp3", u"second", kEffectCustom},
      {6002, nullptr, nullptr, 0},  // 6000 + the number of custom effects
      {6999, nullptr, nullptr, 0},
      {3599, nullptr, nullptr, 0},
      {7000, nullptr, nullptr, 0},
      {kAddButtonId, nullptr, nullptr, 0},
      {-1, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EffectRecord record;
    record.kind = 77;  // a marker: ids that name nothing must not touch the record
    qz4::CopyToFixed(record.name, u"marker");
    // The result is true even for ids that name nothing, so it cannot tell a hit from a miss; only
    // the record can.
    EXPECT_TRUE(LookupEffect(c.id, record, custom));
    if (!c.source) {
      EXPECT_EQ(record.kind, 77);
      EXPECT_EQ(FixedView(record.name), u"marker");
      EXPECT_EQ(FixedView(record.source), u"");
      continue;
    }
    EXPECT_EQ(record.kind, c.kind);
    EXPECT_EQ(FixedView(record.name), c.name);
    EXPECT_EQ(FixedView(record.source), c.source);
  }
}

TEST(EffectCatalogue, FindsIdsByKeyInAnyCase) {
  // Only letter case is forgiven. A trailing space or a missing last letter gives -1, so the whole
  // key has to match.
  const struct {
    const char16_t* key;
    int id;
  } cases[] = {
      {u"zcr_ccyx", 3600}, {u"ZCR_CCYX", 3600}, {u"Sh_ZsFj", 4428}, {u"rl_yexs", 4221},
      {u"rl_nrxs", -1},    {u"", -1},           {u"zcr_ccyx ", -1}, {u"zcr_ccy", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindEffectIdByKey(c.key), c.id) << qz4::ToUtf8(c.key);
}

}  // namespace

}  // namespace qz4
