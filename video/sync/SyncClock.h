// The graph clock the sync renderer can trim: CSyncClock runs at
// (adjustment x bias) times the performance counter, a new adjustment
// applying from the next reading on without a jump; CSyncClockFilter is the
// pinless filter that carries it into the graph ("SyncClock Filter") and
// answers IReferenceClock with it and ISyncClock itself.
#pragma once

#include <atomic>
#include <functional>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/baseclasses/refclock.h"

DECLARE_INTERFACE_IID_(ISyncClock, IUnknown, "A62888FB-8E37-44D2-8850-B3E3F2C1169F") {
  STDMETHOD(AdjustClock)(THIS_ double adjustment) PURE;
  STDMETHOD(SetBias)(THIS_ double bias) PURE;
  STDMETHOD(GetBias)(THIS_ double* bias) PURE;
  STDMETHOD(GetStartTime)(THIS_ REFERENCE_TIME * startTime) PURE;
};

// How the clock's user hands it to the sync renderer's presenter, whose
// genlock trims it.
DECLARE_INTERFACE_IID_(ISyncClockAdviser, IUnknown, "F891C2A9-1DFF-45E0-9129-30C0990C5A9F") {
  STDMETHOD(AdviseSyncClock)(THIS_ ISyncClock * clock) PURE;
};

namespace PelkSync {

// Where the clock reads the time: a counter and its ticks a second (the
// performance counter; tests give their own).
struct ClockCounter {
  std::function<LONGLONG()> read;
  LONGLONG frequency = 0;
};
ClockCounter PerformanceCounter();

class CSyncClock : public CBaseReferenceClock {
 public:
  CSyncClock(LPUNKNOWN outer, HRESULT* phr, ClockCounter counter = PerformanceCounter());

  REFERENCE_TIME GetPrivateTime() override;
  // The counter in 100-ns units; 0 without a frequency.
  LONGLONG GetTicks100ns();

  std::atomic<double> adjustment{1.0};
  std::atomic<double> bias{1.0};

 private:
  ClockCounter m_counter;
  LONGLONG m_privateTime = 0;
  LONGLONG m_lastTicks = 0;
};

class CSyncClockFilter : public ISyncClock, public CBaseFilter {
 public:
  CSyncClockFilter(LPUNKNOWN outer, HRESULT* phr, ClockCounter counter = PerformanceCounter());
  ~CSyncClockFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP AdjustClock(double adjustment) override;
  STDMETHODIMP SetBias(double bias) override;
  STDMETHODIMP GetBias(double* bias) override;
  STDMETHODIMP GetStartTime(REFERENCE_TIME* startTime) override;

  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
  CSyncClock m_clock;
};

}  // namespace PelkSync
