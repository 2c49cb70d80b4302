// CLSID_SeekingPassThru: the seeking of a filter that has no seeking of its
// own, passed to the pin upstream of one of its input pins. Filters
// aggregate it and hand out its IMediaSeeking and IMediaPosition.
#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/graph/FilterGraph.h"

namespace {

class CSeekingPassThru final : public CUnknown, public ISeekingPassThru {
 public:
  explicit CSeekingPassThru(LPUNKNOWN outer) : CUnknown(L"Seeking pass-through", outer) {}
  ~CSeekingPassThru() override { delete m_position; }

  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(ISeekingPassThru)) return GetInterface(static_cast<ISeekingPassThru*>(this), ppv);
    if ((riid == __uuidof(IMediaSeeking) || riid == __uuidof(IMediaPosition)) && m_position)
      return m_position->NonDelegatingQueryInterface(riid, ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP Init(BOOL bSupportRendering, IPin* pPin) override {
    CheckPointer(pPin, E_POINTER);
    CAutoLock lock(&m_lock);
    if (m_position) return m_rendering == (bSupportRendering != FALSE) ? m_position->SetPin(pPin) : E_FAIL;
    HRESULT hr = S_OK;
    // The pass-through's interfaces belong to the object that aggregates us.
    if (bSupportRendering)
      m_position = new CRendererPosPassThru(L"Seeking pass-through", GetOwner(), &hr, pPin);
    else
      m_position = new CPosPassThru(L"Seeking pass-through", GetOwner(), &hr, pPin);
    if (FAILED(hr)) {
      delete m_position;
      m_position = nullptr;
      return hr;
    }
    m_rendering = bSupportRendering != FALSE;
    return S_OK;
  }

 private:
  CCritSec m_lock;
  CPosPassThru* m_position = nullptr;
  bool m_rendering = false;
};

}  // namespace

namespace qmv::platform {

HRESULT CreateSeekingPassThru(IUnknown* outer, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  // Aggregation hands out the inner IUnknown only.
  if (outer && riid != __uuidof(IUnknown)) return CLASS_E_NOAGGREGATION;
  auto* object = new CSeekingPassThru(outer);
  object->NonDelegatingAddRef();
  const HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace qmv::platform
