#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "subtitles/subpic/tests/RasterizerTestShapes.h"

using namespace rastertest;

namespace {

// Coverage of a shape at sub-position (sx, sy), in 1/64 of a pixel.
std::int64_t Coverage(void (*draw)(Rasterizer&), int sx, int sy) {
  Rasterizer r;
  draw(r);
  EXPECT_TRUE(r.BuildOutline());
  EXPECT_TRUE(r.Rasterize(sx, sy, 0, 0));
  return PlaneSum(r.overlayData->bodyPlane, *r.overlayData);
}

}  // namespace

TEST(RasterizerOverlay, CoverageEqualsTheAreaOfRectanglesOnTheEighthPixelGrid) {
  struct Case {
    double x0, y0, x1, y1;
  } cases[] = {{0, 0, 640, 640}, {8, 16, 648, 40}, {104, 72, 104 + 8 * 37, 72 + 8 * 23}, {3000, 5000, 3008, 5008}};
  for (const auto& c : cases) {
    for (int sub = 0; sub < 8; ++sub) {
      Rasterizer r;
      AddRect(r, c.x0, c.y0, c.x1, c.y1);
      ASSERT_TRUE(r.BuildOutline());
      ASSERT_TRUE(r.Rasterize(sub, 7 - sub, 0, 0));
      const auto& o = *r.overlayData;
      const std::int64_t area =
          static_cast<std::int64_t>((c.x1 - c.x0) / 8) * static_cast<std::int64_t>((c.y1 - c.y0) / 8);
      EXPECT_EQ(PlaneSum(o.bodyPlane, o), area) << c.x0 << " sub " << sub;
      EXPECT_EQ(PlaneSum(o.borderPlane, o), 0);
      for (int i = 0; i < o.overlayPitch * o.overlayHeight; ++i) ASSERT_LE(o.bodyPlane[i], 64);
    }
  }
  // An interior pixel of a large rectangle is covered by all 64 samples.
  Rasterizer r;
  AddRect(r, 0, 0, 640, 640);
  r.BuildOutline();
  r.Rasterize(0, 0, 0, 0);
  EXPECT_EQ(r.overlayData->bodyPlane[5 * r.overlayData->overlayPitch + 5], 64);
}

// Every outline unit of every span counted one by one into its pixel: the
// plane the coverage must give byte for byte, its padding columns zero.
std::vector<BYTE> CountedSamples(const std::vector<Span>& spans, const COutlineData& outline, const COverlayData& o) {
  std::vector<BYTE> plane(static_cast<std::size_t>(o.overlayPitch) * o.overlayHeight, 0);
  const std::int64_t shiftX = outline.originX - o.offsetX, shiftY = outline.originY - o.offsetY;
  for (const SpanRun& run : Runs(spans)) {
    const std::int64_t row = (run.row + shiftY) >> 3;
    for (std::int64_t u = run.x1 + shiftX; u < run.x2 + shiftX; ++u) ++plane[row * o.overlayPitch + (u >> 3)];
  }
  return plane;
}

TEST(RasterizerOverlay, CoverageCountsEverySampleOfEverySpan) {
  struct Case {
    const char* name;
    void (*draw)(Rasterizer&);
  } cases[] = {
      {"ring",
       [](Rasterizer& r) {
         AddCircle(r, 2000, 2000, 1280, true);
         AddCircle(r, 2000, 2000, 700, false);
       }},
      {"triangle",
       [](Rasterizer& r) {
         AddPolygon(r, {{0, 0}, {1500, 300}, {400, 1700}});
       }},
      // Runs inside one pixel, across one boundary and across many.
      {"slivers",
       [](Rasterizer& r) {
         AddRect(r, 8, 0, 40, 64);
         AddRect(r, 56, 64, 72, 128);
         AddRect(r, 100, 128, 1900, 192);
         AddRect(r, 64, 192, 128, 256);
       }},
  };
  for (const auto& c : cases) {
    for (int rx : {0, 13}) {
      for (int sub : {0, 3, 7}) {
        Rasterizer r;
        c.draw(r);
        ASSERT_TRUE(r.BuildOutline());
        if (rx > 0) {
          r.ellipse = std::make_shared<CEllipse>(rx, rx);
          r.outlineData->wideBorder = rx;
          r.WidenOutline(rx);
        }
        ASSERT_TRUE(r.Rasterize(sub, 7 - sub, 0, 0));
        const COverlayData& o = *r.overlayData;
        const std::size_t bytes = static_cast<std::size_t>(o.overlayPitch) * o.overlayHeight;
        EXPECT_EQ(std::vector<BYTE>(o.bodyPlane, o.bodyPlane + bytes),
                  CountedSamples(r.outlineData->outline, *r.outlineData, o))
            << c.name << " border " << rx << " sub " << sub;
        EXPECT_EQ(std::vector<BYTE>(o.borderPlane, o.borderPlane + bytes),
                  CountedSamples(r.outlineData->wideOutline, *r.outlineData, o))
            << c.name << " border " << rx << " sub " << sub;
      }
    }
  }
}

