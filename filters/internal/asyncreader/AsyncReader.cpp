/*
 * Serves byte ranges of a stream to a downstream filter that pulls its data. The output pin turns
 * sample times into byte positions and passes them to the engine, which queues them for one worker
 * thread or, for synchronous reads, completes them on the caller's thread. Finished requests wait
 * in a second list until WaitForNext collects them. One lock guards both lists, the flush flags
 * and the count of requests in the worker's hands, and the events mirror that state. A flush must
 * be ended before new requests are accepted.
 */
#include "filters/internal/asyncreader/AsyncReader.h"

#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {
// Sample times carry byte positions multiplied by this factor, so byte 512 appears as time
// 5120000000.
constexpr LONGLONG kUnitsPerByte = 10000000;
}

// ------------------------------------------------------------ CAsyncIoRequest

HRESULT CAsyncIoRequest::Complete() {
  // The stream has one position shared by the worker and synchronous callers, so the lock must
  // cover both the positioning and the read.
  m_stream->Lock();
  m_hr = m_stream->SetPointer(m_pos);
  // Any other result, even another success code, skips the read and becomes the request's result.
  if (m_hr == S_OK) {
    DWORD read = 0;
    m_hr = m_stream->Read(m_buffer, static_cast<DWORD>(m_length), m_aligned, &read);
    // This code is success with a message: the sample is marked as a discontinuity and the result
    // becomes plain S_OK.
    if (m_hr == OLE_S_FIRST) {
      if (m_context) m_context->SetDiscontinuity(TRUE);
      m_hr = S_OK;
    }
    if (SUCCEEDED(m_hr)) {
      // A short read replaces the requested length with the actual one and is marked S_FALSE;
      // WaitForNext later decides whether that is acceptable.
      if (static_cast<LONG>(read) != m_length) {
        m_length = static_cast<LONG>(read);
        m_hr = S_FALSE;
      } else {
        m_hr = S_OK;
      }
    }
  }
  m_stream->Unlock();
  return m_hr;
}

// ------------------------------------------------------------ CAsyncIoEngine

CAsyncIoEngine::CAsyncIoEngine(CAsyncStream* stream) : m_stream(stream) {}

