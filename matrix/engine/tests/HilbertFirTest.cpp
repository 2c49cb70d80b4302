/*
 * Checks the 511-tap Hilbert filter, which turns each stereo frame into a delayed copy of both
 * channels and a quadrature version of both. The tests compare the taps with their formula, read
 * them back through an impulse, and measure the phase and level of a tone. Single steps serve as
 * the reference for block processing under each vector kernel the processor supports.
 */
#include "matrix/engine/HilbertFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "matrix/engine/tests/EngineTestSignals.h"

namespace quormatrix {
namespace {

// Taps at an even distance n from the centre at 255 are zero, and skipping them also avoids
// dividing by n = 0. At tap 0 the window is 0.54 - 0.46 = 0.08 and n is -255, which gives the last
// expectation.
TEST(HilbertFir, TapsAreAWindowedOddKernel) {
  HilbertFir f;
  const double pi = testsig::kPi;
  for (int i = 0; i < HilbertFir::kTaps; ++i) {
    const int n = i - 255;
    if (n % 2 == 0) {
      ASSERT_EQ(f.Tap(i), 0.0f) << i;
      continue;
    }
    const double want = (0.54 - 0.46 * std::cos(2 * pi * i / 510.0)) * 2 / (pi * n);
    ASSERT_EQ(f.Tap(i), static_cast<float>(want)) << i;
    ASSERT_EQ(f.Tap(i), -f.Tap(510 - i)) << i;
  }
  // Next to the centre the kernel is 2/pi, tapered by the window's value there.
  EXPECT_NEAR(f.Tap(256), 0.6366 * 0.99998, 1e-4);
  EXPECT_NEAR(f.Tap(0), -0.08 * 2 / (pi * 255), 1e-9);
}

// The direct outputs lag by 255 frames, the position of the centre tap, which keeps them aligned
// with the quadrature pair. Running 600 frames goes past the 511 taps and shows that the response
// ends.
TEST(HilbertFir, ImpulseGivesTheNegatedTapsAndTheDelayedImpulse) {
  HilbertFir f;
  for (int k = 0; k < 600; ++k) {
    float ld, rd, ql, qr;
    f.Step(k == 0 ? 1.0f : 0.0f, k == 0 ? -0.5f : 0.0f, ld, rd, ql, qr);
    const float tap = k < HilbertFir::kTaps ? f.Tap(k) : 0.0f;
    ASSERT_EQ(ql, -tap) << k;
    ASSERT_EQ(qr, -(tap * -0.5f)) << k;
    ASSERT_EQ(ld, k == 255 ? 1.0f : 0.0f) << k;
    ASSERT_EQ(rd, k == 255 ? -0.5f : 0.0f) << k;
  }
}

class HilbertKernels : public ::testing::TestWithParam<HilbertKernel> {
 protected:
  // The kernel choice is static and shared by all filters, so without this later tests would run
  // on whichever kernel was selected last.
  void TearDown() override { HilbertFir::SelectKernel(HilbertFir::BestAvailableKernel()); }
};

// Every vector kernel, and every block length (whole vectors and remainders),
// reproduces the one-frame-at-a-time sums bit for bit.
TEST_P(HilbertKernels, BlocksOfAnySizeMatchSingleSteps) {
  if (!HilbertFir::SelectKernel(GetParam())) GTEST_SKIP() << "processor lacks this instruction set";
  EXPECT_EQ(HilbertFir::ActiveKernel(), GetParam());
  const auto in = testsig::StereoNoise(5000, 17);
  HilbertFir stepped, blocked;
  // Four runs of 5000 samples each: left and right delayed, then left and right quadrature.
  std::vector<float> want(4 * 5000), got(4 * 5000);
  for (std::size_t i = 0; i < 5000; ++i)
    stepped.Step(in[2 * i], in[2 * i + 1], want[i], want[5000 + i], want[10000 + i], want[15000 + i]);
  // One round of sizes covers 1246 frames. Four rounds reach 4984, and the last 16 frames go as 1,
  // 7 and a shortened 8. The scratch buffers of 512 fit the largest size.
  const std::size_t sizes[] = {1, 7, 16, 31, 32, 33, 100, 512, 511, 3};
  std::size_t pos = 0, k = 0;
  std::vector<float> l(512), r(512);
  while (pos < 5000) {
    const std::size_t n = std::min(sizes[k++ % 10], 5000 - pos);
    for (std::size_t i = 0; i < n; ++i) l[i] = in[2 * (pos + i)], r[i] = in[2 * (pos + i) + 1];
    blocked.ProcessBlock(l.data(), r.data(), n, &got[pos], &got[5000 + pos], &got[10000 + pos], &got[15000 + pos]);
    pos += n;
  }
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Kernels, HilbertKernels,
                         ::testing::Values(HilbertKernel::Scalar, HilbertKernel::Sse2, HilbertKernel::Avx2,
                                           HilbertKernel::Avx512));

TEST(HilbertFir, QuadratureOfAToneIsAQuarterTurnAtEqualLevel) {
  HilbertFir f;
  const double rate = 44100, hz = 1000;
  double dot = 0, ee = 0, qq = 0;
  for (int k = 0; k < 8000; ++k) {
    const float x = static_cast<float>(std::sin(2 * testsig::kPi * hz * k / rate));
    float ld, rd, ql, qr;
    f.Step(x, x, ld, rd, ql, qr);
    // Leaves out the start, where the 511-tap history is still filling and the tone is not yet
    // steady.
    if (k < 1000) continue;
    dot += static_cast<double>(ld) * ql;
    ee += static_cast<double>(ld) * ld;
    qq += static_cast<double>(ql) * ql;
  }
  EXPECT_NEAR(std::sqrt(qq / ee), 1.0, 0.01);
  // The normalised product of the two outputs is the cosine of their phase difference, so zero
  // means a quarter turn.
  EXPECT_NEAR(dot / std::sqrt(ee * qq), 0.0, 0.01);
}

TEST(HilbertFir, ResetClearsTheHistory) {
  HilbertFir f;
  float ld, rd, ql, qr;
  // 300 steps exceed the delay of 255, so without the reset the next direct outputs would be 0.7
  // and -0.2.
  for (int k = 0; k < 300; ++k) f.Step(0.7f, -0.2f, ld, rd, ql, qr);
  f.Reset();
  f.Step(0.0f, 0.0f, ld, rd, ql, qr);
  EXPECT_EQ(ld, 0.0f);
  EXPECT_EQ(rd, 0.0f);
  EXPECT_EQ(ql, 0.0f);
  EXPECT_EQ(qr, 0.0f);
}

}  // namespace
}  // namespace quormatrix
