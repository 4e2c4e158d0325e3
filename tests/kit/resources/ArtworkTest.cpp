// The pictures drawn at build time: sizes and frames as the skin table lists them, and
// the looks the controls rely on.
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace qz4 {

namespace {

// Width and height are those of the whole sheet, not of one frame. The name is the file name
// without ".png".
struct Picture {
  const char* name;
  int width;
  int height;
  int frames;
  bool stacked;  // frames one above the other
};

// Example: image_btn_close0_png is 90 wide with 3 frames side by side, so each is 30 wide. Only
// image_hscrollbar_png is stacked, its frames being 24 / 3 = 8 high.
constexpr Picture kPictures[] = {
    {"image_shadow_png", 210, 143, 1, false},
    {"image_bg_png", 417, 436, 1, false},
    {"image_bg1_png", 417, 436, 1, false},
    {"image_bg_dlg_png", 25, 66, 1, false},
    {"image_btn_close0_png", 90, 30, 3, false},
    {"image_btn_menu_png", 90, 30, 3, false},
    {"image_btn_close_png", 114, 25, 3, false},
    {"image_btn_stop_png", 78, 26, 3, false},
    {"image_btn_chkswitch_png", 192, 12, 8, false},
    {"image_dropbtn_png", 48, 16, 3, false},
    {"image_btn_check_black_blue_png", 282, 50, 3, false},
    {"image_btn_check_black_blue1_png", 258, 50, 3, false},
    {"image_btn_check_white_blue_png", 464, 34, 8, false},
    {"image_edit_bk_png", 258, 23, 1, false},
    {"image_split_png", 5, 3, 1, false},
    {"image_progress_vertical_bg_png", 2, 110, 1, false},
    {"image_split_v_png", 1, 13, 1, false},
    {"image_tab_skin_png", 232, 24, 4, false},
    {"image_slider_bg_png", 80, 8, 4, false},
    {"image_slider_pos_png", 68, 8, 4, false},
    {"image_slider_thumb_png", 60, 15, 4, false},
    {"image_vscrollbar_png", 24, 44, 3, false},
    {"image_hscrollbar_png", 44, 24, 3, true},
    {"image_tip2_bg_png", 101, 44, 1, false},
    {"image_bg_round_white_png", 16, 14, 1, false},
    {"image_menu_item_png", 200, 26, 2, false},
    {"image_menu_arrow_png", 32, 16, 2, false},
    {"image_progress_bg_png", 28, 7, 4, false},
    {"image_progress_bar_png", 28, 7, 4, false},
    {"ICON_LOGO_16", 16, 16, 1, false},
    {"ICON_LOGO_24", 24, 24, 1, false},
    {"ICON_LOGO_32", 32, 32, 1, false},
    {"ICON_LOGO_48", 48, 48, 1, false},
    {"ICON_LOGO_64", 64, 64, 1, false},
    {"ICON_LOGO_256", 256, 256, 1, false},
};

// One common pixel format lets images be compared with == however their files are stored. A
// missing file gives a null image, which stays null through the conversion, so callers test
// isNull() first.
QImage LoadPicture(const char* name) {
  const QString path = QStringLiteral(QZ4_ARTWORK_DIR "/") + QLatin1String(name) + QStringLiteral(".png");
  return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// The index counts from 0. Frame 2 of a sheet 192 wide with 8 frames starts at 2 * 192 / 8 = 48.
QImage FrameOf(const QImage& image, const Picture& p, int index) {
  return p.stacked ? image.copy(0, index * p.height / p.frames, p.width, p.height / p.frames)
                   : image.copy(index * p.width / p.frames, 0, p.width / p.frames, p.height);
}

// A fully transparent picture would still pass the size checks; one pixel with some alpha is
// enough here.
bool Visible(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

// Brightness from 0 to 255 in whole numbers. The weights add up to 1000, so white gives 255 and
// pure red gives 255 * 299 / 1000 = 76. Alpha plays no part.
int Luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

}  // namespace

TEST(Artwork, EveryPictureHasItsSizeAndDistinctStateFrames) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const QImage image = LoadPicture(p.name);
    ASSERT_FALSE(image.isNull()) << "missing artwork";
    EXPECT_EQ(image.width(), p.width);
    EXPECT_EQ(image.height(), p.height);
    // A remainder would make FrameOf cut at rounded positions and let the frames drift.
    EXPECT_EQ((p.stacked ? p.height : p.width) % p.frames, 0);
    EXPECT_TRUE(Visible(image));
    // Normal, hover and pushed must look different, or a state change shows nothing.
    const int states = std::min(p.frames, 3);
    // Three frames give the pairs 0-1, 0-2 and 1-2. A picture with one frame has no pair, and
    // frames from the fourth on are not compared.
    for (int a = 0; a < states; ++a)
      for (int b = a + 1; b < states; ++b)
        EXPECT_FALSE(FrameOf(image, p, a) == FrameOf(image, p, b)) << "frames " << a << " and " << b << " are the same";
  }
}

TEST(Artwork, EffectButtonsAreGreyLitWithARedRimAndBlack) {
  struct Case {
    const char* name;
    int frameWidth;
  };
  // The frame widths are a third of the sheets: 282 / 3 = 94 and 258 / 3 = 86.
  for (const Case& c : {Case{"image_btn_check_black_blue_png", 94}, Case{"image_btn_check_black_blue1_png", 86}}) {
    SCOPED_TRACE(c.name);
    const QImage image = LoadPicture(c.name);
    ASSERT_FALSE(image.isNull());
    // The samples lie on each frame's centre column. With a width of 94 that is x = 47 at rest,
    // 141 when lit and 235 when pushed. Row 22 is in the body and row 5 in the rim.
    const int mid = c.frameWidth / 2;
    const QRgb rest = image.pixel(mid, 22);
    const QRgb lit = image.pixel(c.frameWidth + mid, 22);
    const QRgb rim = image.pixel(c.frameWidth + mid, 5);
    const QRgb pushed = image.pixel(2 * c.frameWidth + mid, 22);
    // Grey: no colour cast.
    EXPECT_LT(std::abs(qRed(rest) - qBlue(rest)), 24);
    EXPECT_LT(std::abs(qRed(rest) - qGreen(rest)), 24);
    // Lit: lighter than at rest, with a red rim.
    EXPECT_GT(Luma(lit), Luma(rest) + 30);
    EXPECT_GT(qRed(rim), 200);
    EXPECT_LT(qGreen(rim), 110);
    EXPECT_LT(qBlue(rim), 110);
    // Pushed: a black bar.
    EXPECT_LT(Luma(pushed), 30);
    // Luma ignores alpha, so a fully transparent black pixel would also pass as dark; the bar has
    // to be opaque.
    EXPECT_EQ(qAlpha(pushed), 255);
  }
}

TEST(Artwork, CheckSwitchShowsItsStateAndMainPanelsDiffer) {
  const QImage sw = LoadPicture("image_btn_chkswitch_png");
  ASSERT_FALSE(sw.isNull());
  // The knob sits left when off and right when on.
  auto knobX = [&](int frame) {
    // Finds the brightest pixel of row 6 within a frame 24 wide (192 / 8) and takes its column as
    // the knob's place. Of equally bright columns the leftmost wins, and starting at -1 makes even
    // a black first pixel count.
    int best = 0, bestLuma = -1;
    for (int x = 0; x < 24; ++x) {
      const int l = Luma(sw.pixel(frame * 24 + x, 6));
      if (l > bestLuma) bestLuma = l, best = x;
    }
    return best;
  };
  // Frame 0 is an off state and frame 4 an on state; the column is relative to the frame, whose
  // middle is 12.
  EXPECT_LT(knobX(0), 12);
  EXPECT_GT(knobX(4), 12);
  EXPECT_FALSE(LoadPicture("image_bg_png") == LoadPicture("image_bg1_png"));
}

}  // namespace qz4
