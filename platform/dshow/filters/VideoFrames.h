// The uncompressed pictures the Video Renderer takes, and their conversion
// to the 32-bit BGR pixels GDI draws: RGB32, RGB24, YUY2, UYVY, NV12, YV12,
// I420/IYUV and 10-bit P010, in VIDEOINFOHEADER or VIDEOINFOHEADER2.
//
// A picture's rows are `biWidth` pixels apart (the decoder's stride); RGB
// with a positive height is stored bottom-up, YUV always top-down. Colour
// comes from the extended format of VIDEOINFOHEADER2's control flags; an
// untagged picture is BT.601 below 720 lines and BT.709 from 720 on, limited
// range.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"

struct SwsContext;

namespace qmv::platform::dshow {

enum class VideoPixelLayout { RGB32, RGB24, YUY2, UYVY, NV12, YV12, I420, P010 };

struct VideoFrameFormat {
  VideoPixelLayout layout = VideoPixelLayout::RGB32;
  int width = 0;  // the picture as laid out in the buffer
  int height = 0;
  int stride = 0;  // bytes from one row of the first plane to the next
  bool bottomUp = false;
  RECT picture{};  // the part of the buffer that is the picture (rcSource, or all of it)
  bool bt709 = false;
  bool fullRange = false;
  REFERENCE_TIME frameDuration = 0;  // AvgTimePerFrame
  LONG aspectX = 0, aspectY = 0;     // the picture's aspect ratio; 0 when not given
  DWORD bitRate = 0, bitErrorRate = 0;

  // Bytes one picture takes in the buffer.
  std::size_t ImageBytes() const;
  int PictureWidth() const { return picture.right - picture.left; }
  int PictureHeight() const { return picture.bottom - picture.top; }
};

// Reads a media type the renderer can take; false for any other (a
// compressed or unknown subtype, a format block too short, a size that is
// not positive or odd where chroma is subsampled).
bool DescribeVideoType(const AM_MEDIA_TYPE& mt, VideoFrameFormat* format);

// A video processor's colour controls: brightness added to luma (in 8-bit
// steps), contrast scaling luma around black, hue turning chroma in degrees,
// saturation scaling chroma around grey.
struct PictureColourAdjustment {
  double brightness = 0, contrast = 1, hue = 0, saturation = 1;
  bool IsIdentity() const;
};
// Applies them to a YUV picture in place, in its own samples; RGB pictures
// and the identity are left as they are.
void AdjustPictureColours(const VideoFrameFormat& format, BYTE* data, const PictureColourAdjustment& adjustment);

// Converts a rectangle of a picture to a width x height block of 32-bit BGR
// pixels (top-down, `outStride` bytes a row), scaling with bicubic filtering.
// The conversion context is kept while the format and sizes stay the same.
class CVideoFrameConverter {
 public:
  CVideoFrameConverter() = default;
  ~CVideoFrameConverter();
  CVideoFrameConverter(const CVideoFrameConverter&) = delete;
  CVideoFrameConverter& operator=(const CVideoFrameConverter&) = delete;

  // False when the rectangle is not inside the picture, a size is not
  // positive, the buffer is shorter than a picture or scaling fails.
  bool Convert(const VideoFrameFormat& format, const BYTE* data, std::size_t size, const RECT& source, int width,
               int height, std::uint8_t* out, int outStride);

 private:
  SwsContext* m_sws = nullptr;
  VideoFrameFormat m_format{};
  int m_srcWidth = 0, m_srcHeight = 0, m_dstWidth = 0, m_dstHeight = 0;
};

}  // namespace qmv::platform::dshow
