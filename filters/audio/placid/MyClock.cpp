/*
 * Answers a time request from the guided line, the device position or, failing both, the
 * performance counter plus m_lastOffset. The first two store their distance from the counter in
 * m_lastOffset, so the counter can carry on from the last answer. Guided time is reconciled with
 * the device by moving m_correction, which ReadAudioClock adds in. The clock's own lock guards
 * this state, and nested calls take it again.
 */
#include "filters/audio/placid/MyClock.h"

#include "filters/audio/placid/PlacidCommon.h"
#include "filters/audio/placid/RendererCore.h"
#include "platform/threads/profileapi.h"

namespace PlacidAudioRenderer {

REFERENCE_TIME PerformanceTime() {
  LARGE_INTEGER counter{}, frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  if (!frequency.QuadPart) return 0;
  // At 10 MHz the product passes the signed 64-bit range after about 26 hours of counting, hence
  // the 128 bits.
  return static_cast<REFERENCE_TIME>(static_cast<__int128>(counter.QuadPart) * kOneSecond / frequency.QuadPart);
}

MyClock::MyClock(LPUNKNOWN owner, HRESULT* phr) : CBaseReferenceClock(L"PlacidAR clock", owner, phr) {}

STDMETHODIMP MyClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IGuidedReclock)) return GetInterface(static_cast<IGuidedReclock*>(this), ppv);
  return CBaseReferenceClock::NonDelegatingQueryInterface(riid, ppv);
}

bool MyClock::ReadAudioClock(REFERENCE_TIME* audioTime, REFERENCE_TIME* now) {
  CAutoLock lock(this);
  if (!m_audioClock) return false;
  UINT64 frequency = 0, position = 0, positionTime = 0;
  if (FAILED(m_audioClock->GetFrequency(&frequency)) || !frequency ||
      FAILED(m_audioClock->GetPosition(&position, &positionTime)) || position <= m_positionAtStart)
    return false;
  // positionTime is in 100-ns units too, so the difference is the reading's age: frequency 48000,
  // position 48000 and age 30000 give 10000000 + 30000.
  const REFERENCE_TIME current = PerformanceTime();
  *audioTime = m_correction + m_streamTimeAtStart +
               static_cast<REFERENCE_TIME>(static_cast<unsigned __int128>(position) * kOneSecond / frequency) +
               (current - static_cast<REFERENCE_TIME>(positionTime));
  if (now) *now = current;
  return true;
}

REFERENCE_TIME MyClock::GuidedTime() {
  REFERENCE_TIME audio = 0, now = 0;
  const bool read = ReadAudioClock(&audio, &now);
  if (!read) now = PerformanceTime();
  const REFERENCE_TIME t =
      static_cast<REFERENCE_TIME>(static_cast<double>(now - m_guidanceStart) * m_guidanceRate) + m_guidanceBase;
  if (read) {
    // Moving m_correction by d makes the device time equal t, so the next d holds only new drift.
    // At rate 1.001, with the device in step with the counter, calls one second apart give d =
    // 10000 (1 ms).
    const REFERENCE_TIME d = t - audio;
    m_correction += d;
    if (m_core) m_core->AddGuidedCorrection(d);
  }
  m_lastOffset = t - now;
  return t;
}

REFERENCE_TIME MyClock::GetPrivateTime() {
  CAutoLock lock(this);
  if (m_guidance) {
    const bool end = m_core && (m_core->IsBitstreaming() || m_core->IsExternalClock() || m_core->IsLive());
    const REFERENCE_TIME t = GuidedTime();
    if (end) m_guidance = false;
    return t;
  }
  REFERENCE_TIME audio = 0, now = 0;
  if (ReadAudioClock(&audio, &now)) {
    const REFERENCE_TIME previous = m_lastOffset;
    m_lastOffset = audio - now;
    // In a DVD graph a device clock that falls back is let go.
    if (m_core && m_core->IsDvd() && previous - m_lastOffset > 20000) m_audioClock.Release();
    return audio;
  }
  return PerformanceTime() + m_lastOffset;
}

STDMETHODIMP MyClock::StartGuidance(double rate) {
  CAutoLock lock(this);
  if (m_core && (m_core->IsBitstreaming() || m_core->IsExternalClock() || m_core->IsLive())) return E_FAIL;
  REFERENCE_TIME last = 0;
  // Must come before the fields below change: if guidance is already on, this still follows the
  // old rate, and the new line starts there.
  GetTime(&last);  // raises the last reported time to the clock's time
  m_guidance = true;
  m_guidanceRate = rate;
  m_guidanceStart = PerformanceTime();
  m_guidanceBase = last;
  return S_OK;
}

STDMETHODIMP MyClock::StopGuidance() {
  CAutoLock lock(this);
  if (!m_guidance) return S_FALSE;
  // Called for its effect: it brings m_correction and m_lastOffset up to the guided time, so
  // unguided time goes on from there.
  GuidedTime();
  m_guidance = false;
  return S_OK;
}

STDMETHODIMP MyClock::ShiftTime(LONGLONG delta) {
  CAutoLock lock(this);
  if (m_core && (m_core->IsBitstreaming() || m_core->IsExternalClock() || m_core->IsLive())) return E_FAIL;
  // The bases of all three sources move together. Guided and device time shift equally, so
  // GuidedTime sees no difference and the core must be told here.
  m_correction += delta;
  m_lastOffset += delta;
  m_guidanceBase += delta;
  if (m_core) m_core->AddGuidedCorrection(delta);
  return S_OK;
}

STDMETHODIMP MyClock::ReadTimeNow(LONGLONG* time) {
  if (!time) return E_POINTER;
  *time = GetPrivateTime();
  return S_OK;
}

void MyClock::AttachAudioClock(IAudioClock* clock, REFERENCE_TIME streamTimeAtStart) {
  CAutoLock lock(this);
  m_audioClock = clock;
  m_streamTimeAtStart = streamTimeAtStart;
  m_positionAtStart = 0;
  // Serves only as the threshold for movement in ReadAudioClock and is not subtracted from the
  // position.
  if (m_audioClock && FAILED(m_audioClock->GetPosition(&m_positionAtStart, nullptr))) m_positionAtStart = 0;
  m_correction = 0;
}

void MyClock::DetachAudioClock() {
  CAutoLock lock(this);
  m_audioClock.Release();
}

bool MyClock::HasAudioClock() {
  CAutoLock lock(this);
  return m_audioClock != nullptr;
}

REFERENCE_TIME MyClock::StreamTimeAtStart() {
  CAutoLock lock(this);
  return m_streamTimeAtStart;
}

void MyClock::AddCorrection(REFERENCE_TIME delta) {
  CAutoLock lock(this);
  // Unlike ShiftTime, this leaves the core uninformed and the guided line in place.
  m_correction += delta;
}

REFERENCE_TIME MyClock::Correction() {
  CAutoLock lock(this);
  return m_correction;
}

}  // namespace PlacidAudioRenderer
