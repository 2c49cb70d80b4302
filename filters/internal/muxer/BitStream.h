// A most-significant-bit-first bit and byte writer over an IStream. With
// throwOnError set, a failed write or seek of the stream is raised as its
// HRESULT (a C++ exception of type HRESULT), which the muxer thread catches
// and reports to the graph.
#pragma once

#include "platform/com/atlbase.h"
#include "platform/com/objidl.h"
#include "platform/dshow/baseclasses/combase.h"

DECLARE_INTERFACE_IID_(IBitStream, IUnknown, "30AB78C7-5259-4594-AEFE-9C0FC2F08A5E") {
  STDMETHOD_(UINT64, GetPosition)() PURE;
  // The new position, or ~0 when the seek fails.
  STDMETHOD_(UINT64, SeekTo)(UINT64 pos) PURE;
  STDMETHOD(WriteBytes)(const void* pData, int len) PURE;
  STDMETHOD(WriteBits)(UINT64 value, int count) PURE;
  STDMETHOD_(void, FlushBits)() PURE;
  STDMETHOD_(void, WriteText)(LPCSTR text, bool fixLineEnds) PURE;

 protected:
  ~IBitStream() = default;
};

class CBitStream : public CUnknown, public IBitStream {
 public:
  CBitStream(IStream* pStream, bool throwOnError = false);
  ~CBitStream() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP_(UINT64) GetPosition() override;
  STDMETHODIMP_(UINT64) SeekTo(UINT64 pos) override;
  STDMETHODIMP WriteBytes(const void* pData, int len) override;
  STDMETHODIMP WriteBits(UINT64 value, int count) override;
  STDMETHODIMP_(void) FlushBits() override;
  STDMETHODIMP_(void) WriteText(LPCSTR text, bool fixLineEnds) override;

 private:
  HRESULT WriteByte(BYTE b);

  CComPtr<IStream> m_pStream;
  bool m_fThrowError;
  UINT64 m_bitbuff = 0;
  int m_bitlen = 0;
};
