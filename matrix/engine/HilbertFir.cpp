/*
 * Turns a stereo signal into a delayed copy and a 90-degree shifted copy of each channel, the two
 * lined up in time. Samples are appended to one linear buffer per channel that keeps 510 earlier
 * frames in front of the newest, so a filter sum is a plain backward walk through memory. Block
 * calls append first, then hand that stretch of buffer to a process-wide vector kernel, and a
 * scalar loop finishes the frames the kernel leaves over.
 */
#include "matrix/engine/HilbertFir.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QMV_HILBERT_X86 1
#endif

namespace quormatrix {
namespace {

// Every output sums its products in tap order (h[0] x[n] first), each product
// rounded to single precision and the sum kept in double. The vector kernels
// below run that same sequence for several frames side by side, so every path
// gives bit-identical results.
inline double TapSum(const float* taps, const float* newest) {
  // `newest` needs 510 valid samples before it: the last tap, j = 255, reads newest[-510]. The
  // step of two skips the taps that are zero.
  double sum = 0.0;
  for (int j = 0; j < HilbertFir::kNonZeroTaps; ++j) {
    const float product = taps[j] * newest[-2 * j];
    sum += static_cast<double>(product);
  }
  return sum;
}

void SumScalar(const float* taps, const float* x, std::size_t first, std::size_t count, float* out) {
  // The sum is negated before it is narrowed to float; the kernels must do the same to match down
  // to the sign of zero.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(-TapSum(taps, x + first + i));
}

#ifdef QMV_HILBERT_X86
// The plain conversion intrinsic trips GCC 12's uninitialised-value warning
// inside its own header; the masked form with a defined source does not.
__attribute__((target("avx512f"))) inline __m256 CvtPs(__m512d v) {
  return _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), 0xFF, v);
}

// 32 frames at a time: eight independent accumulator chains hide the adder latency.
__attribute__((target("avx512f"))) std::size_t SumAvx512(const float* taps, const float* x,
                                                           std::size_t first, std::size_t count,
                                                           float* out) {
  // Handles whole groups of 32 and returns how many frames that was: 100 frames give 96, and the
  // last 4 are left to the caller.
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const float* base = x + first + i;
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd(), a2 = _mm512_setzero_pd(),
            a3 = _mm512_setzero_pd();
    for (int j = 0; j < HilbertFir::kNonZeroTaps; ++j) {
      const __m256 h = _mm256_broadcast_ss(taps + j);
      // Lane k of a load belongs to frame k of the group, so stepping back by two moves all 32
      // frames to their next tap at once. The address has no fixed alignment, hence the unaligned
      // loads.
      const float* p = base - 2 * j;
      // The product is rounded in single precision and only then widened; widening the factors
      // first could change the last bit.
      a0 = _mm512_add_pd(a0, _mm512_maskz_cvtps_pd(0xFF, _mm256_mul_ps(h, _mm256_loadu_ps(p))));
      a1 = _mm512_add_pd(a1, _mm512_maskz_cvtps_pd(0xFF, _mm256_mul_ps(h, _mm256_loadu_ps(p + 8))));
      a2 = _mm512_add_pd(a2, _mm512_maskz_cvtps_pd(0xFF, _mm256_mul_ps(h, _mm256_loadu_ps(p + 16))));
      a3 = _mm512_add_pd(a3, _mm512_maskz_cvtps_pd(0xFF, _mm256_mul_ps(h, _mm256_loadu_ps(p + 24))));
    }
    // Negation flips the sign bit, as the scalar path does (silence gives -0).
    const __m512i sign = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull));
    _mm256_storeu_ps(out + i, CvtPs(_mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a0), sign))));
    _mm256_storeu_ps(out + i + 8, CvtPs(_mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a1), sign))));
    _mm256_storeu_ps(out + i + 16, CvtPs(_mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a2), sign))));
    _mm256_storeu_ps(out + i + 24, CvtPs(_mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a3), sign))));
  }
  return i;
}

