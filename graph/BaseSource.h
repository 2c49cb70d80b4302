// The source-filter base of the player's own PCM sources: it answers the
// file-source and source-flag interfaces and makes the single output stream
// when a file is loaded. The stream T opens the file in its construction,
// T(LPCWSTR fileName, CSource* source, HRESULT* phr), and reports a failure
// through phr.
#pragma once

#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/text/atlstr.h"

template <class T>
class CBaseSource : public CSource, public IFileSourceFilter, public IAMFilterMiscFlags {
 public:
  CBaseSource(LPCTSTR name, const CLSID& clsid) : CSource(name, nullptr, clsid) {}

  DECLARE_IUNKNOWN;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == __uuidof(IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* /*pmt*/) override {
    // One file per source: a stream once made (even one that refused its
    // file) stays, and the source takes no other.
    CAutoLock lock(&m_cStateLock);
    if (GetPinCount() > 0) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = S_OK;
    new T(pszFileName ? pszFileName : L"", this, &hr);  // joins the source's pins
    if (FAILED(hr)) return hr;
    m_fileName = pszFileName;
    return S_OK;
  }

  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* /*pmt*/) override {
    if (!ppszFileName) return E_POINTER;
    size_t bytes = (static_cast<size_t>(m_fileName.GetLength()) + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*ppszFileName) return E_OUTOFMEMORY;
    memcpy(*ppszFileName, static_cast<LPCWSTR>(m_fileName), bytes);
    return S_OK;
  }

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 protected:
  CStringW m_fileName;
};
