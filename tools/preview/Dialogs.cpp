/*
 * Shows one of the program's small windows with sample contents, either live or as a picture. The
 * kind selects which dialog is built; a plain tip has none. A live run blocks in the dialog or
 * event loop and prints a dialog's result, while the picture path shows the window, lets Qt
 * process pending events and then composes dialog and tip into one PNG. The tip holder is shared
 * by both paths and by the input dialog.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "effects/HotkeyTable.h"
#include "base/VirtualKeys.h"
#include "kit/App.h"
#include "kit/Controls.h"
#include "ui/InputDlg.h"
#include "ui/TipWnd.h"

namespace qz4 {

namespace {

// Draws the given top-level windows as they stand on the screen into one picture.
bool SaveWindows(const std::vector<QWidget*>& windows, const std::string& out) {
  // Bounding box in screen coordinates. A dialog at (100,100) of 300x200 and a tip at (150,280) of
  // 200x60 give a 300x240 picture with the tip at (50,180).
  QRect area;
  for (QWidget* w : windows) area = area.united(w->geometry());
  QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  for (QWidget* w : windows) {
    QImage part(w->size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::transparent);
    // DrawChildren without the background flag keeps unpainted areas transparent, so windows below
    // show through.
    w->render(&part, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter p(&image);
    p.drawImage(w->geometry().topLeft() - area.topLeft(), part);
  }
  if (image.save(QString::fromStdString(out), "PNG")) return true;
  std::fprintf(stderr, "qz4-preview: cannot write %s\n", out.c_str());
  return false;
}

}  // namespace

int PreviewDialog(SApplication& app, const std::string& kind, bool english, const std::string& out, bool run) {
  // Declared before the dialog, so it is destroyed after the dialog that was given a reference to
  // it.
  CTipHolder tips(app);
  // Stays null for "tip"; the code below takes a null dialog to mean that kind.
  std::unique_ptr<SHostWnd> dlg;
  // The sample names fall on either side of this: 17 and 29 characters in English, 4 and 7 in
  // Chinese.
  const int limit = english ? 21 : 5;
  if (kind == "input" || kind == "input-refused") {
    const QString name = english ? QStringLiteral("Cheering applause") : QStringLiteral("欢呼掌声");
    const QString refused =
        english ? QStringLiteral("A name far too long for a key") : QStringLiteral("欢呼掌声和尖叫");
    dlg = std::make_unique<SDlgInput>(app, tips, kind == "input" ? name : refused, limit);
  } else if (kind == "hotkey") {
    dlg = std::make_unique<SInputHotKeyDlg>(app, MakeHotkey(kModControl | kModAlt, vk::kF1 + 4));
  } else if (kind != "tip") {
    std::fprintf(stderr, "qz4-preview: no dialog \"%s\" (input, input-refused, hotkey, tip)\n", kind.c_str());
    return 2;
  }

  if (run) {
    if (!dlg) {
      tips.ShowTip(QPoint(200, 200), QStringLiteral("输入文本不能为空！"), 2000);
      // No dialog ends the event loop here, so a timer does, half a second after the tip's 2000
      // ms.
      QTimer::singleShot(2500, qApp, &QApplication::quit);
      return QApplication::exec();
    }
    const int result = dlg->DoModal();
    if (auto* input = dynamic_cast<SDlgInput*>(dlg.get()))
      std::printf("result %d, text \"%s\"\n", result, input->GetText().toUtf8().constData());
    else if (auto* hotkey = dynamic_cast<SInputHotKeyDlg*>(dlg.get()))
      std::printf("result %d, hotkey 0x%08x \"%s\"\n", result, hotkey->GetHotkey(),
                  hotkey->GetHotkeyText().toUtf8().constData());
    return 0;
  }

  std::vector<QWidget*> shown;
  if (dlg) {
    if (!dlg->Create()) {
      std::fprintf(stderr, "qz4-preview: %s cannot be built\n", dlg->LayoutId().c_str());
      return 1;
    }
    dlg->show();
    shown.push_back(dlg.get());
    if (kind == "input-refused") {
      // Pressing OK on the too long name is what brings up the refusal tip.
      if (auto* ok = dlg->FindChildByName2<SButton>("btnOK")) ok->Click();
    }
  } else {
    tips.ShowTip(QPoint(200, 200), QStringLiteral("热键已经被其他特效占用，设置热键失败！"), 3000);
  }
  QApplication::processEvents();
  // Added last, so the tip is drawn over the dialog.
  if (tips.Tip()) shown.push_back(tips.Tip());
  return SaveWindows(shown, out) ? 0 : 1;
}

}  // namespace qz4
