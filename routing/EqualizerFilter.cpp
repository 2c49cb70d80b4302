#include "routing/EqualizerFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>

#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "renderers/QuorMediaTypes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kDenormalFloor = 1e-30;
constexpr int kHeadroomPoints = 4097;

bool IsAcceptedPair(const AM_MEDIA_TYPE& mt) {
  if ((mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == MEDIASUBTYPE_IEEE_FLOAT) && mt.formattype == FORMAT_WaveFormatEx)
    return true;
  if (mt.subtype == MEDIASUBTYPE_QuorLosslessPcm && mt.formattype == FORMAT_QuorLosslessPcm) return true;
  return mt.subtype == MEDIASUBTYPE_QuorLossyPcm && mt.formattype == FORMAT_QuorLossyPcm;
}

EqualizerSettings NeutralSettings() {
  EqualizerSettings neutral;
  neutral.autoHeadroom = true;
  return neutral;
}

// Half away from zero, as llround, for values well inside the 64-bit range.
inline long long RoundHalfAway(double v) {
  const long long t = static_cast<long long>(v);  // towards zero, exact
  const double fraction = v - static_cast<double>(t);
  // Without branches: music makes the direction a coin toss.
  return t + static_cast<long long>(fraction >= 0.5) - static_cast<long long>(fraction <= -0.5);
}

// Little-endian container access for one stream format; values are in
// -1..+1. The scales are worked out once per format, not per sample.
class SampleCodec {
 public:
  explicit SampleCodec(const EqualizerFormat& f)
      : m_float(f.isFloat), m_bits(f.containerBits), m_bytes(f.containerBits / 8) {
    const unsigned valid = f.validBits > 0 && f.validBits <= f.containerBits ? f.validBits : f.containerBits;
    m_readScale = 1.0 / std::ldexp(1.0, int(m_bits) - 1);
    m_w = std::ldexp(1.0, int(valid) - 1);
    m_shift = m_bits - valid;
  }

  double Read(const BYTE* p) const {
    if (m_float) {
      double value;
      if (m_bits == 32) {
        float v;
        std::memcpy(&v, p, 4);
        value = v;
      } else {
        std::memcpy(&value, p, 8);
      }
      return std::isfinite(value) ? value : 0.0;
    }
    if (m_bits == 8) return (int(p[0]) - 128) / 128.0;
    uint32_t raw = 0;
    for (unsigned i = 0; i < m_bytes; ++i) raw |= uint32_t(p[i]) << (8 * i);
    // Sign from the container's top bit.
    const int shift = 32 - int(m_bits);
    const int32_t signedValue = int32_t(raw << shift) >> shift;
    return signedValue * m_readScale;
  }

  void Write(BYTE* p, double v) const {
    if (m_float) {
      if (m_bits == 32) {
        const float out = float(v);
        std::memcpy(p, &out, 4);
      } else {
        std::memcpy(p, &v, 8);
      }
      return;
    }
    const long long s = RoundHalfAway(std::clamp(v * m_w, -m_w, m_w - 1));
    if (m_bits == 8) {
      p[0] = BYTE(s + 128);
      return;
    }
    const uint32_t raw = uint32_t(int32_t(s)) << m_shift;
    for (unsigned i = 0; i < m_bytes; ++i) p[i] = BYTE(raw >> (8 * i));
  }

 private:
  bool m_float;
  unsigned m_bits, m_bytes, m_shift = 0;
  double m_readScale = 1, m_w = 1;
};

// The in-place output pin that offers downstream exactly the input's type.
class CSenqEqOutputPin : public CTransInPlaceOutputPin {
 public:
  CSenqEqOutputPin(CTransInPlaceFilter* filter, CTransInPlaceInputPin* input, HRESULT* phr)
      : CTransInPlaceOutputPin(L"Equalizer output pin", filter, phr, L"Output"), m_input(input) {}

  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    CAutoLock lock(m_pLock);
    if (position == 0 && m_input->IsConnected()) return type->Set(m_input->CurrentMediaType());
    return VFW_S_NO_MORE_ITEMS;
  }

 private:
  CTransInPlaceInputPin* m_input;
};

}  // namespace

