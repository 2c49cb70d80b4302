/*
 * Keeps a clock reading that never decreases on top of a source counter, and signals handles when
 * requested times arrive. Callers change the advise list under the object's lock and, when a wait
 * may have become too long, signal m_wake; a single worker thread takes the same lock, fires what
 * is due and sleeps for as long as that scan allows. GetTime and the worker both add m_TimeDelta
 * to the source time and use m_rtLastGotTime as a floor.
 */
#include "platform/dshow/baseclasses/refclock.h"

#include <algorithm>

#include "platform/threads/threads.h"

REFERENCE_TIME QmvPerformanceTime() {
  LARGE_INTEGER counter{}, frequency{};
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  if (frequency.QuadPart == UNITS) return counter.QuadPart;
  // Split to keep the product in range for any frequency.
  LONGLONG whole = counter.QuadPart / frequency.QuadPart;
  // With UNITS at 10,000,000, a 3,000,000 Hz counter reading 7,500,000 gives whole 2 and part
  // 1,500,000: 20,000,000 + 5,000,000 = 25,000,000.
  LONGLONG part = counter.QuadPart % frequency.QuadPart;
  return whole * UNITS + part * UNITS / frequency.QuadPart;
}

CBaseReferenceClock::CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk), m_wake(FALSE, phr) {
  m_advises.reserve(16);
  m_rtLastGotTime = 0;
  DWORD id = 0;
  // The thread may run before a derived constructor has finished; the list is still empty then, so
  // it sleeps without making the virtual GetPrivateTime call.
  m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
  if (!m_hThread) {
    if (phr) *phr = E_FAIL;
    return;
  }
  SetThreadDescription(m_hThread, L"Reference clock advise");
}

CBaseReferenceClock::~CBaseReferenceClock() {
  if (m_hThread) {
    {
      CAutoLock lock(this);
      m_shutdown = true;
    }
    m_wake.Set();
    // The thread works on this object's members, so it must have returned before they are
    // destroyed.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IReferenceClock)) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  if (riid == __uuidof(IReferenceClockTimerControl))
    return GetInterface(static_cast<IReferenceClockTimerControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseReferenceClock::SetDefaultTimerResolution(REFERENCE_TIME timerResolution) {
  if (timerResolution < 0) return E_INVALIDARG;
  CAutoLock lock(this);
  m_timerResolution = timerResolution;
  return S_OK;
}

STDMETHODIMP CBaseReferenceClock::GetDefaultTimerResolution(REFERENCE_TIME* pTimerResolution) {
  CheckPointer(pTimerResolution, E_POINTER);
  CAutoLock lock(this);
  *pTimerResolution = m_timerResolution;
  return S_OK;
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() { return QmvPerformanceTime(); }

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime) {
  CheckPointer(pTime, E_POINTER);
  CAutoLock lock(this);
  REFERENCE_TIME now = GetPrivateTime() + m_TimeDelta;
  HRESULT hr = S_OK;
  // If the last time was 500 and the source now gives 480, the caller gets 500 again with S_FALSE.
  if (now > m_rtLastGotTime) {
    m_rtLastGotTime = now;
  } else {
    // The same time as last asked: documented as S_FALSE.
    hr = S_FALSE;
  }
  *pTime = m_rtLastGotTime;
  return hr;
}

HRESULT CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& delta) {
  if (delta < 0) return E_INVALIDARG;
  {
    CAutoLock lock(this);
    m_TimeDelta += delta;
  }
  // A forward jump can make advises due sooner than the worker's current sleep assumes.
  m_wake.Set();
  return S_OK;
}

HRESULT CBaseReferenceClock::AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie) {
  {
    CAutoLock lock(this);
    Advise advise{m_nextCookie++, due, period, handle};
    m_advises.push_back(advise);
    *cookie = advise.cookie;
  }
  // The new advise may be due before the one the worker is sleeping for.
  m_wake.Set();
  return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                             DWORD_PTR* pdwAdviseCookie) {
  CheckPointer(pdwAdviseCookie, E_POINTER);
  *pdwAdviseCookie = 0;
  REFERENCE_TIME due = baseTime + streamTime;
  if (due <= 0 || hEvent == 0) return E_INVALIDARG;
  return AddAdvise(due, 0, reinterpret_cast<HANDLE>(hEvent), pdwAdviseCookie);
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                 HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
  CheckPointer(pdwAdviseCookie, E_POINTER);
  *pdwAdviseCookie = 0;
  // A zero period must be refused: it marks a one-shot advise in the list and is a divisor in
  // FireDueAdvises.
  if (startTime <= 0 || periodTime <= 0 || hSemaphore == 0) return E_INVALIDARG;
  return AddAdvise(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), pdwAdviseCookie);
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) {
  CAutoLock lock(this);
  auto it =
      std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& a) { return a.cookie == dwAdviseCookie; });
  if (it == m_advises.end()) return S_FALSE;
  m_advises.erase(it);
  return S_OK;
}

DWORD WINAPI CBaseReferenceClock::ThreadProc(LPVOID pv) {
  return static_cast<CBaseReferenceClock*>(pv)->AdviseThread();
}

DWORD CBaseReferenceClock::AdviseThread() {
  for (;;) {
    DWORD waitMs = INFINITE;
    {
      CAutoLock lock(this);
      if (m_shutdown) return 0;
      // With nothing to time the clock's source is not read, so a derived
      // clock may be torn down while this thread sleeps.
      if (!m_advises.empty()) waitMs = FireDueAdvises();
    }
    // Waits with the lock released so callers can change the list; signal and timeout both lead to
    // a fresh scan.
    m_wake.Wait(waitMs);
  }
}

DWORD CBaseReferenceClock::FireDueAdvises() {
  REFERENCE_TIME now = GetPrivateTime() + m_TimeDelta;
  if (now < m_rtLastGotTime) now = m_rtLastGotTime;
  REFERENCE_TIME next = MAX_TIME;
  for (size_t i = 0; i < m_advises.size();) {
    Advise& a = m_advises[i];
    if (a.due <= now) {
      if (a.period == 0) {
        SetEvent(a.handle);
        // The next entry moves into slot i, so i stays put; a refers to the erased slot, so its
        // handle is used first.
        m_advises.erase(m_advises.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // With due 100, period 30 and now 175, due becomes 100 + (75 / 30 + 1) * 30 = 190, the first
      // grid point after now.
      ReleaseSemaphore(a.handle, 1, nullptr);
      // A late periodic advise fires once and resumes on its grid.
      a.due += ((now - a.due) / a.period + 1) * a.period;
    }
    next = std::min(next, a.due);
    ++i;
  }
  if (next == MAX_TIME) return INFINITE;
  // Rounds up so the worker does not wake just short of the due time: a gap of MILLISECONDS + 1
  // units gives 2.
  REFERENCE_TIME wait = (next - now + MILLISECONDS - 1) / MILLISECONDS;
  // A distant advise is reached through sleeps of at most a minute, each followed by a new clock
  // reading.
  return static_cast<DWORD>(std::clamp<REFERENCE_TIME>(wait, 1, 60'000));
}

CSystemClock::CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseReferenceClock(pName, pUnk, phr) {}

CUnknown* WINAPI CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return NewChecked<CSystemClock>(phr, L"System reference clock", pUnk);
}
