// Blending coverage planes with a colour into a 32-bit subpicture.
#include <immintrin.h>

#include <algorithm>

#include "subtitles/subpic/Rasterizer.h"
#include "subtitles/subpic/RasterizerKernels.h"

namespace RasterizerKernels {
namespace {

// The weights add up to 257, which avoids a division by 255: a = 0 gives (T * 256 + K) >> 8 = T,
// and a = 255 gives (T + K * 256) >> 8 = K. With T = K = 255 the sum is 65535, so the result still
// fits a byte.
inline void BlendPixel(BYTE* t, int a, DWORD color) {
  const int keep = 256 - a, take = a + 1;
  t[0] = static_cast<BYTE>((t[0] * keep + static_cast<int>(color & 0xFF) * take) >> 8);
  t[1] = static_cast<BYTE>((t[1] * keep + static_cast<int>((color >> 8) & 0xFF) * take) >> 8);
  t[2] = static_cast<BYTE>((t[2] * keep + static_cast<int>((color >> 16) & 0xFF) * take) >> 8);
  // The fourth byte is inverted alpha, so it has no colour term and only shrinks: 255 at a = 128
  // becomes (255 * 128) >> 8 = 127.
  t[3] = static_cast<BYTE>((t[3] * keep) >> 8);
}

// The template flags decide at compile time which planes are read: body is not touched when
// kOnePlane is set, nor mask when kMask is clear, so either pointer may be null in that case.
template <bool kMask, bool kOnePlane>
inline int Opacity(const BYTE* plane, const BYTE* body, const BYTE* mask, int x, int alpha) {
  const int s = kOnePlane ? plane[x] : std::max(plane[x] - body[x], 0);
  // Adding half the divisor rounds to nearest. With alpha 255, coverage 64 gives (16320 + 32) >> 6
  // = 255 and coverage 32 gives 8192 >> 6 = 128.
  return kMask ? (alpha * s * mask[x] + 2048) >> 12 : (alpha * s + 32) >> 6;
}

template <bool kMask, bool kOnePlane>
void RunScalar(BYTE* dst, const BYTE* plane, const BYTE* body, const BYTE* mask, int count, DWORD color) {
  const int alpha = static_cast<int>(color >> 24);
  for (int x = 0; x < count; ++x)
    BlendPixel(dst + x * 4, Opacity<kMask, kOnePlane>(plane, body, mask, x, alpha), color);
}

// The colour's top byte serves directly as the opacity, which is what Opacity yields for coverage
// 64 without a mask.
void FillScalar(BYTE* dst, int count, DWORD color) {
  const int a = static_cast<int>(color >> 24);
  for (int x = 0; x < count; ++x) BlendPixel(dst + x * 4, a, color);
}

// ---- SSE2 ----

// Four pixels at `dst` with their (256 - a, a + 1) weight pairs in the four
// 32-bit lanes of `weights`; `colour16` holds B, G, R, 0 twice as 16-bit lanes.
inline void BlendFourSse2(BYTE* dst, __m128i weights, __m128i colour16) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i tlo = _mm_unpacklo_epi8(t, zero), thi = _mm_unpackhi_epi8(t, zero);
  // Interleaving sets each target byte T beside its colour byte K, and the shuffle repeats one
  // pixel's weight pair across the register, so a 32-bit lane of the product is T * keep + K *
  // take. The constants 0x00, 0x55, 0xAA and 0xFF select the pairs of pixels 0, 1, 2 and 3.
  __m128i r0 = _mm_madd_epi16(_mm_unpacklo_epi16(tlo, colour16), _mm_shuffle_epi32(weights, 0x00));
  __m128i r1 = _mm_madd_epi16(_mm_unpackhi_epi16(tlo, colour16), _mm_shuffle_epi32(weights, 0x55));
  __m128i r2 = _mm_madd_epi16(_mm_unpacklo_epi16(thi, colour16), _mm_shuffle_epi32(weights, 0xAA));
  __m128i r3 = _mm_madd_epi16(_mm_unpackhi_epi16(thi, colour16), _mm_shuffle_epi32(weights, 0xFF));
  r0 = _mm_srli_epi32(r0, 8);
  r1 = _mm_srli_epi32(r1, 8);
  r2 = _mm_srli_epi32(r2, 8);
  r3 = _mm_srli_epi32(r3, 8);
  // After the shift no lane exceeds 255, so the saturating packs change no value and put the
  // pixels back in order.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
}

// Eight pixels with their opacities in the 16-bit lanes of `a`.
inline void BlendEightSse2(BYTE* dst, __m128i a, __m128i colour16) {
  // keep reaches 256 at a = 0, one more than a byte holds, hence the 16-bit lanes. The unpacks
  // below put keep in the low half and take in the high half of each pair, the order BlendFourSse2
  // multiplies in.
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), a);
  const __m128i take = _mm_add_epi16(a, _mm_set1_epi16(1));
  BlendFourSse2(dst, _mm_unpacklo_epi16(keep, take), colour16);
  BlendFourSse2(dst + 16, _mm_unpackhi_epi16(keep, take), colour16);
}

