/*
 * Turns a DirectShow media type into a VideoFrameFormat, then sizes, recolours and scales pictures
 * of that format, the scaling done by libswscale into 32-bit BGR. DescribeVideoType comes first:
 * the layout, stride and height it fills in are what ImageBytes, AdjustPictureColours and Convert
 * use to find the planes in a raw buffer, so these must agree on where a plane begins.
 * AdjustPictureColours rewrites the samples in place and so runs before Convert when both are
 * wanted. CVideoFrameConverter keeps one scaling context between calls, so one object must not be
 * used by two threads at once.
 */
#include "platform/dshow/filters/VideoFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

namespace {

struct LayoutEntry {
  const GUID* subtype;
  VideoPixelLayout layout;
  WORD bits;  // biBitCount the subtype carries
};

// A subtype that is not listed is refused by DescribeVideoType. ARGB32 is read as RGB32, its
// fourth byte ignored, and IYUV has the same planes as I420. A new layout also needs its cases in
// AvFormat, StrideOf, ImageBytes, PictureAdjuster::Apply and Convert.
const LayoutEntry kLayouts[] = {
    {&MEDIASUBTYPE_RGB32, VideoPixelLayout::RGB32, 32}, {&MEDIASUBTYPE_ARGB32, VideoPixelLayout::RGB32, 32},
    {&MEDIASUBTYPE_RGB24, VideoPixelLayout::RGB24, 24}, {&MEDIASUBTYPE_YUY2, VideoPixelLayout::YUY2, 16},
    {&MEDIASUBTYPE_UYVY, VideoPixelLayout::UYVY, 16},   {&MEDIASUBTYPE_NV12, VideoPixelLayout::NV12, 12},
    {&MEDIASUBTYPE_YV12, VideoPixelLayout::YV12, 12},   {&MEDIASUBTYPE_I420, VideoPixelLayout::I420, 12},
    {&MEDIASUBTYPE_IYUV, VideoPixelLayout::I420, 12},   {&MEDIASUBTYPE_P010, VideoPixelLayout::P010, 24},
};

bool IsRgb(VideoPixelLayout layout) { return layout == VideoPixelLayout::RGB32 || layout == VideoPixelLayout::RGB24; }

bool IsPlanar420(VideoPixelLayout layout) {
  return layout == VideoPixelLayout::NV12 || layout == VideoPixelLayout::YV12 || layout == VideoPixelLayout::I420 ||
         layout == VideoPixelLayout::P010;
}

// libav names packed RGB by the order of bytes in memory, so the DIB layouts map to BGR formats.
// YV12 and I420 can share one format because Convert puts the U and V pointers in order itself.
AVPixelFormat AvFormat(VideoPixelLayout layout) {
  switch (layout) {
    case VideoPixelLayout::RGB32:
      return AV_PIX_FMT_BGR0;
    case VideoPixelLayout::RGB24:
      return AV_PIX_FMT_BGR24;
    case VideoPixelLayout::YUY2:
      return AV_PIX_FMT_YUYV422;
    case VideoPixelLayout::UYVY:
      return AV_PIX_FMT_UYVY422;
    case VideoPixelLayout::NV12:
      return AV_PIX_FMT_NV12;
    case VideoPixelLayout::YV12:
    case VideoPixelLayout::I420:
      return AV_PIX_FMT_YUV420P;
    case VideoPixelLayout::P010:
      return AV_PIX_FMT_P010LE;
  }
  return AV_PIX_FMT_NONE;
}

int StrideOf(VideoPixelLayout layout, int width) {
  switch (layout) {
    case VideoPixelLayout::RGB32:
      return width * 4;
    case VideoPixelLayout::RGB24:
      // A width of 5 gives 15 bytes; 15 + 3 is 18, and clearing the two low bits leaves 16.
      return (width * 3 + 3) & ~3;  // DIB rows end on a DWORD
    case VideoPixelLayout::YUY2:
    case VideoPixelLayout::UYVY:
      return width * 2;
    case VideoPixelLayout::P010:
      return width * 2;
    default:
      return width;
  }
}

// The ProcAmp applied to a copy of a YUV picture, in its own samples: luma
// around black (16), chroma turned by the hue and scaled around grey.
class PictureAdjuster {
 public:
  explicit PictureAdjuster(const PictureColourAdjustment& a)
      : m_brightness(a.brightness),
        m_contrast(a.contrast),
        m_saturation(a.saturation),
        m_cos(std::cos(a.hue * M_PI / 180.0)),
        m_sin(std::sin(a.hue * M_PI / 180.0)) {}

