/*
 * Decodes matrix-encoded stereo into front and surround channels, leaves two further slots silent,
 * and passes the result through bass management in place. DecodeBlock cleans each block and runs
 * the Hilbert filter, TrackBlock advances the trackers and steered decoders, and RenderModes
 * renders or crossfades the mode that is heard. The trackers follow the undelayed input while the
 * decoders use the signal delayed by 255 frames, so steering leads the sound it acts on. The
 * requested mode and the width option are atomics that may change during a block, and the
 * rendering loops poll them per frame.
 */
#include "matrix/engine/MatrixEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace quormatrix {
namespace {

constexpr float kInvSqrt2 = 0.70710677f;
constexpr float kPl2A = 0.8709636f;
constexpr float kPl2B = 0.48977882f;
constexpr float kPl2D = 0.5186942f;
// Cosine and sine of 22.5 degrees; their squares add up to 1, so blending with this pair keeps the
// power of a lone input channel.
constexpr float kCos22 = 0.9238795f;
constexpr float kSin22 = 0.38268343f;

inline float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// One-pole smoother: moves `value` toward `target` with coefficient `alpha`.
inline float Smooth(float value, float target, float alpha) { return (value - target) * alpha + target; }

struct Frame4 {
  float fl, fr, sl, sr;
};

}  // namespace

// An unknown mode is named "bypass", which matches how ModeRead treats it. The strings are static
// and need no freeing.
const char* MatrixModeName(std::uint8_t mode) {
  static const char* const names[kMatrixModeCount] = {"bypass", "pl1", "pl2", "sq", "qs", "surround"};
  return mode < kMatrixModeCount ? names[mode] : names[0];
}

// The planar per-frame values one 512-frame block needs; it lives on the stack.
struct MatrixEngineBlock {
  // The arrays start uninitialised, and just the first `frames` entries of a block are filled. The
  // fixed-bypass path fills no more than left, right, ld and rd, so nothing else may be read
  // there.
  static constexpr std::size_t kBlockFrames = MatrixEngine::kBlockFrames;
  alignas(64) float left[kBlockFrames];
  alignas(64) float right[kBlockFrames];
  alignas(64) float ld[kBlockFrames];
  alignas(64) float rd[kBlockFrames];
  alignas(64) float ql[kBlockFrames];
  alignas(64) float qr[kBlockFrames];
  alignas(64) float cn[kBlockFrames];
  alignas(64) float band[kBlockFrames];  // "surround" rear, "pl1" rear before steering
  alignas(64) float pl1Front[2][kBlockFrames];
  alignas(64) float pl1Rear[kBlockFrames];
  alignas(64) float pl2[4][kBlockFrames];  // FL, FR, SL, SR
};

namespace {

// The primary template has no body; each mode supplies a specialisation further down, so a mode
// without one cannot be built by accident.
template <int kMode>
inline Frame4 DecodeMode(const MatrixEngineBlock& b, std::size_t i);

}  // namespace

MatrixEngine::MatrixEngine(std::uint32_t rate) {
  // A rate the engine could never run at (0 would make the band filter's
  // coefficient NaN) falls back to the CD rate.
  if (rate < kMinRate || rate > kMaxRate) rate = 44100;
  SetUpRate(rate);
  m_bass.Configure(rate, BassManagementConfig{});
}

bool MatrixEngine::SetSampleRate(std::uint32_t rate, const BassManagementConfig& config) {
  // Both checks come before SetUpRate, so a refused rate or bass configuration leaves the
  // decoder's coefficients, trackers and mode as they were. Success resets the decoder, including
  // the requested mode, so the caller must ask for its mode again.
  if (rate < kMinRate || rate > kMaxRate) return false;
  if (!m_bass.Configure(rate, config)) return false;
  SetUpRate(rate);
  return true;
}

bool MatrixEngine::SetBassManagement(const BassManagementConfig& config) {
  // Changes the bass stage alone, at the rate it already runs at; decoder state and a running
  // crossfade are untouched.
  return m_bass.Configure(m_bass.Rate(), config);
}

void MatrixEngine::SetUpRate(std::uint32_t rate) {
  m_rate = rate;
  const double fs = rate;
  // Per-frame factor by which a smoother's remaining distance shrinks, reaching 1/e after
  // `seconds`. For 15 ms at 44100 Hz that is exp(-1/661.5), about 0.9985.
  auto alpha = [fs](double seconds) { return static_cast<float>(std::exp(-1.0 / (fs * seconds))); };
  m_a15 = alpha(0.015);
  m_a30 = alpha(0.030);
  m_a50 = alpha(0.050);
  m_a250 = alpha(0.250);
  m_a300 = alpha(0.300);
  // Time constants of the band filter as RC values. A corner lies at 1/(2 pi RC), so these put the
  // high-pass near 100 Hz and the low-pass near 7 kHz.
  const double rc = 0.0015915494;
  const double dt = 1.0 / fs;
  m_hpAlpha = static_cast<float>(rc / (rc + dt));
  m_lpBeta = static_cast<float>(dt / (dt + 2.273642e-5));
  // 30 ms, or 1323 frames at 44100 Hz. At least 1, because the length is a divisor in the
  // crossfade and a run of 0 frames would stop RenderModes from advancing.
  m_crossfadeLength = static_cast<std::uint32_t>(std::max<long long>(1, std::llround(fs * 0.03)));
  // Old filter and tracker values belong to the old rate, and a crossfade counter left over could
  // exceed the new length.
  ResetState();
}