// Opacities of eight pixels from their coverage (and mask) in 16-bit lanes.
template <bool kMask>
inline __m128i OpacitySse2(__m128i s, __m128i m, __m128i alpha) {
  // With coverage up to 64 the product is at most 64 * 255 = 16320, so the low 16 bits hold all of
  // it. Likewise m * 256 is at most 16384 for mask values up to 64.
  s = _mm_mullo_epi16(s, alpha);
  if (kMask) {
    // (A s) * (m * 256) >> 16 = (A s m) >> 8; then + 8 >> 4 rounds as + 2048 >> 12.
    s = _mm_mulhi_epu16(s, _mm_slli_epi16(m, 8));
    // For A = 255, s = 32, m = 48 the high product is 391680 >> 8 = 1530, and (1530 + 8) >> 4 =
    // 96, the same as (391680 + 2048) >> 12. Dropping eight bits first is harmless because 2048 is
    // a multiple of 256.
    return _mm_srli_epi16(_mm_adds_epu16(s, _mm_set1_epi16(8)), 4);
  }
  return _mm_srli_epi16(_mm_adds_epu16(s, _mm_set1_epi16(32)), 6);
}

// The opacity byte is masked off so that K is 0 in the fourth lane. The common multiply then
// leaves T * keep there, as BlendPixel does for t[3].
inline __m128i Colour16(DWORD color) {
  return _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color & 0x00FFFFFF)), _mm_setzero_si128());
}

// Works from x in whole groups of sixteen and returns the first pixel not handled. That lets
// RunSse2 start it at 0 and RunAvx2 start it where its own loop stopped.
template <bool kMask, bool kOnePlane>
inline int SixteenSse2(BYTE* dst, const BYTE* plane, const BYTE* body, const BYTE* mask, int count, DWORD color,
                       int x) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(color >> 24));
  const __m128i colour16 = Colour16(color);
  for (; x + 16 <= count; x += 16) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + x));
    // Saturating subtraction stops at 0, which matches the std::max in Opacity.
    if (!kOnePlane) s = _mm_subs_epu8(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + x)));
    // No coverage blends to the target's own bytes (T 256 + K < 256 (T + 1)):
    // the empty margins of a plane leave the picture untouched.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;
    // Without a mask the pointer may be null, so the load is conditional; OpacitySse2 ignores the
    // zeros passed in its place.
    __m128i m = zero;
    if (kMask) m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    const __m128i alo = OpacitySse2<kMask>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(m, zero), alpha);
    const __m128i ahi = OpacitySse2<kMask>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(m, zero), alpha);
    BlendEightSse2(dst + x * 4, alo, colour16);
    BlendEightSse2(dst + (x + 8) * 4, ahi, colour16);
  }
  return x;
}

template <bool kMask, bool kOnePlane>
void RunSse2(BYTE* dst, const BYTE* plane, const BYTE* body, const BYTE* mask, int count, DWORD color) {
  // A row of 37 pixels gets 32 from the vector loop and 5 from the scalar one. Both must round
  // alike, or a seam would show where they meet.
  int x = SixteenSse2<kMask, kOnePlane>(dst, plane, body, mask, count, color, 0);
  const int alpha = static_cast<int>(color >> 24);
  for (; x < count; ++x) BlendPixel(dst + x * 4, Opacity<kMask, kOnePlane>(plane, body, mask, x, alpha), color);
}

