/*
 * Sits between a splitter and a downstream filter, handing each sample to the base input pin for
 * decoding and then delivering that same sample through the output pin. Every streaming call runs
 * the base class first and goes downstream only if that did not fail. The output pin has no format
 * of its own: it offers, and accepts, just the type the input is connected with, so it can connect
 * only after the input. Providers reach the host through three callbacks, with RemoveSubStream
 * keeping the old one until AddSubStream has swapped in its successor.
 */
#include "subtitles/bitmap/TextPassThruFilter.h"

#include <cstring>

// ---------------------------------------------------------------- input

CTextPassThruInputPin::CTextPassThruInputPin(CTextPassThruFilter* filter, CCritSec* filterLock, CCritSec* subtitleLock,
                                             HRESULT* phr)
    : CSubtitleInputPin(filter, filterLock, subtitleLock, phr), m_filter(filter) {}

CTextPassThruInputPin::~CTextPassThruInputPin() { m_oldProvider.Release(); }

// The base class connects first, since m_mt and the provider must be in place before the output is
// renegotiated. With the output still unconnected there is nothing to renew.
HRESULT CTextPassThruInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CSubtitleInputPin::CompleteConnect(receivePin);
  if (FAILED(hr) || !m_filter->m_output->IsConnected()) return hr;
  // A new input type goes downstream as well.
  IFilterGraph* graph = m_filter->GetFilterGraph();
  if (!graph) return E_NOINTERFACE;
  CComQIPtr<IFilterGraph2> graph2(graph);
  // ReconnectEx can propose the new type directly. Plain Reconnect cannot, so there the pins find
  // it again through GetMediaType and CheckMediaType.
  if (graph2) return graph2->ReconnectEx(m_filter->m_output, &m_mt);
  return graph->Reconnect(m_filter->m_output);
}

STDMETHODIMP CTextPassThruInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
  HRESULT hr = CSubtitleInputPin::NewSegment(tStart, tStop, rate);
  if (FAILED(hr)) return hr;
  return m_filter->m_output->DeliverNewSegment(tStart, tStop, rate);
}

// The base class has copied the data into its queue by the time it returns, so the sample can go
// on without waiting for the decoder.
STDMETHODIMP CTextPassThruInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CSubtitleInputPin::Receive(sample);
  if (FAILED(hr)) return hr;
  return m_filter->m_output->Deliver(sample);
}

STDMETHODIMP CTextPassThruInputPin::EndOfStream() {
  HRESULT hr = CSubtitleInputPin::EndOfStream();
  if (FAILED(hr)) return hr;
  return m_filter->m_output->DeliverEndOfStream();
}

// The inner scope releases the filter lock before the call downstream, so that no other filter's
// code runs while it is held.
STDMETHODIMP CTextPassThruInputPin::BeginFlush() {
  {
    CAutoLock lock(&m_filter->m_lock);
    m_bFlushing = TRUE;
  }
  return m_filter->m_output->DeliverBeginFlush();
}

STDMETHODIMP CTextPassThruInputPin::EndFlush() {
  {
    CAutoLock lock(&m_filter->m_lock);
    m_bFlushing = FALSE;
    // An earlier streaming error is forgotten here, so the pin can take samples again after a
    // seek.
    m_bRunTimeError = false;
  }
  return m_filter->m_output->DeliverEndFlush();
}

// On a first connection m_oldProvider is null and nothing is swapped. Otherwise the first host
// entry holding the old provider gets the new one in place.
void CTextPassThruInputPin::AddSubStream(ISubStream* provider) {
  ISubtitleInputHost* host = m_filter->m_host;
  if (m_oldProvider && provider && host) {
    ISubStream* old = m_oldProvider;
    const SubtitleInput* current = host->CurrentSubtitle();
    const SubtitleInput* secondary = host->CurrentSecondarySubtitle();
    // Both answers are taken before the loop, because the host's current input may be the very
    // entry whose provider is about to change.
    const bool wasCurrent = current && current->provider == old;
    const bool wasSecondary = secondary && secondary->provider == old;
    for (SubtitleInput& input : host->SubtitleInputs()) {
      if (input.provider != old) continue;
      input.provider = provider;
      if (wasCurrent)
        host->SelectSubtitle(input, true);
      else if (wasSecondary)
        host->SwitchSubtitle(input);
      break;
    }
  }
  // Released even when no entry matched. Up to here this reference keeps the raw pointer `old`
  // valid.
  m_oldProvider.Release();
}

