// The equalizer filter: settings, accepted formats, what it does to samples
// (untouched when flat or inactive, gains at the band centres, headroom,
// valid bits, crossfades between curves) and samples that change the type.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/text/atlstr.h"
#include "renderers/QuorMediaTypes.h"
#include "routing/EqualizerFilter.h"
#include "routing/tests/AvEqualizerReference.h"
#include "routing/tests/EqualizerHarness.h"

namespace {

using eqtest::AudioType;
using eqtest::Equalizer;

// Spelled out because standard C++ guarantees no M_PI.
constexpr double kPi = 3.14159265358979323846;

TEST(EqualizerFormat, AcceptedTypes) {
  // Takes the type by value and swaps just the two GUIDs. The wave format block stays as AudioType
  // made it, so a refusal comes from the pair and not from the numbers.
  auto withPair = [](CMediaType mt, const GUID& subtype, const GUID& format) {
    mt.subtype = subtype;
    mt.formattype = format;
    return mt;
  };
  // Spoils one field of a valid format. CMediaType copies its format block, so the edit stays in
  // this copy. For plain formats the edits touch the leading WAVEFORMATEX part alone, as the block
  // has no extensible fields.
  auto edited = [](CMediaType mt, auto edit) {
    edit(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt.Format()));
    return mt;
  };
  CMediaType video = AudioType(44100, 2, 16);
  // The audio format block stays valid, so the major type is the one reason to refuse this case.
  video.majortype = MEDIATYPE_Video;
  CMediaType shortBlock = AudioType(44100, 2, 16);
  // WAVEFORMATEX takes 18 bytes. Lowering the count alone makes the block claim to be too short
  // while its memory stays as it was.
  shortBlock.cbFormat = 16;
  CMediaType shortExtensible = AudioType(44100, 2, 24, false, 20, true);
  // One byte less than the 40 of WAVEFORMATEXTENSIBLE.
  shortExtensible.cbFormat = 39;

  // The expected format lists rate, channels, container bits, valid bits and float: 20 valid bits
  // in 24 give {48000, 2, 24, 20, false}. Refused cases leave it empty and it is not compared.
  // Rates of 1000 and 768000 Hz pass, 500 and 800000 do not. The block align case says 2 where two
  // 16-bit channels need 4, and cbSize 21 is one below the 22 bytes of the extension.
  struct {
    const char* what;
    CMediaType type;
    bool accepted;
    EqualizerFormat format;
  } const cases[] = {
      {"16-bit stereo PCM", AudioType(44100, 2, 16), true, {44100, 2, 16, 16, false}},
      {"8-bit mono PCM", AudioType(8000, 1, 8), true, {8000, 1, 8, 8, false}},
      {"32-bit float", AudioType(48000, 2, 32, true), true, {48000, 2, 32, 32, true}},
      {"64-bit float", AudioType(96000, 6, 64, true), true, {96000, 6, 64, 64, true}},
      {"extensible 24 in 24 with 20 valid", AudioType(48000, 2, 24, false, 20, true), true, {48000, 2, 24, 20, false}},
      {"extensible float", AudioType(48000, 2, 32, true, 32, true), true, {48000, 2, 32, 32, true}},
      {"lossless private pair",
       withPair(AudioType(44100, 2, 24), MEDIASUBTYPE_QuorLosslessPcm, FORMAT_QuorLosslessPcm),
       true,
       {44100, 2, 24, 24, false}},
      {"lossy private pair",
       withPair(AudioType(44100, 2, 32, true), MEDIASUBTYPE_QuorLossyPcm, FORMAT_QuorLossyPcm),
       true,
       {44100, 2, 32, 32, true}},
      {"18 channels", AudioType(48000, 18, 16), true, {48000, 18, 16, 16, false}},
      {"rates at the limits", AudioType(1000, 1, 16), true, {1000, 1, 16, 16, false}},
      {"768 kHz", AudioType(768000, 1, 16), true, {768000, 1, 16, 16, false}},
      {"19 channels", AudioType(48000, 19, 16), false, {}},
      {"8-bit float", AudioType(48000, 2, 8, true), false, {}},
      {"12-bit integer container", AudioType(48000, 1, 12), false, {}},
      {"500 Hz", AudioType(500, 2, 16), false, {}},
      {"800000 Hz", AudioType(800000, 2, 16), false, {}},
      {"valid bits above the container", AudioType(48000, 2, 16, false, 24, true), false, {}},
      {"block align that is not channels x bytes",
       edited(AudioType(44100, 2, 16), [](WAVEFORMATEXTENSIBLE* w) { w->Format.nBlockAlign = 2; }),
       false,
       {}},
      {"extensible with cbSize 21",
       edited(AudioType(48000, 2, 24, false, 24, true), [](WAVEFORMATEXTENSIBLE* w) { w->Format.cbSize = 21; }),
       false,
       {}},
      {"extensible format block too short", shortExtensible, false, {}},
      {"extensible with another sub-format",
       edited(AudioType(48000, 2, 24, false, 24, true),
              [](WAVEFORMATEXTENSIBLE* w) { w->SubFormat = MEDIASUBTYPE_QuorDoP; }),
       false,
       {}},
      {"A-law tag",
       edited(AudioType(8000, 1, 8), [](WAVEFORMATEXTENSIBLE* w) { w->Format.wFormatTag = 6; }),
       false,
       {}},
      {"format block under 18 bytes", shortBlock, false, {}},
      {"video", video, false, {}},
      {"PCM subtype with the private format",
       withPair(AudioType(44100, 2, 16), MEDIASUBTYPE_PCM, FORMAT_QuorLosslessPcm),
       false,
       {}},
      {"DoP", withPair(AudioType(176400, 2, 24), MEDIASUBTYPE_QuorDoP, FORMAT_QuorDoP), false, {}},
  };
  HRESULT hr = S_OK;
  CQmvSenqEqualizerFilter filter(nullptr, &hr);
  for (const auto& c : cases) {
    EqualizerFormat format;
    EXPECT_EQ(c.accepted, ParseEqualizerFormat(&c.type, &format)) << c.what;
    if (c.accepted) {
      EXPECT_EQ(c.format, format) << c.what;
    }
    // The pin must agree with the parser on each type, so that no connection is made with a format
    // the filter could not read.
    EXPECT_EQ(c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED, filter.CheckInputType(&c.type)) << c.what;
  }
}

