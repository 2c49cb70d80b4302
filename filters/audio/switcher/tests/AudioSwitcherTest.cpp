// What the audio switcher does to the samples of its active input: channel
// mapping, time shift, normalisation, boost and ReplayGain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "filters/audio/testing/AudioTestFilters.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/testing/PumpUntil.h"

using namespace qmv::audiotest;

namespace {

using qmv::testing::kGenerousMs;

// What one run left behind: the samples as the renderer recorded them, each with the type and
// stamps it arrived with, and the renderer's connection type read after the stop. The tests judge
// the output format by the type in the record.
struct Played {
  std::vector<RecordingRenderer::Record> records;
  CMediaType type;
};

// Plays `samples` of `format` through a fresh audio switcher set up by
// `setup`, and answers what reached the renderer.
Played Play(const WAVEFORMATEXTENSIBLE& format, std::vector<ScriptedSample> samples,
            const std::function<void(CAudioSwitcherFilter*)>& setup) {
  // The checks here are EXPECT, because gtest's ASSERT macros return without a value and this
  // function returns one. A failed run therefore still yields a `Played`, and the tests assert the
  // record count before they index into it.
  HRESULT hr = S_OK;
  auto* raw = new CAudioSwitcherFilter(nullptr, &hr);
  // A base-class filter starts with a reference count of zero, so this pointer takes the first
  // reference. `raw` is only borrowed: a `setup` that wants the filter to outlive this function
  // must add a reference itself.
  CComPtr<IBaseFilter> switcher(raw);
  // Settings go in before any pin is connected, so they are already in force when the formats are
  // negotiated.
  setup(raw);
  CComPtr<ScriptedSource> source(new ScriptedSource);
  source->AddStream(L"Out", AudioType(format))->samples = std::move(samples);
  CComPtr<RecordingRenderer> recorder(new RecordingRenderer);
  TestGraph g;
  g.Add(source, L"Source");
  g.Add(switcher, L"Switcher");
  g.Add(recorder, L"Recorder");
  EXPECT_EQ(g.Connect(source, switcher), S_OK);
  EXPECT_EQ(g.Connect(switcher, recorder), S_OK);
  EXPECT_TRUE(SUCCEEDED(g.control->Run()));
  // Completion is signalled once the renderer has seen the end of the stream, so the records are
  // read only after the last sample has passed.
  EXPECT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
  g.control->Stop();
  return {recorder->Records(), recorder->ConnectionType()};
}

// Stamps are in 100 ns units: 0 to 100000 is 10 ms, which is 480 frames at 48 kHz.
ScriptedSample Sample(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME stop) {
  ScriptedSample s;
  s.data = std::move(data);
  s.start = start;
  s.stop = stop;
  return s;
}

// Interleaved 16-bit frames of 4 bytes, left sample first; 480 frames give 1920 bytes.
std::vector<BYTE> Stereo16(int frames, int16_t left, int16_t right) {
  std::vector<BYTE> bytes(static_cast<size_t>(frames) * 4);
  for (int f = 0; f < frames; ++f) {
    std::memcpy(&bytes[4 * f], &left, 2);
    std::memcpy(&bytes[4 * f + 2], &right, 2);
  }
  return bytes;
}

// Copies instead of casting the byte pointer, which avoids alignment and aliasing trouble. An odd
// last byte would be dropped.
std::vector<int16_t> AsS16(const std::vector<BYTE>& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

TEST(AudioSwitcherTest, CustomMappingSumsInputsIntoTheNamedSpeakers) {
  // The row is the input channel count less one, the column is the output speaker, and the value
  // is a bit mask of the input channels summed into it. Row 1 thus serves stereo.
  DWORD map[18][18] = {};
  map[1][0] = 1;  // front left: input channel 0
  map[1][1] = 2;  // front right: input channel 1
  map[1][2] = 3;  // front centre: both
  const Played played =
      Play(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16),
           {Sample(Stereo16(480, 1000, 2000), 0, 100000), Sample(Stereo16(480, 30000, 30000), 100000, 200000)},
           [&](CAudioSwitcherFilter* f) { f->SetChannelMapping(true, map); });
  ASSERT_EQ(played.records.size(), 2u);
  const auto* out = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(played.records[0].type.pbFormat);
  // Must hold before the mask and subformat are read, since a plain WAVEFORMATEX block would end
  // ahead of them.
  ASSERT_EQ(played.records[0].type.cbFormat, sizeof(WAVEFORMATEXTENSIBLE));
  EXPECT_EQ(out->Format.nChannels, 3);
  // Three routed speakers: bits 1, 2 and 4 make 7, and three 16-bit channels make a block of 6
  // bytes.
  EXPECT_EQ(out->dwChannelMask, 7u);
  EXPECT_EQ(out->Format.nBlockAlign, 6);
  EXPECT_TRUE(out->SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
  const std::vector<int16_t> first = AsS16(played.records[0].data);
  ASSERT_EQ(first.size(), 480u * 3);
  EXPECT_EQ(std::vector<int16_t>(first.begin(), first.begin() + 3), std::vector<int16_t>({1000, 2000, 3000}));
  const std::vector<int16_t> second = AsS16(played.records[1].data);
  // The centre sum is 30000 + 30000 = 60000, which saturates at 32767; wrapping around would give
  // -5536.
  EXPECT_EQ(std::vector<int16_t>(second.begin(), second.begin() + 3), std::vector<int16_t>({30000, 30000, 32767}));
}

TEST(AudioSwitcherTest, MappingWithoutRoutesKeepsTheTypeAndPlaysSilence) {
  DWORD map[18][18] = {};  // row 5 (six channels) has no routes
  map[1][0] = 1;
  // The input is non-zero throughout, so the zeros expected below can only come from the mapping.
  // Six 16-bit channels take 12 bytes a frame.
  std::vector<BYTE> data(480 * 12, 0x11);
  const Played played = Play(WaveFormat(WAVE_FORMAT_PCM, 6, 48000, 16, 0x3F), {Sample(data, 0, 100000)},
                             [&](CAudioSwitcherFilter* f) { f->SetChannelMapping(true, map); });
  ASSERT_EQ(played.records.size(), 1u);
  const auto* out = reinterpret_cast<const WAVEFORMATEX*>(played.records[0].type.pbFormat);
  EXPECT_EQ(out->nChannels, 6);
  EXPECT_EQ(played.records[0].data, std::vector<BYTE>(480 * 12, 0));
}

TEST(AudioSwitcherTest, NormalisationLimitsThePeakAndReplayGainTakesPrecedence) {
  // The peak of the sample as a fraction of full scale, about 0.5. Reaching 0.98 takes a gain of
  // about 1.96, which is below the allowed 400 percent, so the peak and not the maximum decides.
  const double p = 16384.0 / 32767.0;
  CAudioSwitcherFilter* raw = nullptr;
  const Played normalised = Play(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16),
                                 {Sample(Stereo16(480, 16384, -100), 0, 100000)}, [&](CAudioSwitcherFilter* f) {
                                   f->SetGainSettingsPercent(true, 400, false, 0);
                                   raw = f;
                                   // Keeps the filter alive after `Play` has dropped its own
                                   // reference, so that the factor can be read below.
                                   raw->AddRef();
                                 });
  ASSERT_EQ(normalised.records.size(), 1u);
  const std::vector<int16_t> out = AsS16(normalised.records[0].data);
  // The product is cut towards zero: 32111.66 becomes 32111, and on the right -195.99 becomes
  // -195.
  EXPECT_EQ(out[0], static_cast<int16_t>(16384 * (0.98 / p)));
  EXPECT_EQ(out[1], static_cast<int16_t>(-100 * (0.98 / p)));
  EXPECT_DOUBLE_EQ(raw->NormalizationFactor(), 0.98 / p);
  raw->Release();

  // With ReplayGain on, its factor is the gain and normalisation moves nothing.
  const Played replay = Play(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16), {Sample(Stereo16(480, 16384, -100), 0, 100000)},
                             [&](CAudioSwitcherFilter* f) {
                               f->SetGainSettingsPercent(true, 400, false, 0);
                               f->SetReplayGain(true, -6.0f);
                               raw = f;
                               raw->AddRef();
                             });
  ASSERT_EQ(replay.records.size(), 1u);
  EXPECT_EQ(AsS16(replay.records[0].data)[0], static_cast<int16_t>(16384 * std::pow(10.0, -6.0 / 20)));
  // Still the 400 percent maximum as a factor: the same peak brought it down to about 1.96 in the
  // first run. The sample itself was scaled by about 0.501, from 16384 to 8211.
  EXPECT_DOUBLE_EQ(raw->NormalizationFactor(), 4.0);
  raw->Release();
}