  // Works on the whole buffer, not only on the picture rectangle. There is no size to check
  // against, so data must hold ImageBytes() bytes.
  void Apply(const VideoFrameFormat& f, BYTE* data) const {
    const std::size_t stride = std::size_t(f.stride), h = std::size_t(f.height), w = std::size_t(f.width);
    switch (f.layout) {
      case VideoPixelLayout::NV12:
      case VideoPixelLayout::P010: {
        const bool wide = f.layout == VideoPixelLayout::P010;
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x) Luma(data + y * stride, x, wide);
        BYTE* uv = data + stride * h;
        for (std::size_t y = 0; y < h / 2; ++y)
          for (std::size_t x = 0; x < w / 2; ++x) Chroma(uv + y * stride, 2 * x, uv + y * stride, 2 * x + 1, wide);
        return;
      }
      case VideoPixelLayout::YV12:
      case VideoPixelLayout::I420: {
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x) Luma(data + y * stride, x, false);
        // Each chroma plane has half the stride and half the rows. At 640 x 480 the first begins
        // at byte 307200 and the second 76800 bytes later, at 384000.
        BYTE* first = data + stride * h;
        BYTE* second = first + stride / 2 * (h / 2);
        BYTE* u = f.layout == VideoPixelLayout::I420 ? first : second;
        BYTE* v = f.layout == VideoPixelLayout::I420 ? second : first;
        for (std::size_t y = 0; y < h / 2; ++y)
          for (std::size_t x = 0; x < w / 2; ++x) Chroma(u + y * (stride / 2), x, v + y * (stride / 2), x, false);
        return;
      }
      case VideoPixelLayout::YUY2:
      case VideoPixelLayout::UYVY: {
        // Y0 U Y1 V, or U Y0 V Y1.
        const std::size_t luma = f.layout == VideoPixelLayout::YUY2 ? 0 : 1, chroma = 1 - luma;
        for (std::size_t y = 0; y < h; ++y) {
          BYTE* row = data + y * stride;
          // Four bytes carry two pixels, so x moves in pairs and 2 * x is the byte where a pair
          // begins. The bound x + 1 < w stops a lone last pixel from reaching past its row.
          for (std::size_t x = 0; x + 1 < w; x += 2) {
            Luma(row + 2 * x, luma, false);
            Luma(row + 2 * x, luma + 2, false);
            Chroma(row + 2 * x, chroma, row + 2 * x, chroma + 2, false);
          }
        }
        return;
      }
      case VideoPixelLayout::RGB32:
      case VideoPixelLayout::RGB24:
        return;
    }
  }

 private:
  // Samples of 8 bits, or of 16 (little-endian) at 256 times the scale.
  static double Get(const BYTE* p, std::size_t i, bool wide) {
    if (!wide) return p[i];
    std::uint16_t value = 0;
    std::memcpy(&value, p + 2 * i, 2);
    return value / 256.0;
  }
  static void Put(BYTE* p, std::size_t i, bool wide, double value) {
    // The ceiling is 255.75 because P010 holds ten bits: 255.75 * 256 is 65472, which is 1023
    // shifted left by 6, the largest ten-bit sample. An 8-bit sample is held to 255 after
    // rounding.
    value = std::clamp(value, 0.0, 255.75);
    if (!wide) {
      p[i] = BYTE(std::min(255.0, value + 0.5));
      return;
    }
    const auto sample = std::uint16_t(std::min(65535.0, value * 256.0 + 0.5));
    std::memcpy(p + 2 * i, &sample, 2);
  }
  void Luma(BYTE* p, std::size_t i, bool wide) const {
    // Black is taken off before the contrast and put back after it, so contrast alone leaves 16
    // where it is. With contrast 1.5 and brightness 10, a sample of 100 becomes 84 * 1.5 + 16 + 10
    // = 152.
    Put(p, i, wide, (Get(p, i, wide) - 16.0) * m_contrast + 16.0 + m_brightness);
  }
  void Chroma(BYTE* pu, std::size_t iu, BYTE* pv, std::size_t iv, bool wide) const {
    // Both samples are read before either is written, because the turn mixes them: a new U would
    // otherwise go into V. At a hue of 90 degrees and saturation 1, the offsets (u, v) become (v,
    // -u).
    const double u = Get(pu, iu, wide) - 128.0, v = Get(pv, iv, wide) - 128.0;
    Put(pu, iu, wide, (u * m_cos + v * m_sin) * m_saturation + 128.0);
    Put(pv, iv, wide, (v * m_cos - u * m_sin) * m_saturation + 128.0);
  }

  double m_brightness, m_contrast, m_saturation, m_cos, m_sin;
};

}  // namespace

std::size_t VideoFrameFormat::ImageBytes() const {
  const auto rows = static_cast<std::size_t>(height);
  const auto line = static_cast<std::size_t>(stride);
  switch (layout) {
    case VideoPixelLayout::NV12:
    case VideoPixelLayout::P010:
      return line * rows + line * (rows / 2);
    case VideoPixelLayout::YV12:
    case VideoPixelLayout::I420:
      return line * rows + 2 * (line / 2) * (rows / 2);
    default:
      return line * rows;
  }
}