bool ParseEqualizerFormat(const AM_MEDIA_TYPE* type, EqualizerFormat* format) {
  if (!type || type->majortype != MEDIATYPE_Audio || !IsAcceptedPair(*type)) return false;
  if (!type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX)) return false;
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
  WORD tag = wfe->wFormatTag;
  unsigned validBits = wfe->wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE) || wfe->cbSize < 22) return false;
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type->pbFormat);
    if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
      tag = WAVE_FORMAT_PCM;
    else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
      tag = 3;
    else
      return false;
    validBits = ext->Samples.wValidBitsPerSample;
  }
  if (tag != WAVE_FORMAT_PCM && tag != 3) return false;
  const bool isFloat = tag == 3;
  if (wfe->nSamplesPerSec < 1000 || wfe->nSamplesPerSec > 768000) return false;
  if (wfe->nChannels < 1 || wfe->nChannels > kEqualizerMaxChannels) return false;
  const unsigned bits = wfe->wBitsPerSample;
  const bool containerOk = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!containerOk || bits < validBits) return false;
  if (wfe->nBlockAlign != wfe->nChannels * (bits / 8)) return false;
  if (format) *format = {wfe->nSamplesPerSec, wfe->nChannels, bits, validBits, isFloat};
  return true;
}

// ------------------------------------------------------------ BiquadBank

void BiquadBank::Reset() {
  for (auto& s : sections) {
    s[0] = 1;
    s[1] = s[2] = s[3] = s[4] = 0;
  }
  ClearStates();
  channels = 0;
  gain = 1.0;
  flat = true;
}

void BiquadBank::ClearStates() {
  std::memset(z1, 0, sizeof z1);
  std::memset(z2, 0, sizeof z2);
}

void BiquadBank::Design(const EqualizerSettings& settings, double fs, unsigned channelCount, bool reset) {
  if (reset || channelCount != channels) ClearStates();
  channels = channelCount;
  const bool wasFlat = flat;
  flat = settings.preampDb == 0;
  for (auto& s : sections) {
    s[0] = 1;
    s[1] = s[2] = s[3] = s[4] = 0;
  }
  if (fs >= 1000) {
    for (int k = 0; k < kEqualizerBands; ++k) {
      const double f = kEqualizerBandHz[k];
      const double g = settings.bandGainDb[k];
      if (f >= 0.45 * fs || g == 0) continue;
      flat = false;
      const double a = std::pow(10.0, g / 40);
      const double w0 = 2 * kPi * f / fs;
      const double alpha = std::sin(w0) / (2 * kSqrt2);
      const double a0 = 1 + alpha / a;
      sections[k][0] = (1 + alpha * a) / a0;
      sections[k][1] = -2 * std::cos(w0) / a0;
      sections[k][2] = (1 - alpha * a) / a0;
      sections[k][3] = -2 * std::cos(w0) / a0;
      sections[k][4] = (1 - alpha / a) / a0;
    }
  }
  if (wasFlat || flat) ClearStates();

  double peak = 0;
  if (settings.autoHeadroom && !flat) {
    const double r = std::max(fs / 20, 1.0);
    for (int i = 0; i < kHeadroomPoints; ++i) {
      const double hz = 10 * std::pow(r, double(i) / (kHeadroomPoints - 1));
      peak = std::max(peak, LevelDb(hz, fs));
    }
  }
  double effective = settings.preampDb;
  if (settings.autoHeadroom) {
    const double margin = peak > 0 ? 0.5 : 0.0;
    effective = settings.preampDb - std::max(0.0, settings.preampDb + peak + margin);
  }
  gain = std::pow(10.0, effective / 20);
}

double BiquadBank::LevelDb(double hz, double fs) const {
  const double w = 2 * kPi * hz / std::max(fs, 1.0);
  const std::complex<double> z = std::polar(1.0, -w);
  double product = 1;
  for (const auto& s : sections)
    product *= std::abs((s[0] + s[1] * z + s[2] * z * z) / (1.0 + s[3] * z + s[4] * z * z));
  return 20 * std::log10(std::max(product, 1e-15));
}