TEST(EqualizerSettingsRecord, Sanitising) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values that are not finite become 0 and not the nearest limit: infinity gives 0 dB, while 20
  // gives 12 and -30 gives -12. Modes outside 0..4 become 0, which is off.
  struct {
    const char* what;
    double preamp, gain;
    int mode;
    double expectedPreamp, expectedGain;
    int expectedMode;
  } const cases[] = {
      {"in range", -3.5, 11.9, 3, -3.5, 11.9, 3},
      {"NaN", nan, nan, 0, 0, 0, 0},
      {"infinite", inf, -inf, 4, 0, 0, 4},
      {"beyond the limits", 20, -30, 1, 12, -12, 1},
      {"mode 7", 0, 0, 7, 0, 0, 0},
      {"negative mode", 0, 0, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EqualizerSettings s;
    s.enabled = true;
    s.autoHeadroom = false;
    s.mode = c.mode;
    s.preampDb = c.preamp;
    s.bandGainDb[4] = c.gain;
    // The two switches have no bad values and must come through as they were set.
    const EqualizerSettings clean = SanitizeEqualizerSettings(s);
    EXPECT_TRUE(clean.enabled) << c.what;
    EXPECT_FALSE(clean.autoHeadroom) << c.what;
    EXPECT_EQ(c.expectedMode, clean.mode) << c.what;
    EXPECT_EQ(c.expectedPreamp, clean.preampDb) << c.what;
    EXPECT_EQ(c.expectedGain, clean.bandGainDb[4]) << c.what;
  }
}

EqualizerSettings Curve(double preamp, std::initializer_list<std::pair<int, double>> bands, bool headroom = false,
                        int mode = EqualizerAllPlayback) {
  // Bands that are not listed keep the gain of a fresh record. The default mode admits all
  // playback, so channel count and music flag matter just in tests that pass another mode.
  EqualizerSettings s;
  s.enabled = true;
  s.autoHeadroom = headroom;
  s.mode = mode;
  s.preampDb = preamp;
  for (const auto& [band, gain] : bands) s.bandGainDb[band] = gain;
  return s;
}

// A pseudo-random 16-bit pattern over the whole range, `frames` x `channels`.
std::vector<int16_t> Noise16(size_t count) {
  std::vector<int16_t> v(count);
  uint32_t x = 12345;
  for (auto& s : v) {
    // The upper 16 bits are taken because the low bits of such a generator repeat after short
    // periods. From 12345 the first value is 1337.
    x = x * 1664525u + 1013904223u;
    s = int16_t(x >> 16);
  }
  return v;
}

// Frames of a sine at `hz`, `amplitude`, interleaved on `channels`.
std::vector<float> Sine(double hz, double rate, size_t frames, double amplitude, int channels = 1) {
  std::vector<float> v(frames * channels);
  for (size_t n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c) v[n * channels + c] = float(amplitude * std::sin(2 * kPi * hz * n / rate));
  return v;
}

// The amplitude of the `hz` component over the last `frames` of a mono signal.
double AmplitudeAt(const std::vector<float>& v, double hz, double rate, size_t frames) {
  // Correlates the signal with one rotating phasor. A real sine puts half its amplitude at +hz and
  // half at -hz, hence the factor 2: an amplitude of 0.2 over 12288 frames sums to 1228.8, and 2 *
  // 1228.8 / 12288 is 0.2 again. This is exact when the window holds whole periods.
  std::complex<double> sum = 0;
  // Measuring at the end leaves out the time the filter needs to settle. The signal must be at
  // least `frames` long, or this unsigned difference wraps.
  const size_t start = v.size() - frames;
  for (size_t n = start; n < v.size(); ++n) sum += double(v[n]) * std::polar(1.0, -2 * kPi * hz * n / rate);
  return 2 * std::abs(sum) / double(frames);
}

