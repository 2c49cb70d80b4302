/*
 * Splits five main channels into a low and a high band, replaces redirected channels by their high
 * band and adds their low bands to channel 3. Configure works out one pair of filter sections for
 * the five groups and clears their memory. Process loads that memory into vector lanes, runs the
 * loop chosen for the CPU and stores the memory back, so a signal may be cut into blocks of any
 * length. Until an enabled configuration is accepted, Process just copies its input.
 */
#include "matrix/engine/BassManagement.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace quormatrix {
namespace {

// Maps a group to its place in a six-channel frame, skipping the LFE at 3. The lanes and the
// redirect flags in Process use this same order, so the three must change together.
constexpr int kGroupChannel[BassManagementStage::kGroups] = {0, 1, 2, 4, 5};
constexpr int kLfeChannel = 3;

}  // namespace

bool IsValidBassManagementConfig(const BassManagementConfig& config) {
  if (config.crossover != 80 && config.crossover != 100 && config.crossover != 120) return false;
  // Comparisons with NaN are false, so the range test alone would let NaN through into the
  // filters' output.
  if (!std::isfinite(config.lfeMixGain) || config.lfeMixGain < 0.0f || config.lfeMixGain > 1.0f) return false;
  if (!std::isfinite(config.trimDb) || config.trimDb < -12.0f || config.trimDb > 0.0f) return false;
  // Bass sent to a subwoofer that is not there would simply vanish.
  const bool anyRedirect = config.redirectFronts || config.redirectCentre || config.redirectSurrounds;
  // The redirect flags default to true, so a setup without a subwoofer has to clear them or leave
  // the stage disabled.
  if (config.enabled && !config.subwooferPresent && anyRedirect) return false;
  return true;
}

BassManagementStage::BassManagementStage() {
  // Sections start as pass-through (b0 = 1) until the first configuration.
}

bool BassManagementStage::Configure(std::uint32_t rate, const BassManagementConfig& config) {
  // Tested before the first member is written, so a refused call leaves the running setup intact.
  if (rate < 8000 || rate > 384000 || !IsValidBassManagementConfig(config)) return false;
  m_rate = rate;
  m_config = config;
  // Decibels to a linear factor: -6 dB gives 10^-0.3, about 0.501.
  m_trimGain = std::pow(10.0, static_cast<double>(config.trimDb) / 20.0);

  const double pi = 3.14159265358979323846;
  const double w0 = 2.0 * pi * config.crossover / rate;
  const double co = std::cos(w0);
  // This is sin(w0) / (2Q) with Q = 1 / sqrt(2), a Butterworth section. Two in a row form the
  // Linkwitz-Riley slope, with each band 6 dB down at the crossover.
  const double alpha = std::sin(w0) / std::sqrt(2.0);
  // The leading denominator coefficient; dividing the others by it lets the filter loop leave it
  // out.
  const double n = 1.0 + alpha;
  Section low, high;
  low.b0 = low.b2 = (1.0 - co) / 2.0 / n;
  low.b1 = (1.0 - co) / n;
  high.b0 = high.b2 = (1.0 + co) / 2.0 / n;
  high.b1 = -(1.0 + co) / n;
  // Both bands share one denominator, so they stay in phase and add up to a flat response.
  low.a1 = high.a1 = -2.0 * co / n;
  low.a2 = high.a2 = (1.0 - alpha) / n;
  for (Group& g : m_groups) {
    // Copies whole sections, including their zero z1 and z2, so a new configuration also discards
    // the filter history.
    g.low[0] = g.low[1] = low;
    g.high[0] = g.high[1] = high;
  }
  return true;
}

// Clears the history and keeps the coefficients, for a break in the stream with unchanged
// settings.
void BassManagementStage::Reset() {
  for (Group& g : m_groups) {
    for (Section* s : {&g.low[0], &g.low[1], &g.high[0], &g.high[1]}) s->z1 = s->z2 = 0.0;
  }
}

namespace {

// The five groups ride side by side in the lanes of one vector (three lanes
// idle); every lane runs exactly the scalar section arithmetic.
typedef double Lanes __attribute__((vector_size(64)));

struct LaneSection {
  Lanes b0, b1, b2, a1, a2;
};

// Transposed direct form II.
inline __attribute__((always_inline)) void Run(const Lanes& x, const LaneSection& c, Lanes& z1, Lanes& z2,
                                               Lanes& y) {
  // The order matters: z1 needs the new y and the old z2, so z2 is updated last. y must not be the
  // same object as x, which is still read afterwards.
  y = c.b0 * x + z1;
  z1 = c.b1 * x - c.a1 * y + z2;
  z2 = c.b2 * x - c.a2 * y;
}

struct LaneState {
  Lanes z[8];  // low 1 (z1, z2), low 2, high 1, high 2
};

// Forced inline so that the body is compiled again in each wrapper below with that wrapper's
// instruction set.
inline __attribute__((always_inline)) void ProcessLanes(const float* in, std::size_t frames, float* out,
                                                        const LaneSection& low, const LaneSection& high,
                                                        LaneState& s, const bool* redirect, double gain,
                                                        double trim) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float* src = in + f * 6;
    float* dst = out + f * 6;
    // Gathers the five inputs before anything is written, which lets in and out be one buffer. The
    // idle lanes are fed zeros and stay at zero.
    const Lanes x = {src[0], src[1], src[2], src[4], src[5], 0.0, 0.0, 0.0};
    Lanes lo1, lo, hi1, hi;
    // The same section runs twice with separate memory, which turns second order into fourth.
    Run(x, low, s.z[0], s.z[1], lo1);
    Run(lo1, low, s.z[2], s.z[3], lo);
    Run(x, high, s.z[4], s.z[5], hi1);
    Run(hi1, high, s.z[6], s.z[7], hi);
    const float lfe = src[kLfeChannel];
    double sum = 0.0;
    for (int g = 0; g < BassManagementStage::kGroups; ++g) {
      if (redirect[g]) {
        dst[kGroupChannel[g]] = static_cast<float>(hi[g]);
        sum += lo[g];
      } else {
        // Channels that are not redirected keep their original sample, with no filter phase shift,
        // and add nothing to the sum.
        dst[kGroupChannel[g]] = src[kGroupChannel[g]];
      }
    }
    // The trim covers the original LFE as well as the redirected bass. With LFE 0.2, a sum of 0.4,
    // gain 0.5 and trim 1 the result is 0.2 + 0.2 = 0.4.
    dst[kLfeChannel] = static_cast<float>((static_cast<double>(lfe) + gain * sum) * trim);
  }
}