// The per-sample step, inlined into the filter's loop.
[[gnu::always_inline]] inline double BiquadBank::ProcessInline(double x, unsigned c) {
  if (flat) return x;
  x *= gain;
  for (int k = 0; k < kEqualizerBands; ++k) {
    const double* s = sections[k];
    double& s1 = z1[k][c];
    double& s2 = z2[k][c];
    const double y = s[0] * x + s1;
    s1 = s[1] * x - s[3] * y + s2;
    s2 = s[2] * x - s[4] * y;
    // Tiny states are dropped so that decaying tails never turn denormal.
    s1 = std::fabs(s1) < kDenormalFloor ? 0.0 : s1;
    s2 = std::fabs(s2) < kDenormalFloor ? 0.0 : s2;
    x = y;
  }
  if (!std::isfinite(x)) {
    ClearStates();
    return 0;
  }
  return x;
}

// Two neighbouring channels side by side, so that both chains run at once:
// each takes exactly the steps ProcessInline takes, and a result that is not
// finite is settled as processing the channels one after the other would.
[[gnu::always_inline]] inline void BiquadBank::ProcessPair(double& xa, double& xb, unsigned a) {
  if (flat) return;
  using Pair = double __attribute__((vector_size(16)));
  const double inB = xb;
  const Pair floor = {kDenormalFloor, kDenormalFloor};
  const Pair zero = {0.0, 0.0};
  Pair x = Pair{xa, xb} * gain;
  for (int k = 0; k < kEqualizerBands; ++k) {
    const double* s = sections[k];
    Pair s1, s2;
    std::memcpy(&s1, &z1[k][a], sizeof s1);
    std::memcpy(&s2, &z2[k][a], sizeof s2);
    const Pair y = s[0] * x + s1;
    Pair n1 = s[1] * x - s[3] * y + s2;
    Pair n2 = s[2] * x - s[4] * y;
    const Pair abs1 = n1 < zero ? -n1 : n1;
    const Pair abs2 = n2 < zero ? -n2 : n2;
    n1 = abs1 < floor ? zero : n1;
    n2 = abs2 < floor ? zero : n2;
    std::memcpy(&z1[k][a], &n1, sizeof n1);
    std::memcpy(&z2[k][a], &n2, sizeof n2);
    x = y;
  }
  const double x0 = x[0];
  double x1 = x[1];
  if (!std::isfinite(x0)) {
    // The first channel clears every state before the second one runs.
    ClearStates();
    xa = 0;
    xb = ProcessInline(inB, a + 1);
    return;
  }
  if (!std::isfinite(x1)) {
    ClearStates();
    x1 = 0;
  }
  xa = x0;
  xb = x1;
}

double BiquadBank::ProcessSample(double x, unsigned c) { return ProcessInline(x, c); }

namespace {

using Pair = double __attribute__((vector_size(16)));

// One step of a section on a channel pair: the transposed direct form II of
// ProcessPair, with its state floor.
using PairBits = long long __attribute__((vector_size(16)));

// Zero where the magnitude is below the floor (a NaN stays), by bit masks.
[[gnu::always_inline]] inline Pair AboveFloor(Pair v) {
  const PairBits magnitude = {0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
  const Pair floor = {kDenormalFloor, kDenormalFloor};
  const Pair absolute = reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & magnitude);
  const PairBits small = absolute < floor;
  return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & ~small);
}

[[gnu::always_inline]] inline Pair SectionStep(const Pair* s, Pair x, Pair& s1, Pair& s2) {
  const Pair y = s[0] * x + s1;
  s1 = AboveFloor(s[1] * x - s[3] * y + s2);
  s2 = AboveFloor(s[2] * x - s[4] * y);
  return y;
}

using Quad = double __attribute__((vector_size(32)));
using QuadBits = long long __attribute__((vector_size(32)));

// Two sections of a channel pair in one four-lane vector: sections 2j and
// 2j + 1 side by side, each lane taking the steps of SectionStep (no fused
// multiply-add, so every result is the same to the bit).
[[gnu::target("avx2"), gnu::always_inline]] inline Quad AboveFloorQuad(Quad v) {
  const QuadBits magnitude = {0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
  const Quad floor = {kDenormalFloor, kDenormalFloor, kDenormalFloor, kDenormalFloor};
  const Quad absolute = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(v) & magnitude);
  const QuadBits small = absolute < floor;
  return reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(v) & ~small);
}

