/*
 * Runs a transform directly on the incoming sample when both pins share an allocator, and on a
 * copy when they do not. Sharing is negotiated from either side: the input pin offers downstream's
 * allocator and passes on the one upstream picks, and the output pin proposes the input's
 * allocator when it connects later. Receive then compares the two pins' allocators to choose its
 * path. Both pins carry the same media type, so each type check involves the opposite side.
 */
#include "platform/dshow/baseclasses/transip.h"

#include <cstring>

// ------------------------------------------------------------ CTransInPlaceFilter

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*, bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

// Replaces the base version so that the pins are of the in-place classes; the casts in InputPin
// and OutputPin rely on that.
CBasePin* CTransInPlaceFilter::GetPin(int n) {
  std::lock_guard<std::mutex> made(m_pinsMade);
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new CTransInPlaceInputPin(L"TransInPlace input pin", this, &hr, L"Input");
    m_pOutput = new CTransInPlaceOutputPin(L"TransInPlace output pin", this, &hr, L"Output");
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

// Compares pointers only. Two allocators with equal properties still count as different and lead
// to a copy.
bool CTransInPlaceFilter::UsingDifferentAllocators() const {
  return InputPin()->PeekAllocator() != OutputPin()->PeekAllocator();
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  // Copy mode: buffers like the ones coming in.
  ALLOCATOR_PROPERTIES request = *pProperties;
  if (IMemAllocator* upstream = InputPin()->PeekAllocator()) {
    ALLOCATOR_PROPERTIES in{};
    if (SUCCEEDED(upstream->GetProperties(&in))) {
      // Each field takes the larger value: a request for 1 buffer of 2000 bytes against an
      // upstream of 4 buffers of 1000 becomes 4 of 2000.
      if (in.cBuffers > request.cBuffers) request.cBuffers = in.cBuffers;
      if (in.cbBuffer > request.cbBuffer) request.cbBuffer = in.cbBuffer;
      if (in.cbAlign > request.cbAlign) request.cbAlign = in.cbAlign;
    }
  }
  // Zeros can remain when there is no upstream allocator or it reports none; the request then
  // becomes one buffer of one byte, aligned to 1.
  if (request.cBuffers < 1) request.cBuffers = 1;
  if (request.cbBuffer < 1) request.cbBuffer = 1;
  if (request.cbAlign < 1) request.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant something other than asked. Fewer buffers are accepted as long as
  // there is one, but smaller ones are not, since Copy needs the room.
  if (actual.cbBuffer < request.cbBuffer || actual.cBuffers < 1) return E_FAIL;
  return S_OK;
}

// Returns a sample the caller must release, or null if no buffer was available or the data does
// not fit.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
  AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
  IMediaSample* dest = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&dest, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
                                            (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr, 0);
  if (FAILED(hr) || !dest) return nullptr;
  LONG length = pSource->GetActualDataLength();
  // Keeps the copy inside the buffer: 1200 bytes for a buffer of 1000 give null, which Receive
  // reports as E_UNEXPECTED.
  if (length > dest->GetSize()) {
    dest->Release();
    return nullptr;
  }
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  pSource->GetPointer(&from);
  dest->GetPointer(&to);
  if (length > 0) std::memcpy(to, from, static_cast<size_t>(length));
  // The buffer may be larger than the data, so its size does not tell downstream how much is
  // valid.
  dest->SetActualDataLength(length);
  if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
    dest->SetTime(&props->tStart, (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr);
  }
  dest->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
  dest->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
  dest->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  // A format change travels with the sample, so the copy must carry it or downstream would read
  // the data in the old format.
  if (props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) dest->SetMediaType(props->pMediaType);
  LONGLONG mediaStart = 0, mediaEnd = 0;
  if (pSource->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) dest->SetMediaTime(&mediaStart, &mediaEnd);
  return dest;
}

// Transform returns S_OK to deliver the sample or another success code to drop it; upstream sees a
// drop as S_OK. A failure is returned unchanged.
HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
  AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

  HRESULT hr;
  // Tested for each sample, because NotifyAllocator can replace the output's allocator.
  if (UsingDifferentAllocators()) {
    IMediaSample* copy = Copy(pSample);
    if (!copy) return E_UNEXPECTED;
    hr = Transform(copy);
    if (SUCCEEDED(hr)) hr = hr == S_OK ? m_pOutput->Deliver(copy) : S_OK;
    copy->Release();
  } else {
    hr = Transform(pSample);
    // The sample is upstream's own, so unlike the copy it is not released here.
    if (SUCCEEDED(hr)) hr = hr == S_OK ? m_pOutput->Deliver(pSample) : S_OK;
  }
  return hr;
}

// ------------------------------------------------------------ CTransInPlaceInputPin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Falls back to the pin's own allocator when the output is not connected or downstream has none to
// give.
STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  CheckPointer(ppAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  // Offer downstream's allocator so that one set of buffers serves both.
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  if (out && out->IsConnected() && out->ConnectedIMemInputPin()) {
    HRESULT hr = out->ConnectedIMemInputPin()->GetAllocator(ppAllocator);
    if (SUCCEEDED(hr)) return hr;
  }
  return CBaseInputPin::GetAllocator(ppAllocator);
}

// Records upstream's choice, then offers it downstream. A refusal there does not fail the call,
// since Receive can copy.
STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  CheckPointer(pAllocator, E_POINTER);
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
  if (FAILED(hr)) return hr;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  // A read-only allocator is not offered when the filter writes to the data, so the output keeps
  // the allocator it has.
  if (out && out->IsConnected() && !(bReadOnly && m_pTIPFilter->ModifiesData())) {
    // Downstream may take the same allocator; if not, we stay in copy mode
    // with the output's own one.
    IMemInputPin* downstream = out->ConnectedIMemInputPin();
    // The output switches only after downstream has agreed; from then on both pins hold the same
    // pointer and Receive stops copying.
    if (downstream && SUCCEEDED(downstream->NotifyAllocator(pAllocator, bReadOnly))) out->ReplaceAllocator(pAllocator);
  }
  return S_OK;
}

// Downstream may end up using upstream's buffers, so its requirements are the ones reported.
STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  if (out && out->IsConnected() && out->ConnectedIMemInputPin()) {
    return out->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
  }
  return E_NOTIMPL;
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  // The same type leaves through the output, so the connected downstream pin has to accept it as
  // well.
  if (out && out->IsConnected()) return out->GetConnected()->QueryAccept(pmt);
  return S_OK;
}

// ------------------------------------------------------------ CTransInPlaceOutputPin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Covers an output connected after the input: upstream's allocator is tried first, unless it is
// read-only and the filter modifies data.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!pPin) return VFW_E_NO_TRANSPORT;
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  IMemAllocator* upstream = in->PeekAllocator();
  if (upstream && !(in->IsReadOnly() && m_pTIPFilter->ModifiesData())) {
    if (SUCCEEDED(pPin->NotifyAllocator(upstream, in->IsReadOnly()))) {
      // The caller receives its own reference, separate from the one the input pin holds.
      upstream->AddRef();
      *ppAlloc = upstream;
      return S_OK;
    }
  }
  // Ordinary negotiation, used when the input's allocator cannot be shared.
  return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  if (!in->IsConnected()) return E_INVALIDARG;
  // Data passes through untouched in shape: the type must be the input's.
  if (*pmt != in->CurrentMediaType()) return S_FALSE;
  return m_pTIPFilter->CheckInputType(pmt);
}

// Offers one type, the input's: position 0 returns it, position 1 ends the list and -1 is an
// error.
HRESULT CTransInPlaceOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  if (!in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(in->CurrentMediaType());
}
