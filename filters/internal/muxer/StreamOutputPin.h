// An output pin that writes a byte stream into the downstream pin's IStream
// rather than delivering samples: it offers and accepts MEDIATYPE_Stream of
// its one subtype, and a buffer of one byte is all it needs.
#pragma once

#include "platform/dshow/baseclasses/amfilter.h"

class CStreamOutputPin : public CBaseOutputPin {
 public:
  CStreamOutputPin(LPCWSTR pObjectName, LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   const GUID& subtype);

  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

 private:
  GUID m_subtype;
};