void MatrixEngine::ResetState() {
  m_hilbert.Reset();
  m_bandPrevious = m_bandHigh = m_bandLow = 0.0f;
  m_pLL = m_pRR = m_pLR = m_pMM = m_pSS = 0.0f;
  m_lr = m_cs = m_cn = 0.0f;
  // The side gains rest at 0.7071, the target they have when nothing calls for steering; starting
  // from 0 would fade the surrounds in.
  m_gu = m_gv = kInvSqrt2;
  m_analysis = MatrixAnalysis{};
  // The request is cleared together with the current mode; otherwise the next block would start a
  // crossfade back to the old mode.
  m_requestedMode.store(0, std::memory_order_relaxed);
  m_currentMode = m_targetMode = 0;
  m_crossfading = false;
  m_crossfadeCounter = 0;
}

void MatrixEngine::Reset() {
  ResetState();
  m_bass.Reset();
}

bool MatrixEngine::Process(const float* in, std::size_t frames, float* out) {
  // An empty call succeeds even with null pointers, as this test comes first.
  if (frames == 0) return true;
  if (in == nullptr || out == nullptr) return false;
  // Writing the output over input not yet read would decode garbage.
  const auto inBegin = reinterpret_cast<std::uintptr_t>(in);
  const auto inEnd = inBegin + frames * 2 * sizeof(float);
  const auto outBegin = reinterpret_cast<std::uintptr_t>(out);
  const auto outEnd = outBegin + frames * kMatrixOutputChannels * sizeof(float);
  // Half-open ranges: buffers that merely touch are accepted, while decoding in place is refused
  // because each frame grows on output.
  if (inBegin < outEnd && outBegin < inEnd) return false;

  for (std::size_t done = 0; done < frames;) {
    // Both the stack arrays and the Hilbert filter take one block at most, so 1200 frames run as
    // 512, 512 and 176.
    const std::size_t n = std::min(kBlockFrames, frames - done);
    float* dst = out + done * kMatrixOutputChannels;
    DecodeBlock(in + done * 2, n, dst);
    // Runs after each decoded block on the same memory, so the caller's buffer holds finished
    // output up to `done`.
    m_bass.Process(dst, n, dst);
    done += n;
  }
  return true;
}

void MatrixEngine::DecodeBlock(const float* in, std::size_t frames, float* out) {
  MatrixEngineBlock b;
  // NaN and infinity are taken as silence: one of them would otherwise stay in
  // the filter histories and trackers and spoil every later frame.
  std::uint64_t nonFinite = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    float s[2] = {in[2 * i], in[2 * i + 1]};
    for (float& x : s) {
      const float a = std::fabs(x);
      // False for infinity and also for NaN, since any comparison with NaN is false. This depends
      // on IEEE comparisons, so a build option that assumes finite math would defeat it.
      const bool finite = a <= FLT_MAX;
      nonFinite += !finite;
      // Finite samples beyond the limit are clipped with their sign kept, and are not counted as
      // non-finite. The count is per sample, so a frame with two NaNs adds 2.
      x = a <= kInputLimit ? x : (finite ? std::copysign(kInputLimit, x) : 0.0f);
    }
    b.left[i] = s[0];
    b.right[i] = s[1];
  }
  m_analysis.nonFiniteInput += nonFinite;

  // With the mode fixed at bypass, neither quadrature nor trackers can be heard, so just the delay
  // line advances. Trackers, band filter and the decoders' counters stand still here. The delay
  // stays at 255 frames as on the full path.
  if (m_modeFixed && !m_crossfading && m_currentMode == MatrixModeBypass && RequestedModeValue() == MatrixModeBypass) {
    m_hilbert.DelayBlock(b.left, b.right, frames, b.ld, b.rd);
    RenderBypass(b, frames, out);
    return;
  }
  m_hilbert.ProcessBlock(b.left, b.right, frames, b.ld, b.rd, b.ql, b.qr);
  TrackBlock(b, frames);
  RenderModes(b, frames, out);
}

