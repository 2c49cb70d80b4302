// Equalizer speed: stereo 44.1 kHz, ten active bands, 16-bit and float
// samples through the filter's in-place transform, as a real-time factor on
// one core; beside it libavfilter's ten equalizer sections on the same
// samples. Target: at least 500 times real time.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "routing/tests/AvEqualizerReference.h"
#include "routing/tests/EqualizerHarness.h"

namespace {

// CPU time of this thread: on a shared, loaded machine the wall clock also
// counts the time other programs had the core.
struct Clock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
  }
};
constexpr int kRate = 44100;
constexpr size_t kFrames = size_t(kRate) * 60;  // one minute of sound
constexpr size_t kChunk = 4410;                 // 100 ms per media sample
constexpr double kPi = 3.14159265358979323846;

EqualizerSettings TenBands() {
  EqualizerSettings s;
  s.enabled = true;
  s.autoHeadroom = true;
  s.mode = EqualizerAllPlayback;
  const double gains[kEqualizerBands] = {4, 6, 4, 1, -1, -1, 2, 3, 2, 1};
  for (int k = 0; k < kEqualizerBands; ++k) s.bandGainDb[k] = gains[k];
  return s;
}

std::vector<double> Music() {
  std::vector<double> v(kFrames * 2);
  uint32_t x = 1;
  for (size_t n = 0; n < kFrames; ++n) {
    x = x * 1664525u + 1013904223u;
    const double noise = int32_t(x) / 2147483648.0 * 0.05;
    v[2 * n] = 0.3 * std::sin(2 * kPi * 110 * n / kRate) + noise;
    v[2 * n + 1] = 0.3 * std::sin(2 * kPi * 440 * n / kRate) - noise;
  }
  return v;
}

template <typename T>
double RunFilter(const CMediaType& type, const std::vector<T>& samples) {
  eqtest::Equalizer eq(type);
  if (eq.Connected() != S_OK || eq.Set(TenBands()) != S_OK) return -1;
  std::vector<BYTE> chunk(kChunk * 2 * sizeof(T));
  const auto start = Clock::now();
  for (size_t at = 0; at + kChunk <= kFrames; at += kChunk) {
    std::memcpy(chunk.data(), samples.data() + at * 2, chunk.size());
    if (eq.Run(chunk) != S_OK) return -1;
  }
  return Clock::now() - start;
}

void Row(const char* name, double seconds) {
  const double audio = double(kFrames) / kRate;
  if (seconds <= 0) {
    std::printf("%-40s failed\n", name);
    return;
  }
  std::printf("%-40s %8.1f ms for %.0f s   %8.0fx real time%s\n", name, seconds * 1000, audio, audio / seconds,
              audio / seconds >= 500 ? "" : "   (below the 500x target)");
}

}  // namespace

int main() {
  const std::vector<double> music = Music();
  std::vector<int16_t> pcm16(music.size());
  std::vector<float> pcm32f(music.size());
  for (size_t i = 0; i < music.size(); ++i) {
    pcm16[i] = int16_t(std::lround(music[i] * 32767));
    pcm32f[i] = float(music[i]);
  }
  std::printf("Equalizer, stereo 44.1 kHz, ten active bands, one core (thread CPU time)\n");
  Row("Quor-Equalizer, 16-bit PCM", RunFilter(eqtest::AudioType(kRate, 2, 16), pcm16));
  Row("Quor-Equalizer, 32-bit float", RunFilter(eqtest::AudioType(kRate, 2, 32, true), pcm32f));
  Row("Quor-Equalizer, 64-bit float", RunFilter(eqtest::AudioType(kRate, 2, 64, true), music));

  std::vector<double> out;
  const auto start = Clock::now();
  const bool ok = RunAvEqualizer(music, 2, kRate, TenBands(), 1.0, out, kChunk);
  Row("libavfilter volume + 10 x equalizer (f64)", ok ? Clock::now() - start : -1);
  return 0;
}