// The flush empties the queue and waits for the request in progress, so the worker is idle when
// the stop event is set. The thread must have ended before the lists are cleared, since it uses
// them.
CAsyncIoEngine::~CAsyncIoEngine() {
  BeginFlush();
  if (m_thread) {
    m_stopEvent.Set();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  CAutoLock lock(&m_listLock);
  m_done.clear();
  m_work.clear();
}

// The mask test needs an alignment that is a power of two. With 512, 1024 & 511 is 0 and passes,
// while 1000 & 511 is 488 and does not.
bool CAsyncIoEngine::IsAligned(LONG value) const {
  return (static_cast<DWORD>(value) & (m_stream->Alignment() - 1)) == 0;
}
bool CAsyncIoEngine::IsAligned(LONGLONG value) const {
  return (static_cast<ULONGLONG>(value) & (m_stream->Alignment() - 1)) == 0;
}
bool CAsyncIoEngine::IsAligned(const void* address) const {
  return (reinterpret_cast<ULONG_PTR>(address) & (m_stream->Alignment() - 1)) == 0;
}

DWORD WINAPI CAsyncIoEngine::InitialThreadProc(LPVOID pv) {
  SetThreadName(static_cast<DWORD>(-1), "CAsyncIoEngine");
  static_cast<CAsyncIoEngine*>(pv)->ThreadProc();
  return 0;
}

// Queues a read and starts the worker with the first one. During a flush nothing is accepted.
HRESULT CAsyncIoEngine::Request(LONGLONG pos, LONG length, BOOL aligned, BYTE* buffer, IMediaSample* context,
                                DWORD_PTR user) {
  auto request = std::make_unique<CAsyncIoRequest>(this, m_stream, pos, length, aligned, buffer, context, user);
  CAutoLock lock(&m_listLock);
  if (m_flushing) return VFW_E_WRONG_STATE;
  m_work.push_back(std::move(request));
  m_workEvent.Set();
  if (!m_thread) {
    m_stopEvent.Reset();
    DWORD id = 0;
    m_thread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
    if (!m_thread) {
      HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      // The lock is still held, so the last entry is the one just added. Removing it keeps a
      // request that was reported as failed from being run later.
      m_work.pop_back();
      if (m_work.empty()) m_workEvent.Reset();
      // If no error code was set, the conversion yields S_OK, so a failure code is forced.
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  return S_OK;
}

// Leaving the queue and being counted as outstanding happen under one lock, so a flush finds each
// request either in the queue or in the count. The event stays set while work remains.
std::unique_ptr<CAsyncIoRequest> CAsyncIoEngine::TakeWork() {
  CAutoLock lock(&m_listLock);
  if (m_work.empty()) return nullptr;
  auto request = std::move(m_work.front());
  m_work.pop_front();
  if (m_work.empty()) m_workEvent.Reset();
  ++m_outstanding;
  return request;
}

// Counterpart of TakeWork: the request enters the finished list and leaves the count in one step.
// The last one wakes BeginFlush, but only if it is waiting.
void CAsyncIoEngine::PutDone(std::unique_ptr<CAsyncIoRequest> request) {
  CAutoLock lock(&m_listLock);
  m_done.push_back(std::move(request));
  m_doneEvent.Set();
  if (--m_outstanding == 0 && m_waiting) m_allDoneEvent.Set();
}

void CAsyncIoEngine::ThreadProc() {
  HANDLE events[2] = {m_stopEvent, m_workEvent};
  for (;;) {
    // The stop event comes first because the lowest signalled index wins when both are set. A
    // failed wait also ends the thread.
    DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (wait != WAIT_OBJECT_0 + 1) return;
    while (auto request = TakeWork()) {
      request->Complete();
      PutDone(std::move(request));
    }
  }
}

// Hands out finished requests in the order they were completed or flushed. The timeout applies to
// each wait, so it starts again if a wake-up finds the list empty.
HRESULT CAsyncIoEngine::WaitForNext(DWORD timeout, IMediaSample** ppSample, DWORD_PTR* pUser, LONG* pActual) {
  *ppSample = nullptr;
  for (;;) {
    if (!m_doneEvent.Wait(timeout)) return VFW_E_TIMEOUT;
    std::unique_ptr<CAsyncIoRequest> request;
    {
      CAutoLock lock(&m_listLock);
      if (!m_done.empty()) {
        request = std::move(m_done.front());
        m_done.pop_front();
      }
      // During a flush that no longer waits for the worker the event stays set, so each caller
      // returns at once with VFW_E_WRONG_STATE when the list is empty. While the flush still
      // waits, callers keep waiting too, because a request is yet to arrive.
      if (m_done.empty() && (!m_flushing || m_waiting)) m_doneEvent.Reset();
      if (!request && m_flushing && !m_waiting) return VFW_E_WRONG_STATE;
    }
    if (!request) continue;
    HRESULT hr = request->Result();
    // A short read is fine only at the end of the stream. With 10000 bytes, a request for 4096 at
    // 8192 gets 1808 and ends at 10000, so it becomes S_OK; one that stops earlier becomes E_FAIL.
    if (hr == S_FALSE) hr = request->Position() + request->Length() == m_stream->Size() ? S_OK : E_FAIL;
    *pUser = request->User();
    *pActual = request->Length();
    *ppSample = request->Context();
    return hr;
  }
}

// Runs on the caller's thread without the queues, so flushing does not affect it. A short read
// comes back as S_FALSE with the actual length.
HRESULT CAsyncIoEngine::SyncReadAligned(LONGLONG pos, LONG length, BYTE* buffer, LONG* pActual, IMediaSample* context) {
  CAsyncIoRequest request(this, m_stream, pos, length, TRUE, buffer, context, 0);
  HRESULT hr = request.Complete();
  *pActual = request.Length();
  return hr;
}

HRESULT CAsyncIoEngine::SyncRead(LONGLONG pos, LONG length, BYTE* buffer) {
  // Position, length and buffer must all be aligned for an aligned read; otherwise the stream is
  // told that the request is not.
  BOOL aligned = IsAligned(pos) && IsAligned(length) && IsAligned(buffer);
  CAsyncIoRequest request(this, m_stream, pos, length, aligned, buffer, nullptr, 0);
  return request.Complete();
}

HRESULT CAsyncIoEngine::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  *pTotal = m_stream->Size(pAvailable);
  return S_OK;
}

// Requests not yet started go unread to the finished list, so WaitForNext can still return their
// samples. The call returns only when the worker holds no request.
HRESULT CAsyncIoEngine::BeginFlush() {
  {
    CAutoLock lock(&m_listLock);
    m_flushing = true;
    while (!m_work.empty()) {
      m_done.push_back(std::move(m_work.front()));
      m_work.pop_front();
      m_doneEvent.Set();
    }
    m_workEvent.Reset();
    if (m_outstanding == 0) {
      m_doneEvent.Set();
      return S_OK;
    }
    m_waiting = true;
  }
  for (;;) {
    // The wait is outside the lock because PutDone needs the lock to finish. The count is checked
    // again afterwards, so an early or leftover signal only causes another wait.
    m_allDoneEvent.Wait();
    CAutoLock lock(&m_listLock);
    if (m_outstanding == 0) {
      m_waiting = false;
      break;
    }
  }
  // Wakes callers blocked in WaitForNext, which then see the flush.
  m_doneEvent.Set();
  return S_OK;
}

// The flush left the event set whatever the list held, so it is brought back in line with the list
// here.
HRESULT CAsyncIoEngine::EndFlush() {
  CAutoLock lock(&m_listLock);
  m_flushing = false;
  if (!m_done.empty())
    m_doneEvent.Set();
  else
    m_doneEvent.Reset();
  return S_OK;
}

// ------------------------------------------------------------ CAsyncOutputPin

CAsyncOutputPin::CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIoEngine* engine, CCritSec* lock)
    : CBasePin(L"Async output pin", reader, lock, phr, L"Output", PINDIR_OUTPUT), m_reader(reader), m_engine(engine) {}

STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IAsyncReader)) {
    // Remembers that the other side asked for this interface; CompleteConnect depends on it.
    m_queriedForAsyncReader = true;
    return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// The call goes through the reader, which comes back to this pin through ConnectAsBasePin.
STDMETHODIMP CAsyncOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  return m_reader->Connect(pReceivePin, pmt);
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin) {
  // Cleared at the start of each attempt, so a query from an earlier one does not count.
  m_queriedForAsyncReader = false;
  PIN_DIRECTION dir;
  if (pPin && SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

// Data can only be pulled through IAsyncReader, so a partner that never asked for it has no way to
// get any and the connection is refused.
HRESULT CAsyncOutputPin::CompleteConnect(IPin*) { return m_queriedForAsyncReader ? S_OK : VFW_E_NO_TRANSPORT; }

HRESULT CAsyncOutputPin::BreakConnect() {
  m_queriedForAsyncReader = false;
  return S_OK;
}

HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  if (!pMediaType) return E_POINTER;
  if (!m_reader) return E_UNEXPECTED;
  *pMediaType = *m_reader->LoadType();
  return S_OK;
}

// A null subtype in the reader's own type accepts any subtype of the same major type. S_FALSE
// counts as a refusal, since the base class looks for S_OK.
HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pType) {
  CAutoLock lock(m_pLock);
  const CMediaType* own = m_reader->LoadType();
  if (pType->majortype == own->majortype && (own->subtype == GUID_NULL || pType->subtype == own->subtype)) return S_OK;
  return S_FALSE;
}

