// The tray menu's desktop items: the language marks, the output devices the system lists
// (chosen, kept across starts, gone again), and the autostart check item.
#include "DesktopAppFixture.h"
#include "effects/EffectPlayer.h"
#include "kit/App.h"
#include "kit/Menu.h"
#include "shell/Autostart.h"
#include "shell/MainDlg.h"
#include "shell/settings/SettingsStore.h"

namespace qz4 {
namespace {

class TrayMenu : public DesktopApp {
 protected:
  // The menu as a right click on the icon would show it now.
  std::unique_ptr<SMenu> Open(CMoodApp& app, CMainDlg& w) {
    auto menu = std::make_unique<SMenu>(app.Kit());
    EXPECT_TRUE(menu->LoadMenu("smenu:menu_tray"));
    w.PrepareMenu(*menu);
    return menu;
  }
  // The output submenu: each device's name and whether it carries the mark.
  static std::vector<std::pair<std::string, bool>> Outputs(SMenu& menu) {
    std::vector<std::pair<std::string, bool>> items;
    SMenu* sub = menu.FindMenuHolding(kCmdOutputDefault);
    if (!sub) return items;
    for (int i = 0; i < sub->GetItemCount(); ++i)
      items.emplace_back(sub->GetItemText(i).toStdString(), sub->IsItemChecked(sub->GetItemId(i)));
    return items;
  }
  std::string StoredDevice() const {
    CSettingsStore s;
    s.ReadSettings(SettingsPath());
    return s.OutputDevice();
  }
};

using Items = std::vector<std::pair<std::string, bool>>;

TEST_F(TrayMenu, OutputDeviceIsChosenKeptAcrossStartsAndFallsBackWhenGone) {
  m_devices = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Speakers", "Stream & Mix"});
  {
    auto app = MakeApp();
    CMainDlg w(*app, app->MainLayoutName());
    ASSERT_TRUE(w.Create());
    auto menu = Open(*app, w);
    // A first start plays automatically: the card's own output when it is there.
    EXPECT_EQ(Outputs(*menu),
              (Items{{"自动（声卡优先）", true}, {"系统默认", false}, {"Speakers", false}, {"Stream & Mix", false}}));
    EXPECT_EQ(menu->FindMenuHolding(kCmdOutputDefault)->GetItemId(3), kCmdOutputFirst + 1);

    w.SendCommand(kCmdOutputFirst + 1);
    EXPECT_EQ(app->OutputDevice(), "Stream & Mix");
    EXPECT_EQ(app->Player().OutputDevice(), "Stream & Mix");
    EXPECT_EQ(StoredDevice(), "Stream & Mix");
    EXPECT_EQ(Outputs(*Open(*app, w)),
              (Items{{"自动（声卡优先）", false}, {"系统默认", false}, {"Speakers", false}, {"Stream & Mix", true}}));
    w.SendCommand(kCmdOutputFirst + 5);  // nothing was listed there: no change
    EXPECT_EQ(app->OutputDevice(), "Stream & Mix");
    w.DestroyWindow();
  }
  {
    // The next start plays on the stored device from its first sound.
    auto app = MakeApp();
    EXPECT_EQ(app->Player().OutputDevice(), "Stream & Mix");
    CMainDlg w(*app, app->MainLayoutName());
    ASSERT_TRUE(w.Create());
    // Unplugged: the mark goes to the default, which is what plays; the choice stays for
    // when the device is back.
    m_devices->assign({"Speakers"});
    EXPECT_EQ(Outputs(*Open(*app, w)), (Items{{"自动（声卡优先）", false}, {"系统默认", true}, {"Speakers", false}}));
    EXPECT_EQ(StoredDevice(), "Stream & Mix");
    m_devices->assign({"Speakers", "Stream & Mix"});
    EXPECT_EQ(Outputs(*Open(*app, w)),
              (Items{{"自动（声卡优先）", false}, {"系统默认", false}, {"Speakers", false}, {"Stream & Mix", true}}));

    w.SendCommand(kCmdOutputDefault);
    EXPECT_EQ(app->Player().OutputDevice(), "");
    EXPECT_EQ(StoredDevice(), "");
    EXPECT_FALSE(app->OutputAutomatic()) << "the default, as the user picked it";
    w.SendCommand(kCmdOutputAutomatic);
    EXPECT_TRUE(app->OutputAutomatic());
    CSettingsStore stored;
    stored.ReadSettings(SettingsPath());
    EXPECT_TRUE(stored.OutputAutomatic());
    EXPECT_EQ(Outputs(*Open(*app, w)),
              (Items{{"自动（声卡优先）", true}, {"系统默认", false}, {"Speakers", false}, {"Stream & Mix", false}}));
    w.DestroyWindow();
  }
}

// The monitor output: off by default, one of the same devices, and its level; kept.
TEST_F(TrayMenu, MonitorOutputAndItsLevelAreChosenAndKept) {
  m_devices = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Speakers", "Headphones"});
  {
    auto app = MakeApp();
    CMainDlg w(*app, app->MainLayoutName());
    ASSERT_TRUE(w.Create());
    auto menu = Open(*app, w);
    EXPECT_TRUE(menu->IsItemChecked(kCmdMonitorOff));
    EXPECT_TRUE(menu->IsItemChecked(kCmdMonitorLevelFirst));  // 100%
    w.SendCommand(kCmdMonitorFirst + 1);
    w.SendCommand(kCmdMonitorLevelFirst + 2);  // 50%
    EXPECT_EQ(app->Player().MonitorDevice(), "Headphones");
    EXPECT_EQ(app->Player().MonitorVolume(), 50);
    menu = Open(*app, w);
    EXPECT_FALSE(menu->IsItemChecked(kCmdMonitorOff));
    EXPECT_TRUE(menu->IsItemChecked(kCmdMonitorFirst + 1));
    EXPECT_TRUE(menu->IsItemChecked(kCmdMonitorLevelFirst + 2));
    w.DestroyWindow();
  }
  auto app = MakeApp();  // the next start monitors as chosen
  EXPECT_EQ(app->Player().MonitorDevice(), "Headphones");
  EXPECT_EQ(app->Player().MonitorVolume(), 50);
  CMainDlg w(*app, app->MainLayoutName());
  ASSERT_TRUE(w.Create());
  Open(*app, w);
  w.SendCommand(kCmdMonitorOff);
  EXPECT_EQ(app->Player().MonitorDevice(), "");
  w.DestroyWindow();
}

TEST_F(TrayMenu, LanguageItemsMarkTheLanguageShown) {
  m_env = {{"LANG", "en_US.UTF-8"}};
  auto app = MakeApp();
  CMainDlg w(*app, app->MainLayoutName());
  ASSERT_TRUE(w.Create());
  auto menu = Open(*app, w);
  EXPECT_FALSE(menu->IsItemChecked(kCmdChinese));
  EXPECT_TRUE(menu->IsItemChecked(kCmdEnglish));
  w.DestroyWindow();
}

TEST_F(TrayMenu, StartWithTheDesktopWritesAndRemovesTheEntry) {
  m_env = {{"XDG_CONFIG_HOME", PathOf("config")}, {"HOME", PathOf("home")}, {"PATH", "/nonexistent"}};
  m_programPath = "/opt/qz4/bin/lumarek-qz4";
  const std::string entry = PathOf("config") + "/autostart/com.lumarek.Qz4.desktop";
  auto app = MakeApp();
  CMainDlg w(*app, app->MainLayoutName());
  ASSERT_TRUE(w.Create());
  EXPECT_FALSE(Open(*app, w)->IsItemChecked(kCmdAutostart));

  w.SendCommand(kCmdAutostart);
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(Open(*app, w)->IsItemChecked(kCmdAutostart));
  std::ifstream in(entry);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, AutostartEntryText("/opt/qz4/bin/lumarek-qz4 -hide"));

  w.SendCommand(kCmdAutostart);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(Open(*app, w)->IsItemChecked(kCmdAutostart));
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("config") + "/autostart")) << "the folder may hold others' entries";
  w.DestroyWindow();
}

}  // namespace
}  // namespace qz4
