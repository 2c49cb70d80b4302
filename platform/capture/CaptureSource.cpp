/*
 * Gives a live capture filter and its output pin their timing, format and buffer handling. The
 * filter keeps its own clock and start time from SetSyncSource and Run, and LiveStreamTime turns
 * them into stream time for the pin. ReadyToFill holds a sample back until that time reaches
 * NextDue; Deliver and RecordDropped keep the counts that the filter reports for its first pin. A
 * format set on the pin narrows what it offers at connection, and DecideBufferSize then sizes the
 * allocator for the agreed type. Format and buffer calls take the filter's state lock, while the
 * clock and the list of dropped frames have locks of their own.
 */
#include "platform/capture/CaptureSource.h"

#include <algorithm>
#include <cstring>

#include "platform/threads/threads.h"

namespace qmv::platform::capture {

// ------------------------------------------------------------------ filter

CCaptureSource::CCaptureSource(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
    : CSource(name, outer, clsid, phr) {}

CCaptureSource::~CCaptureSource() {
  // The pins' workers read the clock: they end before it goes.
  for (int i = 0; i < m_iPins; ++i) m_paStreams[i]->EndWorker();
  std::lock_guard<std::mutex> lock(m_clockLock);
  if (m_liveClock) m_liveClock->Release();
  m_liveClock = nullptr;
}

STDMETHODIMP CCaptureSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAMDroppedFrames)) return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// The state is still written as paused; only the return code changes, so the graph doesn't wait
// for a first sample that won't come before Run.
STDMETHODIMP CCaptureSource::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  HRESULT hr = CSource::GetState(dwMSecs, State);
  // A live source has nothing to show while paused.
  if (SUCCEEDED(hr) && *State == State_Paused) return VFW_S_CANT_CUE;
  return hr;
}

// Keeps a counted reference apart from the base class's, so that LiveStreamTime can read the clock
// under m_clockLock alone. A null clock is valid and makes LiveStreamTime fall back on the steady
// clock.
STDMETHODIMP CCaptureSource::SetSyncSource(IReferenceClock* pClock) {
  HRESULT hr = CSource::SetSyncSource(pClock);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(m_clockLock);
  // AddRef comes before Release: if the same clock is set again, releasing first could drop its
  // last reference.
  if (pClock) pClock->AddRef();
  if (m_liveClock) m_liveClock->Release();
  m_liveClock = pClock;
  return S_OK;
}

// The start time and the running flag are set before the base class runs, so a worker already
// started by Pause finds a complete set of values. If the base call fails, the flag is taken back
// and the pin stays idle.
STDMETHODIMP CCaptureSource::Run(REFERENCE_TIME tStart) {
  {
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_liveStart = tStart;
    m_runSteady = std::chrono::steady_clock::now();
    m_running = true;
  }
  HRESULT hr = CSource::Run(tStart);
  if (FAILED(hr)) {
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_running = false;
  }
  return hr;
}

// Clearing the flag first makes ReadyToFill hold back new samples before the base class changes
// state. Pausing from stopped also starts the workers, which then idle until Run.
STDMETHODIMP CCaptureSource::Pause() {
  {
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_running = false;
  }
  return CSource::Pause();
}

STDMETHODIMP CCaptureSource::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_clockLock);
    m_running = false;
  }
  return CSource::Stop();
}

// Gives the stream time in units of 100 ns, or false while not running or when the clock fails.
// With a clock the result is negative until the start time is reached: a start 10 ms ahead gives
// -100000.
bool CCaptureSource::LiveStreamTime(REFERENCE_TIME& now) {
  std::lock_guard<std::mutex> lock(m_clockLock);
  if (!m_running) return false;
  if (m_liveClock) {
    REFERENCE_TIME t = 0;
    if (FAILED(m_liveClock->GetTime(&t))) return false;
    now = t - m_liveStart;
    return true;
  }
  // Without a clock, time counts from the call of Run and ignores its start time: 2,500,000 ns
  // elapsed become 25,000 units, or 2.5 ms.
  now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_runSteady).count() /
        100;
  return true;
}

