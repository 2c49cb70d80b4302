#include <gtest/gtest.h>

#include "mainwindow/WindowGeometry.h"

namespace {

using namespace mainwindow;

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

const RECT kWork{0, 0, 1920, 1040};

// A cover larger than CoverArtSizeLimit is measured at the limit on its
// longer side, its shape kept.
TEST(WindowGeometry, CoverSizeKeepsItsShapeWithinTheLimit) {
  struct Case {
    SIZE cover;
    int limit;
    SIZE expected;
  } cases[] = {{{1200, 800}, 600, {600, 400}},
               {{500, 1000}, 600, {300, 600}},
               {{400, 300}, 600, {400, 300}},
               {{1200, 800}, 0, {1200, 800}}};
  for (const Case& c : cases) {
    const SIZE got = mainwindow::LimitedCoverSize(c.cover, c.limit);
    EXPECT_EQ(got.cx, c.expected.cx) << c.cover.cx << "x" << c.cover.cy << " limit " << c.limit;
    EXPECT_EQ(got.cy, c.expected.cy) << c.cover.cx << "x" << c.cover.cy << " limit " << c.limit;
  }
}

TEST(WindowGeometry, MovingSnapsWithinTheScaledDistance) {
  struct Case {
    int dpi;
    RECT proposed;
    RECT expected;
    bool snapped;
  } cases[] = {
      {96, {15, 100, 815, 700}, {0, 100, 800, 700}, true},           // 15 < 16
      {96, {16, 100, 816, 700}, {16, 100, 816, 700}, false},         // 16 is not
      {192, {31, 100, 831, 700}, {0, 100, 800, 700}, true},          // 32 at 200%
      {96, {1110, 430, 1910, 1030}, {1120, 440, 1920, 1040}, true},  // right and bottom
      {144, {-23, -23, 777, 577}, {0, 0, 800, 600}, true},           // 24 at 150%, outside the edge too
  };
  for (const Case& c : cases) {
    SnapState state;
    RECT r = c.proposed;
    const RECT current{500, 100, 500 + (c.proposed.right - c.proposed.left),
                       100 + (c.proposed.bottom - c.proposed.top)};
    EXPECT_EQ(c.snapped, SnapMovingRect(r, current, POINT{400, 400}, kWork, Dpi{c.dpi, c.dpi}, state))
        << Text(c.proposed);
    EXPECT_TRUE(r == c.expected) << Text(c.proposed) << " -> " << Text(r);
    EXPECT_EQ(c.snapped, state.snapped);
  }
}

TEST(WindowGeometry, SnappedWindowFollowsTheCursorUntilItComesFree) {
  SnapState state;
  const RECT current{100, 100, 900, 700};
  RECT r{10, 100, 810, 700};
  ASSERT_TRUE(SnapMovingRect(r, current, POINT{410, 300}, kWork, Dpi{}, state));
  EXPECT_TRUE(r == (RECT{0, 100, 800, 700}));
  EXPECT_EQ(410, state.anchorCursor.x);
  EXPECT_EQ(10, state.anchorRect.left);

  // The system proposes where the snapped window would go; the cursor decides.
  r = RECT{5, 100, 805, 700};
  ASSERT_TRUE(SnapMovingRect(r, RECT{0, 100, 800, 700}, POINT{415, 300}, kWork, Dpi{}, state));
  EXPECT_EQ(0, r.left);  // cursor 5 further: left 15, still snaps
  r = RECT{10, 100, 810, 700};
  EXPECT_FALSE(SnapMovingRect(r, RECT{0, 100, 800, 700}, POINT{417, 300}, kWork, Dpi{}, state));
  EXPECT_EQ(17, r.left);  // 7 from the anchor: 10 + 7 = 17, free
  EXPECT_FALSE(state.snapped);
}

TEST(WindowGeometry, SizeChangeDuringMoveLeavesTheSnapState) {
  SnapState state;
  state.snapped = true;
  RECT r{3, 3, 700, 500};
  EXPECT_FALSE(SnapMovingRect(r, RECT{0, 0, 800, 600}, POINT{}, kWork, Dpi{}, state));
  EXPECT_TRUE(r == (RECT{3, 3, 700, 500}));
  EXPECT_TRUE(state.snapped);
}

TEST(WindowGeometry, InvisibleBorderPutsTheVisibleFrameOnTheEdge) {
  const InvisibleBorder border = InvisibleBorderFrom(RECT{100, 100, 916, 708}, RECT{107, 100, 909, 701});
  EXPECT_EQ(7, border.left);
  EXPECT_EQ(0, border.top);
  EXPECT_EQ(7, border.right);
  EXPECT_EQ(7, border.bottom);
  const RECT work = ExtendWorkArea(kWork, border);
  SnapState state;
  RECT r{-2, 300, 814, 908};
  ASSERT_TRUE(SnapMovingRect(r, RECT{100, 100, 916, 708}, POINT{}, work, Dpi{}, state));
  EXPECT_EQ(-7, r.left);  // the visible frame at 0
}

TEST(WindowGeometry, SizingSnapsFreelyOrOnlyTheMovedEdges) {
  struct Case {
    unsigned side;
    bool proportional;
    RECT proposed;
    RECT expected;
  } cases[] = {
      {kSizeRight, false, {5, 5, 1910, 1030}, {0, 0, 1920, 1040}},  // every near edge
      {kSizeRight, true, {5, 5, 1910, 1030}, {5, 5, 1920, 1030}},   // right first, bottom not beyond
      {kSizeRight, true, {5, 5, 1910, 1045}, {5, 5, 1920, 1040}},   // bottom beyond and near
      {kSizeBottom, true, {5, 5, 1800, 1030}, {5, 5, 1800, 1040}},
      {kSizeBottom, true, {5, 5, 1925, 1030}, {5, 5, 1920, 1030}},  // right near first: bottom not beyond
      {kSizeLeft, true, {5, 5, 900, 1030}, {0, 5, 900, 1030}},
      {kSizeBottomLeft, true, {100, 5, 900, 1030}, {100, 5, 900, 1040}},
      {kSizeTopLeft, true, {5, -3, 900, 700}, {0, 0, 900, 700}},
      {kSizeTopLeft, true, {100, 10, 900, 700}, {100, 0, 900, 700}},
      {kSizeTopRight, true, {100, 10, 1915, 700}, {100, 10, 1920, 700}},  // top not beyond: stays
      {kSizeTopRight, true, {100, -4, 1915, 700}, {100, 0, 1920, 700}},
      {kSizeTop, true, {5, 10, 900, 700}, {5, 0, 900, 700}},       // left never snaps from the top
      {kSizeRight, true, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}},  // already on the edges
  };
  for (const Case& c : cases) {
    RECT r = c.proposed;
    SnapSizingRect(r, c.side, kWork, Dpi{}, c.proportional);
    EXPECT_TRUE(r == c.expected) << c.side << " " << c.proportional << " " << Text(c.proposed) << " -> " << Text(r);
  }
}

