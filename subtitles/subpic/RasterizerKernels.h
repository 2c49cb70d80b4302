// The blending kernels behind Rasterizer::Draw and FillSolidRect, open to
// tests and benchmarks: each exists as a scalar reference and in SSE2 and
// AVX2 forms that must give the same bytes.
//
// The rule per pixel, with s the coverage (0..64), m the mask value (0..64)
// and A the colour's opacity: a = (A s + 32) >> 6, or (A s m + 2048) >> 12
// with a mask; each colour byte T of the target becomes
// (T (256 - a) + K (a + 1)) >> 8 with K the colour's byte, and the inverted
// alpha byte becomes (T (256 - a)) >> 8.
#pragma once

#include "platform/base/types.h"

namespace RasterizerKernels {

enum class Isa { Scalar, Sse2, Avx2 };

// Blends `count` pixels of one row. The coverage is `plane`, or
// max(plane - body, 0) when `body` is given; `mask` (when the kernel takes
// one) scales it.
using RunFn = void (*)(BYTE* dst, const BYTE* plane, const BYTE* body, const BYTE* mask, int count, DWORD color);
RunFn GetRun(Isa isa, bool withMask, bool onePlane);

// Blends `color` over `count` pixels at full coverage.
using FillFn = void (*)(BYTE* dst, int count, DWORD color);
FillFn GetFill(Isa isa);

// Separable gaussian blur of a coverage plane in place (taps from sigma, sum
// of products divided by the sum of taps). Scalar runs the plain 32-bit
// loops; the vector forms give the same bytes. False when memory runs out.
bool GaussianBlur(BYTE* plane, int width, int height, int pitch, double sigma, Isa isa);

}  // namespace RasterizerKernels
