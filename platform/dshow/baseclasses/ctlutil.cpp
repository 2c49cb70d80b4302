/*
 * Answers DirectShow position and seek requests in two ways: by handing them to the filter
 * upstream, or from values a source keeps itself. On the pass-through side an IMediaPosition call
 * in seconds becomes an IMediaSeeking call in 100-ns units, and GetPeer finds the connected pin
 * that receives it. A renderer adds a shortcut: the times it registers per sample answer the
 * current position before upstream is asked. On the source side SetPositions and SetRate store new
 * values under the filter's lock, then call the derived class's Change hooks. In both, a lock
 * guards just the stored fields and is released before control leaves for a peer or a hook.
 */
#include "platform/dshow/baseclasses/ctlutil.h"

#include <cmath>

namespace {

// UNITS is 10,000,000 per second, so 1.5 s gives 15,000,000. Rounding to nearest keeps a product
// that lands a hair under a whole unit from being cut to the unit below.
LONGLONG SecondsToUnits(REFTIME t) { return static_cast<LONGLONG>(std::llround(t * UNITS)); }
// The cast comes before the division so that the fraction survives: 15,000,000 gives 1.5, where an
// integer division would give 1.
REFTIME UnitsToSeconds(LONGLONG t) { return static_cast<REFTIME>(t) / UNITS; }

// The automation bases carry no type library: nothing here is driven by late
// binding, so a dispatch caller learns that there is nothing to call.
HRESULT NoTypeInfoCount(UINT* pctinfo) {
  CheckPointer(pctinfo, E_POINTER);
  *pctinfo = 0;
  return S_OK;
}

// The out pointer is optional here, unlike the count above. It is cleared when given, so that a
// caller who ignores the failure code does not release a stale pointer.
HRESULT NoTypeInfo(ITypeInfo** pptinfo) {
  if (pptinfo) *pptinfo = nullptr;
  return E_NOTIMPL;
}

}  // namespace

// ------------------------------------------------------------ CMediaPosition

CMediaPosition::CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}
// The HRESULT pointer is accepted for the derived constructors' sake and not written, so the
// caller's value stands.
CMediaPosition::CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

// Each class in the chain answers its own interfaces and hands the rest to its base, ending at
// CUnknown. A derived class that skips this call loses IMediaPosition and IDispatch.
STDMETHODIMP CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaPosition)) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  if (riid == __uuidof(IDispatch)) return GetInterface(static_cast<IDispatch*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMediaPosition::GetTypeInfoCount(UINT* pctinfo) { return NoTypeInfoCount(pctinfo); }

STDMETHODIMP CMediaPosition::GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo) { return NoTypeInfo(pptinfo); }

STDMETHODIMP CMediaPosition::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

