// The whole program on a real X server: the number pad plays an effect while the
// program's window does not have the focus, heard through SDL's disk driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "HotkeyTestSupport.h"
#include "RunCommand.h"

namespace qz4 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = QZ4_TEST_BIN_DIR "/lumarek-qz4";
constexpr const char* kPack = QZ4_TEST_BIN_DIR "/qz4-clips.pak";

// True once the disk output holds something louder than silence.
bool HeardSomething(const fs::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  float sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
    if (std::fabs(sample) > 0.01f) return true;
  return false;
}

TEST(HotkeyProgramTest, NumberPadPlaysTheFirstEffectFromAnyWindow) {
  if (!fs::exists(kProgram) || !fs::exists(kPack)) GTEST_SKIP() << "program or clip pack not built";
  if (RunCommand("command -v xdotool >/dev/null").status != 0) GTEST_SKIP() << "xdotool is not installed";
  test::App();
  test::ServerProcess xvfb;
  const std::string number = xvfb.Start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
  if (number.empty()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string display = ":" + number;

  char tmpl[] = "/tmp/qz4-hotkey-program-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  ASSERT_EQ(mkdir((dir / "run").c_str(), 0700), 0);
  const fs::path raw = dir / "out.raw";

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(display));
  env.insert("QT_QPA_PLATFORM", "offscreen");  // the window stays off the display: it never has the focus
  env.insert("SDL_AUDIODRIVER", "disk");
  env.insert("SDL_DISKAUDIOFILE", QString::fromStdString(raw.string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "run").string()));
  env.insert("QZ4_VIRTUAL_CARDS", QString::fromStdString(dir.string()));
  env.remove("XDG_SESSION_TYPE");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QZ4_HOTKEYS");
  program.setProcessEnvironment(env);
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile((dir / "stderr.txt").c_str());
  program.start(kProgram, {"-hide"});
  ASSERT_TRUE(program.waitForStarted(5000));

  // Until the program has set up its panel, the key goes nowhere: press again.
  bool heard = false;
  for (int i = 0; i < 60 && !heard; ++i) {
    RunCommand("DISPLAY=" + display + " xdotool key KP_1");
    test::Pump(250);
    heard = HeardSomething(raw);
  }
  program.terminate();
  program.waitForFinished(5000);
  std::ifstream log(dir / "stderr.txt");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(heard) << text;
  EXPECT_NE(text.find("hotkeys: x11"), std::string::npos) << text;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qz4