// The second player's sizing: a 1920 x 1080 picture in a window whose frame
// and bars take 16 x 100 around the video area. The dragged edge decides
// which side follows; the corner opposite it stays.
TEST(WindowGeometry, SizingKeepsThePicturesProportionsFromTheDraggedEdge) {
  const SIZE film{1920, 1080};
  const SIZE decoration{16, 100};
  struct Case {
    unsigned side;
    SIZE picture;
    RECT proposed;
    RECT expected;
  } cases[] = {
      // Width-driven: 1160 wide gives 652.5, to 653 high, then 1161 wide.
      {kSizeRight, film, {100, 100, 1276, 740}, {100, 100, 1277, 853}},
      {kSizeBottomRight, film, {100, 100, 1276, 900}, {100, 100, 1277, 853}},
      {kSizeLeft, film, {0, 100, 1076, 740}, {0, 100, 1076, 796}},
      {kSizeBottomLeft, film, {0, 100, 1076, 900}, {0, 100, 1076, 796}},
      {kSizeTopLeft, film, {0, 50, 1076, 740}, {0, 44, 1076, 740}},
      {kSizeTopRight, film, {100, 50, 1276, 740}, {100, -13, 1277, 740}},
      // Height-driven: 640 high gives 1138 wide.
      {kSizeBottom, film, {100, 100, 1076, 840}, {100, 100, 1254, 840}},
      {kSizeTop, film, {100, 0, 1076, 740}, {100, 0, 1254, 740}},
      // A square cover keeps the area square.
      {kSizeRight, SIZE{600, 600}, {0, 0, 516, 400}, {0, 0, 516, 600}},
      // Not an edge, or no picture: nothing.
      {9, film, {100, 100, 1276, 740}, {100, 100, 1276, 740}},
      {kSizeRight, SIZE{0, 0}, {100, 100, 1276, 740}, {100, 100, 1276, 740}},
  };
  for (const Case& c : cases) {
    RECT r = c.proposed;
    KeepAspectSizingRect(r, c.side, c.picture, decoration);
    EXPECT_TRUE(r == c.expected) << c.side << " " << Text(c.proposed) << " -> " << Text(r);
  }
}

