// A frame-at-a-time model of the matrix engine, written the plain way: six
// circular Hilbert filters, six decoders per frame, the mode request read on
// every frame. The engine organises the same arithmetic in blocks and vectors;
// the tests hold the two to bit-identical output.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quormatrix::testref {

// Keeps the last 511 samples of both inputs in rings and returns each input twice: delayed by 255
// samples, and passed through a Hamming-windowed Hilbert filter whose centre tap sits at that same
// delay, so the two results line up in time.
struct RefHilbert {
  float h[511];
  float xl[511] = {}, xr[511] = {};
  int pos = 0;
  RefHilbert() {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 511; ++i) {
      const int n = i - 255;
      // Only odd offsets from the centre carry a tap, and the taps are antisymmetric: n = 1 gives
      // about 0.6366 and n = -1 about -0.6366. The test is "!= 0" because a negative odd n leaves
      // a remainder of -1.
      h[i] = (n % 2 != 0) ? static_cast<float>((0.54 - 0.46 * std::cos(2 * pi * i / 510.0)) * 2 / (pi * n)) : 0.0f;
    }
  }
  void Step(float l, float r, float& ld, float& rd, float& ql, float& qr) {
    xl[pos] = l;
    xr[pos] = r;
    double yl = 0, yr = 0;
    for (int k = 0; k < 511; ++k) {
      if (h[k] == 0.0f) continue;
      const int idx = (pos - k + 511) % 511;
      // Each product is taken in float and only the sum runs in double. Widening earlier would
      // change the rounding and break a bit-exact comparison.
      yl += static_cast<double>(h[k] * xl[idx]);
      yr += static_cast<double>(h[k] * xr[idx]);
    }
    // Adding 256 modulo 511 is the same as going back 255: with pos at 0 this reads slot 256,
    // written 255 steps ago.
    ld = xl[(pos + 256) % 511];
    rd = xr[(pos + 256) % 511];
    ql = static_cast<float>(-yl);
    qr = static_cast<float>(-yr);
    pos = (pos + 1) % 511;
  }
};