__attribute__((target("avx2"))) std::size_t SumAvx2(const float* taps, const float* x, std::size_t first,
                                                      std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const float* base = x + first + i;
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(),
            a3 = _mm256_setzero_pd();
    for (int j = 0; j < HilbertFir::kNonZeroTaps; ++j) {
      const __m256 h = _mm256_broadcast_ss(taps + j);
      const float* p = base - 2 * j;
      const __m256 p0 = _mm256_mul_ps(h, _mm256_loadu_ps(p));
      const __m256 p1 = _mm256_mul_ps(h, _mm256_loadu_ps(p + 8));
      a0 = _mm256_add_pd(a0, _mm256_cvtps_pd(_mm256_castps256_ps128(p0)));
      // Eight products widen into two registers of four doubles, so the low and high halves feed
      // separate accumulators that each keep their own four frames.
      a1 = _mm256_add_pd(a1, _mm256_cvtps_pd(_mm256_extractf128_ps(p0, 1)));
      a2 = _mm256_add_pd(a2, _mm256_cvtps_pd(_mm256_castps256_ps128(p1)));
      a3 = _mm256_add_pd(a3, _mm256_cvtps_pd(_mm256_extractf128_ps(p1, 1)));
    }
    // -0.0 has just the sign bit set, so the XOR negates each sum. Subtracting from 0 would give
    // +0 for a zero sum, unlike the scalar path.
    const __m256d sign = _mm256_set1_pd(-0.0);
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_xor_pd(a0, sign)));
    _mm_storeu_ps(out + i + 4, _mm256_cvtpd_ps(_mm256_xor_pd(a1, sign)));
    _mm_storeu_ps(out + i + 8, _mm256_cvtpd_ps(_mm256_xor_pd(a2, sign)));
    _mm_storeu_ps(out + i + 12, _mm256_cvtpd_ps(_mm256_xor_pd(a3, sign)));
  }
  return i;
}

// SSE2 is part of every x86-64 processor.
std::size_t SumSse2(const float* taps, const float* x, std::size_t first, std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const float* base = x + first + i;
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
    for (int j = 0; j < HilbertFir::kNonZeroTaps; ++j) {
      const __m128 h = _mm_set1_ps(taps[j]);
      const float* p = base - 2 * j;
      const __m128 p0 = _mm_mul_ps(h, _mm_loadu_ps(p));
      const __m128 p1 = _mm_mul_ps(h, _mm_loadu_ps(p + 4));
      a0 = _mm_add_pd(a0, _mm_cvtps_pd(p0));
      // movehl brings the upper two products down, because the conversion widens just the lower
      // two floats.
      a1 = _mm_add_pd(a1, _mm_cvtps_pd(_mm_movehl_ps(p0, p0)));
      a2 = _mm_add_pd(a2, _mm_cvtps_pd(p1));
      a3 = _mm_add_pd(a3, _mm_cvtps_pd(_mm_movehl_ps(p1, p1)));
    }
    const __m128d sign = _mm_set1_pd(-0.0);
    // Each narrowing leaves two floats in the lower half; movelh joins two such halves into four
    // consecutive frames.
    const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_xor_pd(a0, sign)), _mm_cvtpd_ps(_mm_xor_pd(a1, sign)));
    const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_xor_pd(a2, sign)), _mm_cvtpd_ps(_mm_xor_pd(a3, sign)));
    _mm_storeu_ps(out + i, lo);
    _mm_storeu_ps(out + i + 4, hi);
  }
  return i;
}
#endif

using SumKernel = std::size_t (*)(const float*, const float*, std::size_t, std::size_t, float*);

// Stands for the scalar choice: reporting 0 frames done makes Quadrature run the scalar loop over
// the whole block.
std::size_t SumNone(const float*, const float*, std::size_t, std::size_t, float*) { return 0; }

// Null means that the processor or the build cannot run the kernel.
SumKernel KernelFor(HilbertKernel k) {
#ifdef QMV_HILBERT_X86
  // Needed before __builtin_cpu_supports when this runs during static initialisation, as the
  // compiler's own set-up may not have happened yet.
  __builtin_cpu_init();
  switch (k) {
    case HilbertKernel::Avx512: return __builtin_cpu_supports("avx512f") ? SumAvx512 : nullptr;
    case HilbertKernel::Avx2: return __builtin_cpu_supports("avx2") ? SumAvx2 : nullptr;
    case HilbertKernel::Sse2: return SumSse2;
    case HilbertKernel::Scalar: return SumNone;
  }
  return nullptr;
#else
  return k == HilbertKernel::Scalar ? SumNone : nullptr;
#endif
}

HilbertKernel BestKernel() {
  // Tried from widest to narrowest, so the first hit is the best one.
  for (HilbertKernel k : {HilbertKernel::Avx512, HilbertKernel::Avx2, HilbertKernel::Sse2})
    if (KernelFor(k) != nullptr) return k;
  return HilbertKernel::Scalar;
}

struct KernelChoice {
  // Two separate atomics: a reader may briefly see a new `sum` with the old `kind`. That touches
  // only what ActiveKernel reports, as the audio path reads `sum` alone.
  std::atomic<HilbertKernel> kind{BestKernel()};
  std::atomic<SumKernel> sum{KernelFor(BestKernel())};
};

