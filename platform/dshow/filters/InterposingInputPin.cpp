/*
 * Each connection, segment and sample is passed to the registered interposers in the order they
 * were added, and then to CRendererInputPin. Every pass works on a referenced snapshot of the
 * list, so no lock is held during the callbacks. Separately, SetMediaType keeps a copy of the
 * agreed type that ConnectionMediaType answers from until BreakConnect clears it. The list and the
 * type copy have a mutex each, and no method holds both.
 */
#include "platform/dshow/filters/InterposingInputPin.h"

#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

// If the mapper cannot be created, the entry is silently left out and the caller is not told.
void RegisterVideoRendererEntry(REFCLSID clsid, LPCWSTR name, LPCWSTR pinName) {
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterMapper2),
                              reinterpret_cast<void**>(&mapper))))
    return;
  // The null subtype acts as a wildcard, which lets the entry match any video format.
  const REGPINTYPES types[] = {{&MEDIATYPE_Video, &GUID_NULL}};
  REGFILTERPINS pins[] = {{const_cast<LPWSTR>(pinName), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types}};
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = 1;
  filter.rgPins = pins;
  mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &filter);
  mapper->Release();
}

CInterposingInputPin::CInterposingInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR name)
    : CRendererInputPin(renderer, phr, name) {}

// Each entry still in the list owns one reference, so interposers that were never removed are
// released here.
CInterposingInputPin::~CInterposingInputPin() {
  std::lock_guard guard(m_interposerLock);
  for (auto& entry : m_interposers) entry.second->Release();
  m_interposers.clear();
}

STDMETHODIMP CInterposingInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IRendererPinInterposition))
    return GetInterface(static_cast<IRendererPinInterposition*>(this), ppv);
  return CRendererInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The references are added under the lock, so an interposer removed by another thread stays alive
// until the pass ends, though it may still get that one call. A callback may itself add or remove
// interposers; the change counts from the next event.
std::vector<IRendererPinInterposer*> CInterposingInputPin::Snapshot() {
  std::vector<IRendererPinInterposer*> list;
  std::lock_guard guard(m_interposerLock);
  list.reserve(m_interposers.size());
  for (auto& entry : m_interposers) {
    entry.second->AddRef();
    list.push_back(entry.second);
  }
  return list;
}

void CInterposingInputPin::ReleaseAll(std::vector<IRendererPinInterposer*>& list) {
  // Every entry is released, including those a failed pass did not reach, since Snapshot
  // referenced them all.
  for (IRendererPinInterposer* interposer : list) interposer->Release();
  list.clear();
}

STDMETHODIMP CInterposingInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  // Interposers are called without the pin's lock: they may ask the
  // connecting pin about its filter.
  auto list = Snapshot();
  HRESULT hr = S_OK;
  for (IRendererPinInterposer* interposer : list) {
    hr = interposer->OnReceiveConnection(this, connector, pmt);
    // The first failure refuses the connection before the renderer sees it. Interposers called
    // earlier are not told. Success codes such as S_FALSE do not stop the pass and are not
    // returned.
    if (FAILED(hr)) break;
  }
  ReleaseAll(list);
  if (FAILED(hr)) return hr;
  return CRendererInputPin::ReceiveConnection(connector, pmt);
}

STDMETHODIMP CInterposingInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  auto list = Snapshot();
  // Interposers can only watch a segment: nothing they return is looked at, and the renderer gets
  // it in any case.
  for (IRendererPinInterposer* interposer : list) interposer->OnNewSegment(this, start, stop, rate);
  ReleaseAll(list);
  return CRendererInputPin::NewSegment(start, stop, rate);
}

STDMETHODIMP CInterposingInputPin::Receive(IMediaSample* sample) {
  auto list = Snapshot();
  HRESULT hr = S_OK;
  for (IRendererPinInterposer* interposer : list) {
    hr = interposer->OnReceive(this, sample);
    // A failure goes back upstream and keeps the sample from the renderer. Interposers run before
    // the base's own checks, so they may also see samples that the base then rejects.
    if (FAILED(hr)) break;
  }
  ReleaseAll(list);
  if (FAILED(hr)) return hr;
  return CRendererInputPin::Receive(sample);
}

STDMETHODIMP CInterposingInputPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  std::lock_guard guard(m_typeLock);
  if (!m_typeKnown) {
    // The caller's structure is initialised even on failure, so freeing it afterwards meets no
    // stray format pointer.
    static_cast<CMediaType*>(pmt)->InitMediaType();
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_typeCopy);
}

HRESULT CInterposingInputPin::SetMediaType(const CMediaType* pmt) {
  // The base decides first, so a refused type leaves the previous copy in place. The mutex is not
  // recursive and is taken only once the base has returned, so code called from there can still
  // ask for the type.
  const HRESULT hr = CRendererInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  std::lock_guard guard(m_typeLock);
  const HRESULT copied = m_typeCopy.Set(*pmt);
  // If copying the format block fails, the type counts as unknown and an incomplete copy is not
  // handed out.
  m_typeKnown = SUCCEEDED(copied);
  return copied;
}

HRESULT CInterposingInputPin::BreakConnect() {
  {
    std::lock_guard guard(m_typeLock);
    // The format block must be freed first, because InitMediaType clears the pointer to it and the
    // block would leak.
    m_typeCopy.ResetFormatBuffer();
    m_typeCopy.InitMediaType();
    m_typeKnown = false;
  }
  return CRendererInputPin::BreakConnect();
}

STDMETHODIMP CInterposingInputPin::AddInterposer(IRendererPinInterposer* interposer, DWORD* cookie) {
  CheckPointer(interposer, E_POINTER);
  CheckPointer(cookie, E_POINTER);
  std::lock_guard guard(m_interposerLock);
  interposer->AddRef();
  *cookie = m_nextCookie++;
  // Adding the same interposer twice makes two entries with their own cookies, and it is then
  // called twice per event. Cookies count up rather than filling gaps: after adding 1 and 2 and
  // removing 1, the next is 3.
  m_interposers.emplace_back(*cookie, interposer);
  return S_OK;
}

STDMETHODIMP CInterposingInputPin::RemoveInterposer(DWORD cookie) {
  IRendererPinInterposer* removed = nullptr;
  {
    std::lock_guard guard(m_interposerLock);
    for (auto it = m_interposers.begin(); it != m_interposers.end(); ++it) {
      if (it->first != cookie) continue;
      removed = it->second;
      m_interposers.erase(it);
      break;
    }
  }
  // An unknown cookie ends here, as does one that was already removed.
  if (!removed) return E_INVALIDARG;
  removed->Release();  // outside the lock: the interposer may go now
  return S_OK;
}

}  // namespace qmv::platform::dshow