[[gnu::target("avx2"), gnu::always_inline]] inline Quad Join(const Pair& low, const Pair& high) {
  Quad q;
  std::memcpy(&q, &low, sizeof low);
  std::memcpy(reinterpret_cast<char*>(&q) + sizeof low, &high, sizeof high);
  return q;
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Split(const Quad& q, Pair& low, Pair& high) {
  std::memcpy(&low, &q, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&q) + sizeof low, sizeof high);
}

// The steady steps `from` .. `to` - 1 of ProcessPairBlock (every section has
// a frame to work on), two sections to a vector. The states and the values
// waiting between sections come in and go out in ProcessPairBlock's layout.
[[gnu::target("avx2")]] void SteadyStepsQuad(const Pair (*coefficients)[5], double gain, Pair* s1, Pair* s2,
                                             Pair* waiting, double* values, ptrdiff_t from, ptrdiff_t to) {
  constexpr int G = kEqualizerBands / 2;
  Quad c[G][5], q1[G], q2[G], out[G];
  for (int j = 0; j < G; ++j) {
    for (int i = 0; i < 5; ++i) c[j][i] = Join(coefficients[2 * j][i], coefficients[2 * j + 1][i]);
    q1[j] = Join(s1[2 * j], s1[2 * j + 1]);
    q2[j] = Join(s2[2 * j], s2[2 * j + 1]);
    // What sections 2j and 2j + 1 made in the step before.
    out[j] = Join(waiting[2 * j + 1], 2 * j + 2 < kEqualizerBands ? waiting[2 * j + 2] : Pair{0.0, 0.0});
  }
  const Quad g = {gain, gain, gain, gain};
  constexpr int K = kEqualizerBands;
  for (ptrdiff_t t = from; t < to; ++t) {
    // Section 2j takes what section 2j - 1 made, section 2j + 1 what 2j made.
    Quad in[G];
    Pair fresh;
    std::memcpy(&fresh, values + 2 * t, sizeof fresh);
    // Widened in registers: a vector put together in memory from two halves
    // would stall the load that reads it back.
    const Quad first = __builtin_shufflevector(fresh, fresh, 0, 1, 0, 1) * g;
    in[0] = __builtin_shufflevector(first, out[0], 0, 1, 4, 5);
#pragma GCC unroll 5
    for (int j = 1; j < G; ++j) in[j] = __builtin_shufflevector(out[j - 1], out[j], 2, 3, 4, 5);
#pragma GCC unroll 5
    for (int j = 0; j < G; ++j) {
      const Quad x = in[j];
      const Quad y = c[j][0] * x + q1[j];
      q1[j] = AboveFloorQuad(c[j][1] * x - c[j][3] * y + q2[j]);
      q2[j] = AboveFloorQuad(c[j][2] * x - c[j][4] * y);
      out[j] = y;
    }
    Pair done, unused;
    Split(out[G - 1], unused, done);
    std::memcpy(values + 2 * (t - (K - 1)), &done, sizeof done);
  }
  for (int j = 0; j < G; ++j) {
    Split(q1[j], s1[2 * j], s1[2 * j + 1]);
    Split(q2[j], s2[2 * j], s2[2 * j + 1]);
    Pair high;
    Split(out[j], waiting[2 * j + 1], high);
    if (2 * j + 2 < K) waiting[2 * j + 2] = high;
  }
}

std::atomic<int> g_quadSteps{-1};  // -1: not yet asked of the processor

bool UseQuadSteps() {
  int use = g_quadSteps.load(std::memory_order_relaxed);
  if (use < 0) {
    use = __builtin_cpu_supports("avx2") ? 1 : 0;
    g_quadSteps.store(use, std::memory_order_relaxed);
  }
  return use == 1;
}

}  // namespace

void EqualizerUseWideVectors(bool use) {
  g_quadSteps.store(use && __builtin_cpu_supports("avx2") ? 1 : 0, std::memory_order_relaxed);
}