// Writes *format only on success, so a refused type leaves the caller's value alone. The format
// block is cast only once formattype and cbFormat both fit, since bmiHeader lies at a different
// offset in the two structures.
bool DescribeVideoType(const AM_MEDIA_TYPE& mt, VideoFrameFormat* format) {
  if (!format || !IsEqualGUID(mt.majortype, MEDIATYPE_Video) || !mt.pbFormat) return false;
  const LayoutEntry* entry = nullptr;
  for (const LayoutEntry& e : kLayouts)
    if (IsEqualGUID(mt.subtype, *e.subtype)) entry = &e;
  if (!entry) return false;
  const BITMAPINFOHEADER* bih = nullptr;
  RECT source{};
  VideoFrameFormat f;
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    bih = &vih->bmiHeader;
    source = vih->rcSource;
    f.frameDuration = vih->AvgTimePerFrame;
    f.bitRate = vih->dwBitRate;
    f.bitErrorRate = vih->dwBitErrorRate;
  } else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    bih = &vih->bmiHeader;
    source = vih->rcSource;
    f.frameDuration = vih->AvgTimePerFrame;
    f.bitRate = vih->dwBitRate;
    f.bitErrorRate = vih->dwBitErrorRate;
    f.aspectX = static_cast<LONG>(vih->dwPictAspectRatioX);
    f.aspectY = static_cast<LONG>(vih->dwPictAspectRatioY);
    if (vih->dwControlFlags & AMCONTROL_COLORINFO_PRESENT) {
      // Three bits from bit 12 give the nominal range and three from bit 15 the transfer matrix.
      // Flags with 0x9000 set, for example, give range 1, full range, and matrix 1, BT.709.
      const DWORD range = (vih->dwControlFlags >> 12) & 7;
      const DWORD matrix = (vih->dwControlFlags >> 15) & 7;
      f.fullRange = range == 1;
      if (matrix == 1) f.bt709 = true;
      if (matrix == 2 || matrix == 3) f.bt709 = false;
      if (matrix == 0) f.bt709 = std::abs(bih->biHeight) >= 720;
    } else {
      f.bt709 = std::abs(bih->biHeight) >= 720;
    }
  } else {
    return false;
  }
  if (!IsEqualGUID(mt.formattype, FORMAT_VideoInfo2)) f.bt709 = std::abs(bih->biHeight) >= 720;
  if (bih->biWidth <= 0 || bih->biHeight == 0 || bih->biWidth > 16384 || std::abs(bih->biHeight) > 16384) return false;
  f.layout = entry->layout;
  f.width = bih->biWidth;
  f.height = std::abs(bih->biHeight);
  if (IsPlanar420(f.layout) && ((f.width & 1) || (f.height & 1))) return false;
  if ((f.layout == VideoPixelLayout::YUY2 || f.layout == VideoPixelLayout::UYVY) && (f.width & 1)) return false;
  // Only RGB may be stored either way up; a negative YUV height means nothing else.
  f.bottomUp = IsRgb(f.layout) && bih->biHeight > 0;
  f.stride = StrideOf(f.layout, f.width);
  const RECT whole{0, 0, f.width, f.height};
  // An empty rcSource stands for the whole picture. One that reaches outside the buffer is
  // dropped, not clipped, so the picture rectangle stored below lies inside the buffer.
  const bool sourceGiven = source.right > source.left && source.bottom > source.top;
  if (sourceGiven && source.left >= 0 && source.top >= 0 && source.right <= f.width && source.bottom <= f.height)
    f.picture = source;
  else
    f.picture = whole;
  *format = f;
  return true;
}

CVideoFrameConverter::~CVideoFrameConverter() { sws_freeContext(m_sws); }

