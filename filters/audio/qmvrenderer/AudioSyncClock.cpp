// The QMV audio renderer's clock: the device's play position, extrapolated
// with the high-resolution timer.
#include "common/TimeFormat.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"

// Turns the device's play position into a reference time. Attach sets the starting point,
// AddCorrection shifts the result, and GetPrivateTime keeps the offset between the clock and the
// timer, which carries the time on after Detach. Every method locks the clock itself.
CAudioSyncClock::CAudioSyncClock(LPUNKNOWN owner, HRESULT* phr)
    : CBaseReferenceClock(L"QMV audio renderer clock", owner, phr) {}

REFERENCE_TIME CAudioSyncClock::GetPrivateTime() {
  CAutoLock lock(this);
  UINT64 frequency = 0, position = 0, qpcPosition = 0;
  if (m_audioClock && SUCCEEDED(m_audioClock->GetFrequency(&frequency)) && frequency &&
      SUCCEEDED(m_audioClock->GetPosition(&position, &qpcPosition)) && position > m_startPosition) {
    const REFERENCE_TIME now = GetPerformanceTime100ns();
    // 128 bits: (position - start) x 10^7 passes 2^63 after about a day at
    // the byte rates of high-resolution streams.
    const REFERENCE_TIME played =
        static_cast<REFERENCE_TIME>(static_cast<unsigned __int128>(position - m_startPosition) * kRendererUnits / frequency);
    // With base 5 s, 2 s played and the position read at 100 s, the offset is -93 s; at 100.01 s
    // the clock says 7.01 s.
    m_lastOffset = played + m_correction + m_base - static_cast<REFERENCE_TIME>(qpcPosition);
    return now + m_lastOffset;
  }
  // Until the position passes its start, the last offset holds.
  return m_lastOffset + GetPerformanceTime100ns();
}

void CAudioSyncClock::Attach(IAudioClock* clock, REFERENCE_TIME base) {
  CAutoLock lock(this);
  m_audioClock = clock;
  m_base = base;
  m_correction = 0;
  m_startPosition = 0;
  // Positions count from here, so earlier playback is left out.
  if (m_audioClock) m_audioClock->GetPosition(&m_startPosition, nullptr);
}

void CAudioSyncClock::Detach() {
  CAutoLock lock(this);
  m_audioClock.Release();
}

CComPtr<IAudioClock> CAudioSyncClock::DeviceClock() {
  CAutoLock lock(this);
  return m_audioClock;
}

bool CAudioSyncClock::IsAttached() {
  CAutoLock lock(this);
  return m_audioClock != nullptr;
}

void CAudioSyncClock::AddCorrection(REFERENCE_TIME delta) {
  CAutoLock lock(this);
  m_correction += delta;
}
