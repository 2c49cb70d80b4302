// One subtitle line re-rasterized per frame at 3840 x 2160: forty characters of
// DejaVu Sans at 108 pixels, a 6-pixel border, a shadow and a gaussian blur of
// sigma 4 (a script's \blur2 scaled from 1080 lines), then shadow, border and
// body blended into the frame. Prints milliseconds per line for the SSE2 and
// the AVX2 kernels, and the share of each stage.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "subtitles/subpic/Rasterizer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Times {
  double outline = 0, widen = 0, rasterize = 0, blend = 0;
};

}  // namespace

// An optional argument sets the number of measured rounds (a profiler wants few).
int main(int argc, char** argv) {
  const int pixels = 108;
  CGlyphFontMap fonts;
  FT_Face face = nullptr;
  if (!fonts.Library() ||
      FT_New_Face(fonts.Library(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
    std::fprintf(stderr, "DejaVu Sans is missing\n");
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, pixels * 64);
  fonts.AddFace(L"DejaVu Sans", face, static_cast<int>(face->size->metrics.ascender >> 6));
  const std::wstring text = L"The quick brown fox jumps over the lazy";  // forty characters with the space
  std::vector<int> advances;
  for (wchar_t ch : text) {
    FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    advances.push_back(static_cast<int>(face->glyph->advance.x >> 6));
  }

  const int width = 3840, height = 2160;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height, 0xFF000000u);
  SubPicDesc spd;
  spd.w = width;
  spd.h = height;
  spd.bpp = 32;
  spd.pitch = width * 4;
  spd.bits = reinterpret_cast<BYTE*>(frame.data());
  auto ellipse = std::make_shared<CEllipse>(48, 48);

  for (bool avx2 : {false, true}) {
    Rasterizer probe;
    if (avx2 && !probe.UsesAvx2()) {
      std::printf("AVX2: not offered by this processor\n");
      continue;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Times t;
    int planeWidth = 0, planeHeight = 0;
    for (int round = 0; round < rounds + 5; ++round) {
      Rasterizer r;
      r.SetUseAvx2(avx2);
      const auto t0 = Clock::now();
      int x = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        r.AddGlyphOutline(i == 0, L"DejaVu Sans", static_cast<std::uint16_t>(text[i]), x, fonts);
        x += advances[i];
      }
      r.BuildOutline();
      const auto t1 = Clock::now();
      r.ellipse = ellipse;
      r.outlineData->wideBorder = 48;
      r.WidenOutline(48);
      const auto t2 = Clock::now();
      r.Rasterize(0, 0, 0, 4.0);
      const auto t3 = Clock::now();
      const DWORD shadow[4] = {0x80000000, 0xFFFFFFFF, 0, 0};
      const DWORD border[4] = {0xFF000000, 0xFFFFFFFF, 0, 0};
      const DWORD body[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0, 0};
      const RECT all{0, 0, width, height};
      r.Draw(spd, all, nullptr, 200 * 8 + 24, 1800 * 8 + 24, shadow, true, true);
      r.Draw(spd, all, nullptr, 200 * 8, 1800 * 8, border, false, true);
      r.Draw(spd, all, nullptr, 200 * 8, 1800 * 8, body, true, false);
      const auto t4 = Clock::now();
      if (round < 5) continue;  // warm-up
      t.outline += Ms(t1 - t0);
      t.widen += Ms(t2 - t1);
      t.rasterize += Ms(t3 - t2);
      t.blend += Ms(t4 - t3);
      planeWidth = r.overlayData->overlayWidth;
      planeHeight = r.overlayData->overlayHeight;
    }
    const double total = (t.outline + t.widen + t.rasterize + t.blend) / rounds;
    std::printf(
        "%s: %.2f ms per line (outlines %.2f, widening %.2f, coverage and blur %.2f, three blends %.2f); "
        "planes %d x %d\n",
        avx2 ? "AVX2" : "SSE2", total, t.outline / rounds, t.widen / rounds, t.rasterize / rounds, t.blend / rounds,
        planeWidth, planeHeight);
  }
  std::printf("target: at most 8 ms per line\n");
  return 0;
}