TEST(AudioSwitcherTest, BoostMultipliesFloatSamplesWithoutClippingAtFullScale) {
  std::vector<BYTE> data(480 * 8);
  const float values[2] = {0.5f, 0.8f};
  for (int f = 0; f < 480; ++f) std::memcpy(&data[8 * f], values, 8);
  const Played played = Play(WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), {Sample(data, 0, 100000)},
                             [&](CAudioSwitcherFilter* f) { f->SetGainSettingsPercent(false, 400, false, 50); });
  ASSERT_EQ(played.records.size(), 1u);
  float out[2];
  std::memcpy(out, played.records[0].data.data(), 8);
  // A boost of 50 percent is a factor of 1.5. The second channel goes from 0.8 to 1.2, beyond full
  // scale, and must arrive unclipped.
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[1], 1.2f);
}

TEST(AudioSwitcherTest, TimeShiftMovesEveryStampAndFillsInMissingOnes) {
  ScriptedSample untimed = Sample(Stereo16(480, 1, 1), 0, 0);
  // With this cleared, the zero stamps given above do not count as times.
  untimed.timed = false;
  const Played played =
      Play(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16), {Sample(Stereo16(480, 1, 1), 0, 100000), untimed},
           [&](CAudioSwitcherFilter* f) { f->SetTimeShift(1000000); });
  ASSERT_EQ(played.records.size(), 2u);
  EXPECT_EQ(played.records[0].start, 1000000);
  EXPECT_EQ(played.records[0].stop, 1100000);
  // The untimed sample follows the 10 ms before it.
  EXPECT_TRUE(played.records[1].timed);
  // The shift is applied once: the first sample ends at 1100000 with the shift included, and 480
  // frames add 100000.
  EXPECT_EQ(played.records[1].start, 1100000);
  EXPECT_EQ(played.records[1].stop, 1200000);
}

