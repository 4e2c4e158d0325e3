// A click on an effect button to the return of the call that starts playback: the
// toolkit's command event through the panel to the player, with the real clip pack and
// a silent output (the device itself is measured in bench/player).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "SilentAudioOutput.h"
#include "kit/Event.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"

namespace {

void BM_ClickToPlay(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "panel_bench";
  static char* argv[] = {name, nullptr};
  const std::string dir = std::filesystem::temp_directory_path() / "qz4-panel-bench";
  std::filesystem::create_directories(dir);
  qz4::AppEnvironment env;
  env.audio = [] { return std::make_unique<qz4::SilentAudioOutput>(); };
  env.settingsPath = dir + "/qz4config.ini";
  env.watchPresence = false;
  qz4::CMoodApp app(std::move(env));
  if (!app.Init(argc, argv)) {
    state.SkipWithError("the application does not start");
    return;
  }
  qz4::CMainDlg window(app, "LAYOUT:XML_MAINWND_CHINSES");
  window.Create();
  qz4::SWindow* button = window.FindChildByID(3600);
  if (!button || !app.Player().EnsurePlayer()) {
    state.SkipWithError("no effect button or player");
    return;
  }
  for (auto _ : state) {
    qz4::EventCmd click(button);
    button->FireEvent(click);
    benchmark::DoNotOptimize(app.Player().ClipLength());
  }
  if (app.Player().ClipLength() == 0) state.SkipWithError("nothing played (no clip pack beside the program?)");
  window.DestroyWindow();
}
BENCHMARK(BM_ClickToPlay)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