// Snapping while the proportions are kept: the near edge goes onto the work
// area, the shape follows, and the edge that must stand is put back.
TEST(WindowGeometry, SizingSnapsAndReproportionsKeepingTheStandingEdge) {
  const auto reproportion = [](RECT& r, unsigned side) { KeepAspectSizingRect(r, side, SIZE{1920, 1080}, {16, 100}); };
  struct Case {
    unsigned side;
    int dpi;
    RECT proposed;
    RECT expected;
  } cases[] = {
      // 10 pixels from the line snaps onto it; 16 do not.
      {kSizeLeft, 96, {10, 100, 1076, 740}, {0, 100, 1076, 796}},
      {kSizeLeft, 96, {16, 100, 1076, 740}, {16, 100, 1076, 740}},
      // Twice the distance at 192 dpi.
      {kSizeLeft, 192, {20, 100, 1076, 740}, {0, 100, 1076, 796}},
      // The new shape leaves the bottom just past the work area: it snaps
      // too, and the right edge is put back where the drag left it.
      {kSizeLeft, 96, {10, 350, 1076, 1000}, {11, 350, 1076, 1040}},
      // From the right: the bottom follows onto the work area, nothing is put back.
      {kSizeRight, 96, {700, 270, 1910, 900}, {700, 270, 1907, 1040}},
      // From the top: the top snaps and the left edge stays.
      {kSizeTop, 96, {100, 8, 1076, 740}, {100, 0, 1254, 740}},
      // Nothing near: nothing changes.
      {kSizeBottomRight, 96, {100, 100, 1276, 853}, {100, 100, 1276, 853}},
  };
  for (const Case& c : cases) {
    RECT r = c.proposed;
    SnapSizingRectKeepingAspect(r, c.side, kWork, Dpi{c.dpi, c.dpi}, reproportion);
    EXPECT_TRUE(r == c.expected) << c.side << " at " << c.dpi << " " << Text(c.proposed) << " -> " << Text(r);
  }
}

TEST(WindowGeometry, CtrlInvertsLimitWindowProportions) {
  EXPECT_TRUE(ProportionalSizing(true, false, SIZE{640, 360}));
  EXPECT_FALSE(ProportionalSizing(true, true, SIZE{640, 360}));
  EXPECT_TRUE(ProportionalSizing(false, true, SIZE{640, 360}));
  EXPECT_FALSE(ProportionalSizing(false, true, SIZE{0, 0}));  // no video
}

