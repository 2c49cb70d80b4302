// Coverage planes from span outlines, with box and gaussian blur.
#define LIBDIVIDE_SSE2
#include <immintrin.h>
#include <libdivide.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "subtitles/subpic/Rasterizer.h"
#include "subtitles/subpic/RasterizerKernels.h"

namespace {

// No plane may exceed this many bytes.
constexpr std::int64_t kMaxPlaneBytes = 0x8000000;

BYTE* AllocPlane(std::size_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 16, std::max<std::size_t>(bytes, 16)) != 0) return nullptr;
  return static_cast<BYTE*>(p);
}

double GaussianWeight(double sigma, int x) {
  if (sigma <= 1e-9) return x == 0 ? 1.0 : 0.0;
  return std::exp(-static_cast<double>(x) * x / (2 * sigma * sigma)) / (2.5066282746310002 * sigma);
}

// acc[x] / divisor for a row, clamped to a byte.
void DivideRow(const std::int32_t* acc, BYTE* dst, int width, const libdivide::libdivide_s32_t& divider) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + x + 4));
    a = libdivide::libdivide_s32_do_vector(a, &divider);
    b = libdivide::libdivide_s32_do_vector(b, &divider);
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(words, words));
  }
  for (; x < width; ++x) dst[x] = static_cast<BYTE>(std::clamp(libdivide::libdivide_s32_do(acc[x], &divider), 0, 255));
}

void GaussianFilterRows(const BYTE* src, BYTE* dst, int width, int height, int pitch, const std::int32_t* kernel, int n,
                        const libdivide::libdivide_s32_t& divider, std::vector<std::int32_t>& acc) {
  const int middle = n / 2;
  for (int y = 0; y < height; ++y) {
    const BYTE* s = src + static_cast<std::ptrdiff_t>(y) * pitch;
    std::fill(acc.begin(), acc.begin() + width, 0);
    for (int j = 0; j < n; ++j) {
      const int o = j - middle;
      const std::int32_t k = kernel[j];
      if (k == 0) continue;
      const int from = std::max(0, -o), to = std::min(width, width - o);
      std::int32_t* a = acc.data();
      for (int x = from; x < to; ++x) a[x] += k * s[x + o];
    }
    DivideRow(acc.data(), dst + static_cast<std::ptrdiff_t>(y) * pitch, width, divider);
  }
}

void GaussianFilterColumns(const BYTE* src, BYTE* dst, int width, int height, int pitch, const std::int32_t* kernel,
                           int n, const libdivide::libdivide_s32_t& divider, std::vector<std::int32_t>& acc) {
  const int middle = n / 2;
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.begin() + width, 0);
    for (int j = 0; j < n; ++j) {
      const int row = y + j - middle;
      const std::int32_t k = kernel[j];
      if (row < 0 || row >= height || k == 0) continue;
      const BYTE* s = src + static_cast<std::ptrdiff_t>(row) * pitch;
      std::int32_t* a = acc.data();
      for (int x = 0; x < width; ++x) a[x] += k * s[x];
    }
    DivideRow(acc.data(), dst + static_cast<std::ptrdiff_t>(y) * pitch, width, divider);
  }
}

// Sixteen outputs of a filter whose taps come in pairs: output x is the sum
// over i of taps[i].low * a[i][x] + taps[i].high * b[i][x], divided and
// clamped to a byte. pmaddwd multiplies the two 16-bit taps by two source
// bytes and adds them in 32 bits, so SSE2 needs no 32-bit multiply and the
// sums are those of the plain loops bit for bit. The taps and the bytes are
// never negative and the sums stay below 2^31, so the unsigned division
// (cheaper without SSE4's signed multiply) gives the signed quotient.
struct TapPair {
  __m128i v;  // low tap in the low half of each 32-bit lane
};

