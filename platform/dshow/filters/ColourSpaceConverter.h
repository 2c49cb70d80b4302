// The Color Space Converter (CLSID_Colour): a transform between the
// uncompressed RGB layouts. It takes 32-, 24- and 16-bit (5:6:5 and 5:5:5)
// RGB in VIDEOINFOHEADER and gives 32- or 24-bit RGB of the same size,
// keeping the picture's orientation (a top-down input, negative height, stays
// top-down). Palettes (8-bit RGB) and YUV are not converted.
//
// Made by class identifier only: there is no entry in the filter mapper.
#pragma once

#include "platform/dshow/baseclasses/transfrm.h"

namespace qmv::platform::dshow {

class CColourSpaceConverter final : public CTransformFilter {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  explicit CColourSpaceConverter(LPUNKNOWN unk);

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

}  // namespace qmv::platform::dshow
