/*
 * Serves a file to a downstream parser that pulls its data through IAsyncReader. Connecting
 * settles the stream type, checks that the other pin asked for the reader, and fixes in
 * RequestAllocator the alignment that later aligned reads must keep. Aligned reads have their
 * range checked by CheckAlignedRange and then go to the queue (Request, collected with
 * WaitForNext) or straight to the file (SyncReadAligned). SyncRead takes any position and skips
 * those checks.
 */
#include "platform/dshow/filters/FileSourceOutputPin.h"

#include <cstdint>

#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

CFileSourceOutputPin::CFileSourceOutputPin(CBaseFilter* pFilter, CCritSec* pLock, CAsyncFile* pFile,
                                           CAsyncRequestQueue* pQueue, HRESULT* phr)
    : CBasePin(L"File Source (Async) output pin", pFilter, pLock, phr, L"Output", PINDIR_OUTPUT),
      m_pFile(pFile),
      m_pQueue(pQueue) {}

STDMETHODIMP CFileSourceOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IAsyncReader)) {
    // Noted for CompleteConnect, which judges the other pin by whether this query came during the
    // connection.
    m_bQueriedForReader = true;
    return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

void CFileSourceOutputPin::SetOfferedType(const CMediaType& mt) {
  CAutoLock lock(m_pLock);
  m_offered = mt;
  // Type enumerators handed out earlier now report that they are out of step, so a caller does not
  // go on with the old type.
  IncrementTypeVersion();
}

// S_FALSE is a success code, so a caller must compare with S_OK to learn that the type was
// accepted.
HRESULT CFileSourceOutputPin::CheckMediaType(const CMediaType* pmt) {
  CheckPointer(pmt, E_POINTER);
  CAutoLock lock(m_pLock);
  if (!m_pFile->IsOpen()) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*pmt->Type() != *m_offered.Type()) return S_FALSE;
  // A null subtype on either side means "any stream": the downstream parser
  // is the one that knows what the bytes are.
  const GUID& theirs = *pmt->Subtype();
  const GUID& ours = *m_offered.Subtype();
  if (theirs == GUID_NULL || ours == GUID_NULL || theirs == ours) return S_OK;
  return S_FALSE;
}

HRESULT CFileSourceOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  if (iPosition < 0) return E_INVALIDARG;
  CAutoLock lock(m_pLock);
  if (iPosition > 0 || !m_pFile->IsOpen()) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_offered;
  return pMediaType->IsValid() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFileSourceOutputPin::CheckConnect(IPin* pPin) {
  // Cleared before the attempt, so a query made earlier by someone else does not count for this
  // pin.
  m_bQueriedForReader = false;
  return CBasePin::CheckConnect(pPin);
}

HRESULT CFileSourceOutputPin::CompleteConnect(IPin*) {
  // A pin that never asked for IAsyncReader would wait for samples that
  // never come.
  return m_bQueriedForReader ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT CFileSourceOutputPin::BreakConnect() {
  m_bQueriedForReader = false;
  // The next connection starts again from the floor and not from what the last allocator gave.
  m_lAlignment = kRequiredAlignment;
  return CBasePin::BreakConnect();
}

// Tries the caller's allocator first and makes one of its own if that refuses the properties or
// ends with an unsuitable alignment. Either way the caller receives a reference, and the alignment
// reached is kept for CheckAlignedRange.
STDMETHODIMP
CFileSourceOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                       IMemAllocator** ppActual) {
  CheckPointer(pProps, E_POINTER);
  CheckPointer(ppActual, E_POINTER);
  *ppActual = nullptr;
  ALLOCATOR_PROPERTIES want = *pProps;
  // No wish (0) means any alignment; ours is the floor.
  if (want.cbAlign < kRequiredAlignment) want.cbAlign = kRequiredAlignment;
  // The alignment must be a multiple of the floor, so that a buffer which fits it also fits the
  // file's needs. The test above 0 also keeps the divisions in CheckAlignedRange valid.
  auto suits = [](const ALLOCATOR_PROPERTIES& actual) {
    return actual.cbAlign > 0 && actual.cbAlign % kRequiredAlignment == 0;
  };

  ALLOCATOR_PROPERTIES actual{};
  if (pPreferred) {
    HRESULT hr = pPreferred->SetProperties(&want, &actual);
    if (SUCCEEDED(hr) && suits(actual)) {
      pPreferred->AddRef();
      *ppActual = pPreferred;
      m_lAlignment = actual.cbAlign;
      return S_OK;
    }
  }

  IMemAllocator* own = nullptr;
  HRESULT hr = CreateMemoryAllocator(&own);
  if (FAILED(hr)) return hr;
  hr = own->SetProperties(&want, &actual);
  if (SUCCEEDED(hr) && !suits(actual)) hr = VFW_E_BADALIGN;
  if (FAILED(hr)) {
    own->Release();
    return hr;
  }
  *ppActual = own;
  m_lAlignment = actual.cbAlign;
  return S_OK;
}