TEST(AudioSwitcherTest, SettingsReadBackInPercentAndDecibels) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter(new CAudioSwitcherFilter(nullptr, &hr));
  CComQIPtr<IAudioSwitcherFilter> control = filter.p;
  ASSERT_TRUE(control);
  ASSERT_EQ(control->SetGainSettingsPercent(true, 250, true, 30), S_OK);
  bool normalize = false, recover = false;
  UINT maxPercent = 0, boostPercent = 0;
  ASSERT_EQ(control->GetGainSettingsPercent(&normalize, &maxPercent, &recover, &boostPercent), S_OK);
  EXPECT_TRUE(normalize && recover);
  EXPECT_EQ(maxPercent, 250u);
  EXPECT_EQ(boostPercent, 30u);
  float boost = 0;
  // Null is accepted for values the caller does not want. A boost of 30 percent is a factor of
  // 1.3, or about 2.28 dB.
  ASSERT_EQ(control->GetGainSettingsDb(nullptr, nullptr, &boost), S_OK);
  EXPECT_NEAR(boost, 20 * std::log10(1.3), 1e-5);
  ASSERT_EQ(control->SetReplayGain(true, -3.5f), S_OK);
  bool enabled = false;
  float gain = 0;
  ASSERT_EQ(control->GetReplayGain(&enabled, &gain), S_OK);
  EXPECT_TRUE(enabled);
  EXPECT_NEAR(gain, -3.5f, 1e-5);
  // Starts non-zero to show that the call clears the mask even when it fails, as it does here with
  // no input connected.
  DWORD mask = 1;
  EXPECT_EQ(control->GetInputChannelMask(&mask), E_UNEXPECTED);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(control->GetInputChannelCount(), 0);
}

}  // namespace