struct RefBiquad {
  double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  double Run(double x) {
    const double y = b0 * x + z1;
    // z1 has to take the old z2 before the next line replaces it.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

struct RefBass {
  bool enabled = false, fronts = true, centre = true, surrounds = true;
  double gain = 0.5, trim = 1.0;
  RefBiquad lp[5][2], hp[5][2];
  // Builds each low-pass and high-pass from two equal second-order Butterworth sections in series,
  // a fourth-order Linkwitz-Riley crossover. Assigning the five coefficients also returns z1 and
  // z2 to zero, so a reconfiguration clears the filter history.
  void Configure(double fs, bool on, int crossover, float mixGain, float trimDb, bool f, bool c, bool s) {
    enabled = on, fronts = f, centre = c, surrounds = s;
    gain = mixGain;
    trim = std::pow(10.0, trimDb / 20.0);
    const double w0 = 2 * 3.14159265358979323846 * crossover / fs, co = std::cos(w0);
    const double al = std::sin(w0) / std::sqrt(2.0), n = 1 + al;
    for (int g = 0; g < 5; ++g)
      for (int k = 0; k < 2; ++k) {
        lp[g][k] = {(1 - co) / 2 / n, (1 - co) / n, (1 - co) / 2 / n, -2 * co / n, (1 - al) / n};
        hp[g][k] = {(1 + co) / 2 / n, -(1 + co) / n, (1 + co) / 2 / n, -2 * co / n, (1 - al) / n};
      }
  }
  void Frame(float* o) {
    if (!enabled) return;
    static const int ch[5] = {0, 1, 2, 4, 5};
    const bool flag[5] = {fronts, fronts, centre, surrounds, surrounds};
    double sum = 0;
    for (int g = 0; g < 5; ++g) {
      // A channel whose flag is off keeps its full range, adds nothing to the bass sum and leaves
      // its filters where they were.
      if (!flag[g]) continue;
      const double x = o[ch[g]];
      const double low = lp[g][1].Run(lp[g][0].Run(x));
      const double high = hp[g][1].Run(hp[g][0].Run(x));
      o[ch[g]] = static_cast<float>(high);
      sum += low;
    }
    // The trim scales the incoming LFE as well as the redirected bass: LFE 0.1, sum 0.4, gain 0.5
    // and trim 1 give 0.3.
    o[3] = static_cast<float>((o[3] + gain * sum) * trim);
  }
};

// The analysis counters, kept frame by frame.
struct RefCounters {
  // Minima start at 1 and the signed maxima at -1, the opposite ends of the usual range, so the
  // first counted frame can replace both.
  std::uint64_t p1Frames = 0, p1Active = 0, left = 0, right = 0, front = 0, rear = 0, low = 0;
  double steerSum = 0, steerMax = 0, lrSum = 0, lrMin = 1, lrMax = -1, csSum = 0, csMin = 1, csMax = -1;
  double changeSum = 0, changeMax = 0, redSum = 0, redMax = 0;
  std::uint64_t p2Frames = 0, anti = 0, slDom = 0, srDom = 0;
  double corrSum = 0, corrMin = 1, corrMax = -1, slSum = 0, srSum = 0, guSum = 0, gvSum = 0, guMin = 1, gvMin = 1;
};

// Runs all six decoders on each frame, including those not heard, so their filters and steering
// gains already hold current history when a mode change fades them in. The power envelopes are
// shared by the decoders, while each mode has its own Hilbert filter.
struct RefEngine {
  RefCounters cnt;
  RefHilbert hil[6];
  RefBass bass;
  int requested = 0, current = 0, target = 0;
  bool fading = false;
  std::uint32_t length = 1, counter = 0;
  bool steering = true, width = false;
  float a15, a30, a50, a250, a300, ahp, blp;
  float pLL = 0, pRR = 0, pLR = 0, pMM = 0, pSS = 0, cn = 0;
  float sPrev = 0, sHp = 0, sLp = 0, pPrev = 0, pHp = 0, pLp = 0;
  float lr = 0, cs = 0, gu = 0.70710677f, gv = 0.70710677f;

  explicit RefEngine(double fs) {
    // Turns a time constant into a one-pole smoothing factor: 15 ms at 48000 Hz gives exp(-1/720),
    // about 0.9986.
    auto a = [fs](double t) { return static_cast<float>(std::exp(-1.0 / (fs * t))); };
    a15 = a(0.015), a30 = a(0.03), a50 = a(0.05), a250 = a(0.25), a300 = a(0.3);
    const double rc = 0.0015915494, dt = 1.0 / fs;
    ahp = static_cast<float>(rc / (rc + dt));
    blp = static_cast<float>(dt / (dt + 2.273642e-5));
    // A fade lasts 30 ms, 1440 frames at 48000 Hz. The floor of 1 keeps the division by length in
    // Frame valid.
    length = static_cast<std::uint32_t>(std::max<long long>(1, std::llround(fs * 0.03)));
    bass.Configure(fs, false, 120, 0.5f, 0.0f, true, true, true);
  }

  static float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

  void Band(float ld, float rd, float& prev, float& hp, float& lp) {
    const float d = (ld - rd) / 2.0f;
    // Uses the previous difference, so prev may only be replaced afterwards.
    hp = ahp * (hp + d - prev);
    prev = d;
    lp = lp + (hp - lp) * blp;
  }

  void Decode(int mode, float L, float R, float o[6]) {
    float ld, rd, ql, qr;
    hil[mode].Step(L, R, ld, rd, ql, qr);
    for (int c = 0; c < 6; ++c) o[c] = 0;
    float &FL = o[0], &FR = o[1], &SL = o[4], &SR = o[5];
    switch (mode) {
      case 0: FL = ld, FR = rd; break;
      case 5: Band(ld, rd, sPrev, sHp, sLp), FL = ld, FR = rd, SL = SR = sLp; break;
      case 1: {
        Band(ld, rd, pPrev, pHp, pLp);
        const float s = pLp;
        if (!steering) {
          FL = ld, FR = rd, SL = SR = s;
          break;
        }
        // With pLL 0.04 and pRR 0.01 the target is 0.6. The small constant keeps silence at 0
        // instead of dividing by zero.
        const float lrT = Clamp((pLL - pRR) / (pLL + pRR + 1e-9f), -1, 1);
        const float csT = Clamp((pMM - pSS) / (pMM + pSS + 1e-9f), -1, 1);
        // Steering moves with the 15 ms factor while the target is stronger than the current
        // value, and relaxes with the 250 ms one.
        lr = (lr - lrT) * (std::fabs(lrT) > std::fabs(lr) ? a15 : a250) + lrT;
        cs = (cs - csT) * (std::fabs(csT) > std::fabs(cs) ? a15 : a250) + csT;
        float lp, rp;
        // Turns down the weaker side by at most 35%: lr = 0.6 scales the right by 0.79.
        if (lr > 0) lp = ld, rp = rd * (1 - 0.35f * lr);
        else lp = ld * (1 + 0.35f * lr), rp = rd;
        const float k = std::max(0.0f, -cs);
        const float mid = (lp + rp) / 2.0f, side = (1 - 0.35f * k) * (lp - rp) / 2.0f;
        FL = mid + side, FR = mid - side;
        SL = SR = s * (1 - 0.35f * std::max(0.0f, cs));
        const double P = std::max(std::fabs(lr), std::fabs(cs));
        ++cnt.p1Frames;
        cnt.p1Active += P > 0.1;
        cnt.steerSum += 0.35 * P, cnt.steerMax = std::max(cnt.steerMax, 0.35 * P);
        cnt.lrSum += lr, cnt.lrMin = std::min<double>(cnt.lrMin, lr), cnt.lrMax = std::max<double>(cnt.lrMax, lr);
        cnt.csSum += cs, cnt.csMin = std::min<double>(cnt.csMin, cs), cnt.csMax = std::max<double>(cnt.csMax, cs);
        cnt.left += lr > 0.1, cnt.right += lr < -0.1, cnt.front += cs > 0.1, cnt.rear += cs < -0.1;
        cnt.low += pLL + pRR < 1e-8;
        // Measures how far steering moved the fronts from the plain delayed pair, before the width
        // step below can alter them.
        const double ch = std::hypot(static_cast<double>(FL) - ld, static_cast<double>(FR) - rd) /
                          (std::hypot(static_cast<double>(ld), static_cast<double>(rd)) + 1e-8);
        cnt.changeSum += ch, cnt.changeMax = std::max(cnt.changeMax, ch);
        const double red = 0.35 * std::max(0.0f, cs);
        cnt.redSum += red, cnt.redMax = std::max(cnt.redMax, red);
        break;
      }
      case 2: {
        const float a = 0.8709636f, b = 0.48977882f, D = 0.5186942f;
        const float corr = pLR / std::sqrt(std::max(pLL * pRR, 1e-12f));
        // Solves ql = a*SL + b*SR and qr = -b*SL - a*SR for the two surrounds; D is a*a - b*b.
        const float u = (a * ql + b * qr) / D, v = (-a * qr - b * ql) / D;
        const float c1 = Clamp((-corr - 0.02f) / 0.45f, 0, 1);
        const float n = std::fabs(u) + std::fabs(v) + 1e-12f;
        // Gives the dominant surround its lead: |u| = 0.3 and |v| = 0.1 give cu = 0.5 and cv = 0.
        // At c1 = 1 the target gain tu is then about 0.854.
        const float cu = Clamp(2 * std::fabs(u) / n - 1, 0, 1), cv = Clamp(2 * std::fabs(v) / n - 1, 0, 1);
        const float tu = 0.70710677f + 0.29289323f * c1 * cu, tv = 0.70710677f + 0.29289323f * c1 * cv;
        gu = (gu - tu) * (tu > gu ? a15 : a250) + tu;
        gv = (gv - tv) * (tv > gv ? a15 : a250) + tv;
        SL = u * gu, SR = v * gv;
        FL = ld - 0.35f * SL, FR = rd - 0.35f * SR;
        ++cnt.p2Frames;
        cnt.corrSum += corr, cnt.corrMin = std::min<double>(cnt.corrMin, corr), cnt.corrMax = std::max<double>(cnt.corrMax, corr);
        cnt.anti += corr < -0.25;
        cnt.slSum += std::fabs(SL), cnt.srSum += std::fabs(SR);
        cnt.slDom += std::fabs(SL) > 1.2 * std::fabs(SR), cnt.srDom += std::fabs(SR) > 1.2 * std::fabs(SL);
        cnt.guSum += gu, cnt.gvSum += gv, cnt.guMin = std::min<double>(cnt.guMin, gu), cnt.gvMin = std::min<double>(cnt.gvMin, gv);
        break;
      }
      case 3: FL = ld, FR = rd, SL = 0.70710677f * (ql - rd), SR = 0.70710677f * (ld - qr); break;
      case 4: {
        // Cosine and sine of 22.5 degrees, so the squares of the two weights add up to 1.
        const float c = 0.9238795f, s = 0.38268343f;
        FL = c * ld + s * rd, FR = c * rd + s * ld, SL = s * qr - c * ql, SR = c * qr - s * ql;
        break;
      }
    }
    if (width && (mode == 1 || mode == 2)) {
      const float mid = (FL + FR) / 2.0f, side = (FL - FR) / 2.0f * (1 - 0.25f * cn);
      FL = mid + side, FR = mid - side;
    }
  }

  void Frame(float L, float R, float out[6]) {
    const int req = requested > 5 ? 0 : requested;
    // A request that arrives during a fade waits until the fade ends, since a new target is taken
    // only when none is running.
    if (!fading && req != current) target = req, fading = true, counter = 0;
    const float al = a50;
    pLL = al * pLL + (1 - al) * (L * L);
    pRR = al * pRR + (1 - al) * (R * R);
    pLR = al * pLR + (1 - al) * (L * R);
    const float M = (L + R) / 2.0f, S = (L - R) / 2.0f;
    pMM = al * pMM + (1 - al) * (M * M);
    pSS = al * pSS + (1 - al) * (S * S);
    // Mid energy 0.04 against side energy 0.01 gives 1.6 * 0.03 / 0.05 = 0.96; a side-heavy frame
    // clamps to 0.
    const float t0 = Clamp(1.6f * (M * M - S * S) / (M * M + S * S + 1e-8f), 0, 1);
    cn = (cn - t0) * (t0 > cn ? a30 : a300) + t0;
    float res[6][6];
    for (int m = 0; m < 6; ++m) Decode(m, L, R, res[m]);
    // The weight runs from 1/length on the first fade frame to exactly 1 on the last, after which
    // the target becomes current.
    const float t = fading ? std::min(1.0f, static_cast<float>(counter + 1) / static_cast<float>(length)) : 0.0f;
    for (int c = 0; c < 6; ++c) out[c] = res[current][c] + (res[target][c] - res[current][c]) * t;
    if (fading && ++counter == length) current = target, fading = false, counter = 0;
    // Runs after the crossfade, so the crossover filters see one continuous signal through a mode
    // change.
    bass.Frame(out);
  }

  // Two input samples become six output samples, hence the factor 3. State carries over between
  // calls, so a stream may be passed in pieces.
  std::vector<float> Run(const std::vector<float>& in) {
    std::vector<float> out(in.size() * 3);
    for (std::size_t i = 0; i < in.size() / 2; ++i) Frame(in[2 * i], in[2 * i + 1], &out[6 * i]);
    return out;
  }
};

}  // namespace quormatrix::testref
