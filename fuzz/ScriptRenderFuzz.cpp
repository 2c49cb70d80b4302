// Whole scripts through the own text renderer: the input opens as an ASS/SSA
// script (other text formats are recognised as the reader allows) and a few
// frames are drawn into a small 32-bit picture, at the start and the middle
// of the first entries and at fixed times.
#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

constexpr int kWidth = 192, kHeight = 108;

void Draw(CRenderedTextSubtitle& rts, std::vector<std::uint32_t>& pixels, REFERENCE_TIME at) {
  std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
  SubPicDesc spd;
  spd.type = 0;
  spd.w = kWidth;
  spd.h = kHeight;
  spd.bpp = 32;
  spd.pitch = kWidth * 4;
  spd.bits = reinterpret_cast<BYTE*>(pixels.data());
  spd.videoRect = CRect(0, 0, kWidth, kHeight);
  RECT box{0, 0, 0, 0};
  rts.Render(spd, at, 25.0, box);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CCritSec lock;
  CRenderedTextSubtitle rts(&lock);
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!rts.OpenText(CString(text.c_str()), L"fuzz", L"", L".ass")) return 0;
  std::vector<std::uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  const size_t count = std::min<size_t>(rts.GetCount(), 3);
  for (size_t i = 0; i < count; ++i) {
    const STSEntry& e = rts[i];
    Draw(rts, pixels, e.start);
    Draw(rts, pixels, e.start / 2 + e.end / 2);
  }
  for (REFERENCE_TIME at : {0LL, 15000000LL}) Draw(rts, pixels, at);
  return 0;
}
