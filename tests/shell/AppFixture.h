#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "FakeGlobalHotkeys.h"
#include "FakePanelDialogs.h"
#include "shell/MoodApp.h"

namespace qz4::test {

// The application on a settings file of its own, offscreen, with a fake hotkey backend
// and dialogs answered by the test (or the kit's own when `realDialogs`).
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    char tmpl[] = "/tmp/qz4-flows-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string SettingsPath() const { return (m_dir / "qz4config.ini").string(); }

  std::unique_ptr<CMoodApp> MakeApp(bool realDialogs = false) {
    AppEnvironment env;
    env.watchPresence = false;
    env.settingsPath = SettingsPath();
    env.clipPackPath = (m_dir / "none.pak").string();
    env.deviceIdsPath = (m_dir / "data.dat").string();
    env.virtualCards = m_dir.string();
    env.hotkeys = [state = m_state] { return std::make_unique<FakeGlobalHotkeys>(state); };
    if (!realDialogs) env.dialogs = &m_dialogs;
    // Chinese, the program's own language, whatever this machine's locale says.
    env.environment = [](const char* name) -> const char* {
      return std::string_view(name) == "LC_ALL" ? "zh_CN.UTF-8" : nullptr;
    };
    auto app = std::make_unique<CMoodApp>(std::move(env));
    static int argc = 1;
    static char name[] = "flows";
    static char* argv[] = {name, nullptr};
    EXPECT_TRUE(app->Init(argc, argv));
    return app;
  }

  std::filesystem::path m_dir;
  std::shared_ptr<FakeGlobalHotkeys::State> m_state = std::make_shared<FakeGlobalHotkeys::State>();
  FakePanelDialogs m_dialogs;
};

}  // namespace qz4::test
