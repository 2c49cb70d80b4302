/*
 * Checks the conversion of paths into outlines, rows of spans, and the widening of those outlines
 * by an ellipse. A test draws figures into a Rasterizer, BuildOutline turns the path into spans in
 * outlineData, and Runs decodes them into plain rows and x ranges for comparison. The widening
 * tests go one step further: they set the ellipse and border on the built outline, call
 * WidenOutline and read wideOutline. That order matters, as widening starts from the spans
 * BuildOutline has stored, and a successful build uses up the path.
 */
#include <gtest/gtest.h>

#include <climits>

#include "subtitles/subpic/tests/RasterizerTestFonts.h"
#include "subtitles/subpic/tests/RasterizerTestShapes.h"

using namespace rastertest;

namespace {

// The check inside does not stop the caller, so a failed build is reported and the test goes on
// with whatever spans are there. A successful build consumes the path, so call it once for each
// path drawn.
std::vector<SpanRun> OutlineOf(Rasterizer& r) {
  EXPECT_TRUE(r.BuildOutline());
  return Runs(r.outlineData->outline);
}

}  // namespace

// The failure must still leave an outlineData object behind, so that callers can read a zero width
// and an empty span list instead of meeting a null pointer.
TEST(RasterizerOutline, AnEmptyPathFailsWithAnEmptyOutline) {
  Rasterizer r;
  EXPECT_FALSE(r.BuildOutline());
  ASSERT_TRUE(r.outlineData);
  EXPECT_EQ(r.outlineData->width, 0);
  EXPECT_TRUE(r.outlineData->outline.empty());
}

// The added 64 path units are one whole pixel and move into the origin: x 80..160 starts in the
// pixel at 64, so originX is 64 / 8 = 8 and the spans run from (80 - 64) / 8 = 2 to (160 - 64) / 8
// = 12. In y, 72..112 leaves rows 1 to 5.
TEST(RasterizerOutline, RectanglesOnTheGridGiveExactSpans) {
  Rasterizer r;
  // 8 path units are one outline unit: x 16..96, y 8..48 is 10 by 5 outline units.
  AddRect(r, 16 + 64, 8 + 64, 96 + 64, 48 + 64);
  const auto runs = OutlineOf(r);
  const COutlineData& d = *r.outlineData;
  EXPECT_EQ(d.originX, 8);
  EXPECT_EQ(d.originY, 8);
  ASSERT_EQ(runs.size(), 5u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].row, static_cast<std::int64_t>(1 + i));
    EXPECT_EQ(runs[i].x1, 2);
    EXPECT_EQ(runs[i].x2, 12);
  }
  EXPECT_EQ(r.pathPointCount, 0) << "the path is consumed";
  EXPECT_TRUE(r.pathPoints.empty());
}

TEST(RasterizerOutline, TheOriginFallsOnAWholePixelAndCrossingsRoundToTheNearestUnit) {
  Rasterizer r;
  AddRect(r, 100, 0, 300, 64);
  OutlineOf(r);
  EXPECT_EQ(r.outlineData->originX, 8);
  // 100 - 64 = 36 path units is 4.5 outline units, rounded up.
  EXPECT_EQ(Runs(r.outlineData->outline).front().x1, 5);
}

