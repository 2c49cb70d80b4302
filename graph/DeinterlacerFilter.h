// A small internal transform filter that removes interlacing combs from
// uncompressed YUV video by blending each line with its neighbours. Offered
// for captured video; never registered in the system.
#pragma once

#include "graph/FGFilterInternal.h"
#include "platform/dshow/baseclasses/transfrm.h"

// {96F3E0BE-1BA4-4E79-973D-191FE425C86B}
DEFINE_GUID(CLSID_QmvDeinterlacer, 0x96F3E0BE, 0x1BA4, 0x4E79, 0x97, 0x3D, 0x19, 0x1F, 0xE4, 0x25, 0xC8, 0x6B);

class CDeinterlacerFilter : public CTransformFilter {
 public:
  CDeinterlacerFilter(LPUNKNOWN lpunk, HRESULT* phr);

  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin) override;
};

template <>
inline const CLSID& InternalFilterTraits<CDeinterlacerFilter>::Clsid() {
  return CLSID_QmvDeinterlacer;
}
