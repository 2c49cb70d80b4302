// The conversion of video frames (NV12, YV12, YUY2, UYVY, P010) to RGB
// that StretchRect runs as a drawing pass.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

// How the conversion shader finds a format's samples; -1 for formats it
// does not read.
int VideoLayout(D3DFORMAT format);

// The rows taking (Y, Cb, Cr, 1) on the 8-bit scale to red, green and blue
// in 0..1, from a DXVA2_ExtendedFormat value (0: all unknown) and the
// frame's height, which picks the matrix when the value does not.
void VideoMatrix(DWORD extendedFormat, UINT height, float rows[3][4]);

}  // namespace qmv::platform::d3d9
