// A click on an effect button to the return of the call that starts playback: the
// toolkit's command event through the panel to the player, with the real clip pack and
// a silent output (the device itself is measured in bench/player). And the custom page
// with 1000 effects: an add, a rename and a delete, each with the page on show, in CPU
// time of the UI thread (the events the change posts are run too).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include <fstream>

#include "FakePanelDialogs.h"
#include "SilentAudioOutput.h"
#include "base/Text.h"
#include "effects/panel/UIEventHandler.h"
#include "kit/Event.h"
#include "kit/TabCtrl.h"
#include "shell/settings/SettingsStore.h"
#include "shell/MainDlg.h"
#include "shell/MoodApp.h"

namespace {

// The program's application on a settings file in `dir`, with a silent output.
qz4::AppEnvironment BenchEnvironment(const std::string& dir, qz4::IPanelDialogs* dialogs = nullptr) {
  qz4::AppEnvironment env;
  env.audio = [] { return std::make_unique<qz4::SilentAudioOutput>(); };
  env.settingsPath = dir + "/qz4config.ini";
  env.watchPresence = false;
  env.dialogs = dialogs;
  return env;
}

void BM_ClickToPlay(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "panel_bench";
  static char* argv[] = {name, nullptr};
  const std::string dir = std::filesystem::temp_directory_path() / "qz4-panel-bench";
  std::filesystem::create_directories(dir);
  qz4::CMoodApp app(BenchEnvironment(dir));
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

// The custom page with state.range(0) effects: one add, one rename and one delete (the
// middle effect) per iteration, back to the same list.
void BM_CustomPageEdits(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "panel_bench";
  static char* argv[] = {name, nullptr};
  const std::string dir = std::filesystem::temp_directory_path() / "qz4-panel-bench-custom";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto count = static_cast<int>(state.range(0));
  std::vector<qz4::EffectRecord> records;
  for (int i = 0; i <= count; ++i) {
    const std::string file = dir + "/e" + std::to_string(i) + ".mp3";
    std::ofstream(file) << "x";
    qz4::EffectRecord r;
    r.kind = qz4::kEffectCustom;
    qz4::CopyToFixed(r.name, u"效果");
    qz4::CopyToFixed(r.source, qz4::ToUtf16(file));
    if (i < count) records.push_back(r);
  }
  {
    qz4::CSettingsStore store;
    store.LoadSettings(dir + "/qz4config.ini");
  }
  qz4::SaveCustomEffects(dir + "/qz4config.ini", records);
  qz4::FakePanelDialogs dialogs;
  qz4::CMoodApp app(BenchEnvironment(dir, &dialogs));
  if (!app.Init(argc, argv)) {
    state.SkipWithError("the application does not start");
    return;
  }
  qz4::CMainDlg window(app, "LAYOUT:XML_MAINWND_CHINSES");
  window.Create();
  window.show();
  if (auto* tab = window.FindChildByName2<qz4::STabCtrl>("moodwndtab"))
    tab->SetCurSel(qz4::CUIEventHandler::CustomPage());
  QApplication::processEvents();
  qz4::CUIEventHandler& panel = window.Controller();
  const std::string added = dir + "/e" + std::to_string(count) + ".mp3";
  const int middle = qz4::kFirstCustomId + count / 2;
  for (auto _ : state) {
    dialogs.nameAnswers = {u"新的"};
    panel.AddCustomEffectFiles({added});
    QApplication::processEvents();
    dialogs.nameAnswers = {u"改名"};
    panel.RenameCustomEffect(middle);
    QApplication::processEvents();
    panel.DeleteCustomEffect(qz4::kFirstCustomId + count);
    QApplication::processEvents();
  }
  if (app.Settings().CustomEffects().size() != static_cast<std::size_t>(count) || !window.FindChildByID(middle))
    state.SkipWithError("the list or the page is not as it should be");
  state.counters["ops"] = benchmark::Counter(3, benchmark::Counter::kIsIterationInvariantRate);
  window.DestroyWindow();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CustomPageEdits)->Arg(24)->Arg(1000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
