// Renders any layout of the resource set to a PNG, offscreen, in either language, or one
// of the program's dialogs with sample contents (or runs it on the display with --run):
//   qz4-preview LAYOUT --lang cn|en OUT.png [--res DIR] [--demo]
//   qz4-preview --dialog input|input-refused|hotkey|tip --lang cn|en OUT.png [--res DIR]
//   qz4-preview --dialog input|hotkey|tip --lang cn|en --run
// LAYOUT is a resource name ("XML_MSGBOX", "LAYOUT:XML_MAINWND_CHINSES"). --res reads
// resources from a folder laid out like resources/ before the compiled-in set; --demo
// fills the main window's pages with effect buttons from the catalogue, as the running
// program shows them.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "effects/EffectCatalogue.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "kit/HostWnd.h"
#include "kit/Progress.h"
#include "kit/Res.h"
#include "kit/ScrollView.h"
#include "ui/Qz4Button.h"
#include "ui/UiElements.h"

namespace qz4 {

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: qz4-preview LAYOUT --lang cn|en OUT.png [--res DIR] [--demo]\n"
      "       qz4-preview --dialog input|input-refused|hotkey|tip --lang cn|en (OUT.png | --run) [--res DIR]\n");
  return 2;
}

// The grid the mood panel builds: rows of effect buttons placed by moodItemLayout.
void FillDemo(qz4::SHostWnd& host) {
  qz4::SWindow* mood = host.FindChildByName("moodwnd");
  if (!mood) return;
  const QStringList f = QString::fromStdString(mood->GetAttribute("moodItemLayout")).split(QLatin1Char('@'));
  if (f.size() < 9) return;
  const int left = f[0].toInt(), perRow = std::max(1, f[2].toInt()), gap = f[3].toInt(), rowGap = f[4].toInt();
  const QString cls = f[7];
  const bool english = cls.contains(QStringLiteral("english"));
  for (const EffectPage& page : EffectPages()) {
    auto* view = host.FindChildByName2<qz4::SScrollView>(page.scrollView);
    if (!view) continue;
    int k = 0;
    for (const BuiltInEffect& e : page.effects) {
      const bool row = k % perRow == 0;
      QString name = QString::fromStdU16String(e.name);
      if (english && e.english) name = QString::fromStdU16String(e.english);
      const QString xml = QStringLiteral(
                              "<window pos=\"%1%2,%3%4\" layout=\"vbox\" gravity=\"center\"><qz4button id=\"%5\" "
                              "class=\"%6\" dotted=\"1\">%7</qz4button><text extend_top=\"-6\" align=\"center\" "
                              "size=\"-2,-1\"></text></window>")
                              .arg(row ? " " : "[")
                              .arg(row ? left : gap)
                              .arg(row ? "[" : "{")
                              .arg(row ? rowGap : 0)
                              .arg(page.firstId + k)
                              .arg(cls, name.toHtmlEscaped());
      view->CreateChildren(xml.toStdString());
      ++k;
    }
    if (page.effects.empty()) {
      view->CreateChildren(QStringLiteral("<window pos=\" %1,[%2\" layout=\"vbox\" gravity=\"center\"><qz4button "
                                          "id=\"10000\" class=\"%3\" font=\"size:20,bold=1\">+</qz4button></window>")
                               .arg(left)
                               .arg(rowGap)
                               .arg(cls)
                               .toStdString());
    }
  }
  // The effect that "plays" shows lit, as the current effect does.
  if (auto* playing = host.FindChildByID2<qz4::CQz4Button>(kFirstEffectId + 2)) playing->SetCurrentEffect(1);
  if (auto* slider = host.FindChildByName2<qz4::SProgress>("slider_mood_volume")) slider->SetValue(50);
  if (auto* bar = host.FindChildByName2<qz4::SProgress>("progress_mood_play")) bar->SetValue(35);
}

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  std::string layout, lang = "cn", out, resDir, dialog;
  bool demo = false, run = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--lang") && i + 1 < argc)
      lang = argv[++i];
    else if (!std::strcmp(argv[i], "--dialog") && i + 1 < argc)
      dialog = argv[++i];
    else if (!std::strcmp(argv[i], "--run"))
      run = true;
    else if (!std::strcmp(argv[i], "--res") && i + 1 < argc)
      resDir = argv[++i];
    else if (!std::strcmp(argv[i], "--demo"))
      demo = true;
    else if (argv[i][0] == '-')
      return Usage();
    else if (layout.empty())
      layout = argv[i];
    else if (out.empty())
      out = argv[i];
    else
      return Usage();
  }
  // With --dialog the only plain argument is the picture.
  if (!dialog.empty() && out.empty()) std::swap(layout, out);
  const bool wantsPicture = !run;
  if (lang != "cn" && lang != "en") return Usage();
  if (dialog.empty() ? (layout.empty() || out.empty()) : (!layout.empty() || (wantsPicture == out.empty())))
    return Usage();
  if (!run && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);

  qz4::SApplication app;
  if (!resDir.empty()) app.Res().AddProvider(std::make_unique<qz4::CFolderResProvider>(QString::fromStdString(resDir)));
  app.Res().AddProvider(std::make_unique<qz4::CQrcResProvider>());
  qz4::RegisterUiElements(app.Registry());
  if (!app.LoadDefinitions()) std::fprintf(stderr, "qz4-preview: no UI definitions; rendering without them\n");
  if (!app.LoadTranslator(lang)) std::fprintf(stderr, "qz4-preview: translator:%s missing\n", lang.c_str());
  app.LoadMessageBoxTemplate();
  if (!dialog.empty()) return qz4::PreviewDialog(app, dialog, lang == "en", out, run);

  std::string id = layout.find(':') == std::string::npos ? "LAYOUT:" + layout : layout;
  qz4::SHostWnd host(app, id);
  if (!host.Create()) {
    std::fprintf(stderr, "qz4-preview: %s cannot be built\n", id.c_str());
    return 1;
  }
  if (demo) FillDemo(host);
  host.show();
  QApplication::processEvents();
  QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  if (!image.save(QString::fromStdString(out), "PNG")) {
    std::fprintf(stderr, "qz4-preview: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