TEST(EqualizerFilter, UntouchedWhenFlatOrInactive) {
  // The inactive cases carry +12 dB in band 5, so a filter that ran anyway would change the noise.
  // At 8 kHz the limit of 3600 Hz is 0.45 of the sample rate, which leaves the three top bands
  // without effect.
  struct {
    const char* what;
    CMediaType type;
    EqualizerSettings settings;
    bool isMusic;
  } const cases[] = {
      {"flat, headroom on", AudioType(44100, 2, 16), Curve(0, {}, true), true},
      {"flat, headroom off", AudioType(44100, 2, 16), Curve(0, {}, false), true},
      {"preamp +6 with headroom: effective 0 dB", AudioType(44100, 2, 16), Curve(6, {}, true), true},
      {"8 kHz: bands at or above 3600 Hz do nothing", AudioType(8000, 2, 16), Curve(0, {{7, 12}, {8, -9}, {9, 6}}),
       true},
      {"disabled", AudioType(44100, 2, 16),
       [] {
         auto s = Curve(0, {{5, 12}});
         // Curve switches every record on, so this case has to switch it off afterwards.
         s.enabled = false;
         return s;
       }(),
       true},
      {"mode off", AudioType(44100, 2, 16), Curve(0, {{5, 12}}, false, EqualizerOff), true},
      {"6 channels, stereo music only", AudioType(44100, 6, 16), Curve(0, {{5, 12}}, false, EqualizerStereoMusicOnly),
       true},
      {"stereo video, music only", AudioType(44100, 2, 16), Curve(0, {{5, 12}}, false, EqualizerMusicOnly), false},
      {"stereo video, stereo music only", AudioType(44100, 2, 16), Curve(0, {{5, 12}}, false, EqualizerStereoMusicOnly),
       false},
  };
  for (const auto& c : cases) {
    Equalizer eq(c.type);
    ASSERT_EQ(S_OK, eq.Connected()) << c.what;
    ASSERT_EQ(S_OK, eq.Set(c.settings, c.isMusic));
    const WORD channels = reinterpret_cast<const WAVEFORMATEX*>(c.type.Format())->nChannels;
    const std::vector<int16_t> input = Noise16(channels * 1000);
    // Equality to the last bit: even a conversion to floating point and back may not alter a value
    // here.
    EXPECT_EQ(input, eq.RunValues(input)) << c.what;
    EXPECT_EQ(input, eq.RunValues(input)) << c.what;  // the second sample too, states and all
  }
}

TEST(EqualizerFilter, ModesAdmitStreams) {
  // Two conditions meet in each row, the channel count and the music flag, and the mode says which
  // of them count. Mono fails the stereo modes just as six channels do.
  struct {
    const char* what;
    WORD channels;
    int mode;
    bool isMusic;
    int active;
  } const cases[] = {
      {"stereo music, stereo music only", 2, EqualizerStereoMusicOnly, true, 1},
      {"6 channels, all playback", 6, EqualizerAllPlayback, false, 1},
      {"6 channels music, music only", 6, EqualizerMusicOnly, true, 1},
      {"stereo video, all stereo", 2, EqualizerAllStereoPlayback, false, 1},
      {"mono, all stereo", 1, EqualizerAllStereoPlayback, true, 0},
      {"6 channels, stereo music only", 6, EqualizerStereoMusicOnly, true, 0},
      {"stereo, off", 2, EqualizerOff, true, 0},
  };
  for (const auto& c : cases) {
    Equalizer eq(AudioType(44100, c.channels, 16));
    ASSERT_EQ(S_OK, eq.Set(Curve(0, {{5, 12}}, false, c.mode), c.isMusic));
    int active = -1;
    EXPECT_EQ(S_OK, eq->GetActive(&active)) << c.what;
    EXPECT_EQ(c.active, active) << c.what;
    const std::vector<int16_t> input = Noise16(c.channels * 500);
    // Works both ways: an inactive filter must return the input exactly and an active one must
    // change it, so GetActive cannot disagree with what happens to the samples.
    EXPECT_EQ(c.active == 0, input == eq.RunValues(input)) << c.what;
  }
  HRESULT hr = S_OK;
  CQmvSenqEqualizerFilter unconnected(nullptr, &hr);
  const EqualizerSettings on = Curve(0, {{5, 12}});
  // Settings are accepted before a connection exists, but without a format there is no stream to
  // admit, so the filter reports itself inactive.
  ASSERT_EQ(S_OK, unconnected.SetSettings(&on, TRUE));
  int active = -1;
  EXPECT_EQ(S_OK, unconnected.GetActive(&active));
  EXPECT_EQ(0, active);
  EXPECT_EQ(E_POINTER, unconnected.GetActive(nullptr));
  EXPECT_EQ(E_POINTER, unconnected.SetSettings(nullptr, TRUE));
}

TEST(EqualizerFilter, SettingsMarkedPendingOnlyWhenTheyChange) {
  Equalizer eq(AudioType(44100, 2, 16));
  // A connected filter starts with its settings pending, before any call to Set.
  EXPECT_TRUE(eq->HasPendingSettings());
  const EqualizerSettings curve = Curve(-3, {{2, 4.5}});
  ASSERT_EQ(S_OK, eq.Set(curve));
  // Processing a sample takes over the pending settings, and that is what clears the mark.
  eq.RunValues(Noise16(200));
  EXPECT_FALSE(eq->HasPendingSettings());
  ASSERT_EQ(S_OK, eq.Set(curve));
  EXPECT_FALSE(eq->HasPendingSettings()) << "same values, same music flag";
  EqualizerSettings clamped = curve;
  clamped.bandGainDb[2] = 4.5;
  clamped.preampDb = -3;
  ASSERT_EQ(S_OK, eq.Set(clamped));
  EXPECT_FALSE(eq->HasPendingSettings());
  // The flag counts as a change even though the mode of this curve admits video as well.
  ASSERT_EQ(S_OK, eq.Set(curve, false));
  EXPECT_TRUE(eq->HasPendingSettings()) << "music flag changed";
  eq.RunValues(Noise16(200));
  EqualizerSettings bigger = curve;
  bigger.bandGainDb[2] = 30;  // stored as +12
  ASSERT_EQ(S_OK, eq.Set(bigger, false));
  EXPECT_TRUE(eq->HasPendingSettings());
  eq.RunValues(Noise16(200));
  // The comparison is made with the limited values: +30 was kept as +12, so a plain 12 is no
  // change and starts no new crossfade.
  bigger.bandGainDb[2] = 12;
  ASSERT_EQ(S_OK, eq.Set(bigger, false));
  EXPECT_FALSE(eq->HasPendingSettings()) << "+30 was stored as +12";
}