TEST(WindowGeometry, FitWindowRectKeepsSnappedEdgesAndStaysInside) {
  struct Case {
    RECT window;
    SIZE size;
    bool snapped;
    RECT expected;
  } cases[] = {
      {{100, 100, 900, 700}, {400, 300}, false, {300, 250, 700, 550}},        // centred on the window
      {{0, 0, 800, 600}, {400, 300}, true, {0, 0, 400, 300}},                 // snapped top-left kept
      {{1120, 440, 1920, 1040}, {400, 300}, true, {1520, 740, 1920, 1040}},   // snapped bottom-right kept
      {{1500, 900, 1900, 1000}, {800, 600}, false, {1120, 440, 1920, 1040}},  // pushed inside
      {{100, 100, 900, 700}, {4000, 3000}, false, {0, 0, 1920, 1040}},        // limited to the work area
  };
  for (const Case& c : cases) {
    const RECT r = FitWindowRectToWorkArea(c.window, c.size, kWork, c.snapped);
    EXPECT_TRUE(r == c.expected) << Text(c.window) << " -> " << Text(r);
  }
}

TEST(WindowGeometry, FullScreenFrameMovedFillsTheMonitorItLandsOn) {
  const std::vector<RECT> monitors{{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}};
  EXPECT_TRUE(*FullScreenMoveTarget(POINT{2000, 10}, monitors) == monitors[1]);
  EXPECT_TRUE(*FullScreenMoveTarget(POINT{0, 0}, monitors) == monitors[0]);
  EXPECT_FALSE(FullScreenMoveTarget(POINT{-5, 10}, monitors).has_value());
}

TEST(WindowGeometry, PanScanZoomIsKeptOnlyInRange) {
  EXPECT_EQ(std::make_pair(1.5, 0.5), *ParsePanScanZoom(L"1.5,0.5"));
  EXPECT_EQ(std::make_pair(0.196, 5.0), *ParsePanScanZoom(L"0.196,5"));
  EXPECT_FALSE(ParsePanScanZoom(L"0.1,1").has_value());
  EXPECT_FALSE(ParsePanScanZoom(L"1,5.01").has_value());
  EXPECT_FALSE(ParsePanScanZoom(L"1").has_value());
  EXPECT_FALSE(ParsePanScanZoom(L"").has_value());
}

DefaultSizeInputs Defaults(int dpi) {
  DefaultSizeInputs d;
  d.dpi = Dpi{dpi, dpi};
  d.controlsBottom = 60;
  d.nonClient = SIZE{16, 59};
  return d;
}

TEST(WindowGeometry, DefaultSizeScalesWithDpiAndLogo) {
  SIZE s = DefaultWindowSize(Defaults(96));
  EXPECT_EQ(360 + 16, s.cx);
  EXPECT_EQ(150 + 60 + 59, s.cy);
  s = DefaultWindowSize(Defaults(192));
  EXPECT_EQ(720 + 16, s.cx);
  EXPECT_EQ(300 + 60 + 59, s.cy);
  DefaultSizeInputs d = Defaults(96);
  d.logo = SIZE{500, 400};
  s = DefaultWindowSize(d);
  EXPECT_EQ(516, s.cx);
  EXPECT_EQ(519, s.cy);
  d = Defaults(96);
  d.logoId = 206;
  d.rememberWindowSize = false;
  d.autoZoom = true;
  EXPECT_EQ(60 + 59, DefaultWindowSize(d).cy);
}

PlacementInputs TwoMonitors() {
  PlacementInputs in;
  in.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1200}, {1920, 0, 3840, 1160}}};
  in.minimum = SIZE{300, 200};
  in.lastWindowRect = RECT{2100, 100, 2740, 580};
  in.defaults = Defaults(96);
  return in;
}

