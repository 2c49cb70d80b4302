// Reference clocks: CBaseReferenceClock keeps a time that never goes back and
// fires one-shot (AdviseTime) and periodic (AdvisePeriodic) advises from its
// own named thread, which sleeps until the next advise is due or the list
// changes. CSystemClock is the clock of the performance counter.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/strmif.h"

class CBaseReferenceClock : public CUnknown,
                            public IReferenceClock,
                            public IReferenceClockTimerControl,
                            public CCritSec {
 public:
  CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CBaseReferenceClock() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
  // The event (an HEVENT holding a HANDLE) is set once the clock reaches
  // baseTime + streamTime; the advise is then gone.
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override;
  // The semaphore is released once at startTime and every periodTime after.
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                              DWORD_PTR* pdwAdviseCookie) override;
  // S_OK when the advise was pending, S_FALSE when it was not (or has fired).
  STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

  // IReferenceClockTimerControl: 0 restores the default.
  STDMETHODIMP SetDefaultTimerResolution(REFERENCE_TIME timerResolution) override;
  STDMETHODIMP GetDefaultTimerResolution(REFERENCE_TIME* pTimerResolution) override;

  // The source time of the clock; overridden by clocks driven by a device.
  virtual REFERENCE_TIME GetPrivateTime();
  // Moves the clock by `delta` (forward only: the time never goes back).
  HRESULT SetTimeDelta(const REFERENCE_TIME& delta);

 private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot advise
    HANDLE handle;
  };

  static DWORD WINAPI ThreadProc(LPVOID pv);
  DWORD AdviseThread();
  // Fires what is due; returns how long to sleep (ms). Called with the lock.
  DWORD FireDueAdvises();
  HRESULT AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie);

  REFERENCE_TIME m_rtPrivateTime = 0;
  REFERENCE_TIME m_rtLastGotTime = 0;
  REFERENCE_TIME m_TimeDelta = 0;
  REFERENCE_TIME m_timerResolution = 0;
  DWORD_PTR m_nextCookie = 1;
  std::vector<Advise> m_advises;  // reserved up front; the thread scans it
  CAMEvent m_wake;
  bool m_shutdown = false;
  HANDLE m_hThread = nullptr;
};

class CSystemClock : public CBaseReferenceClock {
 public:
  CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
};

// The performance counter in 100-ns units.
REFERENCE_TIME QmvPerformanceTime();
