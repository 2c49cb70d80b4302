// The PlacidAR renderer's reference clock: the output device's play position
// (through its IAudioClock), extrapolated with the performance counter, and
// the counter alone from where the device left it while no device plays. In
// guided mode another filter sets its rate (IGuidedReclock); the difference
// to the device goes to the core, which steers its resampler by it.
#pragma once

#include "platform/audio/audioclient.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/refclock.h"

namespace PlacidAudioRenderer {

DECLARE_INTERFACE_IID_(IGuidedReclock, IUnknown, "243F1282-94C3-46A1-B3F6-72B400786FEC") {
  STDMETHOD(StartGuidance)(double rate) PURE;
  STDMETHOD(StopGuidance)() PURE;
  STDMETHOD(ShiftTime)(LONGLONG delta) PURE;
  STDMETHOD(ReadTimeNow)(LONGLONG * time) PURE;

 protected:
  ~IGuidedReclock() = default;
};

class RendererCore;

class MyClock final : public CBaseReferenceClock, public IGuidedReclock {
 public:
  MyClock(LPUNKNOWN owner, HRESULT* phr);
  void SetCore(RendererCore* core) { m_core = core; }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  REFERENCE_TIME GetPrivateTime() override;

  STDMETHODIMP StartGuidance(double rate) override;
  STDMETHODIMP StopGuidance() override;
  STDMETHODIMP ShiftTime(LONGLONG delta) override;
  STDMETHODIMP ReadTimeNow(LONGLONG* time) override;

  // The core's side, each under the clock's lock.
  CCritSec* ClockLock() { return this; }
  // Follows `clock` from now on: its position p plays at stream time
  // streamTimeAtStart + p; the correction offset starts at 0.
  void AttachAudioClock(IAudioClock* clock, REFERENCE_TIME streamTimeAtStart);
  void DetachAudioClock();
  bool HasAudioClock();
  REFERENCE_TIME StreamTimeAtStart();
  void AddCorrection(REFERENCE_TIME delta);
  REFERENCE_TIME Correction();
  // The device's time now, extrapolated from its last position; false
  // without a device clock or before the device has moved.
  bool ReadAudioClock(REFERENCE_TIME* audioTime, REFERENCE_TIME* now = nullptr);

 private:
  REFERENCE_TIME GuidedTime();

  RendererCore* m_core = nullptr;
  CComPtr<IAudioClock> m_audioClock;
  REFERENCE_TIME m_streamTimeAtStart = 0;
  UINT64 m_positionAtStart = 0;
  REFERENCE_TIME m_correction = 0;
  REFERENCE_TIME m_lastOffset = 0;
  bool m_guidance = false;
  double m_guidanceRate = 1.0;
  REFERENCE_TIME m_guidanceStart = 0;
  REFERENCE_TIME m_guidanceBase = 0;
};

// The performance counter as 100-ns time.
REFERENCE_TIME PerformanceTime();

}  // namespace PlacidAudioRenderer