bool BiquadBank::ProcessPairBlock(double* values, size_t count, unsigned a) {
  if (flat || count == 0) return true;
  constexpr int K = kEqualizerBands;
  Pair s1[K], s2[K], waiting[K];  // waiting[k]: the value section k takes next
  Pair coefficients[K][5];
  for (int k = 0; k < K; ++k) {
    for (int i = 0; i < 5; ++i) coefficients[k][i] = Pair{sections[k][i], sections[k][i]};
    std::memcpy(&s1[k], &z1[k][a], sizeof(Pair));
    std::memcpy(&s2[k], &z2[k][a], sizeof(Pair));
    waiting[k] = Pair{0.0, 0.0};
  }
  const ptrdiff_t frames = ptrdiff_t(count);
  // At step t section k works on frame t - k: the ten sections are
  // independent within a step, so their chains overlap. Later sections go
  // first, each taking what the section before it made in the step before.
  auto step = [&](ptrdiff_t t, bool edge) __attribute__((always_inline)) {
#pragma GCC unroll 10
    for (int k = K - 1; k >= 0; --k) {
      const ptrdiff_t n = t - k;
      if (edge && (n < 0 || n >= frames)) continue;
      Pair x;
      if (k == 0) {
        std::memcpy(&x, values + 2 * n, sizeof x);
        x = x * gain;
      } else {
        x = waiting[k];
      }
      const Pair y = SectionStep(coefficients[k], x, s1[k], s2[k]);
      if (k == K - 1) {
        std::memcpy(values + 2 * n, &y, sizeof y);
      } else {
        waiting[k + 1] = y;
      }
    }
  };
  const ptrdiff_t steps = frames + K - 1;
  ptrdiff_t t = 0;
  for (; t < std::min<ptrdiff_t>(K - 1, steps); ++t) step(t, true);
  if (t < frames && UseQuadSteps()) {
    SteadyStepsQuad(coefficients, gain, s1, s2, waiting, values, t, frames);
    t = frames;
  }
  for (; t < frames; ++t) step(t, false);
  for (; t < steps; ++t) step(t, true);
  for (int k = 0; k < K; ++k) {
    std::memcpy(&z1[k][a], &s1[k], sizeof(Pair));
    std::memcpy(&z2[k][a], &s2[k], sizeof(Pair));
  }
  bool finite = true;
  for (size_t i = 0; i < 2 * count; ++i) finite = finite && std::isfinite(values[i]);
  return finite;
}

// ------------------------------------------------------------ the filter

CQmvSenqEqualizerFilter::CQmvSenqEqualizerFilter(LPUNKNOWN outer, HRESULT* phr)
    : CTransInPlaceFilter(L"Quor-Equalizer", outer, CLSID_QmvSenqEqualizer, phr) {}

STDMETHODIMP CQmvSenqEqualizerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IQmvSenqEqualizer)) return GetInterface(static_cast<IQmvSenqEqualizer*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CQmvSenqEqualizerFilter::GetPin(int n) {
  std::lock_guard<std::mutex> made(m_pinsMade);
  if (!m_pInput) {
    HRESULT hr = S_OK;
    auto* input = new CTransInPlaceInputPin(L"Equalizer input pin", this, &hr, L"Input");
    m_pInput = input;
    m_pOutput = new CSenqEqOutputPin(this, input, &hr);
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

STDMETHODIMP CQmvSenqEqualizerFilter::SetSettings(const EqualizerSettings* settings, BOOL isMusic) {
  if (!settings) return E_POINTER;
  const EqualizerSettings clean = SanitizeEqualizerSettings(*settings);
  CAutoLock lock(&m_lock);
  if (clean == m_settings && bool(isMusic) == m_isMusic) return S_OK;
  m_settings = clean;
  m_isMusic = isMusic != FALSE;
  m_pending = true;
  return S_OK;
}

bool CQmvSenqEqualizerFilter::CurrentFormat(EqualizerFormat* format) {
  if (m_sampleType.IsValid()) return ParseEqualizerFormat(&m_sampleType, format);
  CBasePin* input = GetPin(0);
  if (!input->IsConnected()) return false;
  return ParseEqualizerFormat(&static_cast<CBaseInputPin*>(input)->CurrentMediaType(), format);
}

STDMETHODIMP CQmvSenqEqualizerFilter::GetActive(int* active) {
  if (!active) return E_POINTER;
  CAutoLock lock(&m_lock);
  EqualizerFormat format;
  *active = CurrentFormat(&format) && m_settings.enabled && format.channels >= 1 &&
                    format.channels <= kEqualizerMaxChannels &&
                    EqualizerModeAdmits(m_settings.mode, m_isMusic, format.channels)
                ? 1
                : 0;
  return S_OK;
}

bool CQmvSenqEqualizerFilter::HasPendingSettings() {
  CAutoLock lock(&m_lock);
  return m_pending;
}

HRESULT CQmvSenqEqualizerFilter::CheckInputType(const CMediaType* mtIn) {
  return ParseEqualizerFormat(mtIn, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CQmvSenqEqualizerFilter::StartStreaming() {
  CAutoLock lock(&m_lock);
  m_pending = m_first = true;
  return S_OK;
}

HRESULT CQmvSenqEqualizerFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_lock);
    m_pending = m_first = true;
  }
  return CTransInPlaceFilter::NewSegment(start, stop, rate);
}

HRESULT CQmvSenqEqualizerFilter::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    CAutoLock lock(&m_lock);
    m_sampleType = CMediaType();
  }
  return CTransInPlaceFilter::BreakConnect(dir);
}

