// The PlacidAR renderer slaved to an outside clock. The test moves the
// performance counter itself, so the device plays exactly what the counter
// says however loaded the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "filters/audio/placid/MyClock.h"
#include "filters/audio/placid/tests/PlacidGraphFixture.h"
#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/synchapi.h"

using namespace PlacidAudioRenderer;
using namespace PlacidAudioRenderer::placidtest;
namespace audio = qmv::platform::audio;

namespace {

// An outside clock that runs 1 % slower than the device: once it is handed
// the device's clock, its time is the device's time divided by 1.01 (read the
// way the renderer reads the device, extrapolated from the moment of the last
// position), before that the performance counter's. Because it follows the
// device, a machine so busy that the device's thread stalls moves both clocks
// alike: the drift the renderer has to take up is exactly 1 %, whatever the
// load, and the error of each played frame against this clock is known from
// the recording alone. It does not hold its time back when the device's
// extrapolation steps back after such a stall, so that it stays a function of
// the device's position.
class DeviceLedClock : public CBaseReferenceClock {
 public:
  static constexpr double kSlower = 1.01;
  DeviceLedClock() : CBaseReferenceClock(L"device-led clock", nullptr, &m_hr) {}
  void Follow(IAudioClock* device) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_device = device;
    m_anchored = false;
  }
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time = GetPrivateTime();
    return S_OK;
  }
  REFERENCE_TIME GetPrivateTime() override {
    std::lock_guard<std::mutex> lock(m_lock);
    const REFERENCE_TIME now = PerformanceTime();
    double deviceTime = 0;
    if (!m_device || !ReadDevice(now, &deviceTime)) return m_anchored ? m_last : now;
    if (!m_anchored) {  // continuous with the counter's time at the hand-over
      m_anchor = now - static_cast<REFERENCE_TIME>(deviceTime / kSlower);
      m_anchored = true;
    }
    m_last = m_anchor + static_cast<REFERENCE_TIME>(deviceTime / kSlower);
    return m_last;
  }

 private:
  bool ReadDevice(REFERENCE_TIME now, double* deviceTime) {
    UINT64 frequency = 0, position = 0, at = 0;
    if (FAILED(m_device->GetFrequency(&frequency)) || !frequency || FAILED(m_device->GetPosition(&position, &at)) ||
        !position)
      return false;
    *deviceTime = static_cast<double>(position) * 1e7 / static_cast<double>(frequency) +
                  static_cast<double>(now - static_cast<REFERENCE_TIME>(at));
    return true;
  }

  HRESULT m_hr = S_OK;
  std::mutex m_lock;
  CComPtr<IAudioClock> m_device;
  bool m_anchored = false;
  REFERENCE_TIME m_anchor = 0, m_last = 0;
};

