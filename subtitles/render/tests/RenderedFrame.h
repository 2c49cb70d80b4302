// A text subtitle drawn into a frame of its own, for tests that look at what
// the subtitle shows: 32-bit pixels starting transparent black (the top byte
// is transparency), and the box the renderer says it drew.
#pragma once

#include <cstdint>
#include <vector>

#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace qmv::testing {

struct RenderedFrame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  CRect box{0, 0, 0, 0};
  HRESULT hr = E_FAIL;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline RenderedFrame RenderTextSubtitle(CRenderedTextSubtitle& text, REFERENCE_TIME time, int width, int height) {
  RenderedFrame out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  SubPicDesc spd;
  spd.type = 0;
  spd.w = width;
  spd.h = height;
  spd.bpp = 32;
  spd.pitch = width * 4;
  spd.bits = reinterpret_cast<BYTE*>(out.pixels.data());
  spd.videoRect = CRect(0, 0, width, height);
  RECT box{0, 0, 0, 0};
  out.hr = text.Render(spd, time, 25.0, box);
  out.box = box;
  return out;
}

}  // namespace qmv::testing