using LanesFn = void (*)(const float*, std::size_t, float*, const LaneSection&, const LaneSection&, LaneState&,
                         const bool*, double, double);

void LanesDefault(const float* in, std::size_t frames, float* out, const LaneSection& low, const LaneSection& high,
                  LaneState& s, const bool* redirect, double gain, double trim) {
  ProcessLanes(in, frames, out, low, high, s, redirect, gain, trim);
}

#if defined(__x86_64__)
// May be called only after the CPU check in PickLanes, since other processors would fault on these
// instructions.
__attribute__((target("avx512f"))) void LanesAvx512(const float* in, std::size_t frames, float* out,
                                                      const LaneSection& low, const LaneSection& high, LaneState& s,
                                                      const bool* redirect, double gain, double trim) {
  ProcessLanes(in, frames, out, low, high, s, redirect, gain, trim);
}

__attribute__((target("avx2"))) void LanesAvx2(const float* in, std::size_t frames, float* out,
                                                const LaneSection& low, const LaneSection& high, LaneState& s,
                                                const bool* redirect, double gain, double trim) {
  ProcessLanes(in, frames, out, low, high, s, redirect, gain, trim);
}
#endif

LanesFn PickLanes() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // The widest set is tried first; CPUs with AVX-512 also report AVX2, so the reverse order would
  // never reach it.
  if (__builtin_cpu_supports("avx512f")) return LanesAvx512;
  if (__builtin_cpu_supports("avx2")) return LanesAvx2;
#endif
  return LanesDefault;
}


// Expects b0, b1, b2, a1, a2 in that order and repeats each value across the eight lanes.
LaneSection Broadcast(const double* c) {
  LaneSection s;
  for (int g = 0; g < 8; ++g) s.b0[g] = c[0], s.b1[g] = c[1], s.b2[g] = c[2], s.a1[g] = c[3], s.a2[g] = c[4];
  return s;
}

}  // namespace

bool BassManagementStage::Process(const float* in, std::size_t frames, float* out) {
  if (frames == 0) return true;
  if (in == nullptr || out == nullptr) return false;
  if (!m_config.enabled) {
    // memmove, because the two buffers may overlap.
    if (in != out) std::memmove(out, in, frames * 6 * sizeof(float));
    return true;
  }
  const bool redirect[kGroups] = {m_config.redirectFronts, m_config.redirectFronts, m_config.redirectCentre,
                                  m_config.redirectSurrounds, m_config.redirectSurrounds};
  // Configure gives each group equal coefficients, so group 0 can speak for the five. Separate
  // crossovers per group would need per-lane values here.
  const Section& l = m_groups[0].low[0];
  const Section& h = m_groups[0].high[0];
  const double lc[5] = {l.b0, l.b1, l.b2, l.a1, l.a2}, hc[5] = {h.b0, h.b1, h.b2, h.a1, h.a2};
  const LaneSection low = Broadcast(lc), high = Broadcast(hc);
  LaneState s{};
  for (int g = 0; g < kGroups; ++g) {
    const Group& gr = m_groups[g];
    s.z[0][g] = gr.low[0].z1, s.z[1][g] = gr.low[0].z2, s.z[2][g] = gr.low[1].z1, s.z[3][g] = gr.low[1].z2;
    s.z[4][g] = gr.high[0].z1, s.z[5][g] = gr.high[0].z2, s.z[6][g] = gr.high[1].z1, s.z[7][g] = gr.high[1].z2;
  }
  // Chosen on the first call and kept, so the CPU is not queried for each block.
  static const LanesFn lanes = PickLanes();
  lanes(in, frames, out, low, high, s, redirect, m_config.lfeMixGain, m_trimGain);
  // Without this the next block would start from stale filter memory and click at the seam.
  for (int g = 0; g < kGroups; ++g) {
    Group& gr = m_groups[g];
    gr.low[0].z1 = s.z[0][g], gr.low[0].z2 = s.z[1][g], gr.low[1].z1 = s.z[2][g], gr.low[1].z2 = s.z[3][g];
    gr.high[0].z1 = s.z[4][g], gr.high[0].z2 = s.z[5][g], gr.high[1].z1 = s.z[6][g], gr.high[1].z2 = s.z[7][g];
  }
  return true;
}

}  // namespace quormatrix
