// The custom effect flows of the application: add through the file and naming dialogs,
// rename and delete from the effect menu, and MP3 files dropped on the custom page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "PlayerTestUtil.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "kit/ScrollView.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;

using CustomEffectFlowTest = test::AppFixture;

const std::u16string kExists = u"自定义特效已经存在";
const std::u16string kFull = u"自定义特效已达到1000个，不能再添加！";

// The custom effects as "name=path" lines, in order.
std::vector<std::string> Listed(std::span<const EffectRecord> effects) {
  std::vector<std::string> out;
  for (const EffectRecord& r : effects) out.push_back(ToUtf8(FixedView(r.name)) + "=" + ToUtf8(FixedView(r.source)));
  return out;
}

std::vector<std::string> StoredList(const std::string& settings) {
  CSettingsStore stored;
  stored.ReadSettings(settings);
  return Listed(stored.CustomEffects());
}

// Small MP3 files (any content the player takes) in a folder of the test's own.
class Mp3Files {
 public:
  bool Make(const std::vector<std::string>& names, int seconds = 1) {
    const std::string first = m_dir.File("tone.mp3");
    if (!playertest::MakeMp3(m_dir, playertest::MakeWav(playertest::Sine(48000 * seconds, 1, 48000, 440.0)), first,
                             "-b 64"))
      return false;
    for (const std::string& n : names) fs::copy_file(first, Path(n));
    return true;
  }
  std::string Path(const std::string& name) const { return m_dir.File(name); }

 private:
  playertest::TempDir m_dir;
};

TEST_F(CustomEffectFlowTest, AddRenameAndDeleteSurviveARestart) {
  Mp3Files files;
  if (!files.Make({"Applause.mp3", "clip.final.mp3", "third.mp3", "fourth.mp3"})) GTEST_SKIP() << "lame failed";
  const std::string applause = files.Path("Applause.mp3");
  const std::string clip = files.Path("clip.final.mp3");
  const std::string third = files.Path("third.mp3");
  {
    auto app = MakeApp();
    CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
    ASSERT_TRUE(w.Create());

    m_dialogs.fileAnswers = {applause, clip, third};
    m_dialogs.nameAnswers = {u"  掌声  ", u"clip.final", u"三"};
    for (int i = 0; i < 3; ++i) w.Controller().AddCustomEffect();
    EXPECT_EQ(m_dialogs.namesOffered,
              (std::vector<std::pair<std::u16string, int>>{{u"Applause", 5}, {u"clip.final", 5}, {u"third", 5}}));
    EXPECT_EQ(Listed(app->Settings().CustomEffects()),
              (std::vector<std::string>{"掌声=" + applause, "clip.final=" + clip, "三=" + third}));
    ASSERT_NE(w.FindChildByID(6002), nullptr) << "the new button is on the custom page";
    EXPECT_EQ(w.FindChildByID(6002)->GetWindowText(), QStringLiteral("三"));

    // Cancel in either dialog, and the same file again under another spelling: nothing changes.
    m_dialogs.namesOffered.clear();
    m_dialogs.fileAnswers = {std::nullopt, files.Path("fourth.mp3"),
                             (fs::path(clip).parent_path() / "." / "clip.final.mp3").string()};
    m_dialogs.nameAnswers = {std::nullopt};
    for (int i = 0; i < 3; ++i) w.Controller().AddCustomEffect();
    EXPECT_EQ(m_dialogs.fileAsks, 6);
    EXPECT_EQ(m_dialogs.namesOffered.size(), 1u) << "a duplicate never reaches the naming dialog";
    EXPECT_EQ(m_dialogs.messages, std::vector<std::u16string>{kExists});
    EXPECT_EQ(app->Settings().CustomEffects().size(), 3u);

    // Rename: trimmed, saved at once; Cancel and a blank name leave it.
    m_dialogs.nameAnswers = {u" 片段 ", std::nullopt, u"   "};
    for (int i = 0; i < 3; ++i) w.Controller().RenameCustomEffect(6001);
    EXPECT_EQ(m_dialogs.namesOffered.back(), (std::pair<std::u16string, int>{u"片段", 5}));
    EXPECT_EQ(w.FindChildByID(6001)->GetWindowText(), QStringLiteral("片段"));
    w.Controller().RenameCustomEffect(6003);  // no such effect: no dialog
    w.Controller().RenameCustomEffect(3600);  // built-in: no dialog
    EXPECT_EQ(m_dialogs.namesOffered.size(), 4u);

    w.Controller().DeleteCustomEffect(6000);
    EXPECT_EQ(w.FindChildByID(6002), nullptr);
    EXPECT_TRUE(fs::exists(applause)) << "only the list entry goes";
    w.DestroyWindow();
  }
  // No other change after the rename: the file has it all the same.
  EXPECT_EQ(StoredList(SettingsPath()), (std::vector<std::string>{"片段=" + clip, "三=" + third}));
  auto again = MakeApp();
  EXPECT_EQ(Listed(again->Settings().CustomEffects()), (std::vector<std::string>{"片段=" + clip, "三=" + third}));
}

