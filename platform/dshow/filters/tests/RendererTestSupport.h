// What the video renderers' tests share: a memory DC with a bitmap selected,
// as applications hand the renderers' mixer bitmaps (a 32-bit DIB section of
// one colour, or a device-dependent bitmap, which the renderers refuse), and
// a look in the filter mapper.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/gdi/wingdi.h"

namespace qmv::platform::dshow::test {

struct BitmapDc {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  BitmapDc(bool dib, std::uint32_t color) {
    if (dib) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = 16;
      info.bmiHeader.biHeight = 16;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      if (bits) std::fill_n(static_cast<std::uint32_t*>(bits), 16 * 16, color);
    } else {
      bitmap = CreateCompatibleBitmap(dc, 16, 16);
    }
    old = SelectObject(dc, bitmap);
  }
  ~BitmapDc() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// Whether the mapper lists a filter of `clsid` among those taking video, at
// any merit.
inline bool MapperListsVideoFilter(REFCLSID clsid) {
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)))) return false;
  CComPtr<IEnumMoniker> found;
  GUID types[] = {MEDIATYPE_Video, GUID_NULL};
  if (mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_DO_NOT_USE, TRUE, 1, types, nullptr, nullptr, TRUE, FALSE, 0,
                                  nullptr, nullptr, nullptr) != S_OK)
    return false;
  for (CComPtr<IMoniker> moniker; found->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    CComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)))) continue;
    CLSID made{};
    filter->GetClassID(&made);
    if (made == clsid) return true;
  }
  return false;
}

}  // namespace qmv::platform::dshow::test