inline int FillSixteenSse2(BYTE* dst, int count, DWORD color, int x) {
  const int a = static_cast<int>(color >> 24);
  // Every pixel shares one opacity, so a single pair fills all lanes, take high and keep low: a =
  // 255 gives 0x01000001.
  const __m128i weights = _mm_set1_epi32((a + 1) << 16 | (256 - a));
  const __m128i colour16 = Colour16(color);
  for (; x + 16 <= count; x += 16)
    for (int k = 0; k < 4; ++k) BlendFourSse2(dst + (x + 4 * k) * 4, weights, colour16);
  return x;
}

void FillSse2(BYTE* dst, int count, DWORD color) {
  int x = FillSixteenSse2(dst, count, color, 0);
  const int a = static_cast<int>(color >> 24);
  for (; x < count; ++x) BlendPixel(dst + x * 4, a, color);
}

// ---- AVX2 ----

// Eight pixels: pixels 0-3 in the low lane, 4-7 in the high lane, with their
// weight pairs laid out the same way.
__attribute__((target("avx2"))) inline void BlendEightAvx2(BYTE* dst, __m256i weights, __m256i colour16) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  // The 256-bit unpacks work within each 128-bit half, so r0 holds pixels 0 and 4, r1 pixels 1 and
  // 5, and so on. The packs below are split the same way and restore the order without a permute.
  const __m256i tlo = _mm256_unpacklo_epi8(t, zero), thi = _mm256_unpackhi_epi8(t, zero);
  __m256i r0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(tlo, colour16), _mm256_shuffle_epi32(weights, 0x00));
  __m256i r1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(tlo, colour16), _mm256_shuffle_epi32(weights, 0x55));
  __m256i r2 = _mm256_madd_epi16(_mm256_unpacklo_epi16(thi, colour16), _mm256_shuffle_epi32(weights, 0xAA));
  __m256i r3 = _mm256_madd_epi16(_mm256_unpackhi_epi16(thi, colour16), _mm256_shuffle_epi32(weights, 0xFF));
  r0 = _mm256_srli_epi32(r0, 8);
  r1 = _mm256_srli_epi32(r1, 8);
  r2 = _mm256_srli_epi32(r2, 8);
  r3 = _mm256_srli_epi32(r3, 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                      _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), _mm256_packs_epi32(r2, r3)));
}

// Sixteen pixels with their opacities in the 16-bit lanes of `a`.
__attribute__((target("avx2"))) inline void BlendSixteenAvx2(BYTE* dst, __m256i a, __m256i colour16) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), a);
  const __m256i take = _mm256_add_epi16(a, _mm256_set1_epi16(1));
  // Pair the weights per pixel, then lay pixels 0-3 / 4-7 (and 8-11 / 12-15) into lanes.
  const __m256i pairsLo = _mm256_unpacklo_epi16(keep, take);  // pixels 0-3 | 8-11
  const __m256i pairsHi = _mm256_unpackhi_epi16(keep, take);  // pixels 4-7 | 12-15
  // Selector 0x20 joins the two low halves and 0x31 the two high halves, giving pixels 0-7 here
  // and 8-15 in the next call.
  BlendEightAvx2(dst, _mm256_permute2x128_si256(pairsLo, pairsHi, 0x20), colour16);
  BlendEightAvx2(dst + 32, _mm256_permute2x128_si256(pairsLo, pairsHi, 0x31), colour16);
}

// The arithmetic has to stay step for step that of OpacitySse2, since one row can pass through
// both.
template <bool kMask>
__attribute__((target("avx2"))) inline __m256i OpacityAvx2(__m256i s, __m256i m, __m256i alpha) {
  s = _mm256_mullo_epi16(s, alpha);
  if (kMask) {
    s = _mm256_mulhi_epu16(s, _mm256_slli_epi16(m, 8));
    return _mm256_srli_epi16(_mm256_adds_epu16(s, _mm256_set1_epi16(8)), 4);
  }
  return _mm256_srli_epi16(_mm256_adds_epu16(s, _mm256_set1_epi16(32)), 6);
}