// The filtered bytes of sixteen outputs.
inline __m128i FilterSixteenSums(const BYTE* const* a, const BYTE* const* b, const TapPair* taps, std::size_t pairs,
                                 int x, const libdivide::libdivide_u32_t& divider) {
  const __m128i zero = _mm_setzero_si128();
  __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  for (std::size_t i = 0; i < pairs; ++i) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a[i] + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[i] + x));
    const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
    s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), taps[i].v));
    s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), taps[i].v));
    s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), taps[i].v));
    s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), taps[i].v));
  }
  const __m128i w0 = _mm_packs_epi32(libdivide::libdivide_u32_do_vector(s0, &divider),
                                     libdivide::libdivide_u32_do_vector(s1, &divider));
  const __m128i w1 = _mm_packs_epi32(libdivide::libdivide_u32_do_vector(s2, &divider),
                                     libdivide::libdivide_u32_do_vector(s3, &divider));
  return _mm_packus_epi16(w0, w1);
}

// Whether any of sixteen bytes is nonzero.
inline bool AnySixteen(__m128i bytes) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) != 0xFFFF;
}

// Sixteen outputs at x. When `busy` is false every source byte of them is
// zero, so they are zero (0 / divisor) and are stored without filtering.
// Returns whether any of them is nonzero.
bool FilterSixteen(const BYTE* const* a, const BYTE* const* b, const TapPair* taps, std::size_t pairs, int x,
                   const libdivide::libdivide_u32_t& divider, BYTE* dst, int count, bool busy) {
  const __m128i bytes = busy ? FilterSixteenSums(a, b, taps, pairs, x, divider) : _mm_setzero_si128();
  if (count >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), bytes);
  } else {
    // The row's last pixels: the columns beyond the width keep what they hold.
    alignas(16) BYTE tail[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
    std::memcpy(dst + x, tail, static_cast<std::size_t>(count));
  }
  return busy && AnySixteen(bytes);
}

__attribute__((target("avx2"))) inline __m256i Divide(__m256i sums, const libdivide::libdivide_u32_t& divider) {
  const __m128i low = libdivide::libdivide_u32_do_vector(_mm256_castsi256_si128(sums), &divider);
  const __m128i high = libdivide::libdivide_u32_do_vector(_mm256_extracti128_si256(sums, 1), &divider);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// FilterSixteen over 32 outputs, always filtered. Every step works within
// 128-bit lanes, so the low lane ends with outputs 0-15 and the high lane
// with 16-31. Sets whether each sixteen of them holds a nonzero output.
__attribute__((target("avx2"))) void FilterThirtyTwo(const BYTE* const* a, const BYTE* const* b, const TapPair* taps,
                                                     std::size_t pairs, int x,
                                                     const libdivide::libdivide_u32_t& divider, BYTE* dst,
                                                     BYTE* nonzero) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  for (std::size_t i = 0; i < pairs; ++i) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a[i] + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[i] + x));
    const __m256i t = _mm256_broadcastsi128_si256(taps[i].v);
    const __m256i lo = _mm256_unpacklo_epi8(va, vb), hi = _mm256_unpackhi_epi8(va, vb);
    s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), t));
    s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), t));
    s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), t));
    s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), t));
  }
  const __m256i w0 = _mm256_packs_epi32(Divide(s0, divider), Divide(s1, divider));
  const __m256i w1 = _mm256_packs_epi32(Divide(s2, divider), Divide(s3, divider));
  const __m256i bytes = _mm256_packus_epi16(w0, w1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), bytes);
  nonzero[0] = AnySixteen(_mm256_castsi256_si128(bytes));
  nonzero[1] = AnySixteen(_mm256_extracti128_si256(bytes, 1));
}