namespace {

// What the tracking passes carry from block to block.
struct TrackerState {
  // Filled by position in TrackBlock. All members are floats, so a changed order here would
  // compile and silently swap values.
  float a15, a30, a50, a250, a300, hpAlpha, lpBeta;
  float pLL, pRR, pLR, pMM, pSS, cn;
  float bandPrevious, bandHigh, bandLow;
  float lr, cs, gu, gv;
};

// Per-frame scratch of the tracking passes.
struct TrackScratch {
  // Entries are written by one pass and read by later ones. The arrays lrTarget, csTarget, lr, cs
  // and change are filled only with steering on and must not be read without it.
  static constexpr std::size_t N = MatrixEngine::kBlockFrames;
  alignas(64) float pLL[N], pRR[N], pLR[N], pMM[N], pSS[N];
  alignas(64) float cnTarget[N], d[N], lrTarget[N], csTarget[N], corr[N], u[N], v[N], guTarget[N], gvTarget[N];
  alignas(64) float lr[N], cs[N], gu[N], gv[N];
  alignas(64) double change[N];
};

// The work is split into passes so that everything without memory runs as
// plain loops over the block that the compiler vectorises, while the
// recursive parts (trackers and smoothers) stay short serial chains. Each
// value is computed with the same operations in the same order as a
// frame-at-a-time decoder would, so the split changes no result.
template <bool kSteering>
inline __attribute__((always_inline)) void TrackPasses(TrackerState& st, MatrixEngineBlock& b, TrackScratch& w,
                                                       std::size_t frames, Pl1Analysis& p1, Pl2Analysis& p2) {
  // 1. Running powers of the raw input.
  {
    // State is kept in locals during the loop and stored back once, which spares the compiler
    // reloading it after every array write.
    const float a50 = st.a50, om = 1.0f - st.a50;
    float pLL = st.pLL, pRR = st.pRR, pLR = st.pLR, pMM = st.pMM, pSS = st.pSS;
    for (std::size_t i = 0; i < frames; ++i) {
      const float L = b.left[i], R = b.right[i];
      const float M = (L + R) / 2.0f, S = (L - R) / 2.0f;
      pLL = a50 * pLL + om * (L * L);
      pRR = a50 * pRR + om * (R * R);
      pLR = a50 * pLR + om * (L * R);
      pMM = a50 * pMM + om * (M * M);
      pSS = a50 * pSS + om * (S * S);
      // Every frame's running value is kept, because pass 2 needs the powers as they stood at that
      // frame and not at the block's end.
      w.pLL[i] = pLL, w.pRR[i] = pRR, w.pLR[i] = pLR, w.pMM[i] = pMM, w.pSS[i] = pSS;
    }
    st.pLL = pLL, st.pRR = pRR, st.pLR = pLR, st.pMM = pMM, st.pSS = pSS;
  }
  // 2. Targets of every smoother, frame by frame but independent of each other.
  for (std::size_t i = 0; i < frames; ++i) {
    const float L = b.left[i], R = b.right[i];
    const float M = (L + R) / 2.0f, S = (L - R) / 2.0f;
    const float m2 = M * M, s2 = S * S;
    // How far the mid outweighs the side in this one frame. Equal channels give 1.6, clamped to 1;
    // one channel alone has mid equal to side and gives 0. The small term keeps silence at 0
    // instead of 0/0.
    w.cnTarget[i] = Clamp(1.6f * (m2 - s2) / (m2 + s2 + 1e-8f), 0.0f, 1.0f);
    // Taken from the delayed pair, so the band-filtered rear stays aligned with the delayed
    // fronts.
    w.d[i] = (b.ld[i] - b.rd[i]) / 2.0f;
    const float pLL = w.pLL[i], pRR = w.pRR[i], pMM = w.pMM[i], pSS = w.pSS[i];
    if constexpr (kSteering) {
      // Both lie between -1 and 1. Left and right powers of 0.04 and 0.01 give about 0.6 to the
      // left; mono drives csTarget toward 1 and opposite phase toward -1.
      w.lrTarget[i] = Clamp((pLL - pRR) / (pLL + pRR + 1e-9f), -1.0f, 1.0f);
      w.csTarget[i] = Clamp((pMM - pSS) / (pMM + pSS + 1e-9f), -1.0f, 1.0f);
    }
    const float ql = b.ql[i], qr = b.qr[i];
    // The floor keeps silence from dividing by zero and makes the correlation come out small for
    // very quiet input.
    const float corr = w.pLR[i] / std::sqrt(std::max(pLL * pRR, 1e-12f));
    const float u = (kPl2A * ql + kPl2B * qr) / kPl2D;
    const float v = (-kPl2A * qr - kPl2B * ql) / kPl2D;
    // Opposite phase opens the side gains: a correlation of -0.02 or above gives 0, -0.245 gives
    // 0.5, and -0.47 or below gives 1.
    const float c1 = Clamp((-corr - 0.02f) / 0.45f, 0.0f, 1.0f);
    const float au = std::fabs(u), av = std::fabs(v);
    const float norm = au + av + 1e-12f;
    // Rewards the louder of the two sides. Magnitudes 3 and 1 give cu = 2 * 3/4 - 1 = 0.5, while
    // cv is negative and clamps to 0; equal sides give 0 for both.
    const float cu = Clamp(2.0f * au / norm - 1.0f, 0.0f, 1.0f);
    const float cv = Clamp(2.0f * av / norm - 1.0f, 0.0f, 1.0f);
    w.corr[i] = corr, w.u[i] = u, w.v[i] = v;
    // The gain target runs from 0.7071 to 1.0. With c1 = 1 and cu = 0.5 it is about 0.8536.
    w.guTarget[i] = kInvSqrt2 + 0.29289323f * c1 * cu;
    w.gvTarget[i] = kInvSqrt2 + 0.29289323f * c1 * cv;
  }
  // 3. The smoothers and the band filter: short recursive chains.
  {
    const float a15 = st.a15, a30 = st.a30, a250 = st.a250, a300 = st.a300;
    const float hpAlpha = st.hpAlpha, lpBeta = st.lpBeta;
    float cn = st.cn, prev = st.bandPrevious, high = st.bandHigh, low = st.bandLow;
    float lr = st.lr, cs = st.cs, gu = st.gu, gv = st.gv;
    for (std::size_t i = 0; i < frames; ++i) {
      const float ct = w.cnTarget[i];
      // Rises with the 30 ms constant and falls with the 300 ms one, so the front image does not
      // flutter between syllables or beats.
      cn = Smooth(cn, ct, ct > cn ? a30 : a300);
      b.cn[i] = cn;
      const float d = w.d[i];
      // A one-pole high-pass, then a one-pole low-pass, leave the middle band of the side signal.
      // `prev` must still hold the previous frame's value here, so it is updated afterwards.
      high = hpAlpha * (high + d - prev);
      prev = d;
      low = low + (high - low) * lpBeta;
      b.band[i] = low;
      if constexpr (kSteering) {
        const float lt = w.lrTarget[i], ctg = w.csTarget[i];
        // Speed depends on magnitude: moving to a stronger value is fast, returning is slow. From
        // +0.8 toward -0.5 the value first decays slowly and switches to the fast constant once
        // its size is below 0.5.
        lr = Smooth(lr, lt, std::fabs(lt) > std::fabs(lr) ? a15 : a250);
        cs = Smooth(cs, ctg, std::fabs(ctg) > std::fabs(cs) ? a15 : a250);
        w.lr[i] = lr, w.cs[i] = cs;
      }
      const float ut = w.guTarget[i], vt = w.gvTarget[i];
      gu = Smooth(gu, ut, ut > gu ? a15 : a250);
      gv = Smooth(gv, vt, vt > gv ? a15 : a250);
      w.gu[i] = gu, w.gv[i] = gv;
    }
    // Without steering lr and cs are written back unchanged, so they resume from their old values
    // when it is switched on again.
    st.cn = cn, st.bandPrevious = prev, st.bandHigh = high, st.bandLow = low;
    st.lr = lr, st.cs = cs, st.gu = gu, st.gv = gv;
  }
  // 4. Decoder outputs of the two steered modes.
  for (std::size_t i = 0; i < frames; ++i) {
    const float ld = b.ld[i], rd = b.rd[i], s = b.band[i];
    if constexpr (kSteering) {
      const float lr = w.lr[i], cs = w.cs[i];
      // Lowers the weaker side by up to 35 percent and leaves the dominant one alone. With lr =
      // -0.5 the left is scaled by 0.825 and the right stays as it is.
      const float lp = lr > 0.0f ? ld : ld * (1.0f + 0.35f * lr);
      const float rp = lr > 0.0f ? rd * (1.0f - 0.35f * lr) : rd;
      // Non-zero only when the side signal dominates; then the front difference shrinks by up to
      // 35 percent while the sum of both fronts is kept.
      const float k = std::max(0.0f, -cs);
      const float mid = (lp + rp) / 2.0f;
      const float side = (1.0f - 0.35f * k) * (lp - rp) / 2.0f;
      const float fl = mid + side, fr = mid - side;
      b.pl1Front[0][i] = fl;
      b.pl1Front[1][i] = fr;
      // A dominant centre lowers the rear by up to 35 percent, to 0.65 at cs = 1.
      b.pl1Rear[i] = s * (1.0f - 0.35f * std::max(0.0f, cs));
      // How far steering moved the front pair, relative to its unsteered size. Doubles are used
      // and the small term keeps silence at 0.
      const double dl = static_cast<double>(fl) - ld, dr = static_cast<double>(fr) - rd;
      w.change[i] = std::sqrt(dl * dl + dr * dr) /
                    (std::sqrt(static_cast<double>(ld) * ld + static_cast<double>(rd) * rd) + 1e-8);
    } else {
      b.pl1Front[0][i] = ld;
      b.pl1Front[1][i] = rd;
      b.pl1Rear[i] = s;
    }
    const float sl = w.u[i] * w.gu[i], sr = w.v[i] * w.gv[i];
    // The fronts give up 35 percent of the surround signal, and by the gained value, so front and
    // surround must use the same `sl`.
    b.pl2[0][i] = ld - 0.35f * sl;
    b.pl2[1][i] = rd - 0.35f * sr;
    b.pl2[2][i] = sl;
    b.pl2[3][i] = sr;
  }
  // 5. Analysis counters: sums in frame order, extremes and counts.
  if constexpr (kSteering) {
    double steeringSum = p1.steeringSum, lrSum = p1.lrSum, csSum = p1.csSum;
    double changeSum = p1.frontChangeSum, reductionSum = p1.surroundReductionSum;
    // A separate serial loop: floating-point addition depends on order, so summing in lanes would
    // change the totals.
    for (std::size_t i = 0; i < frames; ++i) {
      const float lr = w.lr[i], cs = w.cs[i];
      steeringSum += 0.35 * static_cast<double>(std::max(std::fabs(lr), std::fabs(cs)));
      lrSum += lr;
      csSum += cs;
      changeSum += w.change[i];
      reductionSum += 0.35 * static_cast<double>(std::max(0.0f, cs));
    }
    p1.steeringSum = steeringSum, p1.lrSum = lrSum, p1.csSum = csSum;
    p1.frontChangeSum = changeSum, p1.surroundReductionSum = reductionSum;
    // The seeds are the far ends of each range, so the first frame replaces them. Block results
    // are merged with the running totals afterwards.
    float pMax = 0.0f, lrMin = 1.0f, lrMax = -1.0f, csMin = 1.0f, csMax = -1.0f, csPosMax = 0.0f;
    double changeMax = p1.frontChangeMax;
    std::uint32_t active = 0, left = 0, right = 0, front = 0, rear = 0, low = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const float lr = w.lr[i], cs = w.cs[i];
      const float p = std::max(std::fabs(lr), std::fabs(cs));
      pMax = std::max(pMax, p);
      // Widened to double so that the test is against the double 0.1 and not its float rounding.
      active += static_cast<double>(p) > 0.1;
      lrMin = std::min(lrMin, lr), lrMax = std::max(lrMax, lr);
      csMin = std::min(csMin, cs), csMax = std::max(csMax, cs);
      csPosMax = std::max(csPosMax, cs);
      const double lrd = lr, csd = cs;
      left += lrd > 0.1, right += lrd < -0.1, front += csd > 0.1, rear += csd < -0.1;
      low += static_cast<double>(w.pLL[i] + w.pRR[i]) < 1e-8;
      changeMax = std::max(changeMax, w.change[i]);
    }
    p1.frames += frames;
    p1.activeFrames += active;
    // Scaling after the maximum equals the maximum of the scaled values, and leaves the loop with
    // plain comparisons.
    p1.steeringMax = std::max(p1.steeringMax, 0.35 * static_cast<double>(pMax));
    p1.lrMin = std::min<double>(p1.lrMin, lrMin), p1.lrMax = std::max<double>(p1.lrMax, lrMax);
    p1.csMin = std::min<double>(p1.csMin, csMin), p1.csMax = std::max<double>(p1.csMax, csMax);
    p1.leftDominant += left, p1.rightDominant += right, p1.frontDominant += front, p1.rearDominant += rear;
    p1.lowPower += low;
    p1.frontChangeMax = changeMax;
    p1.surroundReductionMax = std::max(p1.surroundReductionMax, 0.35 * static_cast<double>(csPosMax));
  }
  {
    double corrSum = p2.corrSum, slSum = p2.slMagnitudeSum, srSum = p2.srMagnitudeSum;
    double guSum = p2.guSum, gvSum = p2.gvSum;
    for (std::size_t i = 0; i < frames; ++i) {
      // These counters run whether or not "pl1" steering is on, unlike the block above.
      corrSum += w.corr[i];
      slSum += std::fabs(b.pl2[2][i]);
      srSum += std::fabs(b.pl2[3][i]);
      guSum += w.gu[i];
      gvSum += w.gv[i];
    }
    p2.corrSum = corrSum, p2.slMagnitudeSum = slSum, p2.srMagnitudeSum = srSum;
    p2.guSum = guSum, p2.gvSum = gvSum;
    float corrMin = 1.0f, corrMax = -1.0f, guMin = 1.0f, gvMin = 1.0f;
    std::uint32_t anti = 0, slDom = 0, srDom = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const float corr = w.corr[i];
      corrMin = std::min(corrMin, corr), corrMax = std::max(corrMax, corr);
      anti += corr < -0.25f;
      const float asl = std::fabs(b.pl2[2][i]), asr = std::fabs(b.pl2[3][i]);
      // One side must exceed the other by more than 20 percent, so both cannot count in the same
      // frame, and near-equal sides or silence count for neither.
      slDom += asl > 1.2 * asr;
      srDom += asr > 1.2 * asl;
      guMin = std::min(guMin, w.gu[i]), gvMin = std::min(gvMin, w.gv[i]);
    }
    p2.frames += frames;
    p2.corrMin = std::min<double>(p2.corrMin, corrMin), p2.corrMax = std::max<double>(p2.corrMax, corrMax);
    p2.antiPhase += anti, p2.slDominant += slDom, p2.srDominant += srDom;
    p2.guMin = std::min<double>(p2.guMin, guMin), p2.gvMin = std::min<double>(p2.gvMin, gvMin);
    // The gate adds exactly 1.0 per frame, which double sums without rounding.
    p2.gateSum += static_cast<double>(frames);
  }
}

