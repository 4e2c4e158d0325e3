// What the window layer costs: a translator lookup (every text shown goes through one),
// building the main window, and filling a page with its 24 effect cells at run time.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "kit/App.h"
#include "kit/HostWnd.h"
#include "kit/Controls.h"
#include "kit/Progress.h"
#include "kit/ScrollView.h"
#include "ui/UiElements.h"

namespace qz4 {

namespace {

// Times text lookup, window building and page filling against one application object, set up at
// first use and then shared. Its resources, element types, definitions and translator are loaded
// in that order, outside the lookup loop's body but on its first call. The first call comes from a
// benchmark, so main must already have made the QApplication.
qz4::SApplication& App() {
  static qz4::SApplication* app = [] {
    static qz4::SApplication a;
    a.Res().AddProvider(std::make_unique<qz4::CQrcResProvider>());
    qz4::RegisterUiElements(a.Registry());
    a.LoadDefinitions();
    a.LoadTranslator("en");
    return &a;
  }();
  return *app;
}

void BM_TranslatorLookup(benchmark::State& state) {
  const QString ctx = QStringLiteral("messagebox");
  const QString texts[] = {QStringLiteral("确定"), QStringLiteral("主持专用"), QStringLiteral("not in the table")};
  int i = 0;
  // Rotates through the three texts, so the average mixes the different lookups, the one meant to
  // miss among them.
  for (auto _ : state) benchmark::DoNotOptimize(App().Tr(ctx, texts[i++ % 3]));
}
BENCHMARK(BM_TranslatorLookup);

void BM_BuildMainWindow(benchmark::State& state) {
  for (auto _ : state) {
    // The window lives for one iteration, so tearing it down is timed along with building it.
    qz4::SHostWnd host(App(), "LAYOUT:XML_MAINWND_ENGLISH");
    benchmark::DoNotOptimize(host.Create());
  }
}
BENCHMARK(BM_BuildMainWindow)->Unit(benchmark::kMillisecond);

void BM_FillPageWith24Cells(benchmark::State& state) {
  qz4::SHostWnd host(App(), "LAYOUT:XML_MAINWND_CHINSES");
  host.Create();
  auto* view = host.FindChildByName2<qz4::SScrollView>("mood_hotkey");
  for (auto _ : state) {
    for (int i = 0; i < 24; ++i) {
      // Every fifth cell starts a row: 0, 5, 10, 15 and 20, which makes four rows of five and a
      // last one of four.
      const bool row = i % 5 == 0;
      const QString xml = QStringLiteral(
                              "<window pos=\"%1,%2\" layout=\"vbox\" gravity=\"center\"><qz4button id=\"%3\" "
                              "class=\"cls_moodbtn_hk_chinese\" dotted=\"1\">效果</qz4button><text extend_top=\"-6\" "
                              "align=\"center\" size=\"-2,-1\"></text></window>")
                              .arg(row ? " 0" : "[-27", row ? "[0" : "{0")
                              .arg(3600 + i);
      view->CreateChildren(xml.toStdString());
    }
    view->DestroyAllChildren();
    // No event loop runs between iterations, so deletions posted through deleteLater are carried
    // out here; otherwise they would pile up from one iteration to the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_FillPageWith24Cells)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  // QApplication goes first and takes out the arguments it knows, leaving the rest to the
  // benchmark library. Widgets need it to exist before the benchmarks run, hence a hand-written
  // main.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
