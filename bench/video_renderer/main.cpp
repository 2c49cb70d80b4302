// Figures for the Video Renderer's work per picture: a 1920 x 1080 NV12
// picture converted and scaled by libswscale (bicubic) to the window's size,
// then drawn one to one into a 1920 x 1080 window with StretchDIBits, as the
// renderer does for each sample; also into 1280 x 720 and 2560 x 1440
// windows, and a 1280 x 720 picture into 1920 x 1080. Headless, the window's
// surface is memory, as in the tests.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dshow/filters/VideoFrames.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace {

using qmv::platform::dshow::CVideoFrameConverter;
using qmv::platform::dshow::VideoFrameFormat;
using qmv::platform::dshow::VideoPixelLayout;
using Clock = std::chrono::steady_clock;

template <class F>
double MsPerRun(int runs, F&& f) {
  f();  // warm up
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

void Measure(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight) {
  constexpr int kRuns = 30;
  HWND window = CreateWindowExW(0, L"QmvVideoRendererBench", L"", WS_POPUP | WS_VISIBLE, 0, 0, windowWidth,
                                windowHeight, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "no window\n");
    return;
  }
  VideoFrameFormat format;
  format.layout = VideoPixelLayout::NV12;
  format.width = pictureWidth;
  format.height = pictureHeight;
  format.stride = pictureWidth;
  format.picture = RECT{0, 0, pictureWidth, pictureHeight};
  format.bt709 = true;
  std::vector<BYTE> picture(format.ImageBytes());
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<BYTE>((i * 7) ^ (i >> 11));
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(windowWidth) * windowHeight * 4);
  CVideoFrameConverter converter;
  const RECT whole{0, 0, pictureWidth, pictureHeight};
  auto convert = [&] {
    converter.Convert(format, picture.data(), picture.size(), whole, windowWidth, windowHeight, scaled.data(),
                      windowWidth * 4);
  };
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = windowWidth;
  info.bmiHeader.biHeight = -windowHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  auto draw = [&] {
    HDC dc = GetDC(window);
    StretchDIBits(dc, 0, 0, windowWidth, windowHeight, 0, 0, windowWidth, windowHeight, scaled.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window, dc);
  };
  const double convertMs = MsPerRun(kRuns, convert);
  const double drawMs = MsPerRun(kRuns, draw);
  const double bothMs = MsPerRun(kRuns, [&] {
    convert();
    draw();
  });
  std::printf(
      "%4dx%-4d NV12 -> %4dx%-4d window: convert+scale %6.2f ms, draw %6.2f ms, per picture %6.2f ms "
      "(%5.1f pictures/s)\n",
      pictureWidth, pictureHeight, windowWidth, windowHeight, convertMs, drawMs, bothMs, 1000.0 / bothMs);
  DestroyWindow(window);
}

}  // namespace

int main() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QmvVideoRendererBench";
  RegisterClassExW(&wc);
  Measure(1920, 1080, 1920, 1080);
  Measure(1920, 1080, 1280, 720);
  Measure(1920, 1080, 2560, 1440);
  Measure(1280, 720, 1920, 1080);
  return 0;
}