using TrackFn = void (*)(TrackerState&, MatrixEngineBlock&, TrackScratch&, std::size_t, Pl1Analysis&, Pl2Analysis&);

// The shared body is forced inline into this function and into the AVX2 one, so it is compiled
// once for each instruction set.
template <bool kSteering>
void TrackDefault(TrackerState& st, MatrixEngineBlock& b, TrackScratch& w, std::size_t frames, Pl1Analysis& p1,
                  Pl2Analysis& p2) {
  TrackPasses<kSteering>(st, b, w, frames, p1, p2);
}

#if defined(__x86_64__)
// The target names AVX2 alone, which by itself does not enable fused multiply-add; a fused step
// would round differently from the default build of the same passes.
template <bool kSteering>
__attribute__((target("avx2"))) void TrackAvx2(TrackerState& st, MatrixEngineBlock& b, TrackScratch& w,
                                                std::size_t frames, Pl1Analysis& p1, Pl2Analysis& p2) {
  TrackPasses<kSteering>(st, b, w, frames, p1, p2);
}

bool HasAvx2() {
  // Harmless if repeated, and required before the query if this runs ahead of the compiler's own
  // start-up code.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

TrackFn PickTrack(bool steering) {
#if defined(__x86_64__)
  // Queried on the first call and remembered; the initialisation of a local static is thread-safe.
  static const bool avx2 = HasAvx2();
  if (avx2) return steering ? TrackAvx2<true> : TrackAvx2<false>;
#endif
  return steering ? TrackDefault<true> : TrackDefault<false>;
}

}  // namespace