// Replaces the whole set or nothing: one connected old pin refuses the call, since the move
// destroys the old pins. The filter owns the new ones.
HRESULT CCaptureSource::SetInputPins(std::vector<std::unique_ptr<CBasePin>> pins) {
  if (std::any_of(m_inputs.begin(), m_inputs.end(), [](const auto& pin) { return pin->IsConnected(); }))
    return VFW_E_ALREADY_CONNECTED;
  m_inputs = std::move(pins);
  // The new version tells existing pin enumerators that their view of the pins is out of date.
  IncrementPinVersion();
  return S_OK;
}

// The cast is unchecked, so the first output pin of a derived filter has to be a CCaptureStream.
// Callers must handle null for a filter without pins.
CCaptureStream* CCaptureSource::Stream() const {
  return m_iPins > 0 ? static_cast<CCaptureStream*>(m_paStreams[0]) : nullptr;
}

STDMETHODIMP CCaptureSource::GetNumDropped(long* plDropped) {
  CheckPointer(plDropped, E_POINTER);
  CCaptureStream* stream = Stream();
  *plDropped = stream ? stream->Dropped() : 0;
  return S_OK;
}

STDMETHODIMP CCaptureSource::GetNumNotDropped(long* plNotDropped) {
  CheckPointer(plNotDropped, E_POINTER);
  CCaptureStream* stream = Stream();
  *plNotDropped = stream ? stream->Delivered() : 0;
  return S_OK;
}

// Copies from the oldest frame number still kept, so a short array gets the earliest ones: with 5
// kept and room for 3, the first 3 are copied and the count is 3.
STDMETHODIMP CCaptureSource::GetDroppedInfo(long lSize, long* plArray, long* plNumCopied) {
  CheckPointer(plArray, E_POINTER);
  CheckPointer(plNumCopied, E_POINTER);
  if (lSize < 0) return E_INVALIDARG;
  CCaptureStream* stream = Stream();
  std::vector<long> frames = stream ? stream->DroppedFrames() : std::vector<long>();
  const long n = std::min<long>(lSize, static_cast<long>(frames.size()));
  std::copy_n(frames.begin(), n, plArray);
  *plNumCopied = n;
  return S_OK;
}

STDMETHODIMP CCaptureSource::GetAverageFrameSize(long* plAverageSize) {
  CheckPointer(plAverageSize, E_POINTER);
  CCaptureStream* stream = Stream();
  *plAverageSize = stream ? stream->AverageSize() : 0;
  return S_OK;
}

// ------------------------------------------------------------------ pin

CCaptureStream::CCaptureStream(LPCTSTR objectName, HRESULT* phr, CCaptureSource* filter, LPCWSTR pinName)
    : CSourceStream(objectName, phr, filter, pinName), m_source(filter) {}

