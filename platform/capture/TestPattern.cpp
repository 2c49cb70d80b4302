/*
 * Paints numbered test frames in YUY2, RGB24 or I420 and reads the number back out of a picture.
 * Prepare fixes the format and paints the colour bars once into a background; Draw copies that
 * background and paints the moving block and the number band over it, with Fill hiding the pixel
 * layout from both. Draw and ReadTestPatternNumber divide the band into the same columns, so a
 * change to one needs the same change in the other. Prepare must succeed before Draw.
 */
#include "platform/capture/TestPattern.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

constexpr int kNumberBits = 32;

struct Yuv {
  BYTE y, u, v;
};

// Studio-range BT.601, as capture devices deliver.
Yuv ToYuv(BYTE r, BYTE g, BYTE b) {
  // The weights add up to 220: white gives (56100 + 128) / 256 = 219, plus 16 is 235, and black
  // gives 16.
  const int y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
  const int u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
  const int v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
  return {static_cast<BYTE>(std::clamp(y, 0, 255)), static_cast<BYTE>(std::clamp(u, 0, 255)),
          static_cast<BYTE>(std::clamp(v, 0, 255))};
}

struct Rgb {
  BYTE r, g, b;
};

// 75% colour bars.
constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                         {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};

}  // namespace

// A twelfth of the height, made even so that the band ends on a whole I420 chroma row: 480 rows
// give 40, and 48 give 4, raised to 8.
int TestPatternBandHeight(int height) { return std::max(8, (height / 12) & ~1); }

bool CTestPattern::Prepare(REFGUID subtype, int width, int height) {
  // Chroma is shared by pairs of columns, and in I420 also of rows, hence the even sizes. At width
  // 64 each of the 32 number blocks is still two columns wide.
  if (width < 64 || height < 48 || width % 2 || height % 2) return false;
  std::size_t bytes = 0;
  if (subtype == MEDIASUBTYPE_YUY2)
    bytes = static_cast<std::size_t>(width) * height * 2;
  else if (subtype == MEDIASUBTYPE_RGB24)
    bytes = static_cast<std::size_t>((width * 3 + 3) & ~3) * height;
  else if (subtype == MEDIASUBTYPE_I420)
    bytes = static_cast<std::size_t>(width) * height * 3 / 2;
  else
    return false;
  // A refused format returns before this, leaving the previous picture intact. Fill reads these
  // members, so they are set before the bars are painted.
  m_subtype = subtype;
  m_width = width;
  m_height = height;
  m_background.assign(bytes, 0);
  const int bars = static_cast<int>(std::size(kBars));
  for (int i = 0; i < bars; ++i) {
    // Bars on even columns, so that chroma pairs never straddle two bars.
    const int x0 = (width * i / bars) & ~1;
    const int x1 = i + 1 == bars ? width : (width * (i + 1) / bars) & ~1;
    Fill(m_background.data(), x0, 0, x1 - x0, height, kBars[i].r, kBars[i].g, kBars[i].b);
  }
  return true;
}

