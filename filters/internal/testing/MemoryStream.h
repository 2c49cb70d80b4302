// An IStream over a growable byte array, with writes that can be made to fail
// from a given size on; and a sink filter whose input pin offers it, as a
// file writer's does, for the multiplexers' tests.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objidl.h"
#include "platform/dshow/baseclasses/amfilter.h"

namespace qmvtest {

class CMemoryIStream final : public IStream {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override;
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override;
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  std::vector<BYTE> Bytes();
  // Writes that would make the data longer than this fail with STG_E_MEDIUMFULL.
  std::atomic<LONGLONG> failBeyond{-1};

 private:
  std::mutex m_mutex;
  std::vector<BYTE> m_data;
  size_t m_pos = 0;
  std::atomic<ULONG> m_ref{1};
};

class CStreamSinkFilter;

class CStreamSinkPin : public CBaseInputPin {
 public:
  CStreamSinkPin(CStreamSinkFilter* filter, CCritSec* lock, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  STDMETHODIMP EndOfStream() override;

 private:
  CStreamSinkFilter* m_sink;
};

class CStreamSinkFilter : public CBaseFilter {
 public:
  CStreamSinkFilter();
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* Pin() { return &m_pin; }
  CMemoryIStream& Stream() { return *m_stream; }
  int EndOfStreamCount() const { return m_eos; }

 private:
  friend class CStreamSinkPin;
  CCritSec m_lock;
  CStreamSinkPin m_pin;
  CComPtr<CMemoryIStream> m_stream;
  std::atomic<int> m_eos{0};
};

}  // namespace qmvtest