// Chosen on first use, so that an engine built during static initialisation works too.
KernelChoice& Choice() {
  static KernelChoice choice;
  return choice;
}

// Quadrature outputs of `count` frames whose newest samples sit at x[first..].
void Quadrature(const float* taps, const float* x, std::size_t first, std::size_t count, float* out) {
  const std::size_t done = Choice().sum.load(std::memory_order_relaxed)(taps, x, first, count, out);
  SumScalar(taps, x, first + done, count - done, out + done);
}

}  // namespace

bool HilbertFir::SelectKernel(HilbertKernel kernel) {
  // Looked up before either store, so a refused request leaves the running kernel in place.
  const SumKernel sum = KernelFor(kernel);
  if (sum == nullptr) return false;
  Choice().sum.store(sum, std::memory_order_relaxed);
  Choice().kind.store(kernel, std::memory_order_relaxed);
  return true;
}

HilbertKernel HilbertFir::ActiveKernel() { return Choice().kind.load(std::memory_order_relaxed); }

HilbertKernel HilbertFir::BestAvailableKernel() { return BestKernel(); }

void HilbertFir::Init() {
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < kTaps; i += 2) {
    const int n = i - kDelay;  // odd for every even i
    // A Hamming window over 2/(pi n). n is odd and so never 0; the taps are about -0.6366 at i =
    // 254 and +0.6366 at i = 256, and shrink to about 0.0002 in size at both ends.
    const double window = 0.54 - 0.46 * std::cos(2.0 * pi * i / 510.0);
    m_taps[i / 2] = static_cast<float>(window * 2.0 / (pi * n));
  }
  Reset();
}

void HilbertFir::Reset() {
  std::memset(m_left, 0, sizeof(m_left));
  std::memset(m_right, 0, sizeof(m_right));
  // Starting behind 510 zeros gives the first frame a full window; the first 255 delayed outputs
  // are silence.
  m_fill = kHistory;
}

void HilbertFir::MakeRoom(std::size_t frames) {
  if (m_fill + frames <= kCapacity) return;
  // With m_fill at 1000 and 100 frames to add, 1100 exceeds 1022, so frames 490 to 999 move to the
  // front and writing resumes at 510. Source and target can overlap, hence memmove.
  std::memmove(m_left, m_left + m_fill - kHistory, kHistory * sizeof(float));
  std::memmove(m_right, m_right + m_fill - kHistory, kHistory * sizeof(float));
  m_fill = kHistory;
}

void HilbertFir::Step(float left, float right, float& leftDelayed, float& rightDelayed, float& leftQuadrature,
                      float& rightQuadrature) {
  // Must precede the writes, since it may move m_fill. The delay of 255 is the middle of the 511
  // taps, which keeps direct and quadrature outputs in step.
  MakeRoom(1);
  m_left[m_fill] = left;
  m_right[m_fill] = right;
  leftDelayed = m_left[m_fill - kDelay];
  rightDelayed = m_right[m_fill - kDelay];
  leftQuadrature = static_cast<float>(-TapSum(m_taps, m_left + m_fill));
  rightQuadrature = static_cast<float>(-TapSum(m_taps, m_right + m_fill));
  ++m_fill;
}

void HilbertFir::ProcessBlock(const float* left, const float* right, std::size_t frames, float* leftDelayed,
                              float* rightDelayed, float* leftQuadrature, float* rightQuadrature) {
  // Clamped here as well as in DelayBlock, because `newest` is right only if both use the same
  // count.
  if (frames > kMaxBlock) frames = kMaxBlock;
  DelayBlock(left, right, frames, leftDelayed, rightDelayed);
  // Taken after the append, which may have shifted the buffer.
  const std::size_t newest = m_fill - frames;
  Quadrature(m_taps, m_left, newest, frames, leftQuadrature);
  Quadrature(m_taps, m_right, newest, frames, rightQuadrature);
}

void HilbertFir::DelayBlock(const float* left, const float* right, std::size_t frames, float* leftDelayed,
                            float* rightDelayed) {
  if (frames == 0) return;
  if (frames > kMaxBlock) frames = kMaxBlock;
  MakeRoom(frames);
  // Input is stored before delayed output is read: from its 256th frame on, a long block's delayed
  // samples are its own first samples.
  std::memcpy(m_left + m_fill, left, frames * sizeof(float));
  std::memcpy(m_right + m_fill, right, frames * sizeof(float));
  std::memcpy(leftDelayed, m_left + m_fill - kDelay, frames * sizeof(float));
  std::memcpy(rightDelayed, m_right + m_fill - kDelay, frames * sizeof(float));
  m_fill += frames;
}

}  // namespace quormatrix
