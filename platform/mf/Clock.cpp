// The presentation clock and the system time source: the clock counts
// presentation time from its time source while running, holds it while
// paused, and tells its state sinks of each change, outside its lock.
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/mfapi.h"

namespace qmv::platform::mf {

namespace {

// A clock without state of its own: its time is MFGetSystemTime, in units of 100 ns, and it has no
// way to be stopped. As nothing changes after construction it needs no lock.
class CSystemTimeSource final : public ComObject<IMFPresentationTimeSource> {
 public:
  STDMETHODIMP GetClockCharacteristics(DWORD* characteristics) override {
    if (!characteristics) return E_POINTER;
    *characteristics = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ | MFCLOCK_CHARACTERISTICS_FLAG_ALWAYS_RUNNING |
                       MFCLOCK_CHARACTERISTICS_FLAG_IS_SYSTEM_CLOCK;
    return S_OK;
  }
  // Clock time and system time are one reading written twice, so the pair cannot drift apart.
  STDMETHODIMP GetCorrelatedTime(DWORD, LONGLONG* clockTime, MFTIME* systemTime) override {
    if (!clockTime || !systemTime) return E_POINTER;
    *clockTime = *systemTime = MFGetSystemTime();
    return S_OK;
  }
  STDMETHODIMP GetContinuityKey(DWORD* key) override {
    if (!key) return E_POINTER;
    *key = 0;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD, MFCLOCK_STATE* state) override {
    if (!state) return E_POINTER;
    *state = MFCLOCK_STATE_RUNNING;
    return S_OK;
  }
  STDMETHODIMP GetProperties(MFCLOCK_PROPERTIES* properties) override {
    if (!properties) return E_POINTER;
    *properties = {MFCLOCK_FREQUENCY_HNS, GUID_NULL, 0, MFCLOCK_FREQUENCY_HNS, MFCLOCK_TOLERANCE_UNKNOWN,
                   MFCLOCK_JITTER_ISR};
    return S_OK;
  }
  STDMETHODIMP GetUnderlyingClock(IMFClock** clock) override {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    return MF_E_NO_CLOCK;  // the system clock is the bottom of the chain
  }
};

// Works out presentation time from an origin, a rate and the system time instead of ticking.
// Start, Pause, Stop and SetRate change the state under m_lock, copy the sink list, unlock, and
// then notify. A time source must be set before the clock can be started or asked for a time,
// though the time itself is computed from MFGetSystemTime.
class CPresentationClock final : public ComObject<IMFPresentationClock, IMFRateControl, IMFGetService> {
 public:
  ~CPresentationClock() override {
    if (m_source) m_source->Release();
    for (IMFClockStateSink* sink : m_sinks) sink->Release();
  }

  STDMETHODIMP GetClockCharacteristics(DWORD* characteristics) override {
    if (!characteristics) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    return m_source->GetClockCharacteristics(characteristics);
  }
  STDMETHODIMP GetCorrelatedTime(DWORD, LONGLONG* clockTime, MFTIME* systemTime) override {
    if (!clockTime || !systemTime) return E_POINTER;
    std::lock_guard guard(m_lock);
    // The source is a precondition here; the reading below does not call it.
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    *systemTime = MFGetSystemTime();
    *clockTime = TimeAt(*systemTime);
    return S_OK;
  }
  STDMETHODIMP GetContinuityKey(DWORD* key) override {
    if (!key) return E_POINTER;
    *key = 0;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD, MFCLOCK_STATE* state) override {
    if (!state) return E_POINTER;
    std::lock_guard guard(m_lock);
    *state = m_state;
    return S_OK;
  }
  STDMETHODIMP GetProperties(MFCLOCK_PROPERTIES* properties) override {
    if (!properties) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    return m_source->GetProperties(properties);
  }