TEST_F(CustomEffectFlowTest, HotkeysFollowTheirEffectsAndDeletingThePlayingOneStopsIt) {
  Mp3Files files;
  if (!files.Make({"one.mp3", "two.mp3", "three.mp3"}, 3)) GTEST_SKIP() << "lame failed";
  auto app = MakeApp();
  for (const char* name : {"one", "two", "three"}) {
    EffectRecord r;
    r.kind = kEffectCustom;
    CopyToFixed(r.name, ToUtf16(name));
    CopyToFixed(r.source, ToUtf16(files.Path(std::string(name) + ".mp3")));
    ASSERT_EQ(app->Settings().AddCustomEffect(r), CSettingsStore::AddResult::kAdded);
  }
  ASSERT_TRUE(app->Settings().SetHotkey(6001, 'K'));
  ASSERT_TRUE(app->Settings().SetHotkey(6002, 'L'));
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(m_state->registered.at(6001), static_cast<std::uint32_t>('K'));

  // Deleting another effect leaves playback alone.
  w.Controller().PlayEffectById(6002);
  ASSERT_TRUE(app->Player().IsSounding());
  w.Controller().DeleteCustomEffect(6000);
  EXPECT_TRUE(app->Player().IsSounding());
  // Each key still plays the effect it was given to, now one id lower, also after a restart.
  EXPECT_EQ(m_state->registered.count(6002), 0u);
  EXPECT_EQ(m_state->registered.at(6000), static_cast<std::uint32_t>('K'));
  EXPECT_EQ(m_state->registered.at(6001), static_cast<std::uint32_t>('L'));
  EXPECT_EQ(Listed(app->Settings().CustomEffects()),
            (std::vector<std::string>{"two=" + files.Path("two.mp3"), "three=" + files.Path("three.mp3")}));
  CSettingsStore stored;
  stored.ReadSettings(SettingsPath());
  EXPECT_EQ(stored.GetHotkey(6000), static_cast<std::uint32_t>('K'));
  EXPECT_EQ(stored.GetHotkey(6001), static_cast<std::uint32_t>('L'));
  EXPECT_EQ(stored.GetHotkey(6002), 0u);
  EXPECT_TRUE(m_state->Fire(6001));
  EXPECT_EQ(ToUtf8(FixedView(w.Controller().CurrentEffect().name)), "three");

  // Renamed while it plays, it is still the one playing: deleting it stops it.
  m_dialogs.nameAnswers = {u"tres"};
  w.Controller().RenameCustomEffect(6001);
  w.Controller().DeleteCustomEffect(6001);
  EXPECT_FALSE(app->Player().IsSounding());
  EXPECT_EQ(w.Controller().CurrentEffect().name[0], u'\0');
  EXPECT_EQ(m_state->registered.count(6001), 0u);
  w.Controller().DeleteCustomEffect(6005);  // no such effect
  EXPECT_EQ(app->Settings().CustomEffects().size(), 1u);
  w.DestroyWindow();
}

TEST_F(CustomEffectFlowTest, FilesDroppedOnTheCustomPageAreEachNamed) {
  Mp3Files files;
  if (!files.Make({"a.mp3", "b.MP3", "c.mp3"})) GTEST_SKIP() << "lame failed";
  auto app = MakeApp();
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  m_dialogs.fileAnswers = {files.Path("c.mp3")};
  m_dialogs.nameAnswers = {u"c"};
  w.Controller().AddCustomEffect();

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files.Path("a.mp3"))),
                QUrl::fromLocalFile(QString::fromStdString(files.Path("c.mp3"))),  // listed already
                QUrl::fromLocalFile(QString::fromStdString(files.Path("b.MP3")))});
  m_dialogs.nameAnswers = {u"甲", u"乙"};
  auto* view = w.FindChildByName2<SScrollView>("mood_custom");
  ASSERT_NE(view, nullptr);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // As a drag does it: the page takes the drag, then the drop.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QCoreApplication::sendEvent(view, &drop);
  EXPECT_TRUE(drop.isAccepted());
  QCoreApplication::processEvents();
  EXPECT_EQ(
      Listed(app->Settings().CustomEffects()),
      (std::vector<std::string>{"c=" + files.Path("c.mp3"), "甲=" + files.Path("a.mp3"), "乙=" + files.Path("b.MP3")}));
  EXPECT_EQ(m_dialogs.messages, std::vector<std::u16string>{kExists});
  ASSERT_NE(w.FindChildByID(6002), nullptr);
  EXPECT_EQ(w.FindChildByID(6002)->GetWindowText(), QStringLiteral("乙"));
  w.DestroyWindow();
}

TEST_F(CustomEffectFlowTest, A1001stEffectIsRefusedWithAMessage) {
  Mp3Files files;
  if (!files.Make({"a.mp3", "b.mp3"})) GTEST_SKIP() << "lame failed";
  // A full list, as a file written earlier holds it (loading does not look for duplicates).
  EffectRecord r;
  r.kind = kEffectCustom;
  CopyToFixed(r.name, u"x");
  CopyToFixed(r.source, ToUtf16(files.Path("a.mp3")));
  ASSERT_TRUE(SaveCustomEffects(SettingsPath(), std::vector<EffectRecord>(1000, r)));
  auto app = MakeApp();
  ASSERT_EQ(app->Settings().CustomEffects().size(), 1000u);
  // Not built: a page of 1000 buttons costs minutes under the sanitizers, and the flows
  // only need a window to own their dialogs.
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");

  w.Controller().AddCustomEffect();
  EXPECT_EQ(m_dialogs.fileAsks, 0) << "refused before a file is chosen";
  w.Controller().AddCustomEffectFiles({files.Path("b.mp3"), files.Path("b.mp3")});
  EXPECT_EQ(m_dialogs.messages, (std::vector<std::u16string>{kFull, kFull})) << "once per attempt, not per file";
  EXPECT_TRUE(m_dialogs.namesOffered.empty());
  EXPECT_EQ(app->Settings().CustomEffects().size(), 1000u);
}

}  // namespace
}  // namespace qz4
