// The engine of the PlacidAR audio renderer. The filter, its pin and its
// clock are a thin DirectShow shell around it; the core owns everything
// between the media sample and the endpoint: the time-stamp bookkeeping, the
// eight DSP stages, the conversion to the device's format, the output device
// and the alignment of the device with the graph clock.
//
// One lock (the core lock) guards the core. Push and Finish release it while
// they wait for room in the device, taking it only around each hand-over, so
// a pause, stop or flush can run meanwhile; every wait is on the flush event,
// which BeginFlush and Stop set first. Lock order: the core lock, then the
// clock's lock. Failures inside the core are thrown as HResultException or
// std::bad_alloc; the shell turns them into HRESULTs.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "filters/audio/placid/AudioDevice.h"
#include "filters/audio/placid/DeviceManager.h"
#include "filters/audio/placid/Dsp.h"
#include "filters/audio/placid/SampleChunk.h"
#include "filters/audio/placid/Settings.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/strmif.h"

namespace PlacidAudioRenderer {

class MyClock;

// Turns sample time stamps into a continuous stream: pads or trims against
// the stamps after a discontinuity, and tracks how far the stamps diverge
// from the frames received.
class TimestampTracker {
 public:
  SharedWaveFormat format;
  bool bitstream = false;
  double rate = 1.0;              // the segment's rate
  REFERENCE_TIME timeOffset = 0;  // stream time of earlier formats of the segment
  int64_t frames = 0;             // frames received under the current format
  REFERENCE_TIME lastSampleEnd = 0;
  REFERENCE_TIME divergence = 0;
  bool firstSample = true;

  // Wraps the sample's buffer as a chunk and applies the rules; `correction`
  // (live source or external clock) leaves the stamps alone.
  SampleChunk ProcessSample(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props, bool correction);
  // Starts a new segment at `segmentRate`.
  void NewSegment(double segmentRate);
};

class RendererCore {
 public:
  RendererCore(ISettings* settings, MyClock* clock, HRESULT& result);
  ~RendererCore();
  RendererCore(const RendererCore&) = delete;
  RendererCore& operator=(const RendererCore&) = delete;

  CCritSec* Lock() { return &m_lock; }

  void SetClock(IReferenceClock* clock, bool dvd);
  bool CheckFormat(const SharedWaveFormat& format, bool live);
  void SetFormat(const SharedWaveFormat& format, bool live);
  // False when a flush interrupted it.
  bool Push(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props, HANDLE filled);
  bool Finish(bool blockUntilEnd, HANDLE filled);
  void Flush();
  void CheckDeviceSettings();
  void StartDevice();
  void ClearDevice();
  void InitializeProcessors();
  std::vector<std::wstring> GetActiveProcessors();

  // State written by the pin (under the core lock).
  void SetState(int state) { m_state = state; }
  int State() const { return m_state; }
  void SetStartTime(REFERENCE_TIME start) { m_startTime = start; }
  HANDLE FlushEvent() const { return m_flushEvent; }
  // The pin's new-segment step.
  void NewSegment(double rate);
  // Whether the current device has been given anything yet.
  bool DeviceReceivedNothing();
  bool HasDevice() const { return m_device != nullptr; }
  // Stops the device and detaches its clock (the pin's pause).
  void PauseDevice();

  // Read without the core lock.
  bool IsDvd() const { return m_dvd; }
  bool IsExternalClock() const { return m_externalClock; }
  bool IsLive() const { return m_live; }
  bool IsBitstreaming() const { return m_bitstreaming; }
  bool IsGuidedReclockActive() const { return m_guidedActive; }
  void AddGuidedCorrection(REFERENCE_TIME delta) { m_guidedCorrection += delta; }
  std::atomic<float>& Volume() { return m_volume; }
  std::atomic<float>& Balance() { return m_balance; }

  // For the status page, under the core lock.
  SharedWaveFormat InputFormat() const { return m_inputFormat; }
  std::shared_ptr<AudioDeviceBackend> Backend() const { return m_device ? m_device->Backend() : nullptr; }
  // For the tests.
  TimestampTracker& Tracker() { return m_tracker; }
  DspRate& RateStage() { return m_rate; }
  REFERENCE_TIME DeviceOrigin() const { return m_deviceOrigin; }
  int64_t FramesToDrop() const { return m_framesToDrop; }
  // The input frames dropped because a start of the device came late (the
  // frames it missed), since the core was made.
  int64_t FramesDroppedForLateStarts() const { return m_droppedForLateStarts; }
  AudioDevice* Device() const { return m_device.get(); }

 private:
  void CreateDevice();
  bool PushToDevice(SampleChunk& chunk, HANDLE filled);
  // Waits until the device has played all; the filled event is set, since a
  // stream that ends is as ready as it will be.
  bool WaitForEnd(HANDLE filled);
  REFERENCE_TIME GetDeviceLead();
  void PushLeadSilence();
  void ApplyClockCorrection(SampleChunk& chunk);
  void ToDeviceFormat(SampleChunk& chunk);
  void DetachDeviceClock();
  SampleChunk Silence(uint64_t frames) const;
  bool CorrectionMode() const { return m_live || m_externalClock; }

  CCritSec m_lock;
  DeviceManager m_manager;
  std::unique_ptr<AudioDevice> m_device;
  int m_state = 0;  // 0 stopped, 1 paused, 2 running
  TimestampTracker m_tracker;
  REFERENCE_TIME m_appliedDivergence = 0;
  MyClock* m_clock;
  CComPtr<IReferenceClock> m_graphClock;
  std::atomic<bool> m_dvd{false}, m_externalClock{false}, m_live{false}, m_bitstreaming{false};
  SharedWaveFormat m_inputFormat;
  REFERENCE_TIME m_deviceOrigin = 0;
  REFERENCE_TIME m_startTime = 0;
  HANDLE m_flushEvent = nullptr;
  DspMatrix m_matrix;
  DspRate m_rate;
  DspTempo m_tempo;
  DspCrossfeed m_crossfeed;
  DspVolume m_volumeStage;
  DspBalance m_balanceStage;
  DspLimiter m_limiter;
  DspDither m_dither;
  CComPtr<ISettings> m_settings;
  UINT32 m_settingsSerial = 0;
  UINT32 m_defaultDeviceSerial = 0;
  std::atomic<float> m_volume{1.0f};
  std::atomic<float> m_balance{0.0f};
  double m_tempoRate = 1.0;
  std::atomic<REFERENCE_TIME> m_guidedCorrection{0};
  std::atomic<bool> m_guidedActive{false};
  int64_t m_framesToDrop = 0;
  int64_t m_droppedForLateStarts = 0;
  bool m_constructed = false;
};

}  // namespace PlacidAudioRenderer