  STDMETHODIMP SetTimeSource(IMFPresentationTimeSource* source) override {
    if (!source) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // The new source is referenced before the old one is released, so setting the same source
    // again cannot destroy it in between.
    source->AddRef();
    if (m_source) m_source->Release();
    m_source = source;
    return S_OK;
  }
  STDMETHODIMP GetTimeSource(IMFPresentationTimeSource** source) override {
    if (!source) return E_POINTER;
    std::lock_guard guard(m_lock);
    *source = m_source;
    // The output has already been set to null at this point, so a failed call does not leave a
    // stale pointer behind.
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    m_source->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetTime(MFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    *time = TimeAt(MFGetSystemTime());
    return S_OK;
  }
  STDMETHODIMP AddClockStateSink(IMFClockStateSink* sink) override {
    if (!sink) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // A sink is listed once however often it is added, so it gets one call per change and one
    // removal is enough.
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end()) {
      sink->AddRef();
      m_sinks.push_back(sink);
    }
    return S_OK;
  }
  // Removing an unknown sink succeeds. A notification already under way may still reach a removed
  // sink, since it works on its own copy of the list.
  STDMETHODIMP RemoveClockStateSink(IMFClockStateSink* sink) override {
    if (!sink) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (it != m_sinks.end()) {
      (*it)->Release();
      m_sinks.erase(it);
    }
    return S_OK;
  }

  STDMETHODIMP Start(LONGLONG offset) override {
    std::unique_lock guard(m_lock);
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    const MFTIME now = MFGetSystemTime();
    // Decided before `offset` and m_state are overwritten below. Resuming from a pause at the
    // current position is a restart for the sinks; an explicit offset is a start, even from a
    // pause.
    const bool restart = offset == PRESENTATION_CURRENT_POSITION && m_state == MFCLOCK_STATE_PAUSED;
    if (offset == PRESENTATION_CURRENT_POSITION) {
      if (m_state == MFCLOCK_STATE_RUNNING) return MF_E_CLOCK_STATE_ALREADY_SET;
      // The placeholder is turned into a real position: the frozen time after a pause, 0
      // otherwise. An explicit offset skips this block, so a running clock can be moved by calling
      // Start again.
      offset = m_state == MFCLOCK_STATE_PAUSED ? m_frozen : 0;
    }
    // Origin and system time are stored as a pair, saying that at `now` the presentation time was
    // `offset`.
    m_origin = offset;
    m_originSystem = now;
    m_state = MFCLOCK_STATE_RUNNING;
    auto sinks = Sinks();
    // The mutex is not recursive, so a sink that asks the clock for its time from the callback
    // would deadlock if the lock were still held.
    guard.unlock();
    for (IMFClockStateSink* sink : sinks) {
      if (restart)
        sink->OnClockRestart(now);
      else
        sink->OnClockStart(now, offset);
      // Gives back the reference taken in Sinks.
      sink->Release();
    }
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    std::unique_lock guard(m_lock);
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    // A clock that was never started is in the INVALID state, not STOPPED, so a first Stop goes
    // through and tells the sinks.
    if (m_state == MFCLOCK_STATE_STOPPED) return MF_E_CLOCK_STATE_ALREADY_SET;
    const MFTIME now = MFGetSystemTime();
    m_state = MFCLOCK_STATE_STOPPED;
    m_frozen = 0;
    auto sinks = Sinks();
    guard.unlock();
    for (IMFClockStateSink* sink : sinks) {
      sink->OnClockStop(now);
      sink->Release();
    }
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    std::unique_lock guard(m_lock);
    if (!m_source) return MF_E_CLOCK_NO_TIME_SOURCE;
    if (m_state == MFCLOCK_STATE_PAUSED) return MF_E_CLOCK_STATE_ALREADY_SET;
    if (m_state != MFCLOCK_STATE_RUNNING) return MF_E_INVALIDREQUEST;  // a stopped clock cannot pause
    const MFTIME now = MFGetSystemTime();
    // Must come before the state change: once the state is PAUSED, TimeAt returns m_frozen itself
    // and the running position would be lost.
    m_frozen = TimeAt(now);
    m_state = MFCLOCK_STATE_PAUSED;
    auto sinks = Sinks();
    guard.unlock();
    for (IMFClockStateSink* sink : sinks) {
      sink->OnClockPause(now);
      sink->Release();
    }
    return S_OK;
  }