// Band centres at 48 kHz: each band alone gives its gain at its centre.
TEST(EqualizerFilter, GainAtBandCentres) {
  constexpr double kRate = 48000;
  constexpr size_t kFrames = 72000;    // 1.5 s: the lowest band has settled
  // This is 0.256 s; for band 5 at 1000 Hz it holds exactly 256 periods.
  constexpr size_t kMeasured = 12288;  // whole periods of every centre
  struct {
    int band;
    double gainDb;
  } const cases[] = {{0, 12}, {1, -12}, {2, 6}, {3, -6}, {4, 9}, {5, 12}, {6, -3}, {7, 12}, {8, -12}, {9, 7.5}};
  for (const auto& c : cases) {
    Equalizer eq(AudioType(48000, 1, 32, true));
    // One band at a time, since the skirts of neighbouring bands would add to the level at this
    // centre.
    ASSERT_EQ(S_OK, eq.Set(Curve(0, {{c.band, c.gainDb}})));
    const double hz = kEqualizerBandHz[c.band];
    // Low enough that the largest boost stays under full scale: +12 dB is a factor of 3.98, giving
    // 0.796.
    const double in = 0.2;
    const std::vector<float> out = eq.RunValues(Sine(hz, kRate, kFrames, in));
    const double levelDb = 20 * std::log10(AmplitudeAt(out, hz, kRate, kMeasured) / in);
    EXPECT_NEAR(c.gainDb, levelDb, 0.01) << hz << " Hz";
  }
}

// Ten active bands and a preamp on stereo 44.1 kHz: the output is
// libavfilter's ten equalizer sections after its volume, within -100 dB.
TEST(EqualizerFilter, MatchesLibavfilterSections) {
  constexpr int kRate = 44100;
  constexpr size_t kFrames = 44100;
  std::vector<double> input(kFrames * 2);
  uint32_t x = 99;
  for (size_t n = 0; n < kFrames; ++n) {
    x = x * 1664525u + 1013904223u;
    // Read as signed and divided by 2^31 the noise lies in -1..1, then it is scaled down to a
    // hundredth. It reaches all bands, not just those near the sines.
    const double noise = (int32_t(x) / 2147483648.0) * 0.01;
    input[2 * n] = 0.03 * std::sin(2 * kPi * 40 * n / kRate) + 0.02 * std::sin(2 * kPi * 3000 * n / kRate) + noise;
    // The right channel gets another sine and the noise with its sign turned, so swapped channels
    // or shared filter states would show in the error.
    input[2 * n + 1] = 0.03 * std::sin(2 * kPi * 700 * n / kRate) - noise;
  }
  const EqualizerSettings curve =
      Curve(-3, {{0, 3}, {1, -4.5}, {2, 6}, {3, -2}, {4, 1.5}, {5, -6}, {6, 4}, {7, -3}, {8, 2.5}, {9, -1.5}});

  std::vector<double> reference;
  // The preamp is passed as a linear factor, 10^(-3/20) or about 0.708. Headroom is off in this
  // curve, so the filter applies the same -3 dB.
  ASSERT_TRUE(RunAvEqualizer(input, 2, kRate, curve, std::pow(10.0, -3.0 / 20), reference));

  Equalizer eq(AudioType(kRate, 2, 64, true));
  ASSERT_EQ(S_OK, eq.Set(curve));
  std::vector<double> out;
  // Ten samples of 4410 frames cover the second exactly. The reference is made in one call, so the
  // filter has to carry its states from sample to sample to match it.
  for (size_t at = 0; at < kFrames; at += 4410) {
    const auto part =
        eq.RunValues(std::vector<double>(input.begin() + long(2 * at), input.begin() + long(2 * (at + 4410))));
    out.insert(out.end(), part.begin(), part.end());
  }
  ASSERT_EQ(reference.size(), out.size());
  double signal = 0, error = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    signal += reference[i] * reference[i];
    error += (out[i] - reference[i]) * (out[i] - reference[i]);
  }
  // The ratio of error power to signal power. -100 dB means an error of about 1/100000 of the
  // signal's amplitude.
  EXPECT_LT(10 * std::log10(error / signal), -100.0);
  // Both sides could agree by doing nothing; this rules that out.
  EXPECT_NE(input, out);
}

