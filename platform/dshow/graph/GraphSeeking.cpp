// Seeking through the graph (IMediaSeeking, IMediaPosition), over the
// connected renderers that answer IMediaSeeking: capabilities are those every such
// renderer has, the duration is the longest, and SetPositions goes to every
// one of them (their pass-through objects carry it upstream to the source).
// A running graph is paused for the seek and run again from stream time 0 at
// the new position, as DirectShow does it; every renderer must then complete
// again before EC_COMPLETE is reported.
#include <algorithm>

#include "platform/dshow/graph/FilterGraphImpl.h"
#include "platform/dshow/uuids.h"

namespace {

constexpr double kUnitsPerSecond = 10000000.0;

// Turns a requested position into a fixed one. Relative and incremental requests both count from
// `current`, so -10000000 asked at 30000000 gives 20000000. The sum is not clamped. The mask
// strips modifier bits such as AM_SEEKING_ReturnTime before the mode is compared.
LONGLONG Absolute(LONGLONG requested, DWORD flags, LONGLONG current) {
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
      return current + requested;
    default:
      return requested;
  }
}

}  // namespace

// Rebuilt from the filter list on each call, so it follows changes in the connections without a
// cache to invalidate. The returned pointers hold references of their own. Callers hold the graph
// lock, since the walk reads m_filters.
std::vector<CComPtr<IMediaSeeking>> CFilterGraph::Seekers() {
  std::vector<CComPtr<IMediaSeeking>> seekers;
  for (auto& filter : RenderersFirst()) {
    CComPtr<IMediaSeeking> seeking;
    if (IsRenderer(filter) && HasConnectedInput(filter) && SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&seeking))) &&
        seeking)
      seekers.push_back(seeking);
  }
  return seekers;
}

// Asks each seeker through a pointer to an IMediaSeeking getter and keeps the largest answer.
// Renderers that fail are skipped: answers of 80, failure and 120 give 120. If none succeeds, the
// result is E_NOTIMPL and *value is left as it was.
HRESULT CFilterGraph::MaxOver(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*get)(LONGLONG*), LONGLONG* value) {
  CheckPointer(value, E_POINTER);
  CAutoLock lock(&m_graphLock);
  HRESULT result = E_NOTIMPL;
  for (auto& seeking : Seekers()) {
    LONGLONG one = 0;
    HRESULT hr = (seeking.p->*get)(&one);
    if (FAILED(hr)) continue;
    // A failed `result` means no answer has been stored yet, so the first one replaces whatever
    // the caller had in *value, even if that was larger.
    if (FAILED(result) || one > *value) *value = one;
    result = S_OK;
  }
  return result;
}

STDMETHODIMP CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  CAutoLock lock(&m_graphLock);
  auto seekers = Seekers();
  if (seekers.empty()) {
    *pCapabilities = 0;
    return E_NOTIMPL;
  }
  // Starts with every bit set, since each renderer can only remove some: masks 0111 and 0101 leave
  // 0101.
  DWORD all = ~0u;
  for (auto& seeking : seekers) {
    DWORD caps = 0;
    // A renderer that cannot tell its capabilities counts as having none, which clears the whole
    // result.
    if (FAILED(seeking->GetCapabilities(&caps))) caps = 0;
    all &= caps;
  }
  *pCapabilities = all;
  return S_OK;
}

STDMETHODIMP CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  DWORD have = 0;
  HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  DWORD asked = *pCapabilities;
  *pCapabilities = asked & have;
  // S_OK when all the bits asked for are there, S_FALSE when only some are, E_FAIL when none is.
  // Asking for 0 gives S_OK, as 0 equals 0. The caller's mask then holds just the bits that were
  // found.
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CFilterGraph::IsFormatSupported(const GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  // Media time is accepted without asking the renderers, even when there are none. SetTimeFormat
  // agrees: with no seekers it takes this format and no other.
  if (*pFormat == TIME_FORMAT_MEDIA_TIME) return S_OK;
  CAutoLock lock(&m_graphLock);
  auto seekers = Seekers();
  if (seekers.empty()) return S_FALSE;
  for (auto& seeking : seekers) {
    if (seeking->IsFormatSupported(pFormat) != S_OK) return S_FALSE;
  }
  return S_OK;
}