// Everything with memory: trackers, centre-ness, the band filter, "pl1"
// steering and "pl2" side gains, and their analysis counters. Every decoder's
// state advances on every frame, whichever mode is heard.
void MatrixEngine::TrackBlock(MatrixEngineBlock& b, std::size_t frames) {
  // Braces initialise by position, so this list must follow the member order of TrackerState.
  TrackerState st{m_a15,  m_a30,          m_a50,      m_a250,    m_a300, m_hpAlpha, m_lpBeta, m_pLL,
                  m_pRR,  m_pLR,          m_pMM,      m_pSS,     m_cn,   m_bandPrevious, m_bandHigh, m_bandLow,
                  m_lr,   m_cs,           m_gu,       m_gv};
  // About 40 KB, besides some 30 KB for the block; the calling thread's stack needs room for both.
  TrackScratch scratch;
  // The steering option is read once here, so a change takes hold at the next block and never
  // halfway through the passes.
  PickTrack(Pl1Steering())(st, b, scratch, frames, m_analysis.pl1, m_analysis.pl2);
  m_pLL = st.pLL, m_pRR = st.pRR, m_pLR = st.pLR, m_pMM = st.pMM, m_pSS = st.pSS, m_cn = st.cn;
  m_bandPrevious = st.bandPrevious, m_bandHigh = st.bandHigh, m_bandLow = st.bandLow;
  m_lr = st.lr, m_cs = st.cs, m_gu = st.gu, m_gv = st.gv;
}