// The result, exception and argument-error outputs are left untouched, so a caller has just the
// return code to go by.
STDMETHODIMP CMediaPosition::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// ------------------------------------------------------------ CPosPassThru

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CMediaPosition(pName, pUnk, phr), m_pPin(pPin) {
  // phr is written on failure alone, so the caller must set it to a success code first. The object
  // is still built with a null pin, and its seeking calls then return E_NOTIMPL.
  if (!pPin && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

// The pointer is kept without a reference of its own, so the owner must keep the pin alive for as
// long as it is set here. Null is accepted and detaches the object from upstream.
HRESULT CPosPassThru::SetPin(IPin* pPin) {
  CAutoLock lock(&m_PinLock);
  m_pPin = pPin;
  return S_OK;
}

// On success the caller owns the reference in *ppMS and must release it. No pin, no connection and
// a peer without IMediaSeeking all come back as the same E_NOTIMPL, with *ppMS null unless the
// peer's own QueryInterface wrote to it.
HRESULT CPosPassThru::GetPeer(IMediaSeeking** ppMS) {
  *ppMS = nullptr;
  IPin* pin = nullptr;
  {
    // A leaf lock: ConnectedTo takes the filter lock, and a renderer holds
    // its filter lock when it reports the end of the stream here (EOS).
    CAutoLock lock(&m_PinLock);
    pin = m_pPin;
    // This reference keeps the pin alive once the lock is gone, when SetPin may already have put
    // another in its place.
    if (pin) pin->AddRef();
  }
  if (!pin) return E_NOTIMPL;
  IPin* connected = nullptr;
  const HRESULT connectedHr = pin->ConnectedTo(&connected);
  pin->Release();
  if (FAILED(connectedHr) || !connected) return E_NOTIMPL;
  HRESULT hr = connected->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(ppMS));
  connected->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Declares peer and hr and ends in a return, so it can be used once per scope and must come last.
// The peer is looked up anew for each call, so a reconnected pin takes effect at once, and the
// peer's own code, S_FALSE included, is returned unchanged.
#define QMV_PASS_TO_PEER(call)           \
  IMediaSeeking* peer = nullptr;         \
  HRESULT hr = GetPeer(&peer);           \
  if (FAILED(hr)) return hr;             \
  hr = peer->call;                       \
  peer->Release();                       \
  return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* p) { QMV_PASS_TO_PEER(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* p) { QMV_PASS_TO_PEER(CheckCapabilities(p)); }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* p) { QMV_PASS_TO_PEER(IsFormatSupported(p)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* p) { QMV_PASS_TO_PEER(QueryPreferredFormat(p)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* p) { QMV_PASS_TO_PEER(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* p) { QMV_PASS_TO_PEER(IsUsingTimeFormat(p)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* p) { QMV_PASS_TO_PEER(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* p) { QMV_PASS_TO_PEER(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* p) { QMV_PASS_TO_PEER(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
  QMV_PASS_TO_PEER(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) {
  QMV_PASS_TO_PEER(SetPositions(pCurrent, CurrentFlags, pStop, StopFlags));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  QMV_PASS_TO_PEER(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) {
  // Zero is turned down before the peer is looked up, so it gives E_INVALIDARG even when nothing
  // is connected.
  if (dRate == 0.0) return E_INVALIDARG;
  QMV_PASS_TO_PEER(SetRate(dRate));
}
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) { QMV_PASS_TO_PEER(GetRate(pdRate)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* p) { QMV_PASS_TO_PEER(GetPreroll(p)); }

// GetMediaTime is virtual: in CPosPassThru itself it fails and the call goes upstream, while
// CRendererPosPassThru answers from its registered sample times.
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
  CheckPointer(pCurrent, E_POINTER);
  // What is shown wins over what upstream has read ahead to.
  if (SUCCEEDED(GetMediaTime(pCurrent, nullptr))) return S_OK;
  QMV_PASS_TO_PEER(GetCurrentPosition(pCurrent));
}

// Either pointer may be null. The current position goes through GetCurrentPosition, so it may come
// from the renderer while the stop comes from upstream. If the first fails, *pStop is not written.
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (pCurrent) {
    HRESULT hr = GetCurrentPosition(pCurrent);
    if (FAILED(hr)) return hr;
  }
  if (pStop) return GetStopPosition(pStop);
  return S_OK;
}

#undef QMV_PASS_TO_PEER

// Reads a 100-ns value through `get` and hands it out in seconds.
template <class Get>
HRESULT SecondsFrom(REFTIME* out, Get get) {
  CheckPointer(out, E_POINTER);
  LONGLONG units = 0;
  HRESULT hr = get(&units);
  // The result is written on success alone; on failure the caller's variable keeps its old value
  // while the error code passes through.
  if (SUCCEEDED(hr)) *out = UnitsToSeconds(units);
  return hr;
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength) {
  return SecondsFrom(plength, [this](LONGLONG* v) { return GetDuration(v); });
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
  return SecondsFrom(pllTime, [this](LONGLONG* v) { return GetCurrentPosition(v); });
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime) {
  return SecondsFrom(pllTime, [this](LONGLONG* v) { return GetStopPosition(v); });
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
  return SecondsFrom(pllTime, [this](LONGLONG* v) { return GetPreroll(v); });
}

// Moves the start and leaves the stop alone: 2.5 s becomes an absolute position of 25,000,000. The
// null stop is allowed because its flags say no positioning.
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
  LONGLONG t = SecondsToUnits(llTime);
  return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
  LONGLONG t = SecondsToUnits(llTime);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
STDMETHODIMP CPosPassThru::put_Rate(double dRate) { return SetRate(dRate); }
STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) { return GetRate(pdRate); }

// OATRUE (-1) when upstream has the capability, else OAFALSE.
LONG CPosPassThru::HasCapability(DWORD capability) {
  DWORD caps = capability;
  // Only S_OK counts. A partial match, a refusal and a missing peer all read as 0, which is why
  // the two CanSeek methods below return S_OK with OAFALSE on an unconnected pin.
  return CheckCapabilities(&caps) == S_OK ? -1 : 0;
}

STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
  CheckPointer(pCanSeekForward, E_POINTER);
  *pCanSeekForward = HasCapability(AM_SEEKING_CanSeekForwards);
  return S_OK;
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
  CheckPointer(pCanSeekBackward, E_POINTER);
  *pCanSeekBackward = HasCapability(AM_SEEKING_CanSeekBackwards);
  return S_OK;
}

// ------------------------------------------------------------ CRendererPosPassThru

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin) {}

// Prefers the sample's media times and falls back to its presentation times. A sample with neither
// makes the position unknown, rather than leaving the previous sample's times in force. The lock
// is taken by the overload called, not here.
HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample) {
  LONGLONG start = 0, end = 0;
  if (pMediaSample->GetMediaTime(&start, &end) == S_OK) return RegisterMediaTime(start, end);
  REFERENCE_TIME tStart = 0, tStop = 0;
  if (FAILED(pMediaSample->GetTime(&tStart, &tStop))) return ResetMediaTime();
  return RegisterMediaTime(tStart, tStop);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = StartTime;
  m_EndMedia = EndTime;
  // A new sample also ends the end-of-stream state, so after a seek back the position follows the
  // samples again.
  m_bReset = FALSE;
  m_bEOS = FALSE;
  return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = 0;
  m_EndMedia = 0;
  m_bReset = TRUE;
  m_bEOS = FALSE;
  return S_OK;
}

// Clears the reset flag too, since GetMediaTime tests it first: a stream that ends before any
// sample was shown still reports its stop position.
HRESULT CRendererPosPassThru::EOS() {
  CAutoLock lock(&m_PositionLock);
  m_bReset = FALSE;
  m_bEOS = TRUE;
  return S_OK;
}

// Has three outcomes: E_FAIL after a reset, the last registered times while samples flow, and the
// stop position for both values after EOS. A failure sends GetCurrentPosition upstream for its
// answer.
HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
  {
    CAutoLock lock(&m_PositionLock);
    if (m_bReset) return E_FAIL;
    if (!m_bEOS) {
      if (pStartTime) *pStartTime = m_StartMedia;
      if (pEndTime) *pEndTime = m_EndMedia;
      return S_OK;
    }
  }
  // At the end: the stop position, asked without the position lock.
  LONGLONG stop = 0;
  if (FAILED(GetStopPosition(&stop))) return E_FAIL;
  if (pStartTime) *pStartTime = stop;
  if (pEndTime) *pEndTime = stop;
  return S_OK;
}

// ------------------------------------------------------------ CSourceSeeking

CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*, CCritSec* pLock)
    : CUnknown(pName, pUnk),
      m_rtDuration(static_cast<REFERENCE_TIME>(MAX_TIME)),
      m_rtStart(static_cast<REFERENCE_TIME>(0)),
      m_rtStop(static_cast<REFERENCE_TIME>(MAX_TIME)),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pLock) {}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

// Media time is the one format, so accepting it stores nothing. Other formats are an error here,
// while the two query methods answer S_FALSE for them.
STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) {
  CheckPointer(pFormat, E_POINTER);
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

// Gives MAX_TIME until the derived class sets m_rtDuration. The lock is the one passed to the
// constructor, so a derived class should hold it when it changes these fields.
STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
  CheckPointer(pDuration, E_POINTER);
  CAutoLock lock(m_pLock);
  *pDuration = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
  CheckPointer(pStop, E_POINTER);
  CAutoLock lock(m_pLock);
  *pStop = m_rtStop;
  return S_OK;
}

