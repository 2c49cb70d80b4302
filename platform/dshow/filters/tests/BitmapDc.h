// A memory DC with a bitmap selected, as applications hand the renderers'
// mixer bitmaps: a 32-bit DIB section of one colour, or a device-dependent
// bitmap, which the renderers refuse.
#pragma once

#include <algorithm>
#include <cstdint>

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

}  // namespace qmv::platform::dshow::test
