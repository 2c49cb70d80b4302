/*
 * Opens one file and offers its bytes through a single output pin as a stream type. Load opens the
 * file, builds the type and hands it to the pin, which accepts no connection before that; reads
 * then go from the pin to the file or the queue without passing through here.
 */
#include "platform/dshow/filters/FileSourceAsync.h"

#include <new>

#include "platform/com/objbase.h"
#include "platform/dshow/filters/filesource.h"

namespace qmv::platform::dshow {

// The pin is given the addresses of the lock, file and queue, so these must stay declared before
// it.
CFileSourceAsync::CFileSourceAsync(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"File Source (Async)", pUnk, &m_lock, CLSID_AsyncReader),
      m_pin(this, &m_lock, &m_file, &m_queue, phr) {}

STDMETHODIMP CFileSourceAsync::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFileSourceAsync::Load(LPCWSTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pszFileName, E_POINTER);
  CAutoLock lock(&m_lock);
  if (m_file.IsOpen()) return E_UNEXPECTED;
  // Opened before anything is stored, so after a failure Load can be tried again.
  HRESULT hr = m_file.Open(pszFileName);
  if (FAILED(hr)) return hr;

  // The bytes of a file, one at a time; what they mean is for the parser
  // downstream to say, helped by the subtype the caller knows.
  CMediaType mt(&MEDIATYPE_Stream);
  // Only the subtype is taken from the caller's type.
  mt.SetSubtype(pmt ? &pmt->subtype : &MEDIASUBTYPE_NULL);
  mt.SetSampleSize(1);
  mt.SetTemporalCompression(FALSE);
  m_mt = mt;
  m_fileName = pszFileName;
  m_pin.SetOfferedType(m_mt);
  return S_OK;
}

STDMETHODIMP CFileSourceAsync::GetCurFile(LPWSTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  CheckPointer(ppszFileName, E_POINTER);
  *ppszFileName = nullptr;
  CAutoLock lock(&m_lock);
  if (!m_file.IsOpen()) {
    if (pmt) static_cast<CMediaType*>(pmt)->InitMediaType();
    return E_FAIL;
  }
  // The caller gets both name and type or neither: if the type cannot be copied, the name is freed
  // again.
  HRESULT hr = AMGetWideString(m_fileName.c_str(), ppszFileName);
  if (FAILED(hr)) return hr;
  if (pmt) {
    hr = CopyMediaType(pmt, &m_mt);
    if (FAILED(hr)) {
      CoTaskMemFree(*ppszFileName);
      *ppszFileName = nullptr;
      return hr;
    }
  }
  return S_OK;
}

HRESULT CreateFileSourceAsync(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (pUnkOuter && riid != __uuidof(IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) CFileSourceAsync(pUnkOuter, &hr);
  if (!filter) return E_OUTOFMEMORY;
  // A new object counts no references. This one keeps it alive through the query, and its release
  // deletes the filter if the query failed.
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

}  // namespace qmv::platform::dshow
