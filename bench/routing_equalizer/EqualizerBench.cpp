// Equalizer speed: stereo 44.1 kHz, ten active bands, 16-bit and float
// samples through the filter's in-place transform, as a real-time factor on
// one core; beside it libavfilter's ten equalizer sections on the same
// samples. Target: at least 500 times real time. Mono and five channels show
// that odd channel counts take the fast path too. Each figure is the median
// of several runs, printed with the machine's load average.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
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

constexpr int kRuns = 7;

// The median of kRuns timings; negative when a run failed.
template <typename Measure>
double Median(Measure&& measure) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const double t = measure();
    if (t < 0) return -1;
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

// The first `channels` of the stereo music, more channels repeating it.
template <typename T>
std::vector<T> Channels(const std::vector<T>& stereo, unsigned channels) {
  std::vector<T> v(kFrames * channels);
  for (size_t n = 0; n < kFrames; ++n)
    for (unsigned c = 0; c < channels; ++c) v[n * channels + c] = stereo[2 * n + c % 2];
  return v;
}

template <typename T>
double RunFilter(const CMediaType& type, const std::vector<T>& samples) {
  const unsigned channels = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nChannels;
  return Median([&] {
    eqtest::Equalizer eq(type);
    if (eq.Connected() != S_OK || eq.Set(TenBands()) != S_OK) return -1.0;
    std::vector<BYTE> chunk(kChunk * channels * sizeof(T));
    const auto start = Clock::now();
    for (size_t at = 0; at + kChunk <= kFrames; at += kChunk) {
      std::memcpy(chunk.data(), samples.data() + at * channels, chunk.size());
      if (eq.Run(chunk) != S_OK) return -1.0;
    }
    return Clock::now() - start;
  });
}

// The 500x target is for stereo; the other rows are for comparison.
void Row(const char* name, double seconds, bool target = false) {
  const double audio = double(kFrames) / kRate;
  if (seconds <= 0) {
    std::printf("%-40s failed\n", name);
    return;
  }
  std::printf("%-40s %8.1f ms for %.0f s   %8.0fx real time%s\n", name, seconds * 1000, audio, audio / seconds,
              !target || audio / seconds >= 500 ? "" : "   (below the 500x target)");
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
  double load[3] = {};
  ::getloadavg(load, 3);
  std::printf("Equalizer, 44.1 kHz, ten active bands, one core (thread CPU time, median of %d runs)\n", kRuns);
  std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  Row("Quor-Equalizer, stereo 16-bit PCM", RunFilter(eqtest::AudioType(kRate, 2, 16), pcm16), true);
  Row("Quor-Equalizer, stereo 32-bit float", RunFilter(eqtest::AudioType(kRate, 2, 32, true), pcm32f), true);
  Row("Quor-Equalizer, stereo 64-bit float", RunFilter(eqtest::AudioType(kRate, 2, 64, true), music), true);
  Row("Quor-Equalizer, mono 16-bit PCM", RunFilter(eqtest::AudioType(kRate, 1, 16), Channels(pcm16, 1)));
  Row("Quor-Equalizer, 5 channels 32-bit float", RunFilter(eqtest::AudioType(kRate, 5, 32, true), Channels(pcm32f, 5)));

  std::vector<double> out;
  const double av = Median([&] {
    const auto start = Clock::now();
    return RunAvEqualizer(music, 2, kRate, TenBands(), 1.0, out, kChunk) ? Clock::now() - start : -1.0;
  });
  Row("libavfilter volume + 10 x equalizer (f64)", av);
  return 0;
}
