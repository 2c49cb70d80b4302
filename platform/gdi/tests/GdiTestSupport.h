// A memory DC over a 32-bit top-down DIB section whose pixels the tests read directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/gdi/wingdi.h"

namespace qmv::gdi_test {

// A 32-bit top-down DIB section; its pixels through `bits`.
inline HBITMAP TopDownDib(int w, int h, std::uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* p = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = static_cast<std::uint32_t*>(p);
  return bitmap;
}

struct DibCanvas {
  DibCanvas(int w, int h, std::uint32_t fill = 0) : width(w), height(h) {
    bitmap = TopDownDib(w, h, &bits);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~DibCanvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  std::uint32_t At(int x, int y) const { return bits[y * width + x] & 0x00FFFFFF; }
  // Rows of characters: '#' where the pixel equals `ink`, '.' elsewhere.
  std::string Picture(std::uint32_t ink) const {
    std::string out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) out += At(x, y) == ink ? '#' : '.';
      out += '\n';
    }
    return out;
  }

  int width, height;
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
};

// Joins picture rows written one per string.
inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) (out += r) += '\n';
  return out;
}

}  // namespace qmv::gdi_test
