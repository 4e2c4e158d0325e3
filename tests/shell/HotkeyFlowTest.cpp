// The program's hotkeys against a fake backend: registration follows the panel, the
// switch and the delete command, and a pressed hotkey reaches the panel's filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "FakeGlobalHotkeys.h"
#include "PlayerTestUtil.h"
#include "base/Text.h"
#include "effects/EffectPlayer.h"
#include "kit/App.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;

// First in line, so the test sees hotkeys before the panel would play them.
struct HotkeyRecorder : IMessageFilter {
  std::vector<int> ids;
  bool PreTranslateMessage(const KitMsg& msg) override {
    if (msg.message != kMsgHotKey) return false;
    ids.push_back(static_cast<int>(msg.wParam));
    return true;
  }
};

std::map<int, std::uint32_t> Defaults() {
  std::map<int, std::uint32_t> m;
  for (int i = 0; i < 8; ++i) m[3600 + i] = 0x61u + static_cast<std::uint32_t>(i);
  return m;
}

class HotkeyFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    char tmpl[] = "/tmp/qz4-hotkeys-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::unique_ptr<CMoodApp> MakeApp() {
    AppEnvironment env;
    env.watchPresence = false;
    env.settingsPath = (m_dir / "qz4config.ini").string();
    env.clipPackPath = (m_dir / "none.pak").string();
    env.deviceIdsPath = (m_dir / "data.dat").string();
    env.virtualCards = m_dir.string();
    env.hotkeys = [state = m_state] { return std::make_unique<FakeGlobalHotkeys>(state); };
    auto app = std::make_unique<CMoodApp>(std::move(env));
    static int argc = 1;
    static char name[] = "hotkeys";
    static char* argv[] = {name, nullptr};
    EXPECT_TRUE(app->Init(argc, argv));
    return app;
  }

  fs::path m_dir;
  std::shared_ptr<FakeGlobalHotkeys::State> m_state = std::make_shared<FakeGlobalHotkeys::State>();
};

TEST_F(HotkeyFlowTest, RegistrationFollowsThePanelTheSwitchAndDelete) {
  auto app = MakeApp();
  HotkeyRecorder recorder;
  app->Kit().AddMessageFilter(&recorder);
  EXPECT_TRUE(m_state->registered.empty()) << "nothing before the panel is set up";
  {
    CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
    ASSERT_TRUE(w.Create());
    // First start: the number pad plays the first eight effects.
    EXPECT_EQ(m_state->registered, Defaults());
    EXPECT_TRUE(m_state->Fire(3600));
    EXPECT_EQ(recorder.ids, std::vector<int>{3600});

    app->SetHotkeysEnabled(false, w);
    EXPECT_TRUE(m_state->registered.empty());
    EXPECT_FALSE(m_state->Fire(3600));
    app->SetHotkeysEnabled(true, w);
    EXPECT_EQ(m_state->registered, Defaults());

    app->DeleteHotkey(3601, w);
    auto expected = Defaults();
    expected.erase(3601);
    EXPECT_EQ(m_state->registered, expected);
    EXPECT_EQ(app->GetHotkey(3601), 0u);
    app->DeleteHotkey(100, w);   // not an effect: nothing changes
    app->DeleteHotkey(3700, w);  // no hotkey: nothing changes
    EXPECT_EQ(m_state->registered, expected);

    CSettingsStore stored;
    stored.ReadSettings((m_dir / "qz4config.ini").string());
    EXPECT_EQ(stored.GetHotkey(3601), 0u);
    EXPECT_EQ(stored.GetHotkey(3602), 0x63u);
    w.DestroyWindow();
  }
  app->Kit().RemoveMessageFilter(&recorder);
}

TEST_F(HotkeyFlowTest, SwitchedOffAtStartRegistersNothing) {
  {
    auto app = MakeApp();
    CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
    ASSERT_TRUE(w.Create());
    app->SetHotkeysEnabled(false, w);
    w.DestroyWindow();
  }
  m_state->registerCalls = 0;
  auto app = MakeApp();
  CMainDlg w(*app, "LAYOUT:XML_MAINWND_CHINSES");
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(m_state->registerCalls, 0);
  EXPECT_TRUE(m_state->registered.empty());
  w.DestroyWindow();
}

TEST_F(HotkeyFlowTest, DeletingACustomEffectTakesItsHotkeyAndStopsItWhenPlaying) {
  playertest::TempDir files;
  const std::string mp3 = files.File("tone.mp3");
  if (!playertest::MakeMp3(files, playertest::MakeWav(playertest::Sine(48000 * 3, 1, 48000, 440.0)), mp3, "-b 64"))
    GTEST_SKIP() << "lame failed";
  auto app = MakeApp();
  for (const char16_t* name : {u"one", u"two", u"three"}) {
    EffectRecord r;
    r.kind = kEffectCustom;
    CopyToFixed(r.name, name);
    // Three files: a duplicate path would be refused.
    const std::string link = files.File(ToUtf8(name) + ".mp3");
    fs::copy_file(mp3, link);
    CopyToFixed(r.source, ToUtf16(link));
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
  app->DeleteCustomEffect(6000, w);
  EXPECT_TRUE(app->Player().IsSounding());
  // Each key still plays the effect it was given to, now one id lower.
  EXPECT_EQ(m_state->registered.count(6002), 0u);
  EXPECT_EQ(m_state->registered.at(6000), static_cast<std::uint32_t>('K'));
  EXPECT_EQ(m_state->registered.at(6001), static_cast<std::uint32_t>('L'));
  ASSERT_EQ(app->CustomEffects().size(), 2u);
  EXPECT_EQ(ToUtf8(FixedView(app->CustomEffects()[1].name)), "three");

  // Deleting the one that plays stops it.
  app->DeleteCustomEffect(6001, w);
  EXPECT_FALSE(app->Player().IsSounding());
  EXPECT_EQ(w.Controller().CurrentEffect().name[0], u'\0');
  EXPECT_EQ(m_state->registered.count(6001), 0u);
  app->DeleteCustomEffect(6005, w);  // no such effect
  EXPECT_EQ(app->CustomEffects().size(), 1u);
  w.DestroyWindow();
}

}  // namespace
}  // namespace qz4