// One row of outputs: 32 at a time with AVX2, the rest 16 at a time. Most of
// a subtitle's plane is empty margin: busy[k] tells whether any source byte
// of outputs 16 k to 16 k + 15 may be nonzero, and those with none are stored
// as zeros without filtering. nonzero[k] is set to whether they hold a
// nonzero output.
void FilterRow(const BYTE* const* a, const BYTE* const* b, const TapPair* taps, std::size_t pairs, int width,
               const libdivide::libdivide_u32_t& divider, BYTE* dst, bool avx2, const BYTE* busy, BYTE* nonzero) {
  int x = 0;
  if (avx2) {
    for (; x + 32 <= width; x += 32) {
      const std::size_t k = static_cast<std::size_t>(x) / 16;
      if (busy[k] | busy[k + 1]) {
        FilterThirtyTwo(a, b, taps, pairs, x, divider, dst, nonzero + k);
      } else {
        std::memset(dst + x, 0, 32);
        nonzero[k] = nonzero[k + 1] = 0;
      }
    }
  }
  for (; x < width; x += 16) {
    const std::size_t k = static_cast<std::size_t>(x) / 16;
    nonzero[k] = FilterSixteen(a, b, taps, pairs, x, divider, dst, width - x, busy[k] != 0);
  }
}

// Both passes of the blur with 16-bit taps; every source row is read through
// pointers, rows outside the plane (and the odd tap's partner) through a row
// of zeros. The first pass looks at a row's own bytes for its empty blocks;
// the second counts, per block, the first-pass rows in reach that hold a
// nonzero byte there.
void GaussianBlurPairs(BYTE* plane, BYTE* temp, int width, int height, int pitch,
                       const std::vector<std::int32_t>& kernel, const libdivide::libdivide_u32_t& divider, bool avx2) {
  const int n = static_cast<int>(kernel.size());
  const int middle = n / 2;
  const std::size_t pairs = static_cast<std::size_t>(n + 1) / 2;
  std::vector<TapPair> taps(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto low = static_cast<std::uint16_t>(kernel[2 * i]);
    const auto high = static_cast<std::uint16_t>(2 * i + 1 < kernel.size() ? kernel[2 * i + 1] : 0);
    taps[i].v = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(high) << 16 | low));
  }
  const std::size_t blocks = static_cast<std::size_t>(width + 15) / 16;
  // Outputs 16 k to 16 k + 15 of the first pass take padded bytes 16 k to
  // 16 k + 14 + n: `spread` loads of sixteen.
  const std::size_t spread = static_cast<std::size_t>(n + 30) / 16;
  // A zero-padded copy of one row: middle zeros before, enough after for the
  // last block's loads.
  std::vector<BYTE> padded(16 * (blocks + spread) + 16, 0);
  const std::vector<BYTE> zeros(static_cast<std::size_t>(pitch) + 16, 0);
  std::vector<const BYTE*> a(pairs), b(pairs);
  std::vector<BYTE> busy(blocks), scratch(blocks);
  // Per first-pass row, whether each block holds a nonzero byte.
  std::vector<BYTE> nonzero(blocks * static_cast<std::size_t>(height));

  for (int y = 0; y < height; ++y) {
    std::memcpy(padded.data() + middle, plane + static_cast<std::ptrdiff_t>(y) * pitch,
                static_cast<std::size_t>(width));
    for (std::size_t k = 0; k < blocks; ++k) {
      __m128i any = _mm_setzero_si128();
      for (std::size_t j = 0; j < spread; ++j)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded.data() + 16 * (k + j))));
      busy[k] = AnySixteen(any);
    }
    for (std::size_t i = 0; i < pairs; ++i) {
      a[i] = padded.data() + 2 * i;
      b[i] = 2 * i + 1 < kernel.size() ? padded.data() + 2 * i + 1 : zeros.data();
    }
    FilterRow(a.data(), b.data(), taps.data(), pairs, width, divider, temp + static_cast<std::ptrdiff_t>(y) * pitch,
              avx2, busy.data(), nonzero.data() + blocks * static_cast<std::size_t>(y));
  }
  auto row = [&](int r) { return r < 0 || r >= height ? zeros.data() : temp + static_cast<std::ptrdiff_t>(r) * pitch; };
  // Output row y takes first-pass rows y - middle to y + middle.
  std::vector<int> count(blocks, 0);
  auto tally = [&](int r, int sign) {
    if (r < 0 || r >= height) return;
    const BYTE* flags = nonzero.data() + blocks * static_cast<std::size_t>(r);
    for (std::size_t k = 0; k < blocks; ++k) count[k] += sign * flags[k];
  };
  for (int r = 0; r < middle; ++r) tally(r, 1);
  for (int y = 0; y < height; ++y) {
    tally(y + middle, 1);
    for (std::size_t k = 0; k < blocks; ++k) busy[k] = count[k] != 0;
    for (std::size_t i = 0; i < pairs; ++i) {
      a[i] = row(y + static_cast<int>(2 * i) - middle);
      b[i] = 2 * i + 1 < kernel.size() ? row(y + static_cast<int>(2 * i) + 1 - middle) : zeros.data();
    }
    FilterRow(a.data(), b.data(), taps.data(), pairs, width, divider, plane + static_cast<std::ptrdiff_t>(y) * pitch,
              avx2, busy.data(), scratch.data());
    tally(y - middle, -1);
  }
}

}  // namespace