STDMETHODIMP CCaptureStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == __uuidof(IAMBufferNegotiation)) return GetInterface(static_cast<IAMBufferNegotiation*>(this), ppv);
  if (riid == __uuidof(IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// The connected type wins over a chosen one, and the default type serves only when there is
// neither.
CMediaType CCaptureStream::CurrentFormat() {
  if (IsConnected()) return m_mt;
  if (m_chosen.majortype != GUID_NULL) return m_chosen;
  CMediaType mt;
  DefaultType(mt);
  return mt;
}

STDMETHODIMP CCaptureStream::SetFormat(AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!pmt) {
    // Back to what the device delivers by default.
    m_chosen = CMediaType();
    // A major type of GUID_NULL is the mark for "no format chosen" that CurrentFormat,
    // GetMediaType and CheckMediaType test.
    m_chosen.majortype = GUID_NULL;
    return S_OK;
  }
  CMediaType mt(*pmt);
  if (!Accepts(mt)) return VFW_E_INVALIDMEDIATYPE;
  if (IsConnected()) {
    // The peer is asked before anything changes, so a refusal leaves the earlier choice and the
    // connection as they were. QueryAccept says no with S_FALSE, a success code, hence the
    // comparison with S_OK.
    if (GetConnected()->QueryAccept(&mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    // Has to be set before the reconnection, because CheckMediaType turns down any type other than
    // the chosen one.
    m_chosen = mt;
    return m_pFilter->ReconnectPin(this, &mt);
  }
  m_chosen = mt;
  return S_OK;
}

// The caller owns the returned type and frees it with DeleteMediaType.
STDMETHODIMP CCaptureStream::GetFormat(AM_MEDIA_TYPE** ppmt) {
  CheckPointer(ppmt, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt = CurrentFormat();
  *ppmt = CreateMediaType(&mt);
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCaptureStream::GetNumberOfCapabilities(int* piCount, int* piSize) {
  CheckPointer(piCount, E_POINTER);
  CheckPointer(piSize, E_POINTER);
  *piCount = CapabilityCount();
  *piSize = CapabilitySize();
  return S_OK;
}

STDMETHODIMP CCaptureStream::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  CheckPointer(ppmt, E_POINTER);
  CheckPointer(pSCC, E_POINTER);
  *ppmt = nullptr;
  if (iIndex < 0) return E_INVALIDARG;
  // An index past the end is not an error: S_FALSE ends a caller's loop over the capabilities,
  // with the type left null.
  if (iIndex >= CapabilityCount()) return S_FALSE;
  CMediaType mt;
  HRESULT hr = Capability(iIndex, mt, pSCC);
  if (FAILED(hr)) return hr;
  *ppmt = CreateMediaType(&mt);
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCaptureStream::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) {
  CheckPointer(pprop, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  // The suggestion is for the next connection.
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  m_suggested = *pprop;
  return S_OK;
}

STDMETHODIMP CCaptureStream::GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) {
  CheckPointer(pprop, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  // Being connected is not enough: SetMediaType clears m_hasActual, and only a successful
  // DecideBufferSize sets it again.
  if (!IsConnected() || !m_hasActual) return VFW_E_NOT_CONNECTED;
  *pprop = m_actual;
  return S_OK;
}

STDMETHODIMP CCaptureStream::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_PROP_ID_UNSUPPORTED; }

STDMETHODIMP CCaptureStream::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                                 DWORD* pcbReturned) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!pPropData && !pcbReturned) return E_POINTER;
  // The size is reported before the buffer is checked, so a caller whose buffer is too small still
  // learns how much it needs.
  if (pcbReturned) *pcbReturned = sizeof(GUID);
  if (!pPropData) return S_OK;  // the caller asks for the size
  if (cbPropData < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(pPropData, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

STDMETHODIMP CCaptureStream::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (pTypeSupport) *pTypeSupport = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

std::vector<long> CCaptureStream::DroppedFrames() {
  std::lock_guard<std::mutex> lock(m_droppedLock);
  return m_droppedFrames;
}

// Adds the frame numbers from first onwards, so first 100 and count 3 record 100, 101 and 102. The
// total counts every drop, while the list keeps just the latest 1024: growing from 1020 to 1030
// entries, it loses the oldest 6.
void CCaptureStream::RecordDropped(long first, long count) {
  if (count <= 0) return;
  m_dropped += count;
  std::lock_guard<std::mutex> lock(m_droppedLock);
  for (long i = 0; i < count; ++i) m_droppedFrames.push_back(first + i);
  constexpr std::size_t kKept = 1024;
  if (m_droppedFrames.size() > kKept)
    m_droppedFrames.erase(m_droppedFrames.begin(),
                          m_droppedFrames.begin() + static_cast<std::ptrdiff_t>(m_droppedFrames.size() - kKept));
}

HRESULT CCaptureStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (iPosition < 0) return E_INVALIDARG;
  // A chosen format is the only one offered, as a device set to a format
  // delivers nothing else.
  if (m_chosen.majortype != GUID_NULL) {
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_chosen;
    return S_OK;
  }
  if (iPosition >= CapabilityCount()) return VFW_S_NO_MORE_ITEMS;
  return Capability(iPosition, *pMediaType, nullptr);
}

// Accepts alone decides while no format is chosen; after SetFormat the type must also equal the
// chosen one.
HRESULT CCaptureStream::CheckMediaType(const CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (!Accepts(*pMediaType)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_chosen.majortype != GUID_NULL && !(*pMediaType == m_chosen)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// A new type makes the allocator properties agreed for the previous one obsolete.
HRESULT CCaptureStream::SetMediaType(const CMediaType* pMediaType) {
  HRESULT hr = CSourceStream::SetMediaType(pMediaType);
  if (SUCCEEDED(hr)) m_hasActual = false;
  return hr;
}

HRESULT CCaptureStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  CheckPointer(alloc, E_POINTER);
  CheckPointer(props, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  const long bytes = SampleBytes(m_mt);
  if (bytes <= 0) return VFW_E_INVALIDMEDIATYPE;
  // The downstream request, then the application's suggestion, then ours.
  if (props->cBuffers <= 0) props->cBuffers = DefaultBufferCount();
  // A suggestion replaces the downstream value even when it is smaller, but a buffer never gets
  // smaller than one sample: for samples of 3000 bytes, a request of 4000 and a suggestion of 2000
  // give 3000.
  if (m_suggested.cBuffers > 0) props->cBuffers = m_suggested.cBuffers;
  props->cbBuffer = std::max<long>(props->cbBuffer, bytes);
  if (m_suggested.cbBuffer > 0) props->cbBuffer = std::max<long>(m_suggested.cbBuffer, bytes);
  if (props->cbAlign <= 0) props->cbAlign = 1;
  if (m_suggested.cbAlign > 0) props->cbAlign = m_suggested.cbAlign;
  // Zero is a real suggestion for the prefix, unlike for the other fields, so only a negative
  // value means none.
  if (m_suggested.cbPrefix >= 0) props->cbPrefix = m_suggested.cbPrefix;
  if (props->cbPrefix < 0) props->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than asked, so what it granted is checked
  // against one whole sample.
  if (actual.cbBuffer < bytes || actual.cBuffers < 1) return E_FAIL;
  m_actual = actual;
  m_hasActual = true;
  return S_OK;
}

void CCaptureStream::ResetCounts() {
  m_dropped = 0;
  m_delivered = 0;
  m_deliveredBytes = 0;
  std::lock_guard<std::mutex> lock(m_droppedLock);
  m_droppedFrames.clear();
}

// Clears the counts before the base class starts the worker, so they cover one run of streaming
// only.
HRESULT CCaptureStream::Active() {
  ResetCounts();
  return CSourceStream::Active();
}

HRESULT CCaptureStream::OnThreadStartPlay() {
  ResetCounts();
  Restart();
  return S_OK;
}

// False means no sample is to be filled yet. Both waits are on the worker's request handle and
// last at most 5 ms, so a command such as stop ends them early.
bool CCaptureStream::ReadyToFill() {
  // Nothing is captured before the graph runs, nor before it is time.
  REFERENCE_TIME now = 0;
  if (!m_source->LiveStreamTime(now)) {
    WaitForSingleObject(GetRequestHandle(), 5);
    return false;
  }
  const REFERENCE_TIME due = NextDue();
  if (now < due) {
    const REFERENCE_TIME wait = (due - now) / 10000;
    // Units of 100 ns become milliseconds, held between 1 and 5: 30,000 units wait 3 ms, 400,000
    // wait 5 and are checked again, and 4,000 would round to 0 and spin, so they wait 1.
    WaitForSingleObject(GetRequestHandle(), static_cast<DWORD>(std::clamp<REFERENCE_TIME>(wait, 1, 5)));
    return false;
  }
  SkipLate(now);
  return true;
}

// The length is read first, since a filter downstream may change the sample in place. Only S_OK
// counts as delivered; S_FALSE, by which downstream declines further data, does not.
HRESULT CCaptureStream::Deliver(IMediaSample* sample) {
  const long bytes = sample->GetActualDataLength();
  const HRESULT hr = CSourceStream::Deliver(sample);
  if (hr == S_OK) {
    m_deliveredBytes += bytes;
    ++m_delivered;
  }
  return hr;
}

}  // namespace qmv::platform::capture
