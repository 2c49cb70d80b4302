// Shapes far larger than the picture: cutting the outline to what can show
// leaves every pixel of the picture as the whole shape gives it, with planes
// no larger than the picture and its margins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "subtitles/subpic/tests/RasterizerTestShapes.h"

using namespace rastertest;

namespace {

constexpr int kWidth = 96, kHeight = 54;

struct ClipPicture {
  std::vector<std::uint32_t> pixels;
  SubPicDesc spd;
  ClipPicture() : pixels(static_cast<std::size_t>(kWidth) * kHeight, 0xFF000000u) {
    spd.w = kWidth;
    spd.h = kHeight;
    spd.bpp = 32;
    spd.pitch = kWidth * 4;
    spd.bits = reinterpret_cast<BYTE*>(pixels.data());
  }
};

struct ClipCase {
  const char* name;
  std::function<void(Rasterizer&)> shape;  // path units, 1/64 pixel
  POINT position;                          // 1/8 pixel
  int radius;                              // border, outline units
  int boxBlur;
  double gaussian;
  bool cut;  // whether anything lies out of reach of the picture
};

struct Drawn {
  ClipPicture picture;
  int planeWidth = 0, planeHeight = 0, outlineRows = 0;
};

// The shape drawn as the renderer draws a word: border pass, then the body
// with a karaoke sweep half way across the shape.
Drawn Draw(const ClipCase& c, bool cut) {
  Rasterizer r;
  c.shape(r);
  const RECT visible{-c.position.x - 16, -c.position.y - 16, kWidth * 8 - c.position.x + 16,
                     kHeight * 8 - c.position.y + 16};
  RECT reached{};
  EXPECT_TRUE(Rasterizer::ReachedArea(visible, c.radius, c.radius, c.boxBlur, c.gaussian, reached));
  // The cut scan-converts only the rows that can show.
  EXPECT_TRUE(r.BuildOutline(cut ? &reached : nullptr));
  if (cut) {
    EXPECT_EQ(r.ClipOutline(visible, c.radius, c.radius, c.boxBlur, c.gaussian), c.cut) << c.name;
  }
  Drawn d;
  d.outlineRows = r.outlineData->height;
  if (c.radius > 0 && !r.outlineData->outline.empty()) {
    r.ellipse = std::make_shared<CEllipse>(c.radius, c.radius);
    r.outlineData->wideBorder = c.radius;
    r.WidenOutline(c.radius);
  }
  EXPECT_TRUE(r.Rasterize(c.position.x & 7, c.position.y & 7, c.boxBlur, c.gaussian)) << c.name;
  if (!r.overlayData) return d;
  d.planeWidth = r.overlayData->overlayWidth;
  d.planeHeight = r.overlayData->overlayHeight;
  const RECT all{0, 0, kWidth, kHeight};
  const DWORD border[6] = {0xFF00FF00u, 0xFFFFFFFFu, 0, 0, 0, 0};
  if (c.radius > 0) r.Draw(d.picture.spd, all, nullptr, c.position.x, c.position.y, border, false, true);
  const DWORD column = static_cast<DWORD>(r.overlayData->sweepWidth / 2);
  const DWORD body[6] = {0xFF2040C0u, 0, 0xFFC04020u, column, 0xFFC04020u, 16777215u};
  r.Draw(d.picture.spd, all, nullptr, c.position.x, c.position.y, body, true, false);
  return d;
}

}  // namespace