namespace {

template <>
inline Frame4 DecodeMode<MatrixModeBypass>(const MatrixEngineBlock& b, std::size_t i) {
  return {b.ld[i], b.rd[i], 0.0f, 0.0f};
}
template <>
inline Frame4 DecodeMode<MatrixModePl1>(const MatrixEngineBlock& b, std::size_t i) {
  // One rear signal feeds both surrounds.
  return {b.pl1Front[0][i], b.pl1Front[1][i], b.pl1Rear[i], b.pl1Rear[i]};
}
template <>
inline Frame4 DecodeMode<MatrixModePl2>(const MatrixEngineBlock& b, std::size_t i) {
  return {b.pl2[0][i], b.pl2[1][i], b.pl2[2][i], b.pl2[3][i]};
}
template <>
inline Frame4 DecodeMode<MatrixModeSq>(const MatrixEngineBlock& b, std::size_t i) {
  // Each surround combines one channel's quadrature with the other channel's direct signal, which
  // works only because the filter delays both alike.
  return {b.ld[i], b.rd[i], kInvSqrt2 * (b.ql[i] - b.rd[i]), kInvSqrt2 * (b.ld[i] - b.qr[i])};
}
template <>
inline Frame4 DecodeMode<MatrixModeQs>(const MatrixEngineBlock& b, std::size_t i) {
  const float ld = b.ld[i], rd = b.rd[i], ql = b.ql[i], qr = b.qr[i];
  // Fronts blend the direct pair and surrounds the quadrature pair. A signal on the left alone
  // reaches the fronts at 0.924 and 0.383.
  return {kCos22 * ld + kSin22 * rd, kCos22 * rd + kSin22 * ld, kSin22 * qr - kCos22 * ql,
          kCos22 * qr - kSin22 * ql};
}
template <>
inline Frame4 DecodeMode<MatrixModeSurround>(const MatrixEngineBlock& b, std::size_t i) {
  return {b.ld[i], b.rd[i], b.band[i], b.band[i]};
}

// Narrows the front image of the two steered decoders as the centre-ness rises.
template <int kMode, bool kWidth>
inline Frame4 DecodeModeWide(const MatrixEngineBlock& b, std::size_t i) {
  // Width narrowing applies to "pl1" and "pl2" alone; for other modes the branch is removed at
  // compile time.
  Frame4 f = DecodeMode<kMode>(b, i);
  if constexpr (kWidth && (kMode == MatrixModePl1 || kMode == MatrixModePl2)) {
    const float mid = (f.fl + f.fr) / 2.0f;
    // At full centre-ness the difference shrinks to 75 percent and the sum is kept: 1.0 and 0.2
    // become 0.9 and 0.3.
    const float side = (f.fl - f.fr) / 2.0f * (1.0f - 0.25f * b.cn[i]);
    f.fl = mid + side;
    f.fr = mid - side;
  }
  return f;
}

template <bool kWidth>
Frame4 DecodeAny(int mode, const MatrixEngineBlock& b, std::size_t i) {
  // Chooses the decoder at run time for each frame, which the crossfade needs for two modes at
  // once. Steady rendering makes this choice once per run instead.
  switch (mode) {
    case MatrixModePl1: return DecodeModeWide<MatrixModePl1, kWidth>(b, i);
    case MatrixModePl2: return DecodeModeWide<MatrixModePl2, kWidth>(b, i);
    case MatrixModeSq: return DecodeModeWide<MatrixModeSq, kWidth>(b, i);
    case MatrixModeQs: return DecodeModeWide<MatrixModeQs, kWidth>(b, i);
    case MatrixModeSurround: return DecodeModeWide<MatrixModeSurround, kWidth>(b, i);
    default: return DecodeModeWide<MatrixModeBypass, kWidth>(b, i);
  }
}

// A steady mode mixes as cur + (cur - cur) * 0, which is cur with -0 turned
// into +0; adding +0 does exactly that.
inline void StoreSteady(const Frame4& f, float* o) {
  o[0] = f.fl + 0.0f;
  o[1] = f.fr + 0.0f;
  o[2] = 0.0f;
  o[3] = 0.0f;
  o[4] = f.sl + 0.0f;
  o[5] = f.sr + 0.0f;
}

// The mode as the decoder reads it: a value above 5 is bypass.
inline std::uint8_t ModeRead(const std::atomic<std::uint8_t>& requested) {
  // Loaded once, so the value tested is the value returned even if another thread stores a new one
  // in between.
  const std::uint8_t mode = requested.load(std::memory_order_relaxed);
  return mode < kMatrixModeCount ? mode : 0;
}

// Renders from `from` while the request and the width option, read once per
// frame, stay as they were; gives the first frame not rendered.
template <int kMode, bool kWidth>
std::size_t RenderSteady(const MatrixEngineBlock& b, std::size_t from, std::size_t to, float* out,
                         const std::atomic<std::uint8_t>& requested, const std::atomic<bool>& width) {
  for (std::size_t i = from; i < to; ++i) {
    // Checked before the frame is written, so the frame returned is still untouched and
    // RenderModes can render it under the new settings.
    if (ModeRead(requested) != kMode || width.load(std::memory_order_relaxed) != kWidth) return i;
    StoreSteady(DecodeModeWide<kMode, kWidth>(b, i), out + i * kMatrixOutputChannels);
  }
  return to;
}

template <bool kWidth>
std::size_t RenderSteadyAny(int mode, const MatrixEngineBlock& b, std::size_t from, std::size_t to, float* out,
                            const std::atomic<std::uint8_t>& requested, const std::atomic<bool>& width) {
  // Dispatches once, leaving a loop with the mode and width fixed at compile time.
  switch (mode) {
    case MatrixModePl1:
      return RenderSteady<MatrixModePl1, kWidth>(b, from, to, out, requested, width);
    case MatrixModePl2:
      return RenderSteady<MatrixModePl2, kWidth>(b, from, to, out, requested, width);
    case MatrixModeSq:
      return RenderSteady<MatrixModeSq, kWidth>(b, from, to, out, requested, width);
    case MatrixModeQs:
      return RenderSteady<MatrixModeQs, kWidth>(b, from, to, out, requested, width);
    case MatrixModeSurround:
      return RenderSteady<MatrixModeSurround, kWidth>(b, from, to, out, requested, width);
    default:
      return RenderSteady<MatrixModeBypass, kWidth>(b, from, to, out, requested, width);
  }
}

// Crossfades from `from` while the width option, read once per frame, stays
// as it was (a request made meanwhile waits for the crossfade's end); gives
// the first frame not rendered.
template <bool kWidth>
std::size_t RenderCrossfade(const MatrixEngineBlock& b, int current, int target, std::uint32_t counter,
                            std::uint32_t length, std::size_t from, std::size_t to, float* out,
                            const std::atomic<bool>& width) {
  const float len = static_cast<float>(length);
  for (std::size_t i = from; i < to; ++i, ++counter) {
    // Leaves before this frame is written or counted; RenderModes then continues the same fade
    // with the other width setting.
    if (width.load(std::memory_order_relaxed) != kWidth) return i;
    // Counting from 1 lets the first frame already move and the last one arrive: with a length of
    // 1323, counters 0 and 1322 give 1/1323 and exactly 1. The next steady frame then follows
    // without a step.
    const float t = std::min(1.0f, static_cast<float>(counter + 1) / len);
    const Frame4 c = DecodeAny<kWidth>(current, b, i);
    const Frame4 g = DecodeAny<kWidth>(target, b, i);
    float* o = out + i * kMatrixOutputChannels;
    o[0] = c.fl + (g.fl - c.fl) * t;
    o[1] = c.fr + (g.fr - c.fr) * t;
    o[2] = 0.0f;
    o[3] = 0.0f;
    o[4] = c.sl + (g.sl - c.sl) * t;
    o[5] = c.sr + (g.sr - c.sr) * t;
  }
  return to;
}

}  // namespace