HRESULT CQmvSenqEqualizerFilter::Transform(IMediaSample* sample) {
  CAutoLock lock(&m_lock);

  // A sample may announce a new type; it and the samples after it are in that
  // format, and the change resets the filter like any other format change.
  AM_MEDIA_TYPE* announced = nullptr;
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    m_sampleType.Set(*announced);
    DeleteMediaType(announced);
  }

  EqualizerFormat format;
  if (!CurrentFormat(&format)) return S_OK;
  const bool active = m_settings.enabled && format.channels >= 1 && format.channels <= kEqualizerMaxChannels &&
                      EqualizerModeAdmits(m_settings.mode, m_isMusic, format.channels);
  const bool reset = m_first || !(format == m_lastFormat) || sample->IsDiscontinuity() == S_OK;

  if (m_pending && !reset) m_previous = m_current;
  if (m_pending || reset) {
    m_current.Design(active ? m_settings : NeutralSettings(), format.sampleRate, format.channels, reset);
    m_crossfadeLength = std::max<unsigned>(format.sampleRate / 200, 1);
    m_crossfadeRemaining = reset || (m_previous.flat && m_current.flat) ? 0 : m_crossfadeLength;
    m_lastFormat = format;
    m_pending = m_first = false;
  }
  if (!active && m_crossfadeRemaining == 0) return S_OK;

  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  const long frameBytes = long(format.channels * (format.containerBits / 8));
  if (length < 0 || length > sample->GetSize() || length % frameBytes != 0) return E_INVALIDARG;

  const bool canCrossfade = m_crossfadeLength != 0 && m_previous.channels == m_current.channels;
  if ((m_current.flat && m_crossfadeRemaining == 0) || !data || m_current.channels < 1 ||
      m_current.channels > kEqualizerMaxChannels)
    return S_OK;

  const unsigned sampleBytes = format.containerBits / 8;
  const SampleCodec codec(format);
  // One frame at a time: while crossfading, and again for a block whose
  // results were not all finite.
  auto processFrame = [&](BYTE* frame) {
    const bool crossfade = canCrossfade && m_crossfadeRemaining > 0;
    if (m_current.flat && !crossfade) return;
    const double weight =
        crossfade ? 1.0 - double(std::min(m_crossfadeRemaining, m_crossfadeLength)) / m_crossfadeLength : 1.0;
    unsigned c = 0;
    if (!crossfade) {
      for (; c + 1 < format.channels; c += 2) {
        BYTE* pa = frame + c * sampleBytes;
        BYTE* pb = pa + sampleBytes;
        double ya = codec.Read(pa), yb = codec.Read(pb);
        m_current.ProcessPair(ya, yb, c);
        codec.Write(pa, std::clamp(ya, -1.0, 1.0));
        codec.Write(pb, std::clamp(yb, -1.0, 1.0));
      }
    }
    for (; c < format.channels; ++c) {
      BYTE* p = frame + c * sampleBytes;
      const double x = codec.Read(p);
      double y = m_current.ProcessInline(x, c);
      if (crossfade) y = m_previous.ProcessInline(x, c) * (1 - weight) + y * weight;
      codec.Write(p, std::clamp(y, -1.0, 1.0));
    }
    if (crossfade) --m_crossfadeRemaining;
  };

  long offset = 0;
  for (; offset < length && canCrossfade && m_crossfadeRemaining > 0; offset += frameBytes) processFrame(data + offset);
  if (m_current.flat) return S_OK;

  // Whole blocks of frames, channel pair after channel pair. An odd count
  // pairs its last channel with silence: the silent lane keeps zero states
  // and its results are never written, and the lanes of a pair never mix.
  const unsigned pairs = (format.channels + 1) / 2;
  std::vector<double>& block = m_blockValues;
  block.assign(kBlockFrames * 2 * pairs, 0.0);
  // The sample reading and writing of the codec, with the common layouts
  // spelled out so that the block loops need no per-sample dispatch.
  auto forEach = [&](BYTE* first, size_t frames, auto&& visit) {
    if (format.channels == 2) {
      // One pair: the block holds the frames as the sample does.
      for (size_t i = 0; i < frames * 2; ++i) visit(first + i * sampleBytes, block[i]);
      return;
    }
    for (size_t n = 0; n < frames; ++n)
      for (unsigned c = 0; c < format.channels; ++c)
        visit(first + n * frameBytes + c * sampleBytes, block[(c / 2) * kBlockFrames * 2 + n * 2 + c % 2]);
  };
  const bool plain16 =
      !format.isFloat && format.containerBits == 16 && (format.validBits == 0 || format.validBits == 16);
  auto gather = [&](BYTE* first, size_t frames) {
    if (format.isFloat && format.containerBits == 32) {
      forEach(first, frames, [](const BYTE* p, double& v) {
        float f;
        std::memcpy(&f, p, 4);
        v = std::isfinite(f) ? double(f) : 0.0;
      });
    } else if (format.isFloat) {
      forEach(first, frames, [](const BYTE* p, double& v) {
        std::memcpy(&v, p, 8);
        if (!std::isfinite(v)) v = 0.0;
      });
    } else if (plain16) {
      forEach(first, frames, [](const BYTE* p, double& v) {
        int16_t i;
        std::memcpy(&i, p, 2);
        v = i * (1.0 / 32768.0);
      });
    } else {
      forEach(first, frames, [&](const BYTE* p, double& v) { v = codec.Read(p); });
    }
  };
  auto scatter = [&](BYTE* first, size_t frames) {
    if (format.isFloat && format.containerBits == 32) {
      forEach(first, frames, [](BYTE* p, double& v) {
        const float f = float(std::clamp(v, -1.0, 1.0));
        std::memcpy(p, &f, 4);
      });
    } else if (format.isFloat) {
      forEach(first, frames, [](BYTE* p, double& v) {
        const double d = std::clamp(v, -1.0, 1.0);
        std::memcpy(p, &d, 8);
      });
    } else if (plain16) {
      forEach(first, frames, [](BYTE* p, double& v) {
        const int16_t i = int16_t(RoundHalfAway(std::clamp(std::clamp(v, -1.0, 1.0) * 32768.0, -32768.0, 32767.0)));
        std::memcpy(p, &i, 2);
      });
    } else {
      forEach(first, frames, [&](BYTE* p, double& v) { codec.Write(p, std::clamp(v, -1.0, 1.0)); });
    }
  };
  while (offset < length) {
    const size_t frames = std::min<size_t>(kBlockFrames, size_t((length - offset) / frameBytes));
    BYTE* first = data + offset;
    gather(first, frames);
    const BiquadBank saved = m_current;
    bool finite = true;
    for (unsigned p = 0; p < pairs && finite; ++p)
      finite = m_current.ProcessPairBlock(block.data() + p * kBlockFrames * 2, frames, p * 2);
    if (finite) {
      scatter(first, frames);
    } else {
      // A result that is not finite clears every state in the middle of the
      // block: the frames are taken again one by one, as they come.
      m_current = saved;
      for (size_t n = 0; n < frames; ++n) processFrame(first + n * frameBytes);
    }
    offset += long(frames) * frameBytes;
  }
  return S_OK;
}
