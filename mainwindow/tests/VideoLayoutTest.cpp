/*
 * Checks the arithmetic that takes a video from its stored size to a rectangle in the window,
 * without creating a window or renderer. Inputs are plain structs and sizes, and the results are
 * compared with figures that can be worked out by hand. Several tests change one struct step by
 * step, so a field set early stays in force until the struct is replaced, and reordering steps
 * changes what later expectations measure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mainwindow/VideoLayout.h"

namespace {

using namespace mainwindow;

// Stored size and aspect agree here, so nothing is stretched until a test changes a field;
// assigning a fresh one also drops the override callback of an earlier step.
VideoSizeInputs Pal() {
  VideoSizeInputs in;
  in.native = SIZE{720, 576};
  in.nativeAspect = SIZE{720, 576};
  in.presenterNative = SIZE{720, 576};
  return in;
}

TEST(VideoLayout, VideoSizeWithAspectOverridesAndScreenCorrection) {
  VideoSizeInputs in = Pal();
  in.aspectRatioX = 16;
  in.aspectRatioY = 9;
  EXPECT_EQ(1024, ComputeVideoSize(in).cx);  // drawn by the player
  EXPECT_EQ(576, ComputeVideoSize(in).cy);

  in.keepAspectRatio = false;
  EXPECT_EQ(720, ComputeVideoSize(in).cx);  // stretched pixels

  in = Pal();
  in.nativeAspect = SIZE{4, 3};
  EXPECT_EQ(768, ComputeVideoSize(in).cx);
  in.dvdAspect = SIZE{16, 9};
  EXPECT_EQ(1024, ComputeVideoSize(in).cx);

  // A renderer that takes the override draws the aspect itself.
  std::vector<std::optional<double>> sent;
  in.setArOverride = [&](std::optional<double> ratio) {
    sent.push_back(ratio);
    return true;
  };
  EXPECT_EQ(720, ComputeVideoSize(in).cx);
  // An ASSERT, because sent[0] is read next and would be out of bounds in an empty vector. The
  // count also shows that one computation sends the ratio once.
  ASSERT_EQ(1u, sent.size());
  EXPECT_DOUBLE_EQ(16.0 / 9.0, *sent[0]);

  in = Pal();
  in.native = SIZE{0, 576};
  EXPECT_EQ(0, ComputeVideoSize(in).cx);

  // A screen wider in millimetres than in pixels widens the video, except
  // for the renderers that correct this themselves.
  in = Pal();
  in.compMonDeskARDiff = true;
  in.horzSize = 600;
  in.vertSize = 300;  // 2.0
  in.horzRes = 1600;
  in.vertRes = 1000;  // 1.6
  // Which side grows depends on the larger ratio: at 2.0 against 1.6 the height goes from 576 to
  // 720 and the width stays, at 1.333 the width goes from 720 to 864.
  in.renderer = 11;
  EXPECT_EQ(720, ComputeVideoSize(in).cx);
  EXPECT_EQ(720, ComputeVideoSize(in).cy);  // 576 x 2 / 1.6
  in.horzSize = 400;                        // 1.333: narrower
  EXPECT_EQ(864, ComputeVideoSize(in).cx);  // 720 x 1.6 / 1.333
  for (int renderer : {kRendererEvr, kRendererMadVr}) {
    in.renderer = renderer;
    EXPECT_EQ(720, ComputeVideoSize(in).cx);
    EXPECT_EQ(576, ComputeVideoSize(in).cy);
  }
}

// Modes 4 and 5 scale by the smaller and the larger of 1080 / 480 = 2.25 and 1920 / 640 = 3. Modes
// 6 and 7 lie one and two thirds of the way between them: 1440 + 480 / 3 = 1600, then 1760. They
// share the name of mode 4, so the factor tells them apart.
TEST(VideoLayout, ZoomModesTable) {
  struct Case {
    int mode;
    double w;
    double h;
    const char* name;
  } cases[] = {
      {0, 320, 240, "50%"},           {1, 640, 480, "100%"},          {2, 1280, 960, "200%"},
      {3, 1920, 1080, "stretch"},     {4, 1440, 1080, "touchInside"}, {5, 1920, 1440, "touchOutside"},
      {6, 1600, 1200, "touchInside"}, {7, 1760, 1320, "touchInside"},
  };
  for (const Case& c : cases) {
    const FrameSize f = VideoFrameSize(c.mode, 1920, 1080, SIZE{640, 480});
    EXPECT_DOUBLE_EQ(c.w, f.width) << c.mode;
    EXPECT_DOUBLE_EQ(c.h, f.height) << c.mode;
    EXPECT_STREQ(c.name, ZoomModeName(c.mode));
  }
  EXPECT_DOUBLE_EQ(1600.0 / 1440.0, VideoFrameSize(6, 1920, 1080, SIZE{640, 480}).factor);
  EXPECT_DOUBLE_EQ(1, VideoFrameSize(4, 1920, 1080, SIZE{640, 480}).factor);
}

TEST(VideoLayout, TouchOutsideCropsAndAlignsToTheTop) {
  LayoutInputs in;
  in.areaWidth = 1920;
  in.areaHeight = 1080;
  in.video = SIZE{640, 480};
  in.mode = 5;
  LayoutResult r = LayoutVideoRect(in);
  EXPECT_EQ(0, r.rect.left);
  EXPECT_EQ(1920, r.rect.right);
  EXPECT_EQ(-180, r.rect.top);  // 1440 high, centred
  EXPECT_EQ(1260, r.rect.bottom);

  // This video already touches both sides and leaves 1080 - 800 = 280 spare rows: half go above it
  // when centred, none with alignment 1, all with alignment 2.
  in.mode = 4;
  in.video = SIZE{1920, 800};
  r = LayoutVideoRect(in);
  EXPECT_EQ(140, r.rect.top);
  in.verticalAlign = 1;
  r = LayoutVideoRect(in);  // shorter than the window: aligned up
  EXPECT_EQ(0, r.rect.left);
  EXPECT_EQ(0, r.rect.top);
  EXPECT_EQ(800, r.rect.bottom);
  in.verticalAlign = 2;
  r = LayoutVideoRect(in);
  EXPECT_EQ(280, r.rect.top);
  EXPECT_EQ(1080, r.rect.bottom);
}

// The left edge is (1000 - video width) x (1 - pan): 3000 pixels at 0.5 start at -2000 x 0.5 =
// -1000. A narrower picture follows the same rule, so 500 pixels start at 250.
TEST(VideoLayout, PanPositions) {
  struct Case {
    double video;
    double pan;
    LONG left;
  } cases[] = {{2000, 1.0, 0}, {2000, 0.0, -1000}, {3000, 0.5, -1000}, {1000, 0.5, 0}, {500, 0.5, 250}};
  for (const Case& c : cases) {
    LayoutInputs in;
    in.areaWidth = 1000;
    in.areaHeight = 1000;
    in.video = SIZE{static_cast<LONG>(c.video), 1000};
    in.mode = 1;
    in.panX = c.pan;
    const LayoutResult r = LayoutVideoRect(in);
    EXPECT_EQ(c.left, r.rect.left) << c.video << " " << c.pan;
    EXPECT_EQ(c.left + static_cast<LONG>(c.video), r.rect.right);
  }
}

// The offsets match 2 x pan - 1, so 0.75 gives 0.5 and the centre gives 0. The AR in the text
// includes the zoom: 1920 x 1.5 / (1080 x 1.2) = 2.222.
TEST(VideoLayout, ZoomValuesForARendererThatZooms) {
  LayoutInputs in;
  in.areaWidth = 1920;
  in.areaHeight = 1080;
  in.video = SIZE{1920, 1080};
  in.mode = 3;
  in.zoomX = 1.5;
  in.zoomY = 1.2;
  in.panX = 0.75;
  in.panY = 0.5;
  LayoutResult r = LayoutVideoRect(in);
  EXPECT_EQ("stretch", r.zoom.mode);
  EXPECT_DOUBLE_EQ(1.5, r.zoom.factorX);
  EXPECT_DOUBLE_EQ(1.2, r.zoom.factorY);
  EXPECT_DOUBLE_EQ(0.5, r.zoom.offsetX);
  EXPECT_DOUBLE_EQ(0.0, r.zoom.offsetY);
  EXPECT_EQ(L"Pos 0.750 0.500, Zoom 1.500 1.200, AR 2.222", r.statusText);

  in.userRotation = 90;
  r = LayoutVideoRect(in);
  EXPECT_DOUBLE_EQ(1.2, r.zoom.factorX);  // exchanged for a quarter turn
  EXPECT_DOUBLE_EQ(0.5, r.zoom.offsetY);
  // The two rotations are added before the quarter turn is looked for: 90 + 90 = 180.
  in.fileRotation = 90;
  r = LayoutVideoRect(in);
  EXPECT_DOUBLE_EQ(1.5, r.zoom.factorX);  // half a turn: not exchanged
}

// A width of 800 needs 800 x 1080 / 1920 = 450 rows, leaving 75 above. The last area starts at
// 10,20 to show that the result keeps the area's own coordinates.
TEST(VideoLayout, MainWindowFitsTheVideoWhateverTheZoomMode) {
  struct Case {
    RECT area;
    SIZE video;
    RECT expected;
  } cases[] = {
      {{0, 0, 800, 600}, {1920, 1080}, {0, 75, 800, 525}},
      {{0, 0, 800, 600}, {480, 640}, {175, 0, 625, 600}},
      {{0, 0, 1, 600}, {1920, 1080}, {0, 299, 1, 300}},  // at least 1
      {{10, 20, 810, 470}, {1024, 576}, {10, 20, 810, 470}},
  };
  for (const Case& c : cases) {
    const FittedVideo f = FitVideoIntoArea(c.area, c.video);
    EXPECT_EQ(c.expected.left, f.rect.left);
    EXPECT_EQ(c.expected.top, f.rect.top);
    EXPECT_EQ(c.expected.right, f.rect.right);
    EXPECT_EQ(c.expected.bottom, f.rect.bottom);
  }
}

// The popped menu adds to the top, 10 + 19 = 29, and the tool bars add to the bottom, 40 + 50 =
// 90.
TEST(VideoLayout, HiddenControlsAndMenuExtendTheArea) {
  AreaExtension ext;
  ext.controlsOverVideo = true;
  ext.topHeight = 10;
  ext.leftWidth = 20;
  ext.rightWidth = 30;
  ext.bottomHeight = 40;
  ext.toolBarsHeight = 50;
  ext.toolBarsHide = true;
  ext.menuBarPopped = true;
  ext.menuHeight = 19;
  RECT a = ExtendVideoArea(RECT{0, 0, 800, 600}, ext);
  EXPECT_EQ(-29, a.top);
  EXPECT_EQ(-20, a.left);
  EXPECT_EQ(830, a.right);
  EXPECT_EQ(690, a.bottom);
  ext = AreaExtension{};
  ext.toolBarsOnlyHide = true;
  ext.toolBarsHeight = 50;
  ext.menuBarPopped = true;
  ext.inFullScreenWindow = true;
  ext.menuHeight = 19;
  a = ExtendVideoArea(RECT{0, 0, 800, 600}, ext);
  EXPECT_EQ(0, a.top);
  EXPECT_EQ(650, a.bottom);
}

TEST(VideoLayout, RotationExchangesTheSize) {
  RotationInputs in;
  in.allocatorPresenter = true;
  in.userRotation = 90;
  EXPECT_EQ(1080, RotatedVideoSize(SIZE{1920, 1080}, in).cx);
  in.userRotation = 180;
  EXPECT_EQ(1920, RotatedVideoSize(SIZE{1920, 1080}, in).cx);
  in.presenterExtension = true;  // the presenter rotates by itself
  in.userRotation = 270;
  EXPECT_FALSE(RotationSwapsSize(in));
  in = RotationInputs{};
  in.useFileRotation = true;
  in.previewPresenter = true;
  in.fileRotation = 90;
  EXPECT_TRUE(RotationSwapsSize(in));
  in.fileRotation = 180;
  EXPECT_FALSE(RotationSwapsSize(in));
}

// Fractions are cut, not rounded: 53 / 3 counts as 17, and 177 x 1080 / 1920 = 99.56 gives 99. An
// empty video gives 0 instead of dividing by zero.
TEST(VideoLayout, SeekPreviewIsAThirdBeyondTouchingInside) {
  const SIZE s = SeekPreviewVideoSize(160, 120, SIZE{1920, 1080});
  // full-height width 213; 160 + 53 / 3
  EXPECT_EQ(177, s.cx);
  EXPECT_EQ(99, s.cy);
  EXPECT_EQ(0, SeekPreviewVideoSize(160, 120, SIZE{0, 0}).cx);
}

}  // namespace
