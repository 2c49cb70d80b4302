// The File Source (Async) filter object: its file, its request queue and its
// output pin. See filesource.h for what callers see.
//
// Locks: the filter lock (shared with the pin) guards loading and
// connections; reads never take it. The file's lock and the queue's lock are
// leaves: nothing else is taken while either is held.
#pragma once

#include <string>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/filters/AsyncFile.h"
#include "platform/dshow/filters/AsyncRequestQueue.h"
#include "platform/dshow/filters/FileSourceOutputPin.h"

namespace qmv::platform::dshow {

class CFileSourceAsync : public CBaseFilter, public IFileSourceFilter {
 public:
  CFileSourceAsync(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  // IFileSourceFilter. One file per filter: a second Load is E_UNEXPECTED.
  STDMETHODIMP Load(LPCWSTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  // Before a file is loaded: E_FAIL, a null name and an empty type.
  STDMETHODIMP GetCurFile(LPWSTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

 private:
  CCritSec m_lock;
  // Destroyed in reverse: the pin, then the queue (joining its worker), then
  // the file the worker reads.
  CAsyncFile m_file;
  CAsyncRequestQueue m_queue{&m_file};
  CFileSourceOutputPin m_pin;
  std::wstring m_fileName;
  CMediaType m_mt;
};

}  // namespace qmv::platform::dshow
