/*
 * Settles the connection of an output pin that offers a single type, MEDIATYPE_Stream with the
 * subtype given at construction. CheckMediaType ignores the format block.
 */
#include "filters/internal/muxer/StreamOutputPin.h"

#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

CStreamOutputPin::CStreamOutputPin(LPCWSTR pObjectName, LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock,
                                   HRESULT* phr, const GUID& subtype)
    : CBaseOutputPin(pObjectName, pFilter, pLock, phr, pName), m_subtype(subtype) {}

HRESULT CStreamOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  // The file's bytes travel through the downstream IStream and not in samples, so the smallest
  // allocator will do.
  pProperties->cBuffers = 1;
  pProperties->cbBuffer = 1;
  return SetAllocatorPropertiesChecked(pAlloc, pProperties);
}

HRESULT CStreamOutputPin::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Stream && pmt->subtype == m_subtype ? S_OK : E_INVALIDARG;
}

HRESULT CStreamOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  // Position 0 is the only entry; this success code ends the enumeration.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pmt->ResetFormatBuffer();
  pmt->InitMediaType();
  pmt->majortype = MEDIATYPE_Stream;
  pmt->subtype = m_subtype;
  pmt->formattype = FORMAT_None;
  return S_OK;
}