TEST(RasterizerOverlay, CoverageDoesNotDependOnTheOrderOfTheSpans) {
  // Spans come row by row from the scan conversion and the widening; an
  // outline given in another order covers the same samples.
  Rasterizer r;
  AddCircle(r, 2000, 2000, 1280, true);
  AddCircle(r, 2000, 2000, 700, false);
  ASSERT_TRUE(r.BuildOutline());
  std::vector<Span>& spans = r.outlineData->outline;
  ASSERT_GT(spans.size(), 100u);
  std::reverse(spans.begin(), spans.end());
  for (std::size_t i = 0; i + 7 < spans.size(); i += 7) std::swap(spans[i], spans[spans.size() - 1 - i / 2]);
  ASSERT_TRUE(r.Rasterize(3, 5, 0, 0));
  const COverlayData& o = *r.overlayData;
  const std::size_t bytes = static_cast<std::size_t>(o.overlayPitch) * o.overlayHeight;
  EXPECT_EQ(std::vector<BYTE>(o.bodyPlane, o.bodyPlane + bytes), CountedSamples(spans, *r.outlineData, o));
}

TEST(RasterizerOverlay, TrianglesAndCirclesCoverCloseToTheirArea) {
  // A triangle of 1500 x 1700 path units (187.5 x 212.5 outline units), and a
  // circle of radius 1280 (160 outline units).
  const double triangle = 0.5 * (1500.0 / 8) * (1700.0 / 8);
  const double circle = 3.14159265358979 * 160 * 160;
  for (int sub : {0, 3, 7}) {
    EXPECT_NEAR(Coverage(
                    [](Rasterizer& r) {
                      AddPolygon(r, {{0, 0}, {1500, 0}, {0, 1700}});
                    },
                    sub, sub),
                triangle, triangle * 0.01);
    EXPECT_NEAR(Coverage([](Rasterizer& r) { AddCircle(r, 3000, 3000, 1280); }, sub, sub), circle, circle * 0.01);
  }
}

TEST(RasterizerOverlay, WithoutBorderOrBlurThereIsNoMargin) {
  Rasterizer r;
  AddRect(r, 0, 0, 640, 320);
  ASSERT_TRUE(r.BuildOutline());
  const int width = r.outlineData->width;
  ASSERT_TRUE(r.Rasterize(3, 0, 0, 0));
  EXPECT_EQ(r.overlayData->overlayWidth, ((width + 3 + 7) >> 3) + 1);
  EXPECT_EQ(r.overlayData->offsetX, r.outlineData->originX - 3);
  EXPECT_EQ(r.overlayData->overlayPitch % 16, 0);
}

