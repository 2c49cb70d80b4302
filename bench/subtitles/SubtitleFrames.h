// The frames the subtitle benchmarks draw into: a 32-bit picture described
// for our renderer, and libass's images laid over it as a player would, so
// that libass's figures include the compositing our renderer does itself.
#pragma once

extern "C" {
#include <ass/ass.h>
}

#include <cstdint>
#include <vector>

#include "subtitles/subpic/SubPicInterfaces.h"

inline SubPicDesc FrameDesc(std::vector<uint32_t>& frame, int width, int height) {
  SubPicDesc spd;
  spd.w = width;
  spd.h = height;
  spd.bpp = 32;
  spd.pitch = width * 4;
  spd.bits = reinterpret_cast<BYTE*>(frame.data());
  spd.videoRect = RECT{0, 0, width, height};
  return spd;
}

inline void Composite(std::vector<uint32_t>& frame, int width, int height, const ASS_Image* image) {
  for (; image; image = image->next) {
    const unsigned opacity = 255 - (image->color & 0xFF);
    const unsigned sr = image->color >> 24, sg = (image->color >> 16) & 0xFF, sb = (image->color >> 8) & 0xFF;
    for (int y = 0; y < image->h; ++y) {
      const int fy = image->dst_y + y;
      if (fy < 0 || fy >= height) continue;
      for (int x = 0; x < image->w; ++x) {
        const int fx = image->dst_x + x;
        if (fx < 0 || fx >= width) continue;
        const unsigned a = (opacity * (image->bitmap[y * image->stride + x] + 1u)) >> 8;
        uint32_t& p = frame[static_cast<size_t>(fy) * width + fx];
        const unsigned b = ((p & 0xFF) * (256 - a) + sb * (a + 1)) >> 8;
        const unsigned g = (((p >> 8) & 0xFF) * (256 - a) + sg * (a + 1)) >> 8;
        const unsigned r = (((p >> 16) & 0xFF) * (256 - a) + sr * (a + 1)) >> 8;
        const unsigned alpha = (((p >> 24) + 1) * (256 - a) - 1) >> 8;
        p = b | g << 8 | r << 16 | alpha << 24;
      }
    }
  }
}