// A source reads ahead of what is shown: the renderer answers this.
STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  *pCapabilities = m_dwSeekingCaps;
  return S_OK;
}

// Leaves in the caller's mask just the capabilities present. With the constructor's default set,
// asking for forward seeking plus AM_SEEKING_CanGetCurrentPos keeps the first bit and returns
// S_FALSE; asking for the second alone returns E_FAIL. An empty mask returns S_OK.
STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  DWORD asked = *pCapabilities;
  *pCapabilities &= m_dwSeekingCaps;
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat) {
  CheckPointer(pTarget, E_POINTER);
  // A null format means the one in use, which here is media time. The sole accepted pair is
  // therefore media time to media time, a plain copy.
  const GUID& target = pTargetFormat ? *pTargetFormat : TIME_FORMAT_MEDIA_TIME;
  const GUID& source = pSourceFormat ? *pSourceFormat : TIME_FORMAT_MEDIA_TIME;
  if (target == TIME_FORMAT_MEDIA_TIME && source == TIME_FORMAT_MEDIA_TIME) {
    *pTarget = Source;
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) {
  // The mask strips modifiers such as AM_SEEKING_ReturnTime, so that the comparisons below see the
  // positioning mode alone.
  DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
  if (startBits != AM_SEEKING_NoPositioning && !pCurrent) return E_POINTER;
  if (stopBits != AM_SEEKING_NoPositioning && !pStop) return E_POINTER;
  // Incremental positioning means an offset from the start, so it makes sense for the stop only.
  if (startBits == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;

  bool startChanged = false, stopChanged = false;
  {
    CAutoLock lock(m_pLock);
    // The new range is worked out in copies, so a refused request changes neither field.
    REFERENCE_TIME start = m_rtStart, stop = m_rtStop;
    if (startBits == AM_SEEKING_AbsolutePositioning) start = *pCurrent;
    if (startBits == AM_SEEKING_RelativePositioning) start += *pCurrent;
    if (stopBits == AM_SEEKING_AbsolutePositioning) stop = *pStop;
    if (stopBits == AM_SEEKING_RelativePositioning) stop += *pStop;
    // Uses the start just computed, not the stored one: an absolute start of 5 s with an
    // incremental stop of 10 s gives a stop of 15 s.
    if (stopBits == AM_SEEKING_IncrementalPositioning) stop = start + *pStop;
    // An empty range with stop equal to start passes. With 0 to 20 s stored, an absolute start of
    // 30 s and no new stop is refused, so a caller moving past the old stop must send both.
    if (start < 0 || stop < start) return E_INVALIDARG;
    startChanged = startBits != AM_SEEKING_NoPositioning;
    stopChanged = stopBits != AM_SEEKING_NoPositioning;
    m_rtStart = start;
    m_rtStop = stop;
    // Hands back the resulting absolute time, which is useful after a relative move. It also works
    // with no positioning, where it returns the stored value.
    if ((CurrentFlags & AM_SEEKING_ReturnTime) && pCurrent) *pCurrent = start;
    if ((StopFlags & AM_SEEKING_ReturnTime) && pStop) *pStop = stop;
  }
  HRESULT hr = S_OK;
  // When both ends change, ChangeStart alone is called, so an implementation of it must also pick
  // up m_rtStop. A hook's failure is returned, but the new values stay stored.
  if (stopChanged && !startChanged) hr = ChangeStop();
  if (startChanged) hr = ChangeStart();
  return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  // One lock covers both reads, so the pair belongs to the same SetPositions call.
  CAutoLock lock(m_pLock);
  if (pCurrent) *pCurrent = m_rtStart;
  if (pStop) *pStop = m_rtStop;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock lock(m_pLock);
  if (pEarliest) *pEarliest = 0;
  if (pLatest) *pLatest = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
  if (dRate == 0.0) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    m_dRateSeeking = dRate;
  }
  // The hook runs after the lock is released and reads the rate from m_dRateSeeking. Its result
  // becomes the caller's, with the new rate already stored.
  return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
  CheckPointer(pdRate, E_POINTER);
  CAutoLock lock(m_pLock);
  *pdRate = m_dRateSeeking;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pPreroll) {
  CheckPointer(pPreroll, E_POINTER);
  *pPreroll = 0;
  return S_OK;
}

// ------------------------------------------------------------ CBasicAudio

CBasicAudio::CBasicAudio(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

// A renderer that adds interfaces of its own must pass unknown ones down to here, or IBasicAudio
// can no longer be queried.
STDMETHODIMP CBasicAudio::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IBasicAudio)) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == __uuidof(IDispatch)) return GetInterface(static_cast<IDispatch*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBasicAudio::GetTypeInfoCount(UINT* pctinfo) { return NoTypeInfoCount(pctinfo); }

STDMETHODIMP CBasicAudio::GetTypeInfo(UINT, LCID, ITypeInfo** pptinfo) { return NoTypeInfo(pptinfo); }

STDMETHODIMP CBasicAudio::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

STDMETHODIMP CBasicAudio::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