HRESULT CAsyncOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  *ppAlloc = nullptr;
  HRESULT hr = S_OK;
  auto* allocator = new (std::nothrow) CMemAllocator(L"Async reader allocator", nullptr, &hr);
  if (!allocator) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete allocator;
    return hr;
  }
  // The new object starts without a reference and the query adds the caller's first one. That is
  // why the failure path deletes it instead of releasing it.
  hr = allocator->QueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void**>(ppAlloc));
  if (FAILED(hr)) {
    delete allocator;
    return E_NOINTERFACE;
  }
  return S_OK;
}

// Tries the caller's allocator first and its own second, and accepts either only if the alignment
// it really uses suits the stream. The caller owns one reference to the result.
STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                               IMemAllocator** ppActual) {
  if (!pPreferred || !pProps || !ppActual) return E_POINTER;
  *ppActual = nullptr;
  LONG alignment = static_cast<LONG>(m_engine->Alignment());
  // With an alignment of 512, a request for 0 or 1000 becomes 512, while 4096 is a multiple and
  // stays.
  if (pProps->cbAlign == 0 || pProps->cbAlign % alignment != 0) pProps->cbAlign = alignment;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pPreferred->SetProperties(pProps, &actual);
  if (SUCCEEDED(hr) && actual.cbAlign % alignment == 0) {
    pPreferred->AddRef();
    *ppActual = pPreferred;
    return S_OK;
  }
  IMemAllocator* own = nullptr;
  hr = InitAllocator(&own);
  if (FAILED(hr)) return hr;
  hr = own->SetProperties(pProps, &actual);
  if (SUCCEEDED(hr) && actual.cbAlign % alignment == 0) {
    *ppActual = own;
    return S_OK;
  }
  own->Release();
  // The properties may have been accepted with an unsuitable alignment, so a success code here
  // still has to become an error.
  return FAILED(hr) ? hr : VFW_E_BADALIGN;
}

