// What a video surface says about its colours, for StretchRect's
// conversion to RGB: a DXVA2_ExtendedFormat value (a DWORD) stored on the
// surface with SetPrivateData under QMV_D3D9_VIDEO_EXTENDED_FORMAT. Without
// it, or where it leaves a field unknown, frames at least 720 rows tall are
// BT.709 and smaller ones BT.601, in the 16-235 range.
#pragma once

#include "platform/base/guid.h"

// {5B1E6D0C-3F77-4B8E-9C1A-2D6F0E4A7B31}
DEFINE_GUID(QMV_D3D9_VIDEO_EXTENDED_FORMAT, 0x5B1E6D0C, 0x3F77, 0x4B8E, 0x9C, 0x1A, 0x2D, 0x6F, 0x0E, 0x4A, 0x7B, 0x31);

// Fields of DXVA2_ExtendedFormat read here (bit positions of the value).
#define QMV_EXTENDED_FORMAT_NOMINAL_RANGE(value) (((value) >> 12) & 0x7)
#define QMV_EXTENDED_FORMAT_TRANSFER_MATRIX(value) (((value) >> 15) & 0x7)