namespace RasterizerKernels {

// Separable gaussian blur in place; false when the temporary plane cannot be had.
bool GaussianBlur(BYTE* plane, int width, int height, int pitch, double sigma, Isa isa) {
  const int n = std::max(3, static_cast<int>(sigma * 3 + 0.5) | 1);
  const int middle = n / 2;
  if (width < n || height < n) return true;
  // 32-bit taps: a tiny sigma makes the centre tap far larger than 16 bits.
  std::vector<std::int32_t> kernel(static_cast<std::size_t>(n));
  const double centre = 255 * GaussianWeight(sigma, 0);
  kernel[static_cast<std::size_t>(middle)] =
      static_cast<std::int32_t>(std::min(centre, static_cast<double>(INT32_MAX)));
  std::int64_t sum = kernel[static_cast<std::size_t>(middle)];
  bool identity = true;
  for (int i = 1; i <= middle; ++i) {
    const auto tap = static_cast<std::int32_t>(255 * GaussianWeight(sigma, i) + 0.5);
    kernel[static_cast<std::size_t>(middle - i)] = kernel[static_cast<std::size_t>(middle + i)] = tap;
    sum += 2 * static_cast<std::int64_t>(tap);
    identity = identity && tap == 0;
  }
  // Only the centre tap: every pixel is divided by what it was multiplied by.
  if (identity && kernel[static_cast<std::size_t>(middle)] != 0) return true;
  const std::int32_t divisor = sum > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX)) : 1;
  const libdivide::libdivide_s32_t divider = libdivide::libdivide_s32_gen(divisor);

  BYTE* temp = AllocPlane(static_cast<std::size_t>(pitch) * height);
  if (!temp) return false;
  try {
    std::memset(temp, 0, static_cast<std::size_t>(pitch) * height);
    if (isa != Isa::Scalar && kernel[static_cast<std::size_t>(middle)] <= INT16_MAX) {
      GaussianBlurPairs(plane, temp, width, height, pitch, kernel,
                        libdivide::libdivide_u32_gen(static_cast<std::uint32_t>(divisor)), isa == Isa::Avx2);
    } else {
      std::vector<std::int32_t> acc(static_cast<std::size_t>(pitch));
      GaussianFilterRows(plane, temp, width, height, pitch, kernel.data(), n, divider, acc);
      GaussianFilterColumns(temp, plane, width, height, pitch, kernel.data(), n, divider, acc);
    }
  } catch (const std::bad_alloc&) {
    std::free(temp);
    return false;
  }
  std::free(temp);
  return true;
}

}  // namespace RasterizerKernels

