// The picture of the test-pattern camera: colour bars, a white block that
// moves a step each frame, and the frame's number written along the top as 32
// black or white blocks (the most significant bit first), large enough to
// survive compression, so that a recording can be read back frame by frame.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace qmv::platform::capture {

class CTestPattern {
 public:
  // YUY2, RGB24 (bottom-up, as DIBs are) or I420, of an even size of at
  // least 64 x 48.
  bool Prepare(REFGUID subtype, int width, int height);
  std::size_t FrameBytes() const { return m_background.size(); }
  // Draws frame `number` into `out` (FrameBytes() bytes).
  void Draw(unsigned long number, BYTE* out) const;

 private:
  void Fill(BYTE* out, int x, int y, int w, int h, BYTE r, BYTE g, BYTE b) const;

  GUID m_subtype{};
  int m_width = 0;
  int m_height = 0;
  std::vector<BYTE> m_background;
};

// The height of the number band for a picture `height` rows high.
int TestPatternBandHeight(int height);

// Reads the frame number from the luma (or any one channel) of a top-down
// picture: `row` points at the top row, `pixelStep` is the distance between
// neighbouring pixels' values in bytes (1 for a plane, 2 for YUY2, 3 for
// RGB24), `rowStride` the distance between rows (negative for bottom-up).
unsigned long ReadTestPatternNumber(const BYTE* row, int width, int height, std::ptrdiff_t rowStride, int pixelStep);

}  // namespace qmv::platform::capture