STDMETHODIMP CFilterGraph::QueryPreferredFormat(GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetTimeFormat(GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  CAutoLock lock(&m_graphLock);
  *pFormat = m_timeFormat;
  return S_OK;
}

STDMETHODIMP CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  CAutoLock lock(&m_graphLock);
  return *pFormat == m_timeFormat ? S_OK : S_FALSE;
}

// Every renderer must take the format, or none keeps it.
STDMETHODIMP CFilterGraph::SetTimeFormat(const GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  CAutoLock lock(&m_graphLock);
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  auto seekers = Seekers();
  for (size_t i = 0; i < seekers.size(); ++i) {
    HRESULT hr = seekers[i]->SetTimeFormat(pFormat);
    if (FAILED(hr)) {
      // Only the renderers before the one that refused have changed, so only those are put back.
      // m_timeFormat still holds the old format here, as it is assigned after the last check.
      for (size_t j = 0; j < i; ++j) seekers[j]->SetTimeFormat(&m_timeFormat);
      return hr;
    }
  }
  if (seekers.empty() && *pFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  m_timeFormat = *pFormat;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetDuration(LONGLONG* pDuration) { return MaxOver(&IMediaSeeking::GetDuration, pDuration); }

STDMETHODIMP CFilterGraph::GetStopPosition(LONGLONG* pStop) { return MaxOver(&IMediaSeeking::GetStopPosition, pStop); }

// In media time with a clock, the position is where the last seek started
// plus the stream time that has passed (scaled by the rate), bounded by the
// stop position; otherwise the renderers tell.
LONGLONG CFilterGraph::CurrentPosition() {
  // A running graph without a clock has no advancing stream time (StreamTimeNow returns
  // m_streamAtPause), so that case goes to the renderers below. When paused or stopped, the stored
  // values are enough.
  if (m_timeFormat == TIME_FORMAT_MEDIA_TIME && (m_clock || m_state != State_Running)) {
    // With base 50000000, stream time 20000000 and rate 1.5 this gives 80000000. If the latest
    // stop position among the renderers is 70000000, that is returned instead.
    LONGLONG position = m_positionBase + static_cast<LONGLONG>(StreamTimeNow() * m_rate);
    LONGLONG stop = 0;
    bool haveStop = false;
    for (auto& seeking : Seekers()) {
      LONGLONG one = 0;
      if (SUCCEEDED(seeking->GetStopPosition(&one)) && (!haveStop || one > stop)) {
        stop = one;
        haveStop = true;
      }
    }
    return haveStop ? std::min(position, stop) : position;
  }
  for (auto& seeking : Seekers()) {
    LONGLONG one = 0;
    if (SUCCEEDED(seeking->GetCurrentPosition(&one))) return one;
  }
  return m_positionBase;
}

STDMETHODIMP CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  CheckPointer(pCurrent, E_POINTER);
  CAutoLock lock(&m_graphLock);
  // CurrentPosition would still return m_positionBase with no seekers, so the absence of seeking
  // has to be reported here.
  if (Seekers().empty()) return E_NOTIMPL;
  *pCurrent = CurrentPosition();
  return S_OK;
}

STDMETHODIMP CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
  CheckPointer(pTarget, E_POINTER);
  CAutoLock lock(&m_graphLock);
  // A null format stands for the graph's current one. Equal formats need no renderer; otherwise
  // the first renderer able to convert decides.
  GUID target = pTargetFormat ? *pTargetFormat : m_timeFormat;
  GUID source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  if (target == source) {
    *pTarget = Source;
    return S_OK;
  }
  for (auto& seeking : Seekers()) {
    if (SUCCEEDED(seeking->ConvertTimeFormat(pTarget, &target, Source, &source))) return S_OK;
  }
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  bool moveCurrent = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  bool moveStop = (dwStopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  if ((moveCurrent || (dwCurrentFlags & AM_SEEKING_ReturnTime)) && !pCurrent) return E_POINTER;
  if ((moveStop || (dwStopFlags & AM_SEEKING_ReturnTime)) && !pStop) return E_POINTER;
  CAutoLock lock(&m_graphLock);
  auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;

  // Read before m_positionBase changes: relative requests count from the position at the time of
  // the call.
  LONGLONG now = CurrentPosition();
  LONGLONG newCurrent = moveCurrent ? Absolute(*pCurrent, dwCurrentFlags, now) : now;
  bool wasRunning = m_state == State_Running;
  // Only a move of the current position interrupts the run; a new stop position alone does not.
  // PauseInternal is used because the public Pause joins the step thread, which may itself be
  // waiting for the graph lock held here.
  if (wasRunning && moveCurrent) PauseInternal();

  HRESULT result = E_FAIL;
  for (auto& seeking : seekers) {
    // Each renderer gets fresh copies, as one asked for AM_SEEKING_ReturnTime writes its answer
    // into them and would change the request the next one sees.
    LONGLONG current = pCurrent ? *pCurrent : 0;
    LONGLONG stop = pStop ? *pStop : 0;
    HRESULT hr =
        seeking->SetPositions(pCurrent ? &current : nullptr, dwCurrentFlags, pStop ? &stop : nullptr, dwStopFlags);
    // One success makes the whole seek succeed: E_NOTIMPL followed by S_OK ends as S_OK, and later
    // failures do not undo it. If all fail, the first error other than E_FAIL is returned.
    if (SUCCEEDED(hr) && FAILED(result)) result = hr;
    if (FAILED(hr) && result == E_FAIL) result = hr;
  }
  if (SUCCEEDED(result) && moveCurrent) {
    m_positionBase = newCurrent;
    // The renderers are already at the new position, so the next Pause from stopped must not seek
    // them to the old one.
    m_resumeFromStop = false;
    m_streamAtPause = 0;
    // A stopped graph needs no reset here, because PauseInternal does it on leaving that state.
    if (m_state != State_Stopped) ResetCompletion();
  }
  if (wasRunning && moveCurrent) {
    // The start is the clock's present time with nothing subtracted, so StreamTimeNow counts from
    // 0 on top of the new m_positionBase.
    REFERENCE_TIME start = 0;
    if (m_clock) m_clock->GetTime(&start);
    HRESULT hr = RunInternal(start);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = CurrentPosition();
  if (dwStopFlags & AM_SEEKING_ReturnTime) {
    LONGLONG stop = 0;
    // MaxOver takes the graph lock again, which works because it is recursive.
    if (SUCCEEDED(MaxOver(&IMediaSeeking::GetStopPosition, &stop))) *pStop = stop;
  }
  return result;
}

STDMETHODIMP CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  HRESULT hr = S_OK;
  if (pCurrent) hr = GetCurrentPosition(pCurrent);
  if (SUCCEEDED(hr) && pStop) hr = GetStopPosition(pStop);
  return hr;
}

STDMETHODIMP CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock lock(&m_graphLock);
  // The first renderer that answers decides; unlike the duration, the ranges are not combined.
  for (auto& seeking : Seekers()) {
    if (SUCCEEDED(seeking->GetAvailable(pEarliest, pLatest))) return S_OK;
  }
  return E_NOTIMPL;
}