TEST(EqualizerFilter, PreampAndHeadroom) {
  // +12 dB at 1 kHz with automatic headroom: a full-scale 1 kHz sine leaves at
  // about -0.5 dBFS, unclipped.
  {
    Equalizer eq(AudioType(48000, 1, 32, true));
    ASSERT_EQ(S_OK, eq.Set(Curve(0, {{5, 12}}, true)));
    const std::vector<float> out = eq.RunValues(Sine(1000, 48000, 48000, 1.0));
    // The band adds 12 dB and the output is at -0.5, so the headroom takes off 12.5 dB. The 12000
    // frames measured are 250 whole periods.
    EXPECT_NEAR(-0.5, 20 * std::log10(AmplitudeAt(out, 1000, 48000, 12000)), 0.01);
  }
  // Preamp +6 dB without headroom: 16-bit samples raised by 6 dB and held at
  // full scale.
  {
    Equalizer eq(AudioType(44100, 2, 16));
    ASSERT_EQ(S_OK, eq.Set(Curve(6, {}, false)));
    // The factor is about 1.995: 1000 becomes 1995 and 16000 becomes 31924, which still fits.
    // 20000 would become 39905 and is held at 32767. The negative side ends one step further, at
    // -32768.
    const std::vector<int16_t> input = {1000, -1000, 16000, -16000, 20000, -20000, 32767, -32768};
    const std::vector<int16_t> out = eq.RunValues(input);
    const double g = std::pow(10.0, 6.0 / 20);
    const std::vector<int16_t> expected = {int16_t(std::lround(1000 * g)),
                                           int16_t(std::lround(-1000 * g)),
                                           int16_t(std::lround(16000 * g)),
                                           int16_t(std::lround(-16000 * g)),
                                           32767,
                                           -32768,
                                           32767,
                                           -32768};
    EXPECT_EQ(expected, out);
  }
}

TEST(EqualizerFilter, SampleLayouts) {
  // 24-bit containers with 20 valid bits leave their lowest 4 bits 0.
  {
    Equalizer eq(AudioType(48000, 2, 24, false, 20, true));
    ASSERT_EQ(S_OK, eq.Connected());
    ASSERT_EQ(S_OK, eq.Set(Curve(-1, {{5, 3}})));
    std::vector<BYTE> bytes(2 * 3 * 400);
    uint32_t x = 7;
    for (auto& b : bytes) b = BYTE((x = x * 1103515245u + 12345u) >> 16);
    const std::vector<BYTE> before = bytes;
    ASSERT_EQ(S_OK, eq.Run(bytes));
    EXPECT_NE(before, bytes);
    // Samples are little-endian, so every third byte is the lowest of its value, and its low half
    // is the 24 - 20 = 4 unused bits. The random input had bits set there, so the filter must
    // clear them.
    for (size_t i = 0; i < bytes.size(); i += 3) EXPECT_EQ(0, bytes[i] & 0x0F) << i;
  }
  // 8-bit unsigned and 64-bit float: -6 dB of preamp halves the signal
  // around their own zero.
  {
    Equalizer eq(AudioType(44100, 1, 8));
    ASSERT_EQ(S_OK, eq.Set(Curve(-20 * std::log10(2.0), {})));
    // Silence is 128 in unsigned 8-bit. 192 lies 64 above it and becomes 128 + 32 = 160, 64
    // becomes 96 and 0 becomes 64. 255 comes to 191.5 and is rounded up to 192.
    std::vector<BYTE> bytes = {128, 192, 64, 255, 0};
    ASSERT_EQ(S_OK, eq.Run(bytes));
    EXPECT_EQ((std::vector<BYTE>{128, 160, 96, 192, 64}), bytes);
  }
  {
    Equalizer eq(AudioType(44100, 2, 64, true));
    ASSERT_EQ(S_OK, eq.Set(Curve(-20 * std::log10(2.0), {})));
    const std::vector<double> out = eq.RunValues(std::vector<double>{0.5, -0.25, std::nan(""), 1.0});
    EXPECT_NEAR(0.25, out[0], 1e-12);
    EXPECT_NEAR(-0.125, out[1], 1e-12);
    EXPECT_EQ(0.0, out[2]);  // not a number is taken as silence
    EXPECT_NEAR(0.5, out[3], 1e-12);
  }
  // A length that is no whole number of frames is refused, data untouched.
  {
    Equalizer eq(AudioType(44100, 2, 16));
    ASSERT_EQ(S_OK, eq.Set(Curve(-6, {})));
    // A stereo 16-bit frame has 4 bytes, so 402 bytes are 100 frames and half of another.
    std::vector<BYTE> bytes(402, 0x40);
    const std::vector<BYTE> before = bytes;
    EXPECT_EQ(E_INVALIDARG, eq.Run(bytes, false, nullptr, 402));
    EXPECT_EQ(before, bytes);
    // The same buffer passes with a length of 400, which shows that the length was the reason for
    // the refusal.
    EXPECT_EQ(S_OK, eq.Run(bytes, false, nullptr, 400));
    EXPECT_NE(before, bytes);
  }
}