template <bool kMask, bool kOnePlane>
__attribute__((target("avx2"))) void RunAvx2(BYTE* dst, const BYTE* plane, const BYTE* body, const BYTE* mask,
                                             int count, DWORD color) {
  const __m256i alpha = _mm256_set1_epi16(static_cast<short>(color >> 24));
  const __m256i colour16 = _mm256_broadcastsi128_si256(Colour16(color));
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + x));
    if (!kOnePlane) s = _mm256_subs_epu8(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(body + x)));
    if (_mm256_testz_si256(s, s)) continue;  // no coverage, as in SixteenSse2
    __m256i m = _mm256_setzero_si256();
    if (kMask) m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + x));
    // The widening conversion keeps pixel order across the whole register, unlike a 256-bit
    // unpack, so alo covers pixels 0-15 and ahi 16-31, as BlendSixteenAvx2 expects.
    const __m256i alo = OpacityAvx2<kMask>(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(s)),
                                           _mm256_cvtepu8_epi16(_mm256_castsi256_si128(m)), alpha);
    const __m256i ahi = OpacityAvx2<kMask>(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(s, 1)),
                                           _mm256_cvtepu8_epi16(_mm256_extracti128_si256(m, 1)), alpha);
    BlendSixteenAvx2(dst + x * 4, alo, colour16);
    BlendSixteenAvx2(dst + (x + 16) * 4, ahi, colour16);
  }
  // The remainder steps down through the narrower loops: 53 pixels are done as 32 here, 16 in
  // SixteenSse2 and 5 one by one.
  x = SixteenSse2<kMask, kOnePlane>(dst, plane, body, mask, count, color, x);
  const int a = static_cast<int>(color >> 24);
  for (; x < count; ++x) BlendPixel(dst + x * 4, Opacity<kMask, kOnePlane>(plane, body, mask, x, a), color);
}

__attribute__((target("avx2"))) void FillAvx2(BYTE* dst, int count, DWORD color) {
  const int a = static_cast<int>(color >> 24);
  const __m256i weights = _mm256_set1_epi32((a + 1) << 16 | (256 - a));
  const __m256i colour16 = _mm256_broadcastsi128_si256(Colour16(color));
  int x = 0;
  for (; x + 32 <= count; x += 32)
    for (int k = 0; k < 4; ++k) BlendEightAvx2(dst + (x + 8 * k) * 4, weights, colour16);
  x = FillSixteenSse2(dst, count, color, x);
  for (; x < count; ++x) BlendPixel(dst + x * 4, a, color);
}

// The first index is the mask flag and the second the one-plane flag; GetRun relies on this order.
#define QMV_RUN_TABLE(name)                                                          \
  {                                                                                  \
    {name<false, false>, name<false, true>}, { name<true, false>, name<true, true> } \
  }

const RunFn kScalar[2][2] = QMV_RUN_TABLE(RunScalar);
const RunFn kSse2[2][2] = QMV_RUN_TABLE(RunSse2);
const RunFn kAvx2[2][2] = QMV_RUN_TABLE(RunAvx2);
#undef QMV_RUN_TABLE

}  // namespace

// No processor check is made here, so a caller must ask for Avx2 only where those instructions
// exist.
RunFn GetRun(Isa isa, bool withMask, bool onePlane) {
  const RunFn(&table)[2][2] = isa == Isa::Avx2 ? kAvx2 : isa == Isa::Sse2 ? kSse2 : kScalar;
  return table[withMask ? 1 : 0][onePlane ? 1 : 0];
}

FillFn GetFill(Isa isa) { return isa == Isa::Avx2 ? FillAvx2 : isa == Isa::Sse2 ? FillSse2 : FillScalar; }

}  // namespace RasterizerKernels

