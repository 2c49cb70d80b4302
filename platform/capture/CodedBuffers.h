// What the capture library's coding filters (the compressors and the DV
// Video Decoder) share: their output allocator sized for the largest
// buffer they make, and their entry in a compressor category.
#pragma once

#include <algorithm>

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

// At least `buffers` buffers of `bytes`; E_FAIL when the allocator gives less.
inline HRESULT SetCodedBuffers(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props, LONG buffers, LONG bytes) {
  props->cBuffers = std::max<LONG>(props->cBuffers, buffers);
  props->cbBuffer = std::max<LONG>(props->cbBuffer, bytes);
  if (props->cbAlign <= 0) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

// Writes `clsid` as `name` into the compressor `category`, one input and one
// output pin of the given types.
inline void RegisterCompressorEntry(REFCLSID clsid, LPCWSTR name, REFCLSID category, const REGPINTYPES* inTypes,
                                    UINT inCount, const REGPINTYPES* outTypes, UINT outCount) {
  ATL::CComPtr<IFilterMapper2> mapper;
  if (FAILED(mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER))) return;
  REGFILTERPINS pins[] = {
      {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, inCount, inTypes},
      {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, outCount, outTypes}};
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  // A compressor is chosen by the user, never by intelligent connection.
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = 2;
  filter.rgPins = pins;
  mapper->RegisterFilter(clsid, name, nullptr, &category, name, &filter);
}

}  // namespace qmv::platform::capture