// A curve change at 48 kHz blends from the old curve to the new one over 240
// frames, across samples; a discontinuity starts the new curve at once.
TEST(EqualizerFilter, CrossfadeBetweenCurves) {
  const CMediaType type = AudioType(48000, 1, 32, true);
  const EqualizerSettings boost = Curve(0, {{5, 12}, {7, -6}});
  EqualizerSettings off = boost;
  // With the equalizer off the new curve is the input itself, so the end of the blend can be
  // checked against the signal without any tolerance.
  off.enabled = false;
  const std::vector<float> signal = Sine(997, 48000, 2000, 0.2);
  auto chunk = [&](size_t from, size_t count) {
    return std::vector<float>(signal.begin() + long(from), signal.begin() + long(from + count));
  };

  Equalizer reference(type);  // the boost throughout
  ASSERT_EQ(S_OK, reference.Set(boost));
  std::vector<float> boosted;
  // Fed in the same pieces of 100 as the filter under test, up to the same 1000 frames.
  for (size_t at = 0; at < 1000; at += 100) {
    const auto part = reference.RunValues(chunk(at, 100));
    boosted.insert(boosted.end(), part.begin(), part.end());
  }

  Equalizer eq(type);
  ASSERT_EQ(S_OK, eq.Set(boost));
  std::vector<float> out;
  for (size_t at = 0; at < 1000; at += 100) {
    // The new settings arrive between two samples, so frame 500 is the first they can touch.
    if (at == 500) {
      ASSERT_EQ(S_OK, eq.Set(off));
    }
    const auto part = eq.RunValues(chunk(at, 100));
    out.insert(out.end(), part.begin(), part.end());
  }
  for (size_t n = 0; n < 500; ++n) ASSERT_EQ(boosted[n], out[n]) << n;
  EXPECT_EQ(boosted[500], out[500]) << "the first blended frame is the old curve";
  // The blend covers frames 500 to 739, which is 5 ms, and so runs through three samples of 100.
  // Frame 740 is the first that must be the plain signal.
  for (size_t n = 501; n < 740; ++n) ASSERT_NE(signal[n], out[n]) << n;
  for (size_t n = 740; n < 1000; ++n) ASSERT_EQ(signal[n], out[n]) << n;

  // The same change followed by a seek: the new curve at once.
  Equalizer seeking(type);
  ASSERT_EQ(S_OK, seeking.Set(boost));
  seeking.RunValues(chunk(0, 500));
  ASSERT_EQ(S_OK, seeking.Set(off));
  // The second argument marks the sample as a discontinuity. Equality from the first frame on
  // means that nothing of the old curve is blended in.
  const auto afterSeek = seeking.RunValues(chunk(500, 300), true);
  EXPECT_EQ(chunk(500, 300), afterSeek);
}

// A sample that announces a new type is processed in that type, from a fresh
// start.
TEST(EqualizerFilter, SampleWithNewType) {
  Equalizer eq(AudioType(44100, 2, 16));
  // The preamp is 20 * log10(2), about 6.02 dB down, which halves each value and makes the
  // expected numbers easy to read.
  ASSERT_EQ(S_OK, eq.Set(Curve(-20 * std::log10(2.0), {})));
  std::vector<int16_t> ints = {8000, -8000, 4000, -4000};
  EXPECT_EQ((std::vector<int16_t>{4000, -4000, 2000, -2000}), eq.RunValues(ints));

  const CMediaType floats = AudioType(44100, 2, 32, true);
  std::vector<float> values = {0.5f, -0.5f, 0.25f, 1.0f};
  std::vector<BYTE> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  // The type travels with the sample; the pins are not connected anew. Read as 16-bit integers
  // these bytes would give quite different values.
  ASSERT_EQ(S_OK, eq.Run(bytes, false, &floats));
  std::memcpy(values.data(), bytes.data(), bytes.size());
  EXPECT_EQ((std::vector<float>{0.25f, -0.25f, 0.125f, 0.5f}), values);
  // The samples after it carry no type and stay in the new format.
  EXPECT_EQ((std::vector<float>{0.125f, -0.5f}), eq.RunValues(std::vector<float>{0.25f, -1.0f}));
}

TEST(EqualizerFilter, OutputPinOffersTheInputType) {
  HRESULT hr = S_OK;
  auto* lone = new CQmvSenqEqualizerFilter(nullptr, &hr);
  // A new filter starts without references. This one keeps it alive, and the Release below deletes
  // it together with the pins, so `out` must not be used after that.
  lone->AddRef();
  CMediaType mt;
  CBasePin* out = lone->GetPin(1);
  EXPECT_EQ(CStringW(L"Output"), CStringW(out->Name()));
  EXPECT_EQ(CStringW(L"Input"), CStringW(lone->GetPin(0)->Name()));
  // Nothing is offered while the input is unconnected. VFW_S_NO_MORE_ITEMS is a success code, so a
  // check for mere success would not notice.
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, out->GetMediaType(0, &mt));
  EXPECT_EQ(E_POINTER, out->GetMediaType(0, nullptr));
  EXPECT_EQ(E_INVALIDARG, out->GetMediaType(-1, &mt));
  lone->Release();

  const CMediaType type = AudioType(96000, 2, 24, false, 24, true);
  Equalizer eq(type);
  ASSERT_EQ(S_OK, eq.Connected());
  EXPECT_EQ(S_OK, eq->GetPin(1)->GetMediaType(0, &mt));
  EXPECT_TRUE(mt == type);
  // Index 1 is already past the end: the input type is the single one offered, so a sample never
  // needs converting on its way out.
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, eq->GetPin(1)->GetMediaType(1, &mt));

  ATL::CComPtr<IQmvSenqEqualizer> control;
  EXPECT_EQ(S_OK, eq->QueryInterface(__uuidof(IQmvSenqEqualizer), reinterpret_cast<void**>(&control)));
  ATL::CComPtr<IUnknown> other;
  EXPECT_EQ(E_NOINTERFACE, eq->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&other)));
}

}  // namespace

namespace {

// Values in -1..1, different on every channel.
std::vector<double> Wild(size_t count, uint32_t seed) {
  std::vector<double> v(count);
  // The seed is a copy, so the caller's value does not move. Dividing a signed 32-bit number by
  // 2^31 gives -1 up to just below 1.
  for (auto& x : v) x = double(int32_t(seed = seed * 1664525u + 1013904223u)) / 2147483648.0;
  return v;
}

}  // namespace