TEST(RasterizerOverlay, BlurWidensTheMarginAndKeepsTheBodySharpUnderABorder) {
  Rasterizer r;
  AddRect(r, 0, 0, 640, 640);
  ASSERT_TRUE(r.BuildOutline());
  ASSERT_TRUE(r.Rasterize(0, 0, 0, 0));
  const int plain = r.overlayData->overlayWidth;
  const std::int64_t area = PlaneSum(r.overlayData->bodyPlane, *r.overlayData);
  ASSERT_TRUE(r.Rasterize(0, 0, 0, 2.0));
  // Sigma 2: (trunc(48.5) | 1) = 49 rounded up to 56 outline units, 7 pixels each side.
  EXPECT_EQ(r.overlayData->overlayWidth, plain + 14);
  EXPECT_EQ(r.overlayData->offsetX, r.outlineData->originX - 56);
  // The blur spreads the body; truncating divisions lose a little of it.
  const auto& blurred = *r.overlayData;
  const std::int64_t spread = PlaneSum(blurred.bodyPlane, blurred);
  EXPECT_LE(spread, area);
  EXPECT_GE(spread, area * 85 / 100);
  EXPECT_GT(blurred.bodyPlane[7 * blurred.overlayPitch + 5], 0) << "coverage spread left of the shape";
  EXPECT_LT(blurred.bodyPlane[7 * blurred.overlayPitch + 7], 64);

  // With a border, the blur goes to the border plane only.
  Rasterizer b;
  AddRect(b, 0, 0, 640, 640);
  ASSERT_TRUE(b.BuildOutline());
  b.ellipse = std::make_shared<CEllipse>(13, 13);
  b.outlineData->wideBorder = 13;
  b.WidenOutline(13);
  ASSERT_TRUE(b.Rasterize(0, 0, 0, 1.5));
  const auto& o = *b.overlayData;
  EXPECT_EQ(PlaneSum(o.bodyPlane, o), area) << "the body stays sharp";
  int soft = 0;
  for (int i = 0; i < o.overlayPitch * o.overlayHeight; ++i) soft += o.borderPlane[i] > 0 && o.borderPlane[i] < 64;
  EXPECT_GT(soft, 2 * 4 * 14) << "the border's edges are soft";
  EXPECT_EQ(b.outlineData->wideBorder, 16) << "rounded to whole pixels in place";
}

TEST(RasterizerOverlay, BoxBlurLeavesTheOutermostRowsAndColumnsAlone) {
  Rasterizer r;
  AddRect(r, 0, 0, 640, 640);
  ASSERT_TRUE(r.BuildOutline());
  ASSERT_TRUE(r.Rasterize(0, 0, 3, 0));
  const auto& o = *r.overlayData;
  for (int x = 0; x < o.overlayWidth; ++x) {
    EXPECT_EQ(o.bodyPlane[x], 0);
    EXPECT_EQ(o.bodyPlane[(o.overlayHeight - 1) * o.overlayPitch + x], 0);
  }
  // One pixel of margin: the shape's first column is softened, the row above
  // it (the outermost) is not reached.
  EXPECT_LT(o.bodyPlane[5 * o.overlayPitch + 1], 64);
  EXPECT_GT(o.bodyPlane[5 * o.overlayPitch + 1], 0);
}

TEST(RasterizerOverlay, ATinySigmaNeitherOverflowsNorChangesTheCoverage) {
  auto planes = [](double sigma) {
    Rasterizer r;
    AddCircle(r, 1000, 1000, 700);
    r.BuildOutline();
    r.Rasterize(0, 0, 0, sigma);
    const auto& o = *r.overlayData;
    return std::vector<BYTE>(o.bodyPlane, o.bodyPlane + o.overlayPitch * o.overlayHeight);
  };
  // The margin of sigma 0.001 rounds to one pixel as 0.1 does, so the planes align.
  EXPECT_EQ(planes(0.001), planes(0.1));
  EXPECT_EQ(planes(0.0001), planes(0.1));
}

TEST(RasterizerOverlay, OversizeOverlaysFailWithoutWrappingTheSizeCheck) {
  Rasterizer r;
  // 65536 x 65537 pixels: 2^32 + 2^16 bytes per plane, which a 32-bit product wraps to 65536.
  AddRect(r, 0, 0, 64.0 * 65536 - 64 * 2, 64.0 * 65537 - 64 * 3);
  ASSERT_TRUE(r.BuildOutline());
  EXPECT_FALSE(r.Rasterize(0, 0, 0, 0));
  EXPECT_FALSE(r.overlayData);
}

TEST(RasterizerOverlay, NoOutlineGivesAnEmptyOverlay) {
  Rasterizer r;
  EXPECT_TRUE(r.Rasterize(0, 0, 0, 0));
  ASSERT_TRUE(r.overlayData);
  EXPECT_EQ(r.overlayData->overlayWidth, 0);
  SubPicDesc spd;
  BYTE pixel[4] = {};
  spd.w = spd.h = 1;
  spd.pitch = 4;
  spd.bits = pixel;
  const DWORD colours[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0, 0};
  const RECT drawn = r.Draw(spd, RECT{0, 0, 1, 1}, nullptr, 0, 0, colours, true, false);
  EXPECT_EQ(drawn.right, 0);
}