void CTestPattern::Fill(BYTE* out, int x, int y, int w, int h, BYTE r, BYTE g, BYTE b) const {
  x = std::clamp(x, 0, m_width);
  y = std::clamp(y, 0, m_height);
  w = std::min(w, m_width - x);
  h = std::min(h, m_height - y);
  if (w <= 0 || h <= 0) return;
  if (m_subtype == MEDIASUBTYPE_RGB24) {
    const std::size_t stride = static_cast<std::size_t>((m_width * 3 + 3) & ~3);
    for (int row = y; row < y + h; ++row) {
      // Row 0 of the picture goes to the last stride of the buffer, because the rows are stored
      // bottom-up.
      BYTE* p = out + stride * static_cast<std::size_t>(m_height - 1 - row) + static_cast<std::size_t>(x) * 3;
      for (int i = 0; i < w; ++i, p += 3) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    }
    return;
  }
  const Yuv c = ToYuv(r, g, b);
  if (m_subtype == MEDIASUBTYPE_YUY2) {
    // Widened to whole pixel pairs, which share one U and V: x = 3, w = 2 paints columns 2 to 5.
    const int x0 = x & ~1, x1 = (x + w + 1) & ~1;
    for (int row = y; row < y + h; ++row) {
      BYTE* p = out + static_cast<std::size_t>(row) * m_width * 2 + static_cast<std::size_t>(x0) * 2;
      for (int i = x0; i < x1; i += 2, p += 4) {
        p[0] = c.y;
        p[1] = c.u;
        p[2] = c.y;
        p[3] = c.v;
      }
    }
    return;
  }
  // I420: the Y plane, then quarter-size U and V planes.
  for (int row = y; row < y + h; ++row) std::memset(out + static_cast<std::size_t>(row) * m_width + x, c.y, w);
  BYTE* uPlane = out + static_cast<std::size_t>(m_width) * m_height;
  BYTE* vPlane = uPlane + static_cast<std::size_t>(m_width / 2) * (m_height / 2);
  // Rounded outwards, so that a half-covered chroma sample is painted too: x = 3, w = 2 takes
  // chroma columns 1 and 2.
  const int cx0 = x / 2, cx1 = (x + w + 1) / 2, cy0 = y / 2, cy1 = (y + h + 1) / 2;
  for (int row = cy0; row < cy1; ++row) {
    std::memset(uPlane + static_cast<std::size_t>(row) * (m_width / 2) + cx0, c.u, cx1 - cx0);
    std::memset(vPlane + static_cast<std::size_t>(row) * (m_width / 2) + cx0, c.v, cx1 - cx0);
  }
}

void CTestPattern::Draw(unsigned long number, BYTE* out) const {
  std::memcpy(out, m_background.data(), m_background.size());
  const int band = TestPatternBandHeight(m_height);
  // The moving block, below the number band.
  const int block = std::max(16, (m_height / 8) & ~1);
  const int travel = std::max(2, m_width - block);
  // Eight pixels a frame, wrapping at the travel: at 640 x 480 the travel is 580, so frame 73 is
  // at 584 % 580 = 4.
  const int x = static_cast<int>((number * 8UL) % static_cast<unsigned long>(travel)) & ~1;
  Fill(out, x, band + (m_height - band - block) / 2, block, block, 255, 255, 255);
  for (int bit = 0; bit < kNumberBits; ++bit) {
    const bool on = (number >> (kNumberBits - 1 - bit)) & 1;
    const int x0 = (m_width * bit / kNumberBits) & ~1;
    const int x1 = bit + 1 == kNumberBits ? m_width : (m_width * (bit + 1) / kNumberBits) & ~1;
    // In the YUV formats ToYuv turns these levels into luma 218 and 30, still far on either side
    // of the reader's threshold of 128.
    const BYTE level = on ? 235 : 16;
    Fill(out, x0, 0, x1 - x0, band, level, level, level);
  }
}

unsigned long ReadTestPatternNumber(const BYTE* row, int width, int height, std::ptrdiff_t rowStride, int pixelStep) {
  const int band = TestPatternBandHeight(height);
  const BYTE* middle = row + rowStride * (band / 2);
  unsigned long number = 0;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    const int x0 = (width * bit / kNumberBits) & ~1;
    const int x1 = bit + 1 == kNumberBits ? width : (width * (bit + 1) / kNumberBits) & ~1;
    const int centre = (x0 + x1) / 2;
    // Sampled at the block's centre, away from edges that compression blurs. Shifting left makes
    // the first block the highest bit.
    number = (number << 1) | (middle[static_cast<std::ptrdiff_t>(centre) * pixelStep] > 128 ? 1UL : 0UL);
  }
  return number;
}

}  // namespace qmv::platform::capture