namespace {

// 1 2 1 / 2 4 2 / 1 2 1, leaving the outermost rows and columns alone.
void BoxBlur(BYTE* plane, int width, int height, int pitch) {
  if (width <= 2 || height <= 2) return;
  std::vector<BYTE> copy(plane, plane + static_cast<std::size_t>(pitch) * height);
  for (int y = 1; y < height - 1; ++y) {
    const BYTE* a = copy.data() + static_cast<std::ptrdiff_t>(y - 1) * pitch;
    const BYTE* b = a + pitch;
    const BYTE* c = b + pitch;
    BYTE* d = plane + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 1; x < width - 1; ++x) {
      const int sum =
          a[x - 1] + 2 * a[x] + a[x + 1] + 2 * b[x - 1] + 4 * b[x] + 2 * b[x + 1] + c[x - 1] + 2 * c[x] + c[x + 1];
      d[x] = static_cast<BYTE>(sum >> 4);
    }
  }
}

// Adds the running sums of a row of differences to a plane row over
// [0, width), and clears the differences (two past the width as well). Sums
// wrap at 256 as the differences do.
void AddRunningSums(BYTE* diff, BYTE* row, int width) {
  const __m128i zero = _mm_setzero_si128();
  __m128i carry = zero;  // the last sum, in every byte
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diff + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diff + x), zero);
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, carry);
    __m128i* const out = reinterpret_cast<__m128i*>(row + x);
    _mm_storeu_si128(out, _mm_add_epi8(_mm_loadu_si128(out), v));
    const __m128i last = _mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF);
    carry = _mm_unpackhi_epi64(last, last);
  }
  BYTE sum = static_cast<BYTE>(_mm_cvtsi128_si32(carry));
  for (; x < width; ++x) {
    sum = static_cast<BYTE>(sum + diff[x]);
    diff[x] = 0;
    row[x] = static_cast<BYTE>(row[x] + sum);
  }
  diff[width] = diff[width + 1] = 0;
}

// Adds the coverage of the spans, offset by (sx, sy) outline units, to the
// plane. Spans outside the plane are left out. Each span adds to a row of
// differences the coverage of everything right of its left end and takes
// away that of everything right of its right end: four bytes per span
// whatever its length. A pixel row's differences are summed into the plane
// when the spans move to another row (once per row, as spans come row by
// row).
void Accumulate(const std::vector<Span>& spans, BYTE* plane, int pitch, int width, int height, std::int64_t sx,
                std::int64_t sy) {
  const std::int64_t limit = static_cast<std::int64_t>(width) * 8;
  // Room for the pixel after the last one and the one after that, which a
  // span ending at the plane's right edge reaches.
  std::vector<BYTE> diff(static_cast<std::size_t>(width) + 2, 0);
  BYTE* const d = diff.data();
  std::int64_t current = -1;
  for (const Span& span : spans) {
    const std::int64_t x1 = static_cast<std::int64_t>(span.left & 0xFFFFFFFFu) - kSpanBias + sx;
    const std::int64_t x2 = static_cast<std::int64_t>(span.right & 0xFFFFFFFFu) - kSpanBias + sx;
    if (x1 >= x2 || x1 < 0 || x2 > limit) continue;
    const std::int64_t row = (static_cast<std::int64_t>(span.left >> 32) - kSpanBias + sy) >> 3;
    if (row < 0 || row >= height) continue;
    if (row != current) {
      if (current >= 0) AddRunningSums(d, plane + current * pitch, width);
      current = row;
    }
    // From unit x on: the pixel holding x gains the samples of it right of
    // x, the next pixel the rest.
    const std::int64_t p1 = x1 >> 3, p2 = x2 >> 3;
    const int f1 = static_cast<int>(x1 & 7), f2 = static_cast<int>(x2 & 7);
    d[p1] = static_cast<BYTE>(d[p1] + 8 - f1);
    d[p1 + 1] = static_cast<BYTE>(d[p1 + 1] + f1);
    d[p2] = static_cast<BYTE>(d[p2] - (8 - f2));
    d[p2 + 1] = static_cast<BYTE>(d[p2 + 1] - f2);
  }
  if (current >= 0) AddRunningSums(d, plane + current * pitch, width);
}

}  // namespace