// Without the closing line the path ends at (200, 500); the build has to join that point to (0, 0)
// itself, or the crossings on that side would be missing and the two outlines would differ.
TEST(RasterizerOutline, AFigureIsClosedWhetherOrNotItsLastLineIsGiven) {
  Rasterizer open, closed;
  AddPolygon(open, {{0, 0}, {640, 100}, {200, 500}}, false);
  AddPolygon(closed, {{0, 0}, {640, 100}, {200, 500}}, true);
  const auto a = OutlineOf(open), b = OutlineOf(closed);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

// The first pair overlaps at x 320..640, and with the same orientation must give a single run from
// 0 to 960 / 8 = 120 on each row. In the second pair the inner square runs the other way and
// cancels the winding, which leaves a hole at 40..80.
TEST(RasterizerOutline, WindingMergesSameOrientationAndCutsHolesWithTheOther) {
  Rasterizer merged;
  AddRect(merged, 0, 0, 640, 640);
  AddRect(merged, 320, 0, 960, 640);
  for (const SpanRun& run : OutlineOf(merged)) {
    EXPECT_EQ(run.x1, 0);
    EXPECT_EQ(run.x2, 120);
  }
  Rasterizer holed;
  AddRect(holed, 0, 0, 960, 960, true);
  AddRect(holed, 320, 320, 640, 640, false);
  const auto runs = OutlineOf(holed);
  int holeRows = 0;
  // A hole row has one run ending at 40 and one starting at 80, so it counts twice. The total is
  // one run for each of the 120 rows and a second one for the 40 hole rows.
  for (const SpanRun& run : runs)
    if (run.x2 == 40 || run.x1 == 80) ++holeRows;
  EXPECT_EQ(holeRows, 2 * 40) << "rows 40..79 hold two runs each, around the hole";
  EXPECT_EQ(runs.size(), 120u + 40u);
}

TEST(RasterizerOutline, SpansDoNotDependOnTheOrderFiguresAreDrawnIn) {
  // Forty bars on the grid, bar i from x = 24 i to 24 i + 16 outline units on
  // rows 0..7, drawn left to right, right to left (each row's crossings far
  // out of order) and interleaved.
  std::vector<int> orders[3];
  for (int i = 0; i < 40; ++i) {
    orders[0].push_back(i);
    orders[1].push_back(39 - i);
    // Alternates between the two ends: 0, 39, 1, 38 and so on up to 19, 20, so each bar is still
    // drawn exactly once.
    orders[2].push_back(i % 2 ? 39 - i / 2 : i / 2);
  }
  // The expected order is by row and then from left to right. Neighbouring bars are 8 units apart,
  // for example 0..16 and 24..40, so no two of them may merge.
  std::vector<SpanRun> expected;
  for (int row = 0; row < 8; ++row)
    for (int i = 0; i < 40; ++i) expected.push_back({row, 24 * i, 24 * i + 16});
  for (const auto& order : orders) {
    Rasterizer r;
    for (int i : order) AddRect(r, 8.0 * 24 * i, 0, 8.0 * (24 * i + 16), 64);
    EXPECT_EQ(OutlineOf(r), expected) << "first bar drawn " << order.front();
  }
}

// Unlike an empty path, a path that yields no spans is a success: OutlineOf expects BuildOutline
// to return true here, and only the outline is empty.
TEST(RasterizerOutline, HorizontalAndVeryShortSegmentsAddNoCrossings) {
  Rasterizer r;
  // A sliver two path units high samples no row.
  AddRect(r, 0, 10, 640, 12);
  OutlineOf(r);
  EXPECT_TRUE(r.outlineData->outline.empty());
}

// The height of 128,000,000 path units would be 16,000,000 outline rows. The five points left
// afterwards are the move and the four lines of the closed rectangle; on success the count would
// be 0.
TEST(RasterizerOutline, OversizeOutlinesFailAsOutOfMemory) {
  Rasterizer r;
  AddRect(r, 0, 0, 64, 64.0 * 2'000'000);
  EXPECT_FALSE(r.BuildOutline());
  EXPECT_EQ(r.pathPointCount, 5) << "the path stays for the caller";
}

// The first two cases pass because bits 1 and 2 of xcr0 are both set in 6 and in 7; the values 2
// and 4 have only one of them each. The remaining cases clear one required bit of ecx or ebx at a
// time, so a forgotten test of any single bit shows up.
TEST(RasterizerOutline, ChooseAvx2NeedsEveryBit) {
  const std::uint32_t ecx = (1u << 28) | (1u << 27) | (1u << 26), ebx = 1u << 5;
  struct Case {
    std::uint32_t ecx, ebx;
    std::uint64_t xcr0;
    bool expected;
  } cases[] = {
      {ecx, ebx, 6, true},
      {ecx, ebx, 7, true},
      {ecx, ebx, 2, false},  // the system does not save the AVX state
      {ecx, ebx, 4, false},
      {ecx, 0, 6, false},
      {ecx & ~(1u << 28), ebx, 6, false},
      {ecx & ~(1u << 27), ebx, 6, false},
      {ecx & ~(1u << 26), ebx, 6, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Rasterizer::ChooseAvx2(c.ecx, c.ebx, c.xcr0), c.expected);
}

// ---- Widening ----

namespace {

// Needs a successful BuildOutline first, since it writes into outlineData. The border is the
// larger radius, so that it covers the ellipse's reach in both directions.
void Widen(Rasterizer& r, int rx, int ry) {
  r.ellipse = std::make_shared<CEllipse>(rx, ry);
  r.outlineData->wideBorder = std::max(rx, ry);
  r.WidenOutline(ry);
}

}  // namespace

// In the four saturated cases the answer follows the sign of the first argument: INT_MAX for 10
// and 3, INT_MIN for -10 and -3. The second argument alone can also put a query out of range, as
// -1 and 8 do.
TEST(RasterizerWiden, EllipseHalfWidthsAndCrossingsOutOfRange) {
  CEllipse e(10, 4);
  EXPECT_EQ(e.HalfWidth(0), 10);
  EXPECT_EQ(e.HalfWidth(4), 0);
  EXPECT_EQ(e.HalfWidth(-2), e.HalfWidth(2));
  EXPECT_EQ(e.HalfWidth(2), 9);  // lround(10 * sqrt(1 - 4 / 16))
  EXPECT_EQ(e.CrossingRow(10, 1), INT_MAX);
  EXPECT_EQ(e.CrossingRow(-10, 1), INT_MIN);
  EXPECT_EQ(e.CrossingRow(3, -1), INT_MAX);
  EXPECT_EQ(e.CrossingRow(-3, 8), INT_MIN);
  // The same query twice answers the same (from the memo the second time).
  const int first = e.CrossingRow(-3, 2);
  EXPECT_EQ(e.CrossingRow(-3, 2), first);
}

// Compares the widening with a slow, direct dilation for each pairing of shape and radii. The
// expected runs are computed from the same built outline, so an error in the scan conversion
// cannot be mistaken for one in the widening.
TEST(RasterizerWiden, WideningEqualsBruteForceDilation) {
  struct Shape {
    const char* name;
    void (*draw)(Rasterizer&);
  } shapes[] = {
      {"rectangle", [](Rasterizer& r) { AddRect(r, 211, 187, 211 + 640, 187 + 384); }},
      {"circle", [](Rasterizer& r) { AddCircle(r, 2000, 2000, 1280); }},
      {"ring",
       [](Rasterizer& r) {
         AddCircle(r, 2000, 2000, 1280, true);
         AddCircle(r, 2000, 2000, 700, false);
       }},
      {"triangle",
       [](Rasterizer& r) {
         AddPolygon(r, {{0, 0}, {1500, 300}, {400, 1700}});
       }},
      {"two rectangles",
       [](Rasterizer& r) {
         AddRect(r, 0, 0, 640, 640);
         AddRect(r, 900, 300, 1500, 1200);
       }},
      // Many spans per row, with gaps both inside and beyond the ellipse's reach.
      {"comb",
       [](Rasterizer& r) {
         // The gap after bar i is 16 * ((7 i) % 11) path units, from 0 to 20 outline units. After
         // bar 0 it is 0, so bars 0 and 1 touch; after bar 1 it is 112, or 14 units, which a half
         // width of 7 just closes and one of 6 does not.
         int x = 0;
         for (int i = 0; i < 24; ++i) {
           AddRect(r, x, 64 * (i % 3), x + 64 + 24 * (i % 4), 900 - 96 * (i % 5));
           x += 64 + 24 * (i % 4) + 16 * ((i * 7) % 11);
         }
       }},
      {"scatter",
       [](Rasterizer& r) {
         // The fixed seed keeps a failure repeatable. The multiplication wraps at 32 bits by
         // design of such a generator, and the lowest 8 bits are dropped because they repeat after
         // short periods.
         std::uint32_t seed = 12345;
         auto next = [&seed](int range) {
           seed = seed * 1664525u + 1013904223u;
           return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
         };
         for (int i = 0; i < 30; ++i) {
           const int x = next(3000), y = next(1500);
           if (i % 2)
             AddRect(r, x, y, x + 40 + next(300), y + 40 + next(300));
           else
             AddCircle(r, x + 200, y + 200, 60 + next(200));
         }
       }},
  };
  // Small radii shrink from the first row out, large ones stay level for several rows.
  const std::pair<int, int> radii[] = {{0, 0}, {8, 0},   {0, 8},  {1, 1},  {3, 3},
                                       {5, 2}, {12, 12}, {20, 7}, {7, 20}, {48, 48}};
  for (const auto& shape : shapes) {
    for (auto [rx, ry] : radii) {
      Rasterizer r;
      shape.draw(r);
      ASSERT_TRUE(r.BuildOutline()) << shape.name;
      Widen(r, rx, ry);
      // Runs neither sorts nor merges, so equality also requires WidenOutline to deliver its spans
      // by row, from left to right, with touching ones already joined.
      EXPECT_EQ(Runs(r.outlineData->wideOutline), BruteForceDilation(r.outlineData->outline, *r.ellipse))
          << shape.name << " rx " << rx << " ry " << ry;
    }
  }
}

// Repeats the comparison on real letter shapes, with curves and enclosed holes. It needs the
// DejaVu Sans file on the system and fails at the first assertion when that cannot be opened.
TEST(RasterizerWiden, GlyphOutlinesWidenAsBruteForceDilation) {
  CGlyphFontMap fonts;
  ASSERT_TRUE(AddDejaVu(fonts, L"DejaVu Sans", 48));
  for (wchar_t ch : std::wstring(L"g&W@s")) {
    for (auto [rx, ry] : {std::pair{16, 16}, std::pair{24, 10}}) {
      Rasterizer r;
      ASSERT_TRUE(r.AddGlyphOutline(true, L"DejaVu Sans", static_cast<std::uint16_t>(ch), 0, fonts));
      ASSERT_TRUE(r.BuildOutline());
      Widen(r, rx, ry);
      EXPECT_EQ(Runs(r.outlineData->wideOutline), BruteForceDilation(r.outlineData->outline, *r.ellipse))
          << static_cast<char>(ch) << " rx " << rx << " ry " << ry;
    }
  }
}

TEST(RasterizerWiden, ZeroRadiiMergeTouchingSpansAndRowsReachRyAround) {
  Rasterizer r;
  AddRect(r, 0, 0, 320, 64);
  AddRect(r, 320, 0, 640, 64);  // touches the first at x = 40
  ASSERT_TRUE(r.BuildOutline());
  Widen(r, 0, 0);
  for (const SpanRun& run : Runs(r.outlineData->wideOutline)) {
    EXPECT_EQ(run.x1, 0);
    EXPECT_EQ(run.x2, 80);
  }
  // The height of 64 path units is 8 rows; unmerged spans would give 16.
  EXPECT_EQ(r.outlineData->wideOutline.size(), 8u);

  Rasterizer one;
  AddRect(one, 0, 0, 320, 8);  // a single outline row
  ASSERT_TRUE(one.BuildOutline());
  // Row 0 grows by 3 rows both ways, giving rows -3 to 3. Entry 3 is row 0 itself, where the
  // ellipse has its full half width of 5: 0..40 becomes -5..45.
  Widen(one, 5, 3);
  const auto wide = Runs(one.outlineData->wideOutline);
  ASSERT_EQ(wide.size(), 7u);
  EXPECT_EQ(wide.front().row, -3);
  EXPECT_EQ(wide.back().row, 3);
  EXPECT_EQ(wide[3].x1, -5);
  EXPECT_EQ(wide[3].x2, 45);
}