STDMETHODIMP CFilterGraph::SetRate(double dRate) {
  if (dRate == 0.0) return E_INVALIDARG;
  CAutoLock lock(&m_graphLock);
  auto seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  for (size_t i = 0; i < seekers.size(); ++i) {
    HRESULT hr = seekers[i]->SetRate(dRate);
    if (FAILED(hr)) {
      for (size_t j = 0; j < i; ++j) seekers[j]->SetRate(m_rate);
      return hr;
    }
  }
  // The position counted so far stays; the new rate counts from here.
  m_positionBase = CurrentPosition();
  // The base is shifted so that base + stream time * new rate equals the position just read. At
  // position 40000000 after 40000000 of stream time, going from rate 1 to 2 gives a base of
  // -40000000; 10000000 later the position is -40000000 + 100000000 = 60000000. A negative base is
  // therefore normal.
  if (m_state == State_Running && m_clock) {
    REFERENCE_TIME now = 0;
    m_clock->GetTime(&now);
    m_positionBase -= static_cast<LONGLONG>((now - m_tStart) * dRate);
  } else {
    m_positionBase -= static_cast<LONGLONG>(m_streamAtPause * dRate);
  }
  // Assigned last: CurrentPosition above needs the old rate, and so does the rollback.
  m_rate = dRate;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetRate(double* pdRate) {
  CheckPointer(pdRate, E_POINTER);
  CAutoLock lock(&m_graphLock);
  *pdRate = m_rate;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetPreroll(LONGLONG* pllPreroll) { return MaxOver(&IMediaSeeking::GetPreroll, pllPreroll); }

// ------------------------------------------------------------ IMediaPosition

STDMETHODIMP CFilterGraph::get_Duration(REFTIME* plength) {
  CheckPointer(plength, E_POINTER);
  LONGLONG duration = 0;
  HRESULT hr = GetDuration(&duration);
  if (SUCCEEDED(hr)) *plength = duration / kUnitsPerSecond;
  return hr;
}

STDMETHODIMP CFilterGraph::put_CurrentPosition(REFTIME llTime) {
  LONGLONG position = static_cast<LONGLONG>(llTime * kUnitsPerSecond);
  return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP CFilterGraph::get_CurrentPosition(REFTIME* pllTime) {
  CheckPointer(pllTime, E_POINTER);
  LONGLONG position = 0;
  HRESULT hr = GetCurrentPosition(&position);
  if (SUCCEEDED(hr)) *pllTime = position / kUnitsPerSecond;
  return hr;
}

STDMETHODIMP CFilterGraph::get_StopTime(REFTIME* pllTime) {
  CheckPointer(pllTime, E_POINTER);
  LONGLONG stop = 0;
  HRESULT hr = GetStopPosition(&stop);
  if (SUCCEEDED(hr)) *pllTime = stop / kUnitsPerSecond;
  return hr;
}

STDMETHODIMP CFilterGraph::put_StopTime(REFTIME llTime) {
  LONGLONG stop = static_cast<LONGLONG>(llTime * kUnitsPerSecond);
  // With no positioning flag for the current position its pointer may be null, and a running graph
  // is not paused.
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP CFilterGraph::get_PrerollTime(REFTIME* pllTime) {
  CheckPointer(pllTime, E_POINTER);
  LONGLONG preroll = 0;
  HRESULT hr = GetPreroll(&preroll);
  if (SUCCEEDED(hr)) *pllTime = preroll / kUnitsPerSecond;
  return hr;
}

// Preroll is the renderers' own figure; nothing here can set it.
STDMETHODIMP CFilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
STDMETHODIMP CFilterGraph::put_Rate(double dRate) { return SetRate(dRate); }
STDMETHODIMP CFilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }

STDMETHODIMP CFilterGraph::CanSeekForward(LONG* pCanSeekForward) {
  CheckPointer(pCanSeekForward, E_POINTER);
  DWORD caps = 0;
  HRESULT hr = GetCapabilities(&caps);
  *pCanSeekForward = (SUCCEEDED(hr) && (caps & AM_SEEKING_CanSeekForwards)) ? -1 : 0;
  // Automation booleans use -1 for true. On failure the output has already been set to 0, so the
  // caller never reads a stale value.
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CFilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
  CheckPointer(pCanSeekBackward, E_POINTER);
  DWORD caps = 0;
  HRESULT hr = GetCapabilities(&caps);
  *pCanSeekBackward = (SUCCEEDED(hr) && (caps & AM_SEEKING_CanSeekBackwards)) ? -1 : 0;
  return FAILED(hr) ? hr : S_OK;
}