// Frames taken in blocks, the sections working on successive frames at once,
// give what sample after sample gives, bit for bit, states carried across
// blocks of any length.
TEST(EqualizerFilter, BlocksEqualFrameByFrame) {
  const EqualizerSettings settings = Curve(-3, {{0, 9}, {2, -7}, {4, 5}, {6, -12}, {8, 12}, {9, 3}});
  // Blocks shorter and longer than the number of sections matter because several frames are in
  // flight at once: a block of one frame has to fill and empty that chain with hardly anything in
  // it.
  const struct {
    const char* name;
    unsigned channels;
    std::vector<size_t> blocks;
  } cases[] = {
      {"stereo, blocks around the section count", 2, {1, 9, 10, 11, 3, 256, 2}},
      {"5.1, long blocks", 6, {256, 256, 100}},
      {"7.1, one frame blocks", 8, {1, 1, 1, 40}},
  };
  // Four lanes (two sections at once) where the processor has them, and two.
  for (const bool wide : {true, false}) {
    for (const auto& c : cases) {
      // The switch is global and stays as it was last set, which is why it is turned on again
      // after the loops.
      EqualizerUseWideVectors(wide);
      SCOPED_TRACE(std::string(c.name) + (wide ? ", four lanes" : ", two lanes"));
      // Two banks of the same design, each with its own z1 and z2. Sharing one bank would let the
      // first run change the starting states of the second.
      BiquadBank byFrame, byBlock;
      byFrame.Design(settings, 44100, c.channels, true);
      byBlock.Design(settings, 44100, c.channels, true);
      // A flat bank would hand back its input on both paths and the comparison would prove
      // nothing.
      ASSERT_FALSE(byBlock.flat);
      size_t total = 0;
      for (size_t n : c.blocks) total += n;
      const std::vector<double> input = Wild(total * c.channels, c.channels);

      std::vector<double> expected = input;
      // Frames go in time order because each result depends on the states left by the frame before
      // it. Channels are independent, so their order does not matter.
      for (size_t n = 0; n < total; ++n)
        for (unsigned ch = 0; ch < c.channels; ++ch)
          expected[n * c.channels + ch] = byFrame.ProcessSample(expected[n * c.channels + ch], ch);

      std::vector<double> actual(input.size());
      size_t at = 0;
      for (size_t frames : c.blocks) {
        // Steps by two, so the channel counts in the table have to be even.
        for (unsigned ch = 0; ch < c.channels; ch += 2) {
          // Gathers two neighbouring channels into a stereo block. With six channels and ch at 2,
          // it takes values 2 and 3 of each frame, and the loop after the call puts them back in
          // the same places.
          std::vector<double> pair(frames * 2);
          for (size_t n = 0; n < frames; ++n)
            for (int k = 0; k < 2; ++k) pair[n * 2 + k] = input[(at + n) * c.channels + ch + k];
          ASSERT_TRUE(byBlock.ProcessPairBlock(pair.data(), frames, ch));
          for (size_t n = 0; n < frames; ++n)
            for (int k = 0; k < 2; ++k) actual[(at + n) * c.channels + ch + k] = pair[n * 2 + k];
        }
        at += frames;
      }
      // Comparing bytes also tells +0 from -0, which a comparison of values would let pass.
      EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)));
      // States are compared too, as a difference in them might not be heard before the next block.
      EXPECT_EQ(0, std::memcmp(byFrame.z1, byBlock.z1, sizeof byFrame.z1));
      EXPECT_EQ(0, std::memcmp(byFrame.z2, byBlock.z2, sizeof byFrame.z2));
    }
  }
  EqualizerUseWideVectors(true);
  // A result that is not finite is reported, for the caller to take the
  // frames one by one.
  BiquadBank bank;
  bank.Design(settings, 44100, 2, true);
  std::vector<double> values = Wild(40, 5);
  // Value 23 is the right channel of frame 11, in the middle of the 20 frames.
  values[23] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(bank.ProcessPairBlock(values.data(), 20, 0));
}

// Six channels through the filter: each pair of channels gets its own
// filtering, as the bank gives it sample by sample.
TEST(EqualizerFilter, EveryChannelPairOfAWideStream) {
  const EqualizerSettings settings = Curve(0, {{1, 6}, {3, -6}, {7, 9}});
  Equalizer eq(AudioType(48000, 6, 64, true));
  ASSERT_EQ(S_OK, eq.Connected());
  ASSERT_EQ(S_OK, eq.Set(settings));
  const size_t frames = 700;  // more than one block
  std::vector<double> input = Wild(frames * 6, 99);
  // A quarter of full scale leaves 12 dB of room, against a largest boost of 9 dB.
  for (auto& x : input) x *= 0.25;  // no clamping
  const std::vector<double> out = eq.RunValues(input);

  // The expected values come from one bank designed for all six channels, fed frame by frame,
  // while the filter may cut the same 700 frames into blocks.
  BiquadBank bank;
  bank.Design(settings, 48000, 6, true);
  std::vector<double> expected = input;
  for (size_t n = 0; n < frames; ++n)
    for (unsigned ch = 0; ch < 6; ++ch) expected[n * 6 + ch] = bank.ProcessSample(expected[n * 6 + ch], ch);
  ASSERT_EQ(expected.size(), out.size());
  EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), out.size() * sizeof(double)));
}

