// Figures for the drawing layer: BitBlt and AlphaBlend of a 1920 x 1080 32-bit
// image against memcpy of the same bytes, and DrawTextW of a 40-character line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gdi/userdraw.h"

namespace {

using Clock = std::chrono::steady_clock;

HDC Canvas(int w, int h, void** bits, HBITMAP* bitmap) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  *bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, *bitmap);
  return dc;
}

template <class F>
double SecondsPerRun(int runs, F&& f) {
  f();  // warm up
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

}  // namespace

int main() {
  const int w = 1920, h = 1080;
  const double bytes = static_cast<double>(w) * h * 4;
  void *srcBits, *dstBits;
  HBITMAP srcBitmap, dstBitmap;
  HDC src = Canvas(w, h, &srcBits, &srcBitmap), dst = Canvas(w, h, &dstBits, &dstBitmap);
  auto* s = static_cast<std::uint32_t*>(srcBits);
  for (int i = 0; i < w * h; ++i) s[i] = 0x80000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8) % 0x808080;
  const int runs = 40;
  double copy = SecondsPerRun(runs, [&] { std::memcpy(dstBits, srcBits, static_cast<std::size_t>(bytes)); });
  double blt = SecondsPerRun(runs, [&] { BitBlt(dst, 0, 0, w, h, src, 0, 0, SRCCOPY); });
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  double alpha = SecondsPerRun(10, [&] { AlphaBlend(dst, 0, 0, w, h, src, 0, 0, w, h, blend); });
  std::printf("memcpy 1920x1080x32:     %7.2f GB/s\n", bytes / copy / 1e9);
  std::printf("BitBlt SRCCOPY:          %7.2f GB/s (%.2fx memcpy time; target <= 1.5x)\n", bytes / blt / 1e9,
              blt / copy);
  std::printf("AlphaBlend premultiplied:%7.2f GB/s (%.2fx memcpy time)\n", bytes / alpha / 1e9, alpha / copy);

  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0,
                           L"Segoe UI");  // 12 points at 96 DPI
  SelectObject(dst, font);
  SetBkMode(dst, TRANSPARENT);
  const wchar_t* line = L"The quick brown fox jumps over a lazy dog";  // 40 characters after trimming
  RECT r{0, 0, 600, 30};
  const int lines = 20000;
  // The best of a few rounds: on a machine shared with builds a single
  // round mostly measures the other processes.
  double text = 1e9;
  for (int round = 0; round < 5; ++round)
    text = std::min(
        text, SecondsPerRun(lines, [&] { DrawTextW(dst, line, 40, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX); }));
  std::printf("DrawTextW 40 chars 12pt: %9.0f lines/s, best of 5 rounds (target >= 100000)\n", 1.0 / text);
  DeleteDC(src);
  DeleteDC(dst);
  DeleteObject(srcBitmap);
  DeleteObject(dstBitmap);
  DeleteObject(font);
  return 0;
}
