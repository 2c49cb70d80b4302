/*
 * Integrates a running time from counter readings: each call scales the ticks since the previous
 * one by two factors and adds them to a total, so a changed factor leaves time already counted
 * alone. The filter stores those factors in atomics without a lock, while the clock accumulates
 * under its own lock. Both objects answer to one COM owner, so a client moves between their
 * interfaces with QueryInterface.
 */
#include "video/sync/SyncClock.h"

#include "platform/threads/profileapi.h"

namespace PelkSync {

ClockCounter PerformanceCounter() {
  ClockCounter counter;
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency)) counter.frequency = frequency.QuadPart;
  counter.read = [] {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
  };
  return counter;
}

CSyncClock::CSyncClock(LPUNKNOWN outer, HRESULT* phr, ClockCounter counter)
    : CBaseReferenceClock(L"SyncClock", outer, phr), m_counter(std::move(counter)) {
  m_privateTime = m_lastTicks = GetTicks100ns();
}

LONGLONG CSyncClock::GetTicks100ns() {
  if (m_counter.frequency == 0 || !m_counter.read) return 0;
  // Adding 0.5 before the cast rounds to the nearest unit: 150 ticks at 1 GHz are 1.5 units and
  // give 2.
  return static_cast<LONGLONG>(
      static_cast<double>(m_counter.read()) * 10000000.0 / static_cast<double>(m_counter.frequency) + 0.5);
}

REFERENCE_TIME CSyncClock::GetPrivateTime() {
  CAutoLock lock(this);
  const LONGLONG now = GetTicks100ns();
  const LONGLONG delta = now - m_lastTicks;
  m_lastTicks = now;
  // A delta of 10000 with adjustment 1.25 and bias 1 adds 12500.
  m_privateTime += static_cast<LONGLONG>(static_cast<double>(delta) * adjustment.load() * bias.load());
  return m_privateTime;
}

CSyncClockFilter::CSyncClockFilter(LPUNKNOWN outer, HRESULT* phr, ClockCounter counter)
    : CBaseFilter(L"SyncClock Filter", outer, &m_lock, GUID_NULL), m_clock(GetOwner(), phr, std::move(counter)) {}

CSyncClockFilter::~CSyncClockFilter() = default;

STDMETHODIMP CSyncClockFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ISyncClock)) return GetInterface(static_cast<ISyncClock*>(this), ppv);
  // The non-delegating call is needed: the clock's plain QueryInterface goes to its owner and
  // would come back here.
  if (riid == IID_IReferenceClock) return m_clock.NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSyncClockFilter::AdjustClock(double adjustment) {
  m_clock.adjustment = adjustment;
  return S_OK;
}

STDMETHODIMP CSyncClockFilter::SetBias(double bias) {
  m_clock.bias = bias;
  return S_OK;
}

STDMETHODIMP CSyncClockFilter::GetBias(double* bias) {
  CheckPointer(bias, E_POINTER);
  *bias = m_clock.bias;
  return S_OK;
}

STDMETHODIMP CSyncClockFilter::GetStartTime(REFERENCE_TIME* startTime) {
  CheckPointer(startTime, E_POINTER);
  CAutoLock lock(&m_lock);
  *startTime = m_tStart;
  return S_OK;
}

}  // namespace PelkSync