// Odd channel counts: each channel comes out as the same channel of a stream
// one channel wider (an even count, whose frames take the block path) gives
// it, byte for byte, in every sample layout, across samples and blocks.
TEST(EqualizerFilter, OddChannelCountsEqualTheNextEvenCount) {
  const EqualizerSettings settings = Curve(-2, {{0, 7}, {3, -9}, {5, 4}, {7, 11}, {9, -5}});
  // A validBits of 0 stands for the plain format; the 20 in one row also switches the type to the
  // extensible form.
  const struct {
    const char* name;
    WORD bits;
    bool isFloat;
    WORD validBits;
  } layouts[] = {
      {"8-bit", 8, false, 0},           {"16-bit", 16, false, 0},         {"24-bit", 24, false, 0},
      {"20 of 24 bits", 24, false, 20}, {"32-bit integer", 32, false, 0}, {"32-bit float", 32, true, 0},
      {"64-bit float", 64, true, 0},
  };
  // The single frame between two long samples checks that states survive a sample too short to
  // fill a block.
  const size_t sampleFrames[] = {300, 1, 450};  // more than one block, states carried
  for (const WORD channels : {1, 3, 5, 7}) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(channels) + " channels");
      const bool extensible = layout.validBits != 0;
      Equalizer odd(AudioType(44100, channels, layout.bits, layout.isFloat, layout.validBits, extensible));
      // The same layout with one more channel. Curve's default mode admits any channel count, so
      // both filters are active and differ in width alone.
      Equalizer even(AudioType(44100, WORD(channels + 1), layout.bits, layout.isFloat, layout.validBits, extensible));
      ASSERT_EQ(S_OK, odd.Connected());
      ASSERT_EQ(S_OK, even.Connected());
      ASSERT_EQ(S_OK, odd.Set(settings));
      ASSERT_EQ(S_OK, even.Set(settings));
      const size_t bytesPerValue = layout.bits / 8;
      // Mono 16-bit starts at 131 + 16 = 147. The seed goes up with each sample, so the second and
      // third do not repeat the data of the first.
      uint32_t seed = channels * 131u + layout.bits;
      for (const size_t frames : sampleFrames) {
        // Values within -0.9..0.9 for the float layouts, any bytes otherwise.
        const std::vector<double> wild = Wild(frames * (channels + 1), seed++);
        std::vector<BYTE> wide(wild.size() * bytesPerValue);
        for (size_t i = 0; i < wild.size(); ++i) {
          BYTE* p = wide.data() + i * bytesPerValue;
          if (layout.isFloat && layout.bits == 32) {
            const float f = float(wild[i] * 0.9);
            std::memcpy(p, &f, 4);
          } else if (layout.isFloat) {
            const double d = wild[i] * 0.9;
            std::memcpy(p, &d, 8);
          } else {
            // 9.0e18 stays below the int64 limit of about 9.22e18, so the conversion cannot
            // overflow. The copy then takes the lowest bytes, as many as the container has.
            const auto bits = uint64_t(int64_t(wild[i] * 9.0e18));
            std::memcpy(p, &bits, bytesPerValue);
          }
        }
        // The narrow stream: the wide one without its last channel.
        const size_t narrowFrame = channels * bytesPerValue, wideFrame = narrowFrame + bytesPerValue;
        std::vector<BYTE> narrow(frames * narrowFrame);
        for (size_t n = 0; n < frames; ++n)
          std::memcpy(narrow.data() + n * narrowFrame, wide.data() + n * wideFrame, narrowFrame);
        const std::vector<BYTE> before = narrow;
        ASSERT_EQ(S_OK, odd.Run(narrow));
        ASSERT_EQ(S_OK, even.Run(wide));
        // One mono frame is a single value, which may round back to what it was, so a change is
        // demanded of the longer samples alone.
        if (frames > 1) {
          EXPECT_NE(before, narrow);
        }
        for (size_t n = 0; n < frames; ++n)
          ASSERT_EQ(0, std::memcmp(narrow.data() + n * narrowFrame, wide.data() + n * wideFrame, narrowFrame))
              << "frame " << n << " of a sample of " << frames;
      }
    }
  }
}

// Mono and three channels of 64-bit float come out as the bank gives them
// sample by sample.
TEST(EqualizerFilter, OddChannelCountsEqualTheBankSampleBySample) {
  const EqualizerSettings settings = Curve(0, {{1, 6}, {4, -8}, {8, 10}});
  for (const unsigned channels : {1u, 3u}) {
    SCOPED_TRACE(channels);
    Equalizer eq(AudioType(48000, WORD(channels), 64, true));
    ASSERT_EQ(S_OK, eq.Connected());
    ASSERT_EQ(S_OK, eq.Set(settings));
    const size_t frames = 600;
    std::vector<double> input = Wild(frames * channels, 17 + channels);
    for (auto& x : input) x *= 0.25;  // no clamping
    // In 64-bit float no conversion adds rounding, which is what allows the comparison byte for
    // byte at the end.
    const std::vector<double> out = eq.RunValues(input);

    BiquadBank bank;
    bank.Design(settings, 48000, channels, true);
    std::vector<double> expected = input;
    // ProcessSample takes one channel at a time, so the bank can serve as reference for odd counts
    // that cannot be split into pairs.
    for (size_t n = 0; n < frames; ++n)
      for (unsigned ch = 0; ch < channels; ++ch)
        expected[n * channels + ch] = bank.ProcessSample(expected[n * channels + ch], ch);
    ASSERT_EQ(expected.size(), out.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), out.size() * sizeof(double)));
  }
}