TEST(WindowGeometry, StartPlacement) {
  struct Case {
    const char* name;
    int monitorIndex;
    bool rememberPos;
    bool rememberSize;
    FixedSize fixed;
    int monitorCount;
    RECT expected;
    bool remembered;
  } cases[] = {
      {"remembered on the second monitor", 0, true, true, {}, 2, {2100, 100, 2740, 580}, true},
      {"remembered monitor removed", 0, true, true, {}, 1, {640, 280, 1280, 760}, false},
      {"fixed size and position on monitor 2", 2, false, true, {640, 480, 0, 0}, 2, {1920, 0, 2560, 480}, true},
      {"fixed size below the minimum", 1, false, true, {100, 100}, 2, {810, 420, 1110, 620}, false},
      {"centred default size", 1, false, false, {}, 2, {772, 385, 1148, 654}, false},
      {"asked monitor must show the remembered place", 1, true, true, {}, 2, {640, 280, 1280, 760}, false},
      {"monitor index out of range is the nearest", 5, false, true, {}, 2, {640, 280, 1280, 760}, false},
  };
  for (const Case& c : cases) {
    PlacementInputs in = TwoMonitors();
    in.monitors.resize(c.monitorCount);
    in.monitorIndex = c.monitorIndex;
    in.rememberWindowPos = c.rememberPos;
    in.rememberWindowSize = c.rememberSize;
    in.fixed = c.fixed;
    const Placement p = ChooseDefaultWindowRect(in);
    EXPECT_TRUE(p.rect == c.expected) << c.name << ": " << Text(p.rect);
    EXPECT_EQ(c.remembered, p.remembered) << c.name;
  }
}

TEST(WindowGeometry, ResetSizeAfterClose) {
  const RECT last{10, 10, 650, 490};
  EXPECT_EQ(640, ResetWindowSize(FixedSize{}, true, last, Defaults(96)).cx);
  EXPECT_EQ(376, ResetWindowSize(FixedSize{}, false, last, Defaults(96)).cx);
  EXPECT_EQ(800, ResetWindowSize(FixedSize{800, 450}, true, last, Defaults(96)).cx);
}

TEST(WindowGeometry, MinimumTrackSizeCountsMenuAndToolBar) {
  MinTrackInputs in;
  in.controlsMinimum = SIZE{110, 170};
  in.nonClient = SIZE{16, 39};
  in.systemMinimum = SIZE{136, 39};
  EXPECT_EQ(136, MinimumTrackSize(in).cx);  // SM_CXMIN wins over 110 + 16
  EXPECT_EQ(209, MinimumTrackSize(in).cy);
  in.menuBarCounts = true;
  in.menuHeight = 20;
  in.menuItemWidths = {40, 50, 60};
  EXPECT_EQ(10 + 150 + 16, MinimumTrackSize(in).cx);
  in.toolBarVisible = true;
  in.toolButtonSize = 24;
  in.toolButtonCount = 10;
  in.toolBarExtraWidth = 30;
  // (24 + 8) x 7 + 2 x max(4, 7) + 30
  EXPECT_EQ(224 + 14 + 30 + 16, MinimumTrackSize(in).cx);
  in = MinTrackInputs{};
  in.systemMinimum = SIZE{136, 39};
  EXPECT_EQ(136, MinimumTrackSize(in).cx);
  EXPECT_EQ(3840 + 16, MaximumTrackSize(SIZE{3840, 1200}, 16, true, 4).cx);
  EXPECT_EQ(1204, MaximumTrackSize(SIZE{3840, 1200}, 16, true, 4).cy);
  EXPECT_EQ(1200, MaximumTrackSize(SIZE{3840, 1200}, 16, false, 4).cy);
}

TEST(WindowGeometry, OnlyOrdinaryWindowsAreRemembered) {
  EXPECT_TRUE(RememberOnMove(false, true, false));
  EXPECT_FALSE(RememberOnMove(true, true, false));
  EXPECT_FALSE(RememberOnMove(false, true, true));
  EXPECT_TRUE(RememberRectOnSize(false, true, 0));
  EXPECT_FALSE(RememberRectOnSize(false, true, 1));
  EXPECT_FALSE(RememberRectOnSize(false, true, 2));
  EXPECT_FALSE(RememberRectOnSize(false, false, 0));
}