bool CVideoFrameConverter::Convert(const VideoFrameFormat& format, const BYTE* data, std::size_t size,
                                   const RECT& source, int width, int height, std::uint8_t* out, int outStride) {
  if (!data || !out || width <= 0 || height <= 0 || outStride < width * 4) return false;
  if (size < format.ImageBytes()) return false;
  RECT from = source;
  if (from.left < 0 || from.top < 0 || from.right > format.width || from.bottom > format.height ||
      from.right <= from.left || from.bottom <= from.top)
    return false;
  // Chroma samples cover two pixels (and two rows in 4:2:0): a rectangle
  // starts on a whole sample.
  if (!IsRgb(format.layout)) from.left &= ~1;
  if (IsPlanar420(format.layout)) from.top &= ~1;
  // Measured after the rounding, which moves only the left and top edges. A rectangle from 101 to
  // 201 becomes 100 to 201, 101 pixels wide, and still ends where the caller asked.
  const int srcWidth = from.right - from.left, srcHeight = from.bottom - from.top;
  const AVPixelFormat av = AvFormat(format.layout);

  // The context depends on the sizes, the layout and the colour tags. The rectangle's position,
  // the stride and bottomUp go into the pointers and line sizes of each call, so a change in them
  // needs no new context.
  const bool same = m_sws && m_format.layout == format.layout && m_format.bt709 == format.bt709 &&
                    m_format.fullRange == format.fullRange && m_srcWidth == srcWidth && m_srcHeight == srcHeight &&
                    m_dstWidth == width && m_dstHeight == height;
  if (!same) {
    // m_sws is overwritten right after the free, so when creation fails it is null and the next
    // call tries again.
    sws_freeContext(m_sws);
    m_sws =
        sws_getContext(srcWidth, srcHeight, av, width, height, AV_PIX_FMT_BGR0, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) return false;
    if (!IsRgb(format.layout)) {
      // The input matrix and range follow the media type, while the output is full-range RGB. The
      // last three arguments are neutral: brightness 0, and contrast and saturation of 1 in 16.16
      // fixed point.
      const int* in = sws_getCoefficients(format.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
      const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
      sws_setColorspaceDetails(m_sws, in, format.fullRange ? 1 : 0, rgb, 1, 0, 1 << 16, 1 << 16);
    }
    m_format = format;
    m_srcWidth = srcWidth;
    m_srcHeight = srcHeight;
    m_dstWidth = width;
    m_dstHeight = height;
  }

  const std::uint8_t* planes[4] = {};
  int lines[4] = {};
  const auto stride = static_cast<std::ptrdiff_t>(format.stride);
  const std::uint8_t* base = data;
  switch (format.layout) {
    case VideoPixelLayout::RGB32:
    case VideoPixelLayout::RGB24: {
      const int bytes = format.layout == VideoPixelLayout::RGB32 ? 4 : 3;
      if (format.bottomUp) {
        // Row 0 of the picture is the buffer's last row: walk upwards.
        planes[0] = base + stride * (format.height - 1 - from.top) + from.left * bytes;
        // With a negative line size swscale steps to lower addresses. For a height of 480 and
        // from.top of 10 it starts at buffer row 469.
        lines[0] = -format.stride;
      } else {
        planes[0] = base + stride * from.top + from.left * bytes;
        lines[0] = format.stride;
      }
      break;
    }
    case VideoPixelLayout::YUY2:
    case VideoPixelLayout::UYVY:
      planes[0] = base + stride * from.top + from.left * 2;
      lines[0] = format.stride;
      break;
    case VideoPixelLayout::NV12:
    case VideoPixelLayout::P010: {
      const int sampleBytes = format.layout == VideoPixelLayout::P010 ? 2 : 1;
      planes[0] = base + stride * from.top + from.left * sampleBytes;
      // from.left is not halved here: a U and V pair covers two pixels and takes two samples, so
      // an even left edge has the same byte offset in both planes.
      planes[1] = base + stride * format.height + stride * (from.top / 2) + from.left * sampleBytes;
      lines[0] = lines[1] = format.stride;
      break;
    }
    case VideoPixelLayout::YV12:
    case VideoPixelLayout::I420: {
      const std::ptrdiff_t chromaStride = stride / 2;
      const std::uint8_t* first = base + stride * format.height;
      const std::uint8_t* second = first + chromaStride * (format.height / 2);
      const std::ptrdiff_t offset = chromaStride * (from.top / 2) + from.left / 2;
      planes[0] = base + stride * from.top + from.left;
      // YV12 stores V before U; libav's order is Y, U, V.
      planes[1] = (format.layout == VideoPixelLayout::YV12 ? second : first) + offset;
      planes[2] = (format.layout == VideoPixelLayout::YV12 ? first : second) + offset;
      lines[0] = format.stride;
      lines[1] = lines[2] = static_cast<int>(chromaStride);
      break;
    }
  }
  std::uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
  int dstLines[4] = {outStride, 0, 0, 0};
  // swscale returns the rows it wrote; fewer than asked for counts as a failure.
  return sws_scale(m_sws, planes, lines, 0, srcHeight, dst, dstLines) == height;
}

bool PictureColourAdjustment::IsIdentity() const {
  return brightness == 0 && contrast == 1 && hue == 0 && saturation == 1;
}

void AdjustPictureColours(const VideoFrameFormat& format, BYTE* data, const PictureColourAdjustment& adjustment) {
  if (data && !adjustment.IsIdentity()) PictureAdjuster(adjustment).Apply(format, data);
}

}  // namespace qmv::platform::dshow