// Sample times carry byte positions multiplied by UNITS (10,000,000): a start of 40,960,000,000
// and a stop of 81,920,000,000 mean bytes 4096 to 8192, a length of 4096.
HRESULT CFileSourceOutputPin::CheckAlignedRange(IMediaSample* pSample, AlignedRange* pRange) {
  CheckPointer(pSample, E_POINTER);
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  HRESULT hr = pSample->GetTime(&tStart, &tStop);
  if (FAILED(hr)) return hr;
  if (tStart < 0 || tStop < tStart) return E_INVALIDARG;
  const LONGLONG position = tStart / UNITS;
  const LONGLONG end = tStop / UNITS;
  const LONGLONG length = end - position;
  // Never read past the sample's own memory, whatever the times say.
  if (length > pSample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
  BYTE* buffer = nullptr;
  hr = pSample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  LONGLONG total = 0;
  hr = m_pFile->Length(&total);
  if (FAILED(hr)) return hr;
  // An empty read at or past the end is let through; one that wants bytes there is told of the end
  // of the file.
  if (length > 0 && position >= total) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  const LONG align = m_lAlignment;
  // Position and buffer must be aligned, but the length may be odd when the range reaches the end.
  // With an alignment of 512 and a file of 10000 bytes, 9728 to 10000 (272 bytes) passes, while
  // 9728 to 9900 is refused.
  if (position % align != 0 || reinterpret_cast<std::uintptr_t>(buffer) % static_cast<std::uintptr_t>(align) != 0 ||
      (length % align != 0 && end < total)) {
    return VFW_E_BADALIGN;
  }
  *pRange = AlignedRange{position, static_cast<LONG>(length), buffer};
  return S_OK;
}

STDMETHODIMP CFileSourceOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
  CheckPointer(pSample, E_POINTER);
  // Asked before the range is checked, so during a flush even a bad range gets VFW_E_WRONG_STATE.
  if (m_pQueue->IsFlushing()) return VFW_E_WRONG_STATE;
  AlignedRange range{};
  HRESULT hr = CheckAlignedRange(pSample, &range);
  if (FAILED(hr)) return hr;
  return m_pQueue->Request(pSample, dwUser, range.position, range.length, range.buffer);
}

STDMETHODIMP CFileSourceOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  return m_pQueue->WaitForNext(dwTimeout, ppSample, pdwUser);
}

// Reads on the caller's thread without the queue, so a flush does not stop it.
STDMETHODIMP CFileSourceOutputPin::SyncReadAligned(IMediaSample* pSample) {
  AlignedRange range{};
  HRESULT hr = CheckAlignedRange(pSample, &range);
  if (FAILED(hr)) return hr;
  LONG got = 0;
  hr = m_pFile->Read(range.position, range.length, range.buffer, &got);
  // Set on failure too, so the sample tells how many bytes the read reported.
  pSample->SetActualDataLength(got);
  return hr;
}

// The number of bytes read is not passed on; the caller has only the result code to go by. A null
// buffer is accepted when no bytes are wanted.
STDMETHODIMP CFileSourceOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  if (lLength > 0) CheckPointer(pBuffer, E_POINTER);
  LONG got = 0;
  return m_pFile->Read(llPosition, lLength, pBuffer, &got);
}

STDMETHODIMP CFileSourceOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  CheckPointer(pTotal, E_POINTER);
  CheckPointer(pAvailable, E_POINTER);
  LONGLONG total = 0;
  HRESULT hr = m_pFile->Length(&total);
  if (FAILED(hr)) return hr;
  // A local file is all there: nothing is still arriving.
  *pTotal = total;
  *pAvailable = total;
  return S_OK;
}

STDMETHODIMP CFileSourceOutputPin::BeginFlush() { return m_pQueue->BeginFlush(); }
STDMETHODIMP CFileSourceOutputPin::EndFlush() { return m_pQueue->EndFlush(); }

}  // namespace qmv::platform::dshow
