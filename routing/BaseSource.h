// The base of the player's small PCM source filters: a DirectShow source with
// IFileSourceFilter whose Load creates its single output stream on the file.
#pragma once

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/text/atlstr.h"

// TStream is constructed as TStream(fileName, source, &hr) and opens the file.
template <class TStream>
class CBaseSource : public CSource, public IFileSourceFilter, public IAMFilterMiscFlags {
 public:
  CBaseSource(LPCTSTR name, const CLSID& clsid) : CSource(name, nullptr, clsid) {}

  DECLARE_IUNKNOWN

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == __uuidof(IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }

  // A failed Load keeps its stream, so a second Load is refused as well.
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
    if (GetPinCount() > 0) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = S_OK;
    new TStream(fileName ? fileName : L"", this, &hr);  // joins the source's pins
    if (FAILED(hr)) return hr;
    m_fileName = fileName;
    return S_OK;
  }

  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) override {
    if (!fileName) return E_POINTER;
    const size_t bytes = (size_t(m_fileName.GetLength()) + 1) * sizeof(wchar_t);
    *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*fileName) return E_OUTOFMEMORY;
    std::memcpy(*fileName, static_cast<LPCWSTR>(m_fileName), bytes);
    return S_OK;
  }

  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 private:
  CStringW m_fileName;
};
