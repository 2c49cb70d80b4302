// Pixel and media-type helpers of the player's deinterlacer: a vertical blend
// of one frame plane, and the normaliser of uncompressed video format blocks.
#pragma once

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"

// Every output row blended from its neighbouring source rows, byte by byte:
// the first and last rows as the rounded-up average of two rows, the others as
// (above + 2 * centre + below + 2) / 4. Rows are written to the width rounded
// up to 4 bytes (16 when the source pitch is a multiple of 16), so they must
// have that much room. A plane of one row is copied.
void BlendDeinterlacePlane(BYTE* dst, const BYTE* src, DWORD widthBytes, DWORD rows, LONG dstPitch, LONG srcPitch);

// Gives an uncompressed VideoInfo or VideoInfo2 type the exact block size of its
// kind (and the standard colour masks of a bit-field format). A type of another
// kind, or whose block is shorter than its fixed header, stays unchanged.
void AdjustVideoFormatBlock(AM_MEDIA_TYPE* mediaType);