// Plays 8 s under the device-led clock. Every frame carries its place in the
// stream, so the error of the frame the device played at frame f against the
// clock is f / 1.01 less the frame's place, up to a constant. Left alone it
// would fall by 10 ms every second; the renderer measures the drift against
// the clock and has the resampler take it up (steering with a 4 s time
// constant, which lags a 1 % drift by about 40 ms).
// The counter moves one device period at a time, and only once the device is
// full and the renderer holds its next periods, so the device never runs dry
// for a renderer thread the machine is slow to run: the recording shows the
// renderer's own correction and nothing of the machine's load.
std::vector<double> ErrorsUnderADeviceLedClock() {
  std::vector<double> errors;  // seconds, every 100 ms of the device
  // Made before the graph and gone after it: the device's stream lives on it.
  qmv::platform::SimulatedPerformanceCounter counter;
  PlacidGraph p(SettingsFor(L"{speakers}", FALSE, 500));
  constexpr double kScale = 262144.0;  // frame numbers up to 2^24 stay exact
  std::vector<float> input(48000 * 8 * 2);
  for (size_t f = 0; f < input.size() / 2; ++f) input[2 * f] = input[2 * f + 1] = static_cast<float>((f + 1) / kScale);
  const WAVEFORMATEXTENSIBLE format = WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32);
  p.Connect(format, Chunks(AsBytes(input), format.Format, 480));
  CComPtr<DeviceLedClock> clock(new DeviceLedClock);
  CComQIPtr<IMediaFilter> graph = p.g.graph.p;
  EXPECT_EQ(graph->SetSyncSource(clock), S_OK);
  audio::ClearVirtualEndpointRecording(L"{speakers}");
  EXPECT_TRUE(SUCCEEDED(p.g.control->Run()));
  CComPtr<IAudioClock> deviceClock;  // the device opens with the first sample
  for (DWORD i = 0; i < kGenerousMs / 2 && !deviceClock; ++i) {
    {
      CAutoLock lock(p.raw->Core()->Lock());
      if (const auto backend = p.raw->Core()->Backend()) deviceClock = backend->audioClock;
    }
    if (!deviceClock) Sleep(2);
  }
  EXPECT_TRUE(deviceClock);
  if (!deviceClock) return errors;
  clock->Follow(deviceClock);
  // Ready for a step: the device (the one the renderer plays on now: it may
  // have opened it again since) was given back the period it played last,
  // and the renderer holds the next one for it, unless the stream has ended.
  auto ready = [&] {
    CComPtr<IAudioClient> stream;
    REFERENCE_TIME given = 0, silence = 0;
    {
      CAutoLock lock(p.raw->Core()->Lock());
      const auto backend = p.raw->Core()->Backend();
      if (!backend) return false;
      stream = backend->audioClient;
      given = p.raw->Core()->Device()->GetEnd();
      silence = p.raw->Core()->Device()->GetSilence();
    }
    UINT32 padding = 0, size = 0;
    if (!stream || FAILED(stream->GetCurrentPadding(&padding)) || FAILED(stream->GetBufferSize(&size)) ||
        padding < size || !counter.WaitForSleepers(1, 0))
      return false;
    const int64_t written = static_cast<int64_t>(Recording(L"{speakers}").frames + padding);
    const int64_t held = (given + silence) * 48000 / 10000000 - written;
    return held >= 2 * static_cast<int64_t>(size) || p.Pin()->EndOfStreamReceived();
  };
  // Every event so far, without waiting: true once EC_COMPLETE came.
  auto completed = [&] {
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    bool seen = false;
    while (p.g.events->GetEvent(&code, &first, &second, 0) == S_OK) {
      seen = seen || code == EC_COMPLETE;
      p.g.events->FreeEventParams(code, first, second);
    }
    return seen;
  };
  bool complete = false;
  // The renderer waits for the end of what it queued in the system's own
  // milliseconds, so the counter may run well past the end meanwhile.
  for (int64_t moved = 0; !complete && moved < 600000000; moved += 100000) {
    DWORD waited = 0;
    for (; waited < kGenerousMs && !ready(); ++waited) Sleep(1);
    EXPECT_LT(waited, kGenerousMs) << "the device starved at " << moved / 10000 << " ms of the counter";
    if (waited == kGenerousMs) return errors;
    counter.Advance(100000);
    complete = completed();
  }
  EXPECT_TRUE(complete);
  EXPECT_TRUE(p.raw->Core()->IsExternalClock());
  {
    CAutoLock lock(p.raw->Core()->Lock());
    EXPECT_EQ(p.raw->Core()->RateStage().Mode(), 2);
  }
  // The device's position counts the frames of the recording.
  UINT64 frequency = 0, position = 0;
  EXPECT_EQ(deviceClock->GetFrequency(&frequency), S_OK);
  EXPECT_EQ(deviceClock->GetPosition(&position, nullptr), S_OK);
  if (frequency) {
    EXPECT_EQ(position * 48000 / frequency, Recording(L"{speakers}").frames);
  }
  // Every 100 ms of the device from 300 ms after the sound begins (what was
  // queued before the first correction has played by then).
  const std::vector<float> played = Played(L"{speakers}");
  for (size_t f = FirstSound(played, 2) + 14400; f < played.size() / 2; f += 4800) {
    if (played[2 * f] == 0.0f) continue;
    errors.push_back(static_cast<double>(f) / (48000 * DeviceLedClock::kSlower) - played[2 * f] * kScale / 48000.0);
  }
  return errors;
}

TEST(PlacidClockTest, UnderAnOutsideClockTheDeviceIsHeldToTheClock) {
  UseAudioEndpoints(kEndpoints);
  const std::vector<double> errors = ErrorsUnderADeviceLedClock();
  if (HasFailure()) return;
  ASSERT_GE(errors.size(), 60u);
  // Over the second half the error's trend, fitted by least squares, is well
  // above the -10 ms a second of a device left alone (the lag still building
  // up gives about -2 ms a second), and the error stays within the lag of the
  // steering (about 30 ms).
  const auto [lowest, highest] = std::minmax_element(errors.begin(), errors.end());
  EXPECT_LT(*highest - *lowest, 0.045) << "the error ranges from " << *lowest << " s to " << *highest << " s";
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const size_t half = errors.size() / 2, n = errors.size() - half;
  for (size_t i = half; i < errors.size(); ++i) {
    const double x = (i - half) * 0.1;
    sx += x, sy += errors[i], sxx += x * x, sxy += x * errors[i];
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_GT(slope, -0.004);
  EXPECT_LT(slope, 0.001);
  RecordProperty("slope_us_per_s", static_cast<int>(slope * 1e6));
  RecordProperty("band_us", static_cast<int>((*highest - *lowest) * 1e6));
}

}  // namespace
