// qz4-artgen OUTDIR: draws every picture of the resource set into OUTDIR/<name>.png.
// Run at build time (target qz4_artwork); nothing it draws is kept in git.
#include "Art.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace qz4 {

namespace {

// One row per picture file. Width and height are those of the whole picture with all its frames,
// so 90 x 30 with three frames side by side means frames of 30 x 30. The side along which the
// frames are laid out must divide evenly by their number, which main checks before drawing. A draw
// function learns its frame size only at run time, so one function can serve several rows, as
// DrawIcon does.
struct ImageSpec {
  const char* name;
  int width;
  int height;
  int frames;
  bool stacked;  // frames one above the other instead of side by side
  art::DrawFn draw;
};

// Sizes and frame counts are the ones the skin table asks for.
constexpr ImageSpec kImages[] = {
    {"image_shadow_png", 210, 143, 1, false, art::DrawShadow},
    {"image_bg_png", 417, 436, 1, false, art::DrawMainPanelCn},
    {"image_bg1_png", 417, 436, 1, false, art::DrawMainPanelEn},
    {"image_bg_dlg_png", 25, 66, 1, false, art::DrawDialogPanel},
    {"image_btn_close0_png", 90, 30, 3, false, art::DrawMainClose},
    {"image_btn_menu_png", 90, 30, 3, false, art::DrawMainMenu},
    {"image_btn_close_png", 114, 25, 3, false, art::DrawDialogClose},
    {"image_btn_stop_png", 78, 26, 3, false, art::DrawStopButton},
    {"image_btn_chkswitch_png", 192, 12, 8, false, art::DrawSwitch},
    {"image_dropbtn_png", 48, 16, 3, false, art::DrawFocusRing},
    {"image_btn_check_black_blue_png", 282, 50, 3, false, art::DrawEffectButtonCn},
    {"image_btn_check_black_blue1_png", 258, 50, 3, false, art::DrawEffectButtonEn},
    {"image_btn_check_white_blue_png", 464, 34, 8, false, art::DrawDialogButton},
    {"image_edit_bk_png", 258, 23, 1, false, art::DrawEditBox},
    {"image_split_png", 5, 3, 1, false, art::DrawProgressGroove},
    {"image_progress_vertical_bg_png", 2, 110, 1, false, art::DrawProgressFill},
    {"image_split_v_png", 1, 13, 1, false, art::DrawTabSeparator},
    {"image_tab_skin_png", 232, 24, 4, false, art::DrawTab},
    {"image_slider_bg_png", 80, 8, 4, false, art::DrawSliderRail},
    {"image_slider_pos_png", 68, 8, 4, false, art::DrawSliderPos},
    {"image_slider_thumb_png", 60, 15, 4, false, art::DrawSliderThumb},
    {"image_vscrollbar_png", 24, 44, 3, false, art::DrawVScrollbar},
    {"image_hscrollbar_png", 44, 24, 3, true, art::DrawHScrollbar},
    {"image_tip2_bg_png", 101, 44, 1, false, art::DrawTipBubble},
    {"image_bg_round_white_png", 16, 14, 1, false, art::DrawMenuBackground},
    {"image_menu_item_png", 200, 26, 2, false, art::DrawMenuItem},
    {"image_menu_arrow_png", 32, 16, 2, false, art::DrawMenuArrow},
    {"image_progress_bg_png", 28, 7, 4, false, art::DrawSmallRail},
    {"image_progress_bar_png", 28, 7, 4, false, art::DrawSmallBar},
    {"ICON_LOGO_16", 16, 16, 1, false, art::DrawIcon},
    {"ICON_LOGO_24", 24, 24, 1, false, art::DrawIcon},
    {"ICON_LOGO_32", 32, 32, 1, false, art::DrawIcon},
    {"ICON_LOGO_48", 48, 48, 1, false, art::DrawIcon},
    {"ICON_LOGO_64", 64, 64, 1, false, art::DrawIcon},
    {"ICON_LOGO_256", 256, 256, 1, false, art::DrawIcon},
};

// Draws all frames of one picture by calling its draw function once per frame, with the painter's
// origin moved to that frame's corner. Returns a null image if the pixels could not be allocated,
// and main counts that as a failure.
QImage Render(const ImageSpec& want) {
  QImage image(want.width, want.height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  // A new QImage holds undefined pixels, and the draw functions need not cover their whole frame.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  art::Frame frame;
  // A stacked picture of 44 x 24 with three frames gives frames of 44 x 8; one of 192 x 12 with
  // eight frames side by side gives 24 x 12.
  frame.width = want.stacked ? want.width : want.width / want.frames;
  frame.height = want.stacked ? want.height / want.frames : want.height;
  for (int i = 0; i < want.frames; ++i) {
    frame.index = i;
    // Translation and clip add up, so without this pair the second frame would start from the
    // state the first one left behind.
    painter.save();
    const QPoint origin = want.stacked ? QPoint(0, i * frame.height) : QPoint(i * frame.width, 0);
    painter.translate(origin);
    // A frame never paints into its neighbours.
    painter.setClipRect(QRect(0, 0, frame.width, frame.height));
    want.draw(painter, frame);
    painter.restore();
  }
  painter.end();
  // PNG stores colour that is not multiplied by alpha, while painting was done in premultiplied
  // form.
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

}  // namespace qz4

int main(int argc, char** argv) {
  using namespace qz4;
  if (argc != 2) {
    std::fprintf(stderr, "usage: qz4-artgen OUTDIR\n");
    return 2;
  }
  // Drawing needs fonts but no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform plugin is picked in this constructor, so the variable has to be set before it.
  QGuiApplication app(argc, argv);

  const QString outDir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "qz4-artgen: cannot create %s\n", argv[1]);
    return 1;
  }
  int failures = 0;
  for (const ImageSpec& want : kImages) {
    // An uneven split would lose pixels in Render's integer division, so such a row is not drawn
    // and counts as failed.
    const bool even = want.stacked ? want.height % want.frames == 0 : want.width % want.frames == 0;
    const QString path = outDir + QLatin1Char('/') + QLatin1String(want.name) + QStringLiteral(".png");
    const QImage image = even ? Render(want) : QImage();
    // A failure does not end the loop, so one run names every picture that went wrong; the exit
    // code is then 1.
    if (image.isNull() || !image.save(path, "PNG")) {
      std::fprintf(stderr, "qz4-artgen: cannot write %s\n", qPrintable(path));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
