/*
 * Keeps a pool of reusable media buffers and lends them out by reference count. SetProperties
 * fixes their number and size, Commit builds them through the virtual Alloc, GetBuffer takes one
 * off the free list, and the last Release on a sample sends it back through ReleaseBuffer.
 * Decommit stops new loans at once, but while samples are still out the cleanup waits for the last
 * of them. The allocator's lock guards the pool; a semaphore and a count of waiters let GetBuffer
 * sleep outside that lock.
 */
#include "platform/dshow/baseclasses/allocator.h"

#include <cstdlib>
#include <cstring>

#include "platform/dshow/baseclasses/mtype.h"
#include "platform/threads/threads.h"

// ------------------------------------------------------------ CMediaSample

CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
  if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

// The media type copy is owned here; the buffer is not, since its memory belongs to whoever passed
// it in.
CMediaSample::~CMediaSample() {
  if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // IUnknown goes through the IMediaSample2 base because the class has two interface bases, and
  // COM identity needs the same IUnknown pointer on every query.
  if (riid == __uuidof(IMediaSample) || riid == __uuidof(IMediaSample2) || riid == __uuidof(IUnknown)) {
    *ppv = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  if (riid == __uuidof(IMediaSampleSideData)) {
    *ppv = static_cast<IMediaSampleSideData*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
  // The count is kept in a local because ReleaseBuffer may hand the sample to another thread, or
  // let the allocator and its samples be destroyed, so no member may be read after that call.
  LONG ref = --m_cRef;
  if (ref == 0) {
    // Back to the allocator with the per-use properties cleared, so the next
    // user starts from a clean sample.
    if (m_dwFlags & Sample_TypeChanged) SetMediaType(nullptr);
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    for (SideData& d : m_sideData) d.bytes.clear();
    // Must come last: once on the free list the sample can be taken by another GetBuffer straight
    // away, and a later reset would wipe the new user's settings.
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(ref);
}

// Points the sample at other memory without taking ownership. The whole length counts as valid
// data until SetActualDataLength says otherwise.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
  CheckPointer(ppBuffer, E_POINTER);
  *ppBuffer = m_pBuffer;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!(m_dwFlags & Sample_StopValid)) {
    if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (pTimeStart) *pTimeStart = m_Start;
    // With a start but no stop time, the stop is given as one unit after the start: a start of
    // 400000 returns 400001 with VFW_S_NO_STOP_TIME. That is a success code, so callers who care
    // must compare for it.
    if (pTimeEnd) *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  if (pTimeStart) *pTimeStart = m_Start;
  if (pTimeEnd) *pTimeEnd = m_End;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // A null start clears both times, whatever pTimeEnd holds. A null end alone keeps the start and
  // drops any earlier stop time.
  if (!pTimeStart) {
    m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= Sample_TimeValid;
  if (pTimeEnd) {
    m_End = *pTimeEnd;
    m_dwFlags |= Sample_StopValid;
  } else {
    m_dwFlags &= ~Sample_StopValid;
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL b) {
  m_dwFlags = b ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
  return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL b) {
  m_dwFlags = b ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// Hands out a fresh copy that the caller must free. S_FALSE with a null type means the format has
// not changed on this sample.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  CheckPointer(ppMediaType, E_POINTER);
  if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) {
    *ppMediaType = nullptr;
    return S_FALSE;
  }
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  // The old type goes first, so if the copy below fails the sample is left with no type and with
  // the flag cleared to match.
  if (m_pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
  if (!pMediaType) {
    m_dwFlags &= ~Sample_TypeChanged;
    return S_OK;
  }
  m_pMediaType = CreateMediaType(pMediaType);
  if (!m_pMediaType) {
    m_dwFlags &= ~Sample_TypeChanged;
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= Sample_TypeChanged;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL b) {
  m_dwFlags = b ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  if (pTimeStart) *pTimeStart = m_MediaStart;
  // m_MediaEnd holds a length, not a position: SetMediaTime(100, 130) stores 100 and 30, and the
  // end is rebuilt here as 130.
  if (pTimeEnd) *pTimeEnd = m_MediaStart + m_MediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return S_OK;
  }
  // Unlike SetTime, a start without an end is refused, and the earlier media times stay as they
  // were.
  if (!pTimeEnd) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = static_cast<LONG>(*pTimeEnd - *pTimeStart);
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  CheckPointer(pbProperties, E_POINTER);
  AM_SAMPLE2_PROPERTIES props{};
  // The caller may pass a shorter or longer block; cbData reports how many bytes are really filled
  // in, and the copy below stops there.
  props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // The media time bit is held back because this structure has no field for media times;
  // SetProperties keeps the sample's own bit for the same reason.
  props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // This is the sample's own type, not a copy as from GetMediaType, so the caller must not free it
  // or use it after letting the sample go.
  props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  std::memcpy(pbProperties, &props, props.cbData);
  return S_OK;
}

// Copies the bytes, at most 4096 per kind, replacing what the kind held before. A size of 0
// empties an existing entry but leaves it in the list, which GetSideData treats as absent.
STDMETHODIMP CMediaSample::SetSideData(REFGUID kind, const BYTE* data, DWORD size) {
  if (size > 4096) return E_INVALIDARG;
  if (size != 0 && !data) return E_POINTER;
  for (SideData& d : m_sideData) {
    if (IsEqualGUID(d.kind, kind)) {
      d.bytes.assign(data, data + size);
      return S_OK;
    }
  }
  if (size != 0) m_sideData.push_back(SideData{kind, std::vector<BYTE>(data, data + size)});
  return S_OK;
}

// Lends a pointer into the sample's own storage. It stops being valid when that kind is set again
// or the sample returns to its allocator.
STDMETHODIMP CMediaSample::GetSideData(REFGUID kind, const BYTE** data, DWORD* size) {
  CheckPointer(data, E_POINTER);
  CheckPointer(size, E_POINTER);
  for (const SideData& d : m_sideData) {
    if (IsEqualGUID(d.kind, kind) && !d.bytes.empty()) {
      *data = d.bytes.data();
      *size = static_cast<DWORD>(d.bytes.size());
      return S_OK;
    }
  }
  *data = nullptr;
  *size = 0;
  return S_FALSE;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  CheckPointer(pbProperties, E_POINTER);
  AM_SAMPLE2_PROPERTIES props{};
  std::memcpy(&props, pbProperties, cbProperties < sizeof(props) ? cbProperties : sizeof(props));
  // The size inside the block must agree with the argument and may not exceed the structure known
  // here, so a larger block is refused rather than cut short.
  if (props.cbData != cbProperties || cbProperties > sizeof(props)) return E_INVALIDARG;
  // The buffer belongs to the allocator; only the flags, times and type change.
  if (cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) {
    if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
      // Done before the other fields because it can run out of memory; on failure the length,
      // times and stream id are still the old ones.
      HRESULT hr = SetMediaType(props.pMediaType);
      if (FAILED(hr)) return hr;
    } else if (m_dwFlags & Sample_TypeChanged) {
      SetMediaType(nullptr);
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    m_dwFlags = (m_dwFlags & Sample_MediaTimeValid) | (props.dwSampleFlags & ~Sample_MediaTimeValid);
    if (m_pMediaType) m_dwFlags |= (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    m_lActual = props.lActual;
    m_Start = props.tStart;
    m_End = props.tStop;
    m_dwStreamId = props.dwStreamId;
  }
  return S_OK;
}

// ------------------------------------------------------------ CBaseAllocator

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL, BOOL fEnableReleaseCallback)
    : CUnknown(pName, pUnk), m_fEnableReleaseCallback(fEnableReleaseCallback) {
  // Starts at zero because it counts wake-ups, not free samples; NotifySample posts to it when
  // there are waiters.
  m_hSem = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (!m_hSem && phr) *phr = E_OUTOFMEMORY;
}

CBaseAllocator::~CBaseAllocator() {
  if (m_pNotify) m_pNotify->Release();
  if (m_hSem) CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The notification interface is offered only when the constructor enabled it. One pointer serves
  // both ids, since IMemAllocatorCallbackTemp extends IMemAllocator.
  if (riid == __uuidof(IMemAllocator) || (m_fEnableReleaseCallback && riid == __uuidof(IMemAllocatorCallbackTemp))) {
    return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  CheckPointer(pRequest, E_POINTER);
  CheckPointer(pActual, E_POINTER);
  CAutoLock lock(this);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // Samples can still be out after Decommit, and their buffers were cut to the old properties, so
  // a change has to wait until all are back.
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  *pActual = *pRequest;
  m_lSize = pRequest->cbBuffer;
  m_lCount = pRequest->cBuffers;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  // Set even when the new values equal the old ones, so the next Commit builds the samples again.
  m_bChanged = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual) {
  CheckPointer(pActual, E_POINTER);
  CAutoLock lock(this);
  pActual->cbBuffer = m_lSize;
  pActual->cBuffers = m_lCount;
  pActual->cbAlign = m_lAlignment;
  pActual->cbPrefix = m_lPrefix;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
  CAutoLock lock(this);
  if (m_bCommitted) return S_OK;
  m_bCommitted = TRUE;
  if (m_bDecommitInProgress) {
    // The samples never left: nothing to make again.
    m_bDecommitInProgress = FALSE;
    return S_OK;
  }
  HRESULT hr = Alloc();
  // Taken back on failure so that GetBuffer keeps refusing and a later Commit tries again.
  if (FAILED(hr)) {
    m_bCommitted = FALSE;
    return hr;
  }
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
  CAutoLock lock(this);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = FALSE;
  // A sample is still out, so freeing is left to the ReleaseBuffer call that brings the last one
  // home.
  if (m_lFree.GetCount() < m_lAllocated) {
    m_bDecommitInProgress = TRUE;
  } else {
    m_bDecommitInProgress = FALSE;
    Free();
  }
  // Waiters in GetBuffer wake to find the allocator decommitted.
  NotifySample();
  return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
  // Commit fails here until SetProperties has given a positive count and size.
  if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  if (!m_bChanged) return S_FALSE;
  return S_OK;
}

// Call with the lock held, as m_lWaiting is a plain count. It wakes all waiters at once: with
// three waiting and one sample returned, one gets it and the other two loop in GetBuffer and count
// themselves again.
void CBaseAllocator::NotifySample() {
  if (m_lWaiting != 0) {
    ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
    m_lWaiting = 0;
  }
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
  CheckPointer(ppBuffer, E_POINTER);
  *ppBuffer = nullptr;
  CMediaSample* pSample = nullptr;
  for (;;) {
    {
      CAutoLock lock(this);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      pSample = m_lFree.RemoveHead();
      if (pSample) break;
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      // Counted before the lock is dropped. If a sample comes back before the wait begins, the
      // semaphore already holds the wake-up and it is not lost.
      ++m_lWaiting;
    }
    WaitForSingleObject(m_hSem, INFINITE);
  }
  // A sample on the free list has a count of zero, so the first reference is set directly.
  pSample->m_cRef = 1;
  // Every sample out holds the allocator alive; ReleaseBuffer lets go.
  AddRef();
  *ppBuffer = pSample;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
  CheckPointer(pSample, E_POINTER);
  IMemAllocatorNotifyCallbackTemp* notify = nullptr;
  {
    CAutoLock lock(this);
    // The cast relies on the sample being a CMediaSample; its Release passes itself to the
    // allocator that made it.
    m_lFree.Add(static_cast<CMediaSample*>(pSample));
    NotifySample();
    if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
      Free();
      m_bDecommitInProgress = FALSE;
    }
    if (m_pNotify) {
      notify = m_pNotify;
      // Taken under the lock so that a SetNotify on another thread cannot destroy the callback
      // before it is called below.
      notify->AddRef();
    }
  }
  // The callback runs outside our lock: it may call back into the allocator.
  if (notify) {
    notify->NotifyRelease();
    notify->Release();
  }
  // Pairs with the AddRef in GetBuffer. It may destroy the allocator, which is why it comes after
  // the lock has been dropped and the callback made.
  Release();
  return S_OK;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) {
  CAutoLock lock(this);
  // The new callback is referenced before the old one is released, so setting the same pointer
  // twice does not destroy it.
  if (pNotify) pNotify->AddRef();
  if (m_pNotify) m_pNotify->Release();
  m_pNotify = pNotify;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* plBuffersFree) {
  CheckPointer(plBuffersFree, E_POINTER);
  CAutoLock lock(this);
  *plBuffersFree = m_lCount - m_lAllocated + m_lFree.GetCount();
  return S_OK;
}

// ------------------------------------------------------------ CMemAllocator

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, TRUE) {}

CMemAllocator::~CMemAllocator() {
  // Decommit has to run here, not in the base destructor, because it may call the virtual Free,
  // which the base leaves pure.
  Decommit();
  ReallyFree();
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return NewChecked<CMemAllocator>(phr, L"CMemAllocator", pUnk);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  CheckPointer(pRequest, E_POINTER);
  CheckPointer(pActual, E_POINTER);
  CAutoLock lock(this);
  // The alignment must be a power of two: 16 & 15 is 0 and passes, while 24 & 23 is 16 and fails.
  if (pRequest->cbAlign == 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  ALLOCATOR_PROPERTIES adjusted = *pRequest;
  // Each buffer (with its prefix) starts on the alignment.
  LONGLONG stride = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
  LONGLONG remainder = stride % pRequest->cbAlign;
  if (remainder) stride += pRequest->cbAlign - remainder;
  if (stride > 0x7FFFFFFF) return E_OUTOFMEMORY;
  // Rounds buffer plus prefix up to the alignment and gives the excess to the buffer. With
  // cbBuffer 1000, cbPrefix 12 and cbAlign 16 the stride grows from 1012 to 1024, and cbBuffer
  // becomes 1012.
  adjusted.cbBuffer = static_cast<LONG>(stride - pRequest->cbPrefix);
  HRESULT hr = CBaseAllocator::SetProperties(&adjusted, pActual);
  return hr;
}

HRESULT CMemAllocator::Alloc() {
  CAutoLock lock(this);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // Nothing changed since the last build, so the samples still on the free list are used again and
  // a Commit after Decommit costs no allocation.
  if (hr == S_FALSE && m_pBuffer) return S_OK;
  if (m_pBuffer) ReallyFree();
  LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
  LONGLONG total = stride * m_lCount;
  if (total > 0x7FFFFFFF) return E_OUTOFMEMORY;
  size_t align = m_lAlignment > 16 ? static_cast<size_t>(m_lAlignment) : 16;
  // aligned_alloc wants a size that is a multiple of the alignment: 3000 bytes at 16 become 3008.
  size_t bytes = (static_cast<size_t>(total) + align - 1) / align * align;
  m_pBuffer = static_cast<LPBYTE>(std::aligned_alloc(align, bytes ? bytes : align));
  if (!m_pBuffer) return E_OUTOFMEMORY;
  LPBYTE next = m_pBuffer;
  for (LONG i = 0; i < m_lCount; ++i, next += stride) {
    HRESULT shr = S_OK;
    // The pointer given to the sample lies past the prefix, so the prefix bytes sit directly
    // before the data.
    auto* sample = new CMediaSample(L"Default memory media sample", this, &shr, next + m_lPrefix, m_lSize);
    m_lFree.Add(sample);
  }
  m_lAllocated = m_lCount;
  m_bChanged = FALSE;
  return S_OK;
}

void CMemAllocator::ReallyFree() {
  CAutoLock lock(this);
  // Only called once every sample is back on the free list.
  while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
  m_lAllocated = 0;
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  CheckPointer(ppAllocator, E_POINTER);
  HRESULT hr = S_OK;
  CUnknown* p = CMemAllocator::CreateInstance(nullptr, &hr);
  if (!p) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // Holds the object across the query. If the query fails, the release below drops this reference
  // and the allocator goes with it.
  p->NonDelegatingAddRef();
  hr = p->NonDelegatingQueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void**>(ppAllocator));
  p->NonDelegatingRelease();
  return hr;
}

HRESULT SetAllocatorPropertiesChecked(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, bool countToo) {
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may report success and still settle on less than was asked, so the agreed figures
  // are compared as well as the status.
  if (actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return countToo && actual.cBuffers < request->cBuffers ? E_FAIL : S_OK;
}