TEST(RasterizerClip, PixelsInThePictureAreThoseOfTheWholeShape) {
  const auto circle = [](double cx, double cy, double radius) {
    return [=](Rasterizer& r) { AddCircle(r, cx * 64, cy * 64, radius * 64); };
  };
  const auto ring = [](double cx, double cy, double outer, double inner) {
    return [=](Rasterizer& r) {
      AddCircle(r, cx * 64, cy * 64, outer * 64, true);
      AddCircle(r, cx * 64, cy * 64, inner * 64, false);
    };
  };
  const auto rect = [](double x0, double y0, double x1, double y1) {
    return [=](Rasterizer& r) { AddRect(r, x0 * 64, y0 * 64, x1 * 64, y1 * 64); };
  };
  const ClipCase cases[] = {
      {"a huge disc over the whole picture", circle(40, 30, 700), {13, 21}, 0, 0, 0, true},
      {"a huge ring whose edge crosses the picture", ring(-600, 20, 650, 620), {3, 5}, 24, 0, 0, true},
      {"a ring with a wide border and box blur", ring(500, -300, 560, 520), {44, 17}, 200, 2, 0, true},
      {"a ring with gaussian blur", ring(48, 700, 690, 660), {7, 0}, 40, 0, 1.5, true},
      {"a huge shape below the picture, its border reaching in", rect(-500, 60, 600, 900), {0, 0}, 80, 1, 0, true},
      {"a huge shape left of the picture, wholly out of reach", rect(-2000, -500, -60, 500), {6, 2}, 16, 0, 0, true},
      {"a thin bar across far more than the picture", rect(-3000, 20, 3000, 26), {5, 3}, 8, 1, 0.8, true},
      {"a disc over the picture's left half, strongly blurred", circle(-650, 27, 700), {2, 6}, 0, 0, 4.0, true},
      {"a disc over the picture's top, box blurred four times", circle(48, -680, 700), {1, 7}, 0, 4, 0, true},
      {"a shape inside the picture is left whole", circle(48, 27, 20), {4, 4}, 16, 2, 1.0, false},
  };
  for (const ClipCase& c : cases) {
    const Drawn whole = Draw(c, false);
    const Drawn cut = Draw(c, true);
    EXPECT_TRUE(cut.picture.pixels == whole.picture.pixels) << c.name;
    if (!c.cut) {
      EXPECT_EQ(cut.planeWidth, whole.planeWidth) << c.name;
      continue;
    }
    // The work is bounded by the picture and its margins (border twice, as
    // the cut keeps what a border can carry in, and the blur), not the shape.
    const int borderPixels = (c.radius + 7) / 8 + 1;
    const int blurPixels = c.boxBlur + static_cast<int>(std::ceil(c.gaussian * 3)) + 1;
    const int margin = 2 * borderPixels + 2 * blurPixels + 8;
    EXPECT_LE(cut.planeWidth, kWidth + 2 * margin) << c.name;
    EXPECT_LE(cut.planeHeight, kHeight + 2 * margin) << c.name;
    EXPECT_LE(cut.outlineRows, 8 * (kHeight + 2 * margin)) << c.name;
    EXPECT_GT(whole.planeWidth * whole.planeHeight, cut.planeWidth * cut.planeHeight) << c.name;
  }
}

TEST(RasterizerClip, AnOutlineIsCutOnceAndAnEmptyOneNever) {
  Rasterizer r;
  AddRect(r, -64000, -64000, 64000, 64000);
  ASSERT_TRUE(r.BuildOutline());
  const RECT visible{0, 0, 800, 400};
  EXPECT_TRUE(r.ClipOutline(visible, 0, 0, 0, 0));
  const COutlineData kept = *r.outlineData;
  EXPECT_FALSE(r.ClipOutline(RECT{10, 10, 20, 20}, 0, 0, 0, 0));
  EXPECT_EQ(Runs(r.outlineData->outline), Runs(kept.outline));
  // The origin stays on a whole pixel, the sweep's reference on the whole shape.
  EXPECT_EQ(kept.originX % 8, 0);
  EXPECT_EQ(kept.originY % 8, 0);
  EXPECT_EQ(kept.clipLeft, kept.originX + 8000);
  EXPECT_EQ(kept.fullWidth, 16000 + 1);
  Rasterizer empty;
  EXPECT_FALSE(empty.BuildOutline());
  EXPECT_FALSE(empty.ClipOutline(visible, 0, 0, 0, 0));
}
