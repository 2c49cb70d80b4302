// Pictures of a media sample written into Direct3D 9 surfaces: the Direct3D
// format that holds each layout the renderers take, and the copy of a
// picture's rectangle into a locked surface of that format. RGB24 becomes
// X8R8G8B8, I420 is written as YV12 with its chroma planes swapped, and a
// bottom-up RGB picture is written top-down, as surfaces always are.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/dshow/filters/VideoFrames.h"

namespace qmv::platform::dshow {

// The surface format for a layout.
D3DFORMAT SurfaceFormatOf(VideoPixelLayout layout);
// The size a surface needs for the picture: its rectangle, rounded down to
// whole chroma samples.
SIZE SurfaceSizeOf(const VideoFrameFormat& format);
// Writes the picture into the locked surface (of SurfaceFormatOf and at least
// SurfaceSizeOf); false when the buffer is shorter than a picture.
bool CopyPictureToSurface(const VideoFrameFormat& format, const BYTE* data, std::size_t size,
                          const D3DLOCKED_RECT& locked);
// The colour information (a DXVA2_ExtendedFormat value) a YUV surface
// carries for the device's conversion to RGB.
DWORD ExtendedFormatOf(const VideoFrameFormat& format);

// Draws the picture into `destination` of `target` (an RGB surface) through
// `scratch`, a surface of the picture's own format on the target's device:
// made when there is none, made again when the device, the format or the
// size changed. The device converts YUV to RGB and scales.
HRESULT StretchPictureToSurface(const VideoFrameFormat& format, const BYTE* data, std::size_t size,
                                IDirect3DSurface9** scratch, IDirect3DSurface9* target, const RECT& destination);

// One field of an interlaced picture (the even rows, or the odd ones with
// `bottom`) as a picture of its own, half as tall, in `rows`; false when the
// picture cannot be split (4:2:0 chroma needs a height that is a multiple of
// four).
bool ExtractField(const VideoFrameFormat& frame, const BYTE* data, std::size_t size, bool bottom,
                  std::vector<BYTE>* rows, VideoFrameFormat* field);

}  // namespace qmv::platform::dshow
