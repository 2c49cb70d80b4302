/*
 * Checks the blending and blurring kernels at two levels: direct calls to the kernels that GetRun,
 * GetFill and GaussianBlur select, with the scalar ones as the reference, and calls to
 * Rasterizer::Draw and FillSolidRect on small in-memory pictures. Block builds the shape for the
 * Draw tests, and Picture owns the pixels they write. A target pixel holds blue, green, red and an
 * inverted opacity byte, so 0xFF000000 is an empty pixel and a top byte of 0 an opaque one.
 * Coverage and mask values run from 0 to 64. AVX2 cases run only where HasAvx2 finds the
 * instructions usable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/base/intrin.h"
#include "subtitles/subpic/RasterizerKernels.h"
#include "subtitles/subpic/tests/RasterizerTestShapes.h"

using namespace rastertest;
using RasterizerKernels::Isa;

namespace {

bool HasAvx2() {
  int l0[4], l1[4], l7[4] = {};
  __cpuid(l0, 0);
  __cpuid(l1, 1);
  // Leaf 0 returned the highest leaf the processor knows. Where leaf 7 does not exist, l7 keeps
  // its zeros and so reports no AVX2.
  if (l0[0] >= 7) __cpuidex(l7, 7, 0);
  const auto ecx = static_cast<std::uint32_t>(l1[2]);
  // Bit 27 of ecx says that the system has enabled xgetbv. Executing it without that bit raises an
  // illegal-instruction fault, so 0 is passed instead.
  return Rasterizer::ChooseAvx2(ecx, static_cast<std::uint32_t>(l7[1]), (ecx & (1u << 27)) ? _xgetbv(0) : 0);
}

// spd.bits points into the vector's storage, so a copy of a Picture would still draw into the
// original's pixels, and the vector must not be resized while spd is in use. The pitch counts
// bytes but At indexes pixels: a width of 20 gives a pitch of 80.
struct Picture {
  std::vector<std::uint32_t> pixels;
  SubPicDesc spd;
  Picture(int w, int h, std::uint32_t fill) : pixels(static_cast<std::size_t>(w) * h, fill) {
    spd.w = w;
    spd.h = h;
    spd.bpp = 32;
    spd.pitch = w * 4;
    spd.bits = reinterpret_cast<BYTE*>(pixels.data());
  }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * spd.w + x]; }
};

// A solid 4 x 2 pixel shape (plus margin) drawn at outline position (x, y).
Rasterizer Block(bool border = false) {
  // Path points are in 1/64 pixel, the outline and its border in 1/8 pixel, so a border of 8 is
  // one pixel wide. The outline has to exist before it can be widened, and the widening has to
  // come before Rasterize, which makes the planes that Draw reads.
  Rasterizer r;
  AddRect(r, 0, 0, 4 * 64, 2 * 64);
  EXPECT_TRUE(r.BuildOutline());
  if (border) {
    r.ellipse = std::make_shared<CEllipse>(8, 8);
    r.outlineData->wideBorder = 8;
    r.WidenOutline(8);
  }
  EXPECT_TRUE(r.Rasterize(0, 0, 0, 0));
  return r;
}

}  // namespace

TEST(RasterizerBlend, VectorKernelsGiveTheScalarReferencesBytes) {
  // The fixed seed makes a failing combination repeat on the next run.
  std::mt19937 random(1234);
  auto bytes = [&](std::size_t n, int max) {
    std::vector<BYTE> v(n);
    // max is inclusive: 64 gives the 65 coverage values 0 to 64, and 255 gives every byte value.
    for (auto& b : v) b = static_cast<BYTE>(random() % (max + 1));
    return v;
  };
  std::vector<Isa> isas{Isa::Sse2};
  if (HasAvx2()) isas.push_back(Isa::Avx2);
  const DWORD colours[] = {0xFFFFFFFF, 0x00123456, 0x80FF8000, 0xFF000000, 0x7F7F7F7F, 0x01FFFFFF};
  // Coverage everywhere, and coverage in a few spots only, so that whole
  // blocks of pixels have none (the body at most the plane there too).
  auto sparse = [&](std::size_t n) {
    std::vector<BYTE> v(n, 0);
    // Steps of 19 to 58 leave at least 18 empty pixels between two spots, enough for whole
    // sixteen-pixel blocks without coverage.
    for (std::size_t i = random() % 40; i < n; i += 19 + random() % 40) v[i] = static_cast<BYTE>(1 + random() % 64);
    return v;
  };
  struct Coverage {
    std::vector<BYTE> plane, body;
  };
  // The counts sit on and beside multiples of 16, so both the block loops and the leftover pixels
  // after them are exercised, as is a run with no pixels.
  for (int count : {0, 1, 7, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100, 257}) {
    const auto mask = bytes(count + 1, 64);
    // One pixel more than the run needs. The comparisons below cover it, so a vector kernel that
    // writes past count differs from the scalar result. It also keeps the buffers non-empty when
    // count is 0.
    const auto target = bytes(static_cast<std::size_t>(count) * 4 + 4, 255);
    const auto spots = sparse(count + 1);
    // Independent random planes make body exceed plane in about half of the pixels, independent
    // spots put body where plane is empty, and the last pair makes body and plane equal.
    const Coverage coverages[] = {
        {bytes(count + 1, 64), bytes(count + 1, 64)}, {spots, sparse(count + 1)}, {spots, spots}};
    for (const Coverage& coverage : coverages) {
      const auto& plane = coverage.plane;
      const auto& body = coverage.body;
      for (DWORD colour : colours) {
        for (bool withMask : {false, true}) {
          for (bool onePlane : {false, true}) {
            auto expected = target;
            // Each kernel starts from a fresh copy of target, since it blends in place and a
            // second pass over the same bytes would give another result.
            RasterizerKernels::GetRun(Isa::Scalar, withMask, onePlane)(expected.data(), plane.data(), body.data(),
                                                                       withMask ? mask.data() : nullptr, count, colour);
            for (Isa isa : isas) {
              auto actual = target;
              RasterizerKernels::GetRun(isa, withMask, onePlane)(actual.data(), plane.data(), body.data(),
                                                                 withMask ? mask.data() : nullptr, count, colour);
              ASSERT_EQ(actual, expected)
                  << "isa " << static_cast<int>(isa) << " count " << count << " colour " << std::hex << colour
                  << " mask " << withMask << " one " << onePlane << " coverage " << &coverage - coverages;
            }
          }
        }
        auto expected = target;
        RasterizerKernels::GetFill(Isa::Scalar)(expected.data(), count, colour);
        for (Isa isa : isas) {
          auto actual = target;
          RasterizerKernels::GetFill(isa)(actual.data(), count, colour);
          ASSERT_EQ(actual, expected) << "fill, count " << count;
        }
      }
    }
  }
}

TEST(RasterizerBlend, TheRuleAtItsEnds) {
  // Full coverage of an opaque colour gives the colour and makes the pixel opaque.
  BYTE target[4] = {10, 20, 30, 255};
  const BYTE full = 64, none = 0;
  // Bytes lie in memory as blue, green, red, opacity, so 0xFFC08040 is read back as 0x40, 0x80,
  // 0xC0. The fourth byte falls from 255 to 0 because it stores the opacity inverted. The body
  // pointer may be null here because this kernel works from one plane.
  RasterizerKernels::GetRun(Isa::Scalar, false, true)(target, &full, nullptr, nullptr, 1, 0xFFC08040);
  EXPECT_EQ(target[0], 0x40);
  EXPECT_EQ(target[1], 0x80);
  EXPECT_EQ(target[2], 0xC0);
  EXPECT_EQ(target[3], 0);
  // A colour of opacity 0 leaves every byte value alone.
  for (int t = 0; t < 256; ++t) {
    // With weight a = 0 a byte becomes t * 256 >> 8, which is t again, while the colour adds 255 *
    // 1 >> 8 = 0. A scale of 255 instead of 256 would darken the picture under invisible text.
    BYTE pixel[4] = {static_cast<BYTE>(t), static_cast<BYTE>(t), static_cast<BYTE>(t), static_cast<BYTE>(t)};
    RasterizerKernels::GetRun(Isa::Scalar, false, true)(pixel, &full, nullptr, nullptr, 1, 0x00FFFFFF);
    ASSERT_EQ(pixel[0], t);
    ASSERT_EQ(pixel[3], t);
  }
  // A full mask value keeps full coverage opaque; no coverage changes nothing.
  BYTE masked[4] = {1, 2, 3, 255};
  const BYTE m = 64;
  // The weight is (255 * 64 * 64 + 2048) >> 12 = 255, so the mask's rounding loses nothing at full
  // coverage.
  RasterizerKernels::GetRun(Isa::Scalar, true, true)(masked, &full, nullptr, &m, 1, 0xFF0000FF);
  EXPECT_EQ(masked[0], 0xFF);
  EXPECT_EQ(masked[3], 0);
  BYTE untouched[4] = {1, 2, 3, 255};
  RasterizerKernels::GetRun(Isa::Scalar, false, true)(untouched, &none, nullptr, nullptr, 1, 0xFF0000FF);
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[3], 255);
}

TEST(RasterizerBlend, DrawPlacesTheShapeAndReturnsWhatItTouched) {
  for (bool avx2 : {false, true}) {
    if (avx2 && !HasAvx2()) continue;
    Rasterizer r = Block();
    r.SetUseAvx2(avx2);
    Picture pic(20, 10, 0xFF000000);
    // The entries are pairs of a colour and the column where it starts. 0xFFFFFFFF as the first
    // start selects a single colour; otherwise the second pair, starting at column 0, would
    // replace the green.
    const DWORD colours[4] = {0xFF00FF00, 0xFFFFFFFF, 0, 0};
    // Positions are in 1/8 pixel, so the block covers columns 3 to 6 and rows 2 to 3. The last two
    // arguments choose the body and the border.
    const RECT drawn = r.Draw(pic.spd, RECT{0, 0, 20, 10}, nullptr, 3 * 8, 2 * 8, colours, true, false);
    EXPECT_EQ(drawn.left, 3);
    EXPECT_EQ(drawn.top, 2);
    EXPECT_EQ(pic.At(3, 2), 0x0000FF00u) << "covered: green and opaque";
    EXPECT_EQ(pic.At(6, 3), 0x0000FF00u);
    EXPECT_EQ(pic.At(7, 3), 0xFF000000u) << "right of the shape";
    EXPECT_EQ(pic.At(3, 4), 0xFF000000u) << "below the shape";
    EXPECT_EQ(pic.At(2, 2), 0xFF000000u);
  }
}

TEST(RasterizerBlend, DrawClipsAndTheSwitchColumnFollowsTheClip) {
  Rasterizer r = Block();
  const DWORD colours[4] = {0xFF0000FF, 0, 0xFFFF0000, 0xFFFFFF};
  // Wholly left of the clip: nothing.
  {
    Picture pic(20, 10, 0xFF000000);
    const RECT drawn = r.Draw(pic.spd, RECT{10, 0, 20, 10}, nullptr, 0, 0, colours, true, false);
    // The OR is zero only if all four edges are, which is how Draw reports that it touched
    // nothing.
    EXPECT_EQ(drawn.left | drawn.top | drawn.right | drawn.bottom, 0);
    for (auto px : pic.pixels) ASSERT_EQ(px, 0xFF000000u);
  }
  // The second colour starts at overlay column 2.
  DWORD split[4] = {0xFF0000FF, 0, 0xFFFF0000, 2};
  {
    Picture pic(20, 10, 0xFF000000);
    r.Draw(pic.spd, RECT{0, 0, 20, 10}, nullptr, 0, 0, split, true, false);
    EXPECT_EQ(pic.At(1, 0), 0x000000FFu);
    EXPECT_EQ(pic.At(2, 0), 0x00FF0000u);
  }
  // A clip that skips one column moves the switch by one.
  {
    Picture pic(20, 10, 0xFF000000);
    // The switch stays at picture column 2. Counted from the first drawn column, which is now 1,
    // it comes after one pixel instead of two.
    r.Draw(pic.spd, RECT{1, 0, 20, 10}, nullptr, 0, 0, split, true, false);
    EXPECT_EQ(pic.At(0, 0), 0xFF000000u);
    EXPECT_EQ(pic.At(1, 0), 0x000000FFu);
    EXPECT_EQ(pic.At(2, 0), 0x00FF0000u);
  }
  // A switch at or before the first column draws all in the second colour, past the end all in the first.
  for (DWORD at : {0u, 1000u}) {
    Picture pic(20, 10, 0xFF000000);
    split[3] = at;
    r.Draw(pic.spd, RECT{0, 0, 20, 10}, nullptr, 0, 0, split, true, false);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pic.At(x, 0), at == 0 ? 0x00FF0000u : 0x000000FFu) << at << " " << x;
  }
}

TEST(RasterizerBlend, BorderOnlyIsTheBorderLessTheBody) {
  Rasterizer r = Block(true);
  const DWORD colours[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0, 0};
  Picture border(20, 10, 0xFF000000), both(20, 10, 0xFF000000), nothing(20, 10, 0xFF000000);
  // The position is that of the body, which covers columns 5 to 8 and rows 4 to 5. The one-pixel
  // border hangs outside it, so column 4 belongs to the border.
  r.Draw(border.spd, RECT{0, 0, 20, 10}, nullptr, 5 * 8, 4 * 8, colours, false, true);
  r.Draw(both.spd, RECT{0, 0, 20, 10}, nullptr, 5 * 8, 4 * 8, colours, true, true);
  const RECT none = r.Draw(nothing.spd, RECT{0, 0, 20, 10}, nullptr, 5 * 8, 4 * 8, colours, false, false);
  EXPECT_EQ(none.right, 0);
  EXPECT_EQ(border.At(6, 4), 0xFF000000u) << "inside the body the border adds nothing";
  EXPECT_EQ(both.At(6, 4), 0x00FFFFFFu);
  EXPECT_EQ(border.At(4, 4), 0x00FFFFFFu) << "one pixel left of the body is border";
  EXPECT_EQ(both.At(4, 4), 0x00FFFFFFu);
}

TEST(RasterizerBlend, AMaskScalesTheCoverage) {
  Rasterizer r = Block();
  Picture pic(20, 10, 0xFF000000);
  // The mask has one byte per picture pixel, in rows as wide as the picture, so its index is y *
  // 20 + x.
  std::vector<BYTE> mask(20 * 10, 64);
  mask[0 * 20 + 1] = 0;   // fully clipped
  mask[0 * 20 + 2] = 32;  // half
  const DWORD colours[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0, 0};
  r.Draw(pic.spd, RECT{0, 0, 20, 10}, mask.data(), 0, 0, colours, true, false);
  EXPECT_EQ(pic.At(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(pic.At(1, 0), 0xFF000000u);
  // Coverage and mask each carry 6 fraction bits, hence the shift by 12, with 2048 to round to
  // nearest. Here a = 524288 >> 12 = 128, grey = 255 * 129 >> 8 = 128 and alpha = 255 * 128 >> 8 =
  // 127, so the pixel is 0x7F808080.
  const int a = (255 * 64 * 32 + 2048) >> 12;
  const std::uint32_t grey = static_cast<std::uint32_t>((255 * (a + 1)) >> 8);
  const std::uint32_t alpha = static_cast<std::uint32_t>((255 * (256 - a)) >> 8);
  EXPECT_EQ(pic.At(2, 0), alpha << 24 | grey << 16 | grey << 8 | grey);
}

TEST(RasterizerBlend, FillSolidRectStaysInItsRow) {
  Rasterizer r;
  Picture pic(8, 2, 0xFF000000);
  // Only 3 of the 100 pixels fit. Row 1 is the last one, so an unclipped fill would run past the
  // end of the vector.
  r.FillSolidRect(pic.spd, 5, 1, 100, 0xFF102030);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(pic.At(x, 0), 0xFF000000u);
    EXPECT_EQ(pic.At(x, 1), x >= 5 ? 0x00102030u : 0xFF000000u) << x;
  }
  Picture untouched(8, 2, 0xFF000000);
  r.FillSolidRect(untouched.spd, 0, 2, 4, 0xFF102030);   // the row below the picture
  // A start outside the picture drops the whole run: columns 0 to 2, which it would reach, stay
  // empty too.
  r.FillSolidRect(untouched.spd, -1, 0, 4, 0xFF102030);  // starts left of it
  for (auto px : untouched.pixels) EXPECT_EQ(px, 0xFF000000u);
}

namespace {

// The vector blurs give the plain loops' bytes for `plane`, which the blur
// changes where it is wide enough for the kernel.
void CompareBlurs(const std::vector<BYTE>& plane, int width, int height, int pitch, double sigma,
                  const std::string& what) {
  std::vector<BYTE> scalar = plane, vector = plane;
  ASSERT_TRUE(RasterizerKernels::GaussianBlur(scalar.data(), width, height, pitch, sigma, Isa::Scalar));
  ASSERT_TRUE(RasterizerKernels::GaussianBlur(vector.data(), width, height, pitch, sigma, Isa::Sse2));
  // Without this check the comparison would also pass if no kernel did anything. Narrow planes are
  // exempt: sigma 9.7 needs a width of at least 30.1, so 31 is checked and 17 is not.
  if (width >= 3 * sigma + 1) {
    EXPECT_NE(scalar, plane) << what << ", width " << width << " sigma " << sigma;
  }
  ASSERT_EQ(vector, scalar) << what << ", width " << width << " sigma " << sigma;
  if (HasAvx2()) {
    std::vector<BYTE> wide = plane;
    ASSERT_TRUE(RasterizerKernels::GaussianBlur(wide.data(), width, height, pitch, sigma, Isa::Avx2));
    ASSERT_EQ(wide, scalar) << "AVX2, " << what << ", width " << width << " sigma " << sigma;
  }
}

}  // namespace

TEST(RasterizerBlur, VectorGaussianGivesThePlainLoopsBytes) {
  // Widths around the sixteen-pixel blocks, kernels of odd and even pair
  // counts, full-range bytes as well as coverage values; the pitch's spare
  // columns must keep their guard bytes.
  std::mt19937 random(7);
  const int widths[] = {13, 16, 17, 31, 32, 33, 64, 100};
  const double sigmas[] = {0.8, 1.5, 4.0, 9.7};
  for (int width : widths) {
    for (double sigma : sigmas) {
      for (int range : {65, 256}) {
        // The width is rounded up to 16 and 16 more are added: 13 gives a pitch of 32 and 17 gives
        // 48, which leaves 16 to 31 guard columns.
        const int height = 40, pitch = ((width + 15) & ~15) + 16;
        std::vector<BYTE> plane(static_cast<std::size_t>(pitch) * height, 0xA5);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            plane[static_cast<std::size_t>(y) * pitch + x] = static_cast<BYTE>(random() % range);
        CompareBlurs(plane, width, height, pitch, sigma, "full, range " + std::to_string(range));
      }
      // Mostly empty, as a subtitle's margins are: a few blocks of coverage,
      // among them ones at the row ends and the first and last rows, with
      // empty rows and columns between.
      const int height = 40, pitch = ((width + 15) & ~15) + 16;
      std::vector<BYTE> plane(static_cast<std::size_t>(pitch) * height, 0xA5);
      for (int y = 0; y < height; ++y) std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(y) * pitch, width, 0);
      // Each block is left, top, right, bottom, with right and bottom exclusive.
      const int blocks[][4] = {{0, 0, 2, 3},
                               {width - 3, 0, width, 2},
                               {width / 2, 18, width / 2 + 1, 19},
                               {0, 38, 5, 40},
                               {width - 1, 30, width, 40}};
      for (const auto& block : blocks)
        for (int y = block[1]; y < block[3]; ++y)
          for (int x = std::max(0, block[0]); x < block[2]; ++x)
            plane[static_cast<std::size_t>(y) * pitch + x] = static_cast<BYTE>(1 + random() % 64);
      CompareBlurs(plane, width, height, pitch, sigma, "sparse");
    }
  }
}
