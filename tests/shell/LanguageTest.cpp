// The interface language: the stored choice, else the locale, decides the layout and the
// texts of a start; a choice at run time translates at once, is kept, and builds the
// window again in that language while the clip that plays carries on.
#include <QTimer>

#include "DesktopAppFixture.h"
#include "base/Text.h"
#include "effects/EffectCatalogue.h"
#include "effects/EffectPlayer.h"
#include "kit/App.h"
#include "kit/Progress.h"
#include "shell/Language.h"
#include "shell/MainDlg.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {
namespace {

constexpr const char* kChineseLayout = "LAYOUT:XML_MAINWND_CHINSES";
constexpr const char* kEnglishLayout = "LAYOUT:XML_MAINWND_ENGLISH";

// The result of the lookup is not checked, so the id has to be one the catalogue knows.
QString ChineseNameOf(int id) {
  EffectRecord record;
  LookupEffect(id, record, {});
  return QString::fromStdU16String(std::u16string(FixedView(record.name)));
}

// The language part must be exactly zh, ended by the end of the text, an underscore, a dot or an
// at sign. zhx_YY begins with the same letters and is still English.
TEST(LocaleLanguage, ZhAndItsRegionsAreChineseAllElseEnglish) {
  const struct {
    const char* locale;
    Language language;
  } cases[] = {
      {"zh_CN.UTF-8", kLanguageChinese}, {"zh_TW.Big5", kLanguageChinese}, {"zh", kLanguageChinese},
      {"zh.UTF-8", kLanguageChinese},    {"zh@latin", kLanguageChinese},   {"en_US.UTF-8", kLanguageEnglish},
      {"C", kLanguageEnglish},           {"POSIX", kLanguageEnglish},      {"C.UTF-8", kLanguageEnglish},
      {"zhx_YY", kLanguageEnglish},      {"de_DE", kLanguageEnglish},      {"", kLanguageEnglish},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
}

class LanguageStart : public DesktopApp {};

TEST_F(LanguageStart, StoredChoiceElseTheLocaleGivesLayoutAndTexts) {
  // Languages are written as their stored values: 0 is Chinese, 1 is English.
  const struct {
    const char* name;
    int stored;  // kNoLanguageChoice: nothing in the file
    std::map<std::string, std::string> env;
    int language;
  } cases[] = {
      {"stored English over a Chinese locale", 1, {{"LANG", "zh_CN.UTF-8"}}, 1},
      {"stored Chinese over an English locale", 0, {{"LC_ALL", "en_US.UTF-8"}}, 0},
      {"zh_CN.UTF-8", kNoLanguageChoice, {{"LANG", "zh_CN.UTF-8"}}, 0},
      {"en_US.UTF-8", kNoLanguageChoice, {{"LANG", "en_US.UTF-8"}}, 1},
      {"C locale", kNoLanguageChoice, {{"LANG", "C"}}, 1},
      {"no locale at all", kNoLanguageChoice, {}, 1},
      {"LC_ALL before LC_MESSAGES and LANG",
       kNoLanguageChoice,
       {{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "en_US.UTF-8"}},
       0},
      {"LC_MESSAGES before LANG", kNoLanguageChoice, {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, 1},
      {"an empty LC_ALL counts as unset", kNoLanguageChoice, {{"LC_ALL", ""}, {"LANG", "zh_CN.GB18030"}}, 0},
  };
  EffectRecord record;
  ASSERT_TRUE(LookupEffect(3600, record, {}));
  // The clip is stored under the effect's own source name, which is what PlayClipResource asks for
  // below. One pack serves all rows, as none of them changes it.
  WritePack(ToUtf8(FixedView(record.source)), 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share a folder, so a language stored by an earlier row would otherwise override
    // this row's locale.
    std::filesystem::remove(SettingsPath());
    // A new string for each row, so that a name left by the previous application cannot pass the
    // check.
    m_streamName = std::make_shared<std::string>();
    // The choice has to be in the file before MakeApp, because the application settles its
    // language as it starts.
    if (c.stored != kNoLanguageChoice) {
      CSettingsStore s;
      s.LoadSettings(SettingsPath());
      ASSERT_TRUE(s.SetLanguage(c.stored));
    }
    m_env = c.env;
    auto app = MakeApp();
    EXPECT_EQ(StoredValue(app->CurrentLanguage()), c.language);
    ASSERT_NE(app->Kit().Translator(), nullptr);
    EXPECT_EQ(app->Kit().Translator()->Name(), c.language == 0 ? "cn" : "en");
    EXPECT_STREQ(app->MainLayoutName(), c.language == 0 ? kChineseLayout : kEnglishLayout);
    // Mixers list the stream in the language shown.
    EXPECT_TRUE(app->Player().PlayClipResource(record.source));
    EXPECT_EQ(*m_streamName, c.language == 0 ? "音效" : "Sound effects");
    app->Player().StopPlayback();
    {
      CMainDlg w(*app, app->MainLayoutName());
      ASSERT_TRUE(w.Create());
      SWindow* first = w.FindChildByID(3600);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->GetDisplayText(), c.language == 0 ? ChineseNameOf(3600) : QStringLiteral("Come to the stage"));
      EXPECT_EQ(w.Controller().NameLengthLimit(), c.language == 0 ? 5 : 21);
      w.DestroyWindow();
    }
    // A start decided by the locale stores nothing: the next one asks the locale again.
    CSettingsStore stored;
    stored.ReadSettings(SettingsPath());
    EXPECT_EQ(stored.Language(), c.stored);
  }
}

// The restart path with the real loop: a switch to English while a 3 s clip plays.
TEST_F(LanguageStart, SwitchAtRunTimeKeepsThePlayingClipAndItsProgress) {
  EffectRecord record;
  ASSERT_TRUE(LookupEffect(3600, record, {}));
  // Long enough to outlast the change of windows. m_streamName stays null here, because a
  // NamedStreamOutput never renders and the clip would make no progress.
  WritePack(ToUtf8(FixedView(record.source)), 3000);
  m_env = {{"LANG", "zh_CN.UTF-8"}};
  auto app = MakeApp();
  ASSERT_EQ(StoredValue(app->CurrentLanguage()), 0);

  // Queued before Run, so it fires once the loop is running and the main window exists.
  QTimer::singleShot(0, [&] {
    CMainDlg* w = app->MainWindow();
    ASSERT_NE(w, nullptr);
    w->Controller().PlayEffectById(3600);
    EXPECT_TRUE(app->Player().IsSounding());
    w->SendCommand(kCmdEnglish);  // what the tray's and the main menu's item send
    // The texts change at once, before the window goes.
    EXPECT_EQ(w->FindChildByID(3600)->GetDisplayText(), QStringLiteral("Come to the stage"));
  });
  // Returns when the language change has closed the first window. The application object and its
  // player live on, which is why the clip can still be sounding.
  app->Run(false);
  ASSERT_TRUE(app->RestartRequested());
  EXPECT_EQ(StoredValue(app->CurrentLanguage()), 1);
  EXPECT_STREQ(app->MainLayoutName(), kEnglishLayout);
  EXPECT_TRUE(app->Player().IsSounding());
  {
    CSettingsStore stored;
    stored.ReadSettings(SettingsPath());
    EXPECT_EQ(stored.Language(), 1);
  }

  // The request is taken back before the second run; otherwise the last check could not tell a
  // plain close from another restart.
  app->ClearRestart();
  // Shows that the checks in the callback really ran, since a run that ended early would skip them
  // silently.
  bool looked = false;
  QTimer::singleShot(0, [&] {
    CMainDlg* w = app->MainWindow();
    ASSERT_NE(w, nullptr);
    looked = true;
    auto* bar = w->FindChildByName2<SProgress>("progress_mood_play");
    ASSERT_NE(bar, nullptr);
    // The new bar has to take its range from the clip already playing. A value of 0 would mean it
    // started over, and 3000 or more that the clip had reached its end.
    EXPECT_EQ(bar->GetMax(), static_cast<int>(app->Player().ClipLength()));
    EXPECT_GT(bar->GetValue(), 0) << "the new window picks up where the clip is";
    EXPECT_LT(bar->GetValue(), 3000);
    // Without this timer the bar would show the right place once and then stand still.
    EXPECT_TRUE(w->HasTimer(kTimerPlayProgress));
    EXPECT_TRUE(app->Player().IsSounding());
    EXPECT_EQ(w->FindChildByID(3600)->GetDisplayText(), QStringLiteral("Come to the stage"));
    EXPECT_EQ(w->Controller().NameLengthLimit(), 21);
    // Closed with no restart requested, so this Run ends for good.
    w->close();
  });
  app->Run(false);
  EXPECT_TRUE(looked);
  EXPECT_FALSE(app->RestartRequested());
}

}  // namespace
}  // namespace qz4