HRESULT CAsyncOutputPin::ConvertSample(IMediaSample* pSample, LONGLONG* pPos, LONG* pLength, BYTE** ppBuffer) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = pSample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  LONGLONG pos = start / kUnitsPerByte;
  LONG length = static_cast<LONG>((stop - start) / kUnitsPerByte);
  LONGLONG total = 0;
  m_engine->Length(&total, nullptr);
  // Aligned reads may run past the end up to the next aligned boundary. With 10000 bytes and an
  // alignment of 512 that is 10240, so 4096 bytes at 8192 are cut to 2048 and the sample's stop
  // time is rewritten to match.
  if (pos + length > total) {
    LONGLONG alignment = m_engine->Alignment();
    LONGLONG rounded = (total + alignment - 1) / alignment * alignment;
    if (pos + length > rounded) {
      length = static_cast<LONG>(rounded - pos);
      REFERENCE_TIME newStop = rounded * kUnitsPerByte;
      pSample->SetTime(&start, &newStop);
    }
  }
  BYTE* buffer = nullptr;
  hr = pSample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  // Checked after the cut, so the shortened length is covered as well.
  if (!m_engine->IsAligned(pos) || !m_engine->IsAligned(length) || !m_engine->IsAligned(buffer)) return VFW_E_BADALIGN;
  *pPos = pos;
  *pLength = length;
  *ppBuffer = buffer;
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
  if (!pSample) return E_POINTER;
  LONGLONG pos = 0;
  LONG length = 0;
  BYTE* buffer = nullptr;
  HRESULT hr = ConvertSample(pSample, &pos, &length, &buffer);
  if (FAILED(hr)) return hr;
  return m_engine->Request(pos, length, TRUE, buffer, pSample, dwUser);
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  if (!ppSample) return E_POINTER;
  if (!pdwUser) {
    *ppSample = nullptr;
    return E_POINTER;
  }
  LONG actual = 0;
  HRESULT hr = m_engine->WaitForNext(dwTimeout, ppSample, pdwUser, &actual);
  // A timeout or a failed read leaves the sample's data length as it was.
  if (SUCCEEDED(hr) && *ppSample) (*ppSample)->SetActualDataLength(actual);
  return hr;
}

// Same conversion as Request, but the read is finished on return. The actual length is set on the
// sample even if the read failed.
STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  LONGLONG pos = 0;
  LONG length = 0;
  BYTE* buffer = nullptr;
  HRESULT hr = ConvertSample(pSample, &pos, &length, &buffer);
  if (FAILED(hr)) return hr;
  LONG actual = 0;
  hr = m_engine->SyncReadAligned(pos, length, buffer, &actual, pSample);
  pSample->SetActualDataLength(actual);
  return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  return m_engine->SyncRead(llPosition, lLength, pBuffer);
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  if (!pTotal) return E_POINTER;
  return m_engine->Length(pTotal, pAvailable);
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() { return m_engine->BeginFlush(); }
STDMETHODIMP CAsyncOutputPin::EndFlush() { return m_engine->EndFlush(); }

// ------------------------------------------------------------ CAsyncReader

CAsyncReader::CAsyncReader(LPCTSTR pName, LPUNKNOWN pUnk, CAsyncStream* pStream, HRESULT* phr, const CLSID& clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid, phr), m_Io(pStream), m_OutputPin(phr, this, &m_Io, &m_csFilter) {
  // Null types mean that the format is not known yet. Samples of one byte describe a plain byte
  // stream, in which any length is a whole number of samples.
  m_mt.majortype = GUID_NULL;
  m_mt.subtype = GUID_NULL;
  m_mt.bFixedSizeSamples = TRUE;
  m_mt.lSampleSize = 1;
}

CAsyncReader::~CAsyncReader() = default;

STDMETHODIMP CAsyncReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CAsyncReader::GetPin(int n) { return n == 0 ? &m_OutputPin : nullptr; }

// Second half of the pin's Connect. It must use ConnectAsBasePin, because calling the pin's
// Connect would lead straight back here.
HRESULT CAsyncReader::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  return m_OutputPin.ConnectAsBasePin(pReceivePin, pmt);
}