TEST(WindowGeometry, LastWindowRectBytes) {
  const RECT r{-1920, 5, 100, 70000};
  const std::vector<unsigned char> bytes = WindowRectToBytes(r);
  ASSERT_EQ(16u, bytes.size());
  EXPECT_EQ(0x80, bytes[0]);  // -1920 little-endian
  EXPECT_EQ(0xf8, bytes[1]);
  EXPECT_EQ(0xff, bytes[3]);
  EXPECT_TRUE(*WindowRectFromBytes(bytes) == r);
  EXPECT_FALSE(WindowRectFromBytes(std::vector<unsigned char>(15)).has_value());
}

}  // namespace

namespace {

using namespace mainwindow;

// The video area lies inside the window by a frame of 8, 31, 8 and 8 pixels.
RECT AreaOf(const RECT& w) { return RECT{w.left + 8, w.top + 31, w.right - 8, w.bottom - 8}; }

TEST(WindowGeometry, ZoomWindowWidensUntilTheShapeMatchesThenKeepsIt) {
  ZoomWindowInputs in;
  in.minimum = SIZE{136, 200};
  in.video = SIZE{1920, 1080};
  in.workArea = RECT{0, 0, 1920, 1040};
  in.window = RECT{100, 100, 756, 619};  // area 640 x 480
  LONG width = 640;
  bool followed = false;
  for (int step = 0; step < 20; ++step) {
    in.area = AreaOf(in.window);
    const ZoomWindowResult r = ZoomWindowStep(in);
    const RECT area = AreaOf(r.rect);
    EXPECT_FALSE(r.maximize);
    if (!followed && area.bottom - area.top == 480) {
      EXPECT_EQ(width + 16, area.right - area.left) << step;  // wider, height unchanged
    } else {
      followed = true;  // from here on the area has the video's shape
      EXPECT_NEAR(0.5625, (area.bottom - area.top) / static_cast<double>(area.right - area.left), 0.01) << step;
    }
    width = area.right - area.left;
    in.window = r.rect;
  }
  EXPECT_TRUE(followed);
}

TEST(WindowGeometry, ZoomWindowStepsScaleAndMaximizeAtTheWorkArea) {
  ZoomWindowInputs in;
  in.minimum = SIZE{136, 200};
  in.workArea = RECT{0, 0, 1920, 1040};
  in.window = RECT{100, 100, 756, 619};
  in.area = AreaOf(in.window);
  in.video = SIZE{640, 480};  // already the area's shape
  in.dpi = Dpi{144, 144};
  ZoomWindowResult r = ZoomWindowStep(in);
  EXPECT_EQ(640 + 24, AreaOf(r.rect).right - AreaOf(r.rect).left);  // MulDiv(16, 144, 96)
  EXPECT_EQ(498, AreaOf(r.rect).bottom - AreaOf(r.rect).top);
  in.direction = -1;
  r = ZoomWindowStep(in);
  EXPECT_EQ(640 - 24, AreaOf(r.rect).right - AreaOf(r.rect).left);

  in = ZoomWindowInputs{};
  in.minimum = SIZE{136, 200};
  in.workArea = RECT{0, 0, 1920, 1040};
  // Partly above the work area, so no second step: both sides clamp.
  in.window = RECT{0, -5, 1904, 1036};
  in.area = AreaOf(in.window);
  in.video = SIZE{1888, 1002};
  r = ZoomWindowStep(in);
  EXPECT_TRUE(r.maximize);
  EXPECT_TRUE(r.rect == in.workArea);

  // Inside it, a step clamped to the full height within 32 pixels is worked
  // out again from that height, the width following the video's shape.
  in.window = RECT{0, 0, 1904, 1036};
  in.area = AreaOf(in.window);
  in.video = SIZE{1888, 997};
  r = ZoomWindowStep(in);
  EXPECT_FALSE(r.maximize);
  EXPECT_TRUE(r.rect == (RECT{0, 0, 1912, 1040})) << Text(r.rect);
}

}  // namespace