// Places the planes in the picture, clips them, and blends row by row in one or two colours. The
// result is the clipped rectangle of the plane, including pixels without coverage, or an all-zero
// rectangle when nothing is drawn.
RECT Rasterizer::Draw(const SubPicDesc& spd, RECT clipRect, const BYTE* alphaMask, int xsub, int ysub,
                      const DWORD* switchPoints, bool body, bool border) const {
  RECT bbox{0, 0, 0, 0};
  // Rasterize succeeds without allocating planes when the outline is empty, so a missing bodyPlane
  // is an ordinary case.
  if (!overlayData || !overlayData->bodyPlane || !switchPoints || (!body && !border)) return bbox;
  const COverlayData& overlay = *overlayData;
  // Intersecting with the picture as well as the caller's clip keeps the later pointer arithmetic
  // inside spd.bits.
  const RECT r{std::max<LONG>(0, clipRect.left), std::max<LONG>(0, clipRect.top), std::min<LONG>(spd.w, clipRect.right),
               std::min<LONG>(spd.h, clipRect.bottom)};
  // Positions are in eighths of a pixel, and adding 4 rounds to the nearest pixel: xsub 21 with
  // offsetX -2 gives 23 >> 3 = 2.
  int x = (xsub + overlay.offsetX + 4) >> 3, y = (ysub + overlay.offsetY + 4) >> 3;
  int wd = overlay.overlayWidth, ht = overlay.overlayHeight, xo = 0, yo = 0;
  // Clipping on the left or top also skips into the plane: x = -3 against a left edge of 0 gives
  // xo = 3 and a width 3 smaller.
  if (x < r.left) {
    xo = r.left - x;
    wd -= xo;
    x = r.left;
  }
  if (y < r.top) {
    yo = r.top - y;
    ht -= yo;
    y = r.top;
  }
  if (x + wd > r.right) wd = r.right - x;
  if (y + ht > r.bottom) ht = r.bottom - y;
  if (wd <= 0 || ht <= 0) return bbox;
  bbox = RECT{x, y, x + wd, y + ht};

  // The border plane is used whenever the border is wanted, and the body plane for the body alone.
  const BYTE* plane = (body && border ? overlay.borderPlane
                       : body         ? overlay.bodyPlane
                                      : overlay.borderPlane) +
                      static_cast<std::ptrdiff_t>(yo) * overlay.overlayPitch + xo;
  const BYTE* bodyPlane = overlay.bodyPlane + static_cast<std::ptrdiff_t>(yo) * overlay.overlayPitch + xo;
  BYTE* dst = spd.bits + static_cast<std::ptrdiff_t>(y) * spd.pitch + x * 4;
  // The mask covers the whole picture at one byte per pixel, so its row stride is spd.w rather
  // than a pitch.
  const BYTE* mask = alphaMask ? alphaMask + static_cast<std::ptrdiff_t>(y) * spd.w + x : nullptr;
  // A second entry of 0xFFFFFFFF means one colour for the whole row. Otherwise entry 0 colours the
  // pixels before the column in entry 3, and entry 2 the rest.
  const bool twoColours = switchPoints[1] != 0xFFFFFFFFu;
  // The switch column is moved into the clipped plane's frame: 40 with sweepShift 8 and xo 3 gives
  // 29. Clamping to 0..wd keeps both runs inside the row.
  const int first = twoColours ? std::max(0, std::min<int>(wd, static_cast<int>(switchPoints[3]) - overlay.sweepShift - xo)) : wd;
  const auto isa = m_useAVX2 ? RasterizerKernels::Isa::Avx2 : RasterizerKernels::Isa::Sse2;
  // Passing body as the one-plane flag means the body is subtracted only when the border is drawn
  // alone: border 64 over body 20 leaves 44.
  const RasterizerKernels::RunFn run = RasterizerKernels::GetRun(isa, mask != nullptr, body);
  for (int row = 0; row < ht; ++row) {
    if (first > 0) run(dst, plane, bodyPlane, mask, first, switchPoints[0]);
    if (wd > first)
      run(dst + first * 4, plane + first, bodyPlane + first, mask ? mask + first : nullptr, wd - first,
          switchPoints[2]);
    plane += overlay.overlayPitch;
    bodyPlane += overlay.overlayPitch;
    dst += spd.pitch;
    if (mask) mask += spd.w;
  }
  return bbox;
}

// Blends a single row at the colour's own opacity. A negative x or y draws nothing instead of
// being clipped, while the right end is cut at the picture's edge.
void Rasterizer::FillSolidRect(const SubPicDesc& spd, int x, int y, int width, DWORD color) const {
  if (x < 0 || y < 0) return;
  // ht is 1 for a row inside the picture and 0 or less below it, so it serves only as a bounds
  // test.
  const int wd = std::min(spd.w - x, width), ht = std::min(spd.h - y, 1);
  if (wd <= 0 || ht <= 0) return;
  const auto isa = m_useAVX2 ? RasterizerKernels::Isa::Avx2 : RasterizerKernels::Isa::Sse2;
  RasterizerKernels::GetFill(isa)(spd.bits + static_cast<std::ptrdiff_t>(y) * spd.pitch + x * 4, wd, color);
}