void CTextPassThruInputPin::RemoveSubStream(ISubStream* provider) { m_oldProvider = provider; }

void CTextPassThruInputPin::InvalidateSubtitle(REFERENCE_TIME rtStart, ISubStream* provider) {
  ISubtitleInputHost* host = m_filter->m_host;
  if (!host || !host->HasSubtitlePresenter()) return;
  const SubtitleInput* current = host->CurrentSubtitle();
  const SubtitleInput* secondary = host->CurrentSecondarySubtitle();
  // A pointer with all bits set stands for any provider, and must be compared only, not used.
  const bool any = provider == reinterpret_cast<ISubStream*>(static_cast<uintptr_t>(-1));
  if (any || (current && current->provider == provider) || (secondary && secondary->provider == provider))
    host->InvalidateSubtitles(rtStart);
}

// ---------------------------------------------------------------- output

CTextPassThruOutputPin::CTextPassThruOutputPin(CTextPassThruFilter* filter, CCritSec* filterLock, HRESULT* phr)
    : CBaseOutputPin(L"CTextPassThruOutputPin", filter, filterLock, phr, L"Out"), m_filter(filter) {}

HRESULT CTextPassThruOutputPin::CheckMediaType(const CMediaType* mt) {
  CTextPassThruInputPin* input = m_filter->m_input;
  if (!input->IsConnected()) return E_FAIL;
  const CMediaType& in = input->CurrentMediaType();
  if (mt->majortype != in.majortype || mt->subtype != in.subtype || mt->formattype != in.formattype ||
      mt->cbFormat != in.cbFormat)
    return E_FAIL;
  // Format blocks are compared byte for byte; two empty blocks are equal without being looked at.
  if (mt->cbFormat && (!mt->pbFormat || !in.pbFormat || std::memcmp(mt->pbFormat, in.pbFormat, mt->cbFormat) != 0))
    return E_FAIL;
  return S_OK;
}

HRESULT CTextPassThruOutputPin::GetMediaType(int position, CMediaType* mt) {
  CTextPassThruInputPin* input = m_filter->m_input;
  if (!input->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = input->CurrentMediaType();
  return S_OK;
}

// Asks for the same buffer count and size as the input's allocator has, and fails if the allocator
// grants less of either.
HRESULT CTextPassThruOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  CTextPassThruInputPin* input = m_filter->m_input;
  if (!input->IsConnected()) return E_UNEXPECTED;
  CComPtr<IMemAllocator> inputAllocator;
  if (FAILED(input->GetAllocator(&inputAllocator)) || !inputAllocator) return E_UNEXPECTED;
  HRESULT hr = inputAllocator->GetProperties(properties);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES actual{};
  hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  return properties->cBuffers > actual.cBuffers || properties->cbBuffer > actual.cbBuffer ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------- filter

CTextPassThruFilter::CTextPassThruFilter(ISubtitleInputHost* host)
    : CBaseFilter(L"CTextPassThruFilter", nullptr, &m_lock, CLSID_TextPassThruFilter), m_host(host) {
  HRESULT hr = S_OK;
  m_input = new CTextPassThruInputPin(this, &m_lock, host ? host->SubtitleLock() : nullptr, &hr);
  m_output = new CTextPassThruOutputPin(this, &m_lock, &hr);
}

CTextPassThruFilter::~CTextPassThruFilter() {
  delete m_input;
  delete m_output;
}

// A query for ISubStream returns the provider itself, with a reference added for the caller.
// Before a provider exists, the query goes to the base class.
STDMETHODIMP CTextPassThruFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ISubStream)) {
    if (ISubStream* provider = m_input->GetSubStream()) {
      provider->AddRef();
      *ppv = provider;
      return S_OK;
    }
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CTextPassThruFilter::GetPin(int n) {
  if (n == 0) return m_input;
  if (n == 1) return m_output;
  return nullptr;
}