namespace {

using namespace mainwindow;

TEST(WindowGeometry, TheAutomaticFitKeepsTheWindowBetweenItsSharesOfTheWorkArea) {
  const RECT work{0, 0, 1920, 1040};
  struct Case {
    SIZE video;
    int factorMin, factorMax;
    double expected;
  } cases[] = {
      // 40 % of 1040 is 416 rows: a 360-row film grows to them.
      {{640, 360}, 40, 80, 416.0 / 360},
      // 80 % of 1040 is 832 rows, fewer than 80 % of the width allows.
      {{3840, 2160}, 40, 80, 832.0 / 2160},
      // Between the shares: the film's own size.
      {{1280, 720}, 40, 80, 1.0},
  };
  for (const Case& c : cases) {
    AutoFitInputs in;
    in.video = c.video;
    in.workArea = work;
    in.factorMin = c.factorMin;
    in.factorMax = c.factorMax;
    EXPECT_NEAR(c.expected, AutoFitScale(in), 1e-9) << c.video.cx << "x" << c.video.cy;
  }
  // No room left beside the decoration: no fit.
  AutoFitInputs crowded;
  crowded.video = SIZE{640, 360};
  crowded.workArea = work;
  crowded.extraHeight = 2000;
  EXPECT_EQ(0, AutoFitScale(crowded));
}

TEST(WindowGeometry, TheZoomedWindowIsTheVideoAndItsFrameCutToTheWorkArea) {
  ZoomSizeInputs base;
  base.window = RECT{100, 100, 900, 820};
  base.minimum = SIZE{300, 200};
  base.decoration = SIZE{16, 59};
  base.controls = SIZE{0, 80};
  base.workArea = RECT{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    SIZE content;
    double scale;
    bool fitting;
    SIZE expected;
  } cases[] = {
      {"own size", {640, 360}, 1, true, {656, 499}},
      {"double", {640, 360}, 2, true, {1296, 859}},
      {"smaller than the bars allow", {160, 90}, 1, true, {300, 229}},
      // 1040 - 139 rows are left: the width follows the film's shape.
      {"taller than the work area", {1280, 1024}, 1, true, {1142, 1040}},
      // Stretching modes cut each side on its own.
      {"taller, not fitting", {1280, 1024}, 1, false, {1296, 1040}},
      {"wider than the work area", {3840, 1080}, 1, true, {1920, 675}},
  };
  for (const Case& c : cases) {
    ZoomSizeInputs in = base;
    in.content = c.content;
    in.scale = c.scale;
    in.fittingMode = c.fitting;
    const SIZE s = ZoomWindowSize(in);
    EXPECT_EQ(c.expected.cx, s.cx) << c.name;
    EXPECT_EQ(c.expected.cy, s.cy) << c.name;
  }
  // Ignoring the video, a window up to 3799 x 419 keeps its width.
  ZoomSizeInputs ignore = base;
  ignore.content = SIZE{640, 360};
  ignore.ignoreVideoSize = true;
  ignore.window = RECT{0, 0, 700, 400};
  EXPECT_EQ(700, ZoomWindowSize(ignore).cx);
  EXPECT_EQ(200, ZoomWindowSize(ignore).cy);
}

TEST(WindowGeometry, AZoomedWindowKeepsItsTopLeftCornerUnlessAskedToRecentre) {
  const RECT work{0, 0, 1920, 1040};
  const RECT window{100, 100, 900, 820};
  EXPECT_EQ(Text(RECT{100, 100, 756, 599}), Text(ZoomWindowRect(window, SIZE{656, 499}, work, false, false)));
  EXPECT_EQ(Text(RECT{172, 211, 828, 710}), Text(ZoomWindowRect(window, SIZE{656, 499}, work, false, true)));
  // Pushed back into the work area.
  EXPECT_EQ(Text(RECT{0, 100, 1920, 775}), Text(ZoomWindowRect(window, SIZE{1920, 675}, work, false, false)));
  EXPECT_EQ(Text(RECT{100, 0, 1242, 1040}), Text(ZoomWindowRect(window, SIZE{1142, 1100}, work, false, false)));
}

}  // namespace