COverlayData::~COverlayData() {
  std::free(bodyPlane);
  std::free(borderPlane);
}

bool Rasterizer::Rasterize(int xsub, int ysub, int boxBlurPasses, double gaussianSigma) {
  overlayData = std::make_shared<COverlayData>();
  if (!outlineData || outlineData->width == 0 || outlineData->height == 0) return true;
  COutlineData& outline = *outlineData;
  COverlayData& overlay = *overlayData;

  std::int64_t sx = xsub & 7, sy = ysub & 7;
  overlay.offsetX = outline.originX - static_cast<int>(sx);
  overlay.offsetY = outline.originY - static_cast<int>(sy);
  outline.wideBorder = (outline.wideBorder + 7) & ~7;
  const std::int64_t border = outline.wideBorder;
  std::int64_t w = outline.width + sx, h = outline.height;
  if (!outline.wideOutline.empty() || boxBlurPasses != 0 || gaussianSigma > 0) {
    const std::int64_t g = gaussianSigma > 0 ? (static_cast<std::int64_t>(gaussianSigma * 3 * 8 + 0.5) | 1) : 0;
    const std::int64_t margin = ((boxBlurPasses != 0 ? g + 8 : g) + 7) & ~std::int64_t{7};
    const std::int64_t o = border + margin;
    overlay.offsetX -= static_cast<int>(o);
    overlay.offsetY -= static_cast<int>(o);
    sx += o;
    sy += o;
    w += 2 * o;
    h += 2 * o;
  }
  const std::int64_t width = ((w + 7) >> 3) + 1;
  // A cut outline sweeps karaoke as the whole shape would.
  const std::int64_t sweepWidth = outline.clipped ? ((w + outline.fullWidth - outline.width + 7) >> 3) + 1 : width;
  const std::int64_t height = ((h + 14) >> 3) + 1;  // room for the largest fraction
  const std::int64_t pitch = (width + 15) & ~std::int64_t{15};
  // Computed in 64 bits: a 32-bit product of a huge outline wraps below the limit.
  if (pitch * height > kMaxPlaneBytes) {
    overlayData.reset();
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(pitch * height);
  overlay.bodyPlane = AllocPlane(bytes);
  overlay.borderPlane = AllocPlane(bytes);
  if (!overlay.bodyPlane || !overlay.borderPlane) {
    overlayData.reset();
    return false;
  }
  overlay.overlayWidth = static_cast<int>(width);
  overlay.overlayHeight = static_cast<int>(height);
  overlay.overlayPitch = static_cast<int>(pitch);
  overlay.sweepShift = outline.clipLeft / 8;
  overlay.sweepWidth = static_cast<int>(sweepWidth);
  std::memset(overlay.bodyPlane, 0, bytes);
  std::memset(overlay.borderPlane, 0, bytes);

  Accumulate(outline.wideOutline, overlay.borderPlane, overlay.overlayPitch, overlay.overlayWidth,
             overlay.overlayHeight, sx, sy);
  Accumulate(outline.outline, overlay.bodyPlane, overlay.overlayPitch, overlay.overlayWidth, overlay.overlayHeight, sx,
             sy);

  BYTE* blurred = outline.wideOutline.empty() ? overlay.bodyPlane : overlay.borderPlane;
  if (gaussianSigma > 0 && !RasterizerKernels::GaussianBlur(
                               blurred, overlay.overlayWidth, overlay.overlayHeight, overlay.overlayPitch,
                               gaussianSigma, m_useAVX2 ? RasterizerKernels::Isa::Avx2 : RasterizerKernels::Isa::Sse2))
    return false;
  for (int pass = 0; pass < boxBlurPasses; ++pass)
    BoxBlur(blurred, overlay.overlayWidth, overlay.overlayHeight, overlay.overlayPitch);
  return true;
}