  // IMFRateControl
  STDMETHODIMP SetRate(BOOL thin, float rate) override {
    if (thin) return MF_E_THINNING_UNSUPPORTED;
    // Zero is refused along with negative rates, so m_rate stays above zero.
    if (rate <= 0) return MF_E_REVERSE_UNSUPPORTED;
    std::unique_lock guard(m_lock);
    const MFTIME now = MFGetSystemTime();
    // Moves the origin to the present so that the new rate counts from now on. After 10 s at rate
    // 1 the origin becomes 100,000,000; 5 s later at rate 2 the time is 200,000,000. Without this
    // step the whole 15 s would be doubled to 300,000,000. A paused clock needs no change, as
    // Start sets a new origin.
    if (m_state == MFCLOCK_STATE_RUNNING) {
      m_origin = TimeAt(now);
      m_originSystem = now;
    }
    m_rate = rate;
    auto sinks = Sinks();
    guard.unlock();
    for (IMFClockStateSink* sink : sinks) {
      sink->OnClockSetRate(now, rate);
      sink->Release();
    }
    return S_OK;
  }
  STDMETHODIMP GetRate(BOOL* thin, float* rate) override {
    if (!rate) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (thin) *thin = FALSE;
    *rate = m_rate;
    return S_OK;
  }

  // IMFGetService: the clock's rate control.
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The rate control is this same object, so the service request ends in QueryInterface on
    // itself.
    if (service != MF_RATE_CONTROL_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
    return QueryInterface(riid, ppv);
  }

 protected:
  void* Find(REFIID riid) override {
    // IMFClock is a base of IMFPresentationClock and not in the template's own list, so it is
    // answered here.
    if (riid == __uuidof(IMFClock)) return static_cast<IMFClock*>(static_cast<IMFPresentationClock*>(this));
    return ComObject::Find(riid);
  }

 private:
  // Call with m_lock held. While running, the time is the origin plus the elapsed system time
  // times the rate: origin 50,000,000, 20,000,000 elapsed and rate 0.5 give 60,000,000. A clock
  // that is stopped or was never started reads 0.
  MFTIME TimeAt(MFTIME system) const {
    switch (m_state) {
      case MFCLOCK_STATE_RUNNING:
        return m_origin + static_cast<MFTIME>(static_cast<double>(system - m_originSystem) * m_rate);
      case MFCLOCK_STATE_PAUSED: return m_frozen;
      default: return 0;
    }
  }
  // Call with m_lock held. Each sink gets an extra reference so that it outlives a
  // RemoveClockStateSink during the callbacks; the caller must release each one.
  std::vector<IMFClockStateSink*> Sinks() {
    for (IMFClockStateSink* sink : m_sinks) sink->AddRef();
    return m_sinks;
  }

  std::mutex m_lock;
  IMFPresentationTimeSource* m_source = nullptr;
  std::vector<IMFClockStateSink*> m_sinks;
  MFCLOCK_STATE m_state = MFCLOCK_STATE_INVALID;
  // m_origin is the presentation time at system time m_originSystem, and both matter while
  // running. m_frozen matters while paused.
  MFTIME m_origin = 0, m_originSystem = 0, m_frozen = 0;
  float m_rate = 1.0f;
};

}  // namespace

}  // namespace qmv::platform::mf

extern "C" HRESULT WINAPI MFCreatePresentationClock(IMFPresentationClock** ppPresentationClock) {
  if (!ppPresentationClock) return E_POINTER;
  *ppPresentationClock = new (std::nothrow) qmv::platform::mf::CPresentationClock();
  return *ppPresentationClock ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT WINAPI MFCreateSystemTimeSource(IMFPresentationTimeSource** ppSystemTimeSource) {
  if (!ppSystemTimeSource) return E_POINTER;
  *ppSystemTimeSource = new (std::nothrow) qmv::platform::mf::CSystemTimeSource();
  return *ppSystemTimeSource ? S_OK : E_OUTOFMEMORY;
}