std::uint8_t MatrixEngine::RequestedModeValue() const { return ModeRead(m_requestedMode); }

void MatrixEngine::RenderBypass(const MatrixEngineBlock& b, std::size_t frames, float* out) {
  // Calls the bypass decoder directly without polling the request, as DecodeBlock has already
  // checked it for this block.
  for (std::size_t i = 0; i < frames; ++i)
    StoreSteady(DecodeMode<MatrixModeBypass>(b, i), out + i * kMatrixOutputChannels);
}

void MatrixEngine::RenderModes(const MatrixEngineBlock& b, std::size_t frames, float* out) {
  std::size_t i = 0;
  while (i < frames) {
    // A new request is taken up only between fades, so current and target stay fixed during one.
    // The latest request is found when the fade ends.
    if (!m_crossfading) {
      const std::uint8_t requested = RequestedModeValue();
      if (requested != m_currentMode) {
        m_targetMode = requested;
        m_crossfading = true;
        m_crossfadeCounter = 0;
      }
    }
    // Read again on each round, because a width change is one of the reasons the loops below
    // return early.
    const bool width = WidthReduction();
    if (!m_crossfading) {
      // An early return may hand back the same i. The next round then sees the new request or
      // width and goes on from there.
      i = width ? RenderSteadyAny<true>(m_currentMode, b, i, frames, out, m_requestedMode, m_widthReduction)
                : RenderSteadyAny<false>(m_currentMode, b, i, frames, out, m_requestedMode, m_widthReduction);
      continue;
    }
    // Cut at the fade's end, so the counter cannot pass the length. While fading the counter is
    // below the length, so the run is at least one frame.
    const std::size_t run = std::min<std::size_t>(frames - i, m_crossfadeLength - m_crossfadeCounter);
    const std::size_t end = width ? RenderCrossfade<true>(b, m_currentMode, m_targetMode, m_crossfadeCounter,
                                                          m_crossfadeLength, i, i + run, out, m_widthReduction)
                                  : RenderCrossfade<false>(b, m_currentMode, m_targetMode, m_crossfadeCounter,
                                                           m_crossfadeLength, i, i + run, out, m_widthReduction);
    // Adds the frames actually rendered, which may be fewer than `run`. The counter outlives the
    // block: 1323 frames can span blocks of 512, 512 and 299.
    m_crossfadeCounter += static_cast<std::uint32_t>(end - i);
    if (m_crossfadeCounter >= m_crossfadeLength) {
      // The target becomes current on the very frame the fade completes, and the rest of the block
      // is rendered as steady or starts the next fade.
      m_currentMode = m_targetMode;
      m_crossfading = false;
      m_crossfadeCounter = 0;
    }
    i = end;
  }
}

}  // namespace quormatrix
