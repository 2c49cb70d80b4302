// StretchRect from video frames (NV12, YV12, YUY2, UYVY, P010) to RGB,
// checked against the exact conversion and against libswscale's conversion
// of the same frame with the same matrix and range.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/d3d9/d3d9video.h"

namespace {

// One frame's samples, planar, with chroma at the format's resolution.
struct Frame {
  // The chroma sizes count samples of one chroma plane: a 16 by 8 frame has 8 by 4 in NV12 and 8
  // by 8 in YUY2.
  UINT width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
  std::vector<uint16_t> y, u, v;  // 8-bit values, or 10-bit ones for P010
};

// Fills the planes with a repeating pattern. Luma runs from 10 to 245 and chroma from 20 to 235,
// so limited-range cases also meet luma below 16 and above 235, where the result must be clamped.
// The width has to be even, because two pixels share one chroma sample.
Frame MakeFrame(UINT width, UINT height, bool verticalChroma, bool tenBits) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.chromaWidth = width / 2;
  frame.chromaHeight = verticalChroma ? height / 2 : height;
  // Two more bits make a sample four times as large. Luma at x 1, row 0 is 10 + 13 = 23, or 92 in
  // ten bits; the largest, 245 * 4 = 980, still fits below 1024.
  const int scale = tenBits ? 4 : 1;
  for (UINT row = 0; row < height; ++row)
    for (UINT x = 0; x < width; ++x) frame.y.push_back(static_cast<uint16_t>((10 + (x * 13 + row * 29) % 236) * scale));
  for (UINT row = 0; row < frame.chromaHeight; ++row)
    for (UINT x = 0; x < frame.chromaWidth; ++x) {
      // U and V step differently, 57 against 27 at the second sample of the first row, so
      // exchanged chroma planes show up as wrong colours.
      frame.u.push_back(static_cast<uint16_t>((20 + (x * 37 + row * 11) % 216) * scale));
      frame.v.push_back(static_cast<uint16_t>((20 + (x * 7 + row * 53) % 216) * scale));
    }
  return frame;
}

// The frame as the surface's lock lays it out, and as libswscale reads it.
struct Layout {
  std::vector<uint8_t> bytes;  // the lock's layout: pitch = width x sample size, planes one after another
  // These point into bytes. Moving a Layout keeps them valid, but a copy's pointers would still
  // lead to the original's buffer. Planes a format doesn't use stay null with stride 0.
  const uint8_t* planes[4] = {};
  int strides[4] = {};
};

// The frame's chroma must already have the resolution of the format: halved rows for NV12, YV12
// and P010, full rows for YUY2 and UYVY. Plane pointers are set after the last byte is appended,
// since a growing vector may move its storage.
Layout Lay(const Frame& f, D3DFORMAT format) {
  Layout out;
  const UINT w = f.width, h = f.height, cw = f.chromaWidth, ch = f.chromaHeight;
  std::vector<uint8_t>& b = out.bytes;
  // Low byte first, as P010 stores its 16-bit words.
  const auto put16 = [&](uint16_t value) {
    b.push_back(static_cast<uint8_t>(value & 0xFF));
    b.push_back(static_cast<uint8_t>(value >> 8));
  };
  switch (static_cast<DWORD>(format)) {
    case MAKEFOURCC('N', 'V', '1', '2'):
      for (uint16_t s : f.y) b.push_back(static_cast<uint8_t>(s));
      // U and V alternate, so a chroma row holds w / 2 pairs and is w bytes long, the same stride
      // as luma.
      for (UINT i = 0; i < cw * ch; ++i) {
        b.push_back(static_cast<uint8_t>(f.u[i]));
        b.push_back(static_cast<uint8_t>(f.v[i]));
      }
      out.planes[0] = b.data();
      out.planes[1] = b.data() + w * h;
      out.strides[0] = out.strides[1] = static_cast<int>(w);
      break;
    case MAKEFOURCC('P', '0', '1', '0'):
      // P010 keeps its ten bits at the top of the word. A sample of 92 becomes 92 * 64 = 0x1700,
      // stored as the bytes 00 17.
      for (uint16_t s : f.y) put16(static_cast<uint16_t>(s << 6));
      for (UINT i = 0; i < cw * ch; ++i) {
        put16(static_cast<uint16_t>(f.u[i] << 6));
        put16(static_cast<uint16_t>(f.v[i] << 6));
      }
      out.planes[0] = b.data();
      out.planes[1] = b.data() + 2 * w * h;
      out.strides[0] = out.strides[1] = static_cast<int>(2 * w);
      break;
    case MAKEFOURCC('Y', 'V', '1', '2'):
      // Y, then Cr, then Cb.
      for (uint16_t s : f.y) b.push_back(static_cast<uint8_t>(s));
      for (uint16_t s : f.v) b.push_back(static_cast<uint8_t>(s));
      for (uint16_t s : f.u) b.push_back(static_cast<uint8_t>(s));
      out.planes[0] = b.data();
      // The surface has Cr first while libswscale wants Cb as plane 1, so the two pointers are
      // crossed. For 16 by 8, Cr starts at byte 128 and Cb at 128 + 32 = 160.
      out.planes[1] = b.data() + w * h + cw * ch;  // Cb for libswscale's YUV420P
      out.planes[2] = b.data() + w * h;
      out.strides[0] = static_cast<int>(w);
      out.strides[1] = out.strides[2] = static_cast<int>(cw);
      break;
    default: {  // YUY2 or UYVY
      // Whatever is not named above ends up here, and anything but YUY2 is laid out as UYVY.
      const bool yFirst = format == D3DFMT_YUY2;
      for (UINT row = 0; row < h; ++row)
        for (UINT x = 0; x < w; x += 2) {
          // Two neighbouring pixels make four bytes with one U and one V between them: y0 u y1 v
          // for YUY2, u y0 v y1 for UYVY.
          const uint8_t y0 = static_cast<uint8_t>(f.y[row * w + x]), y1 = static_cast<uint8_t>(f.y[row * w + x + 1]);
          const uint8_t u = static_cast<uint8_t>(f.u[row * cw + x / 2]), v = static_cast<uint8_t>(f.v[row * cw + x / 2]);
          const uint8_t quad[4] = {yFirst ? y0 : u, yFirst ? u : y0, yFirst ? y1 : v, yFirst ? v : y1};
          b.insert(b.end(), quad, quad + 4);
        }
      out.planes[0] = b.data();
      out.strides[0] = static_cast<int>(2 * w);
      break;
    }
  }
  return out;
}

// libswscale's conversion to BGRA (A8R8G8B8 in memory), nearest chroma.
std::vector<uint32_t> Reference(const Layout& layout, UINT width, UINT height, AVPixelFormat format, bool bt709,
                                bool fullRange) {
  // Source and target have the same size, so libswscale changes only the format.
  SwsContext* context = sws_getContext(static_cast<int>(width), static_cast<int>(height), format,
                                       static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_BGRA,
                                       SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  std::vector<uint32_t> pixels(width * height);
  // The failure is already recorded; the blank image has the full size, so the comparison can
  // still run.
  if (!context) return pixels;
  const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // The source range follows the case, while the target range is 1 because RGB uses 0 to 255. The
  // last three arguments are neutral brightness, contrast and saturation, the latter two in 16.16
  // fixed point where 1 << 16 is 1.0.
  sws_setColorspaceDetails(context, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  uint8_t* out[4] = {reinterpret_cast<uint8_t*>(pixels.data())};
  const int outStride[4] = {static_cast<int>(width * 4)};
  sws_scale(context, layout.planes, layout.strides, 0, static_cast<int>(height), out, outStride);
  sws_freeContext(context);
  return pixels;
}

// The conversion worked out exactly, in doubles, from the published
// coefficients (kr, kb) and the range's scale.
std::vector<uint32_t> Exact(const Frame& f, bool bt709, bool fullRange, bool tenBits) {
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const double unit = tenBits ? 4.0 : 1.0;  // 10-bit samples on the 8-bit scale
  std::vector<uint32_t> pixels;
  // 2 where chroma has half the rows and 1 where it has them all, so the same index formula below
  // serves both.
  const UINT rowsPerChroma = f.height / f.chromaHeight;
  for (UINT row = 0; row < f.height; ++row)
    for (UINT x = 0; x < f.width; ++x) {
      const double y = f.y[row * f.width + x] / unit;
      const UINT at = (row / rowsPerChroma) * f.chromaWidth + x / 2;
      const double u = f.u[at] / unit - 128, v = f.v[at] / unit - 128;
      // Limited range maps 16 to 235 onto 0 to 1. Luma 126 with neutral chroma gives 110 / 219 *
      // 255 = 128.08, so 128 in each channel.
      const double luma = fullRange ? y / 255 : (y - 16) / 219;
      const double cb = fullRange ? u / 255 : u / 224, cr = fullRange ? v / 255 : v / 224;
      const double rgb[3] = {luma + 2 * (1 - kr) * cr, luma - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr,
                             luma + 2 * (1 - kb) * cb};
      uint32_t pixel = 0xFF000000;
      // Red, green and blue land at bits 16, 8 and 0. Adding 0.5 before the cast rounds to
      // nearest, and values outside 0 to 255, which the pattern does produce, are clamped.
      for (int i = 0; i < 3; ++i)
        pixel |= static_cast<uint32_t>(std::clamp(static_cast<int>(rgb[i] * 255 + 0.5), 0, 255)) << (16 - 8 * i);
      pixels.push_back(pixel);
    }
  return pixels;
}

// The largest difference of a colour channel between two images.
int Worst(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t* where) {
  // Alpha is left out. Only the common length is compared, so callers must check the sizes first:
  // an empty image would count as a perfect match. The position is written only when a difference
  // is found and names the first pixel with the largest one, so callers set it beforehand.
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const int difference =
          std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
      if (difference > worst) {
        worst = difference;
        *where = i;
      }
    }
  return worst;
}

class VideoConversionTest : public D3D9DeviceFixture {
 protected:

  // The caller owns the returned surface; null means it could not be created.
  IDirect3DSurface9* Upload(const Layout& layout, UINT width, UINT height, D3DFORMAT format) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(m_device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
    if (!surface) return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // A single copy works only because the lock uses the tight pitch that Lay assumes, with the
    // planes directly behind each other. Padded rows would shift the picture.
    std::memcpy(locked.pBits, layout.bytes.data(), layout.bytes.size());
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    return surface;
  }

  // The conversion happens in StretchRect onto a render target. That target is created as not
  // lockable, so its pixels are read through a system memory copy of the same size and format. If
  // the target can't be created or the copy can't be locked, the result is empty.
  std::vector<uint32_t> Convert(IDirect3DSurface9* frame, UINT width, UINT height, D3DTEXTUREFILTERTYPE filter) {
    IDirect3DSurface9* target = nullptr;
    EXPECT_EQ(m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                           nullptr),
              D3D_OK);
    std::vector<uint32_t> pixels;
    if (!target) return pixels;
    EXPECT_EQ(m_device->StretchRect(frame, nullptr, target, nullptr, filter), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(m_device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (UINT row = 0; row < height; ++row) {
        // Copied row by row, because the pitch may be larger than width * 4.
        const uint32_t* line = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch);
        pixels.insert(pixels.end(), line, line + width);
      }
      copy->UnlockRect();
    }
    copy->Release();
    target->Release();
    return pixels;
  }

};

constexpr D3DFORMAT kNV12 = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2'));
constexpr D3DFORMAT kYV12 = static_cast<D3DFORMAT>(MAKEFOURCC('Y', 'V', '1', '2'));
constexpr D3DFORMAT kP010 = static_cast<D3DFORMAT>(MAKEFOURCC('P', '0', '1', '0'));

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct ConversionCase {
  const char* name;
  D3DFORMAT format;
  AVPixelFormat reference;
  UINT width, height;
  DWORD matrix, range;    // as DXVA2_ExtendedFormat has them; 0 leaves them to the device
  bool bt709, fullRange;  // what the device is expected to take
};

class FrameConversionTest : public VideoConversionTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(FrameConversionTest, FramesConvertAsLibswscaleConvertsThem) {
  const ConversionCase& c = GetParam();
  const bool verticalChroma = c.format == kNV12 || c.format == kYV12 || c.format == kP010;
  const Frame frame = MakeFrame(c.width, c.height, verticalChroma, c.format == kP010);
  const Layout layout = Lay(frame, c.format);
  IDirect3DSurface9* surface = Upload(layout, c.width, c.height, c.format);
  ASSERT_NE(surface, nullptr);
  if (c.matrix || c.range) {
    // The range starts at bit 12 and the matrix at bit 15. Matrix 1 with range 2 gives 0x8000 +
    // 0x2000 = 0xA000. With both zero nothing is attached, which is how the default cases leave
    // the choice to the device.
    const DWORD extended = c.range << 12 | c.matrix << 15;
    ASSERT_EQ(surface->SetPrivateData(QMV_D3D9_VIDEO_EXTENDED_FORMAT, &extended, sizeof extended, 0), D3D_OK);
  }
  const std::vector<uint32_t> converted = Convert(surface, c.width, c.height, D3DTEXF_NONE);
  const std::vector<uint32_t> reference = Reference(layout, c.width, c.height, c.reference, c.bt709, c.fullRange);
  const std::vector<uint32_t> exact = Exact(frame, c.bt709, c.fullRange, c.format == kP010);
  // Worst looks only at the common length, and the messages below index converted, so a short or
  // empty result has to stop the test here.
  ASSERT_EQ(converted.size(), exact.size());
  // Within rounding of the exact values, and within libswscale's own
  // rounding (its 16-235 tables are up to 3 away) of its conversion.
  size_t at = 0;
  // The index is turned back into column and row: with a width of 16, index 35 is pixel 3,2.
  EXPECT_LE(Worst(converted, exact, &at), 1) << "at pixel " << at % c.width << "," << at / c.width << ": " << std::hex
                                             << converted[at] << " against " << exact[at];
  EXPECT_LE(Worst(converted, reference, &at), 3) << "at pixel " << at % c.width << "," << at / c.width << ": "
                                                 << std::hex << converted[at] << " against " << reference[at];
  surface->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FrameConversionTest,
    ::testing::Values(
        ConversionCase{"NV12_601_limited_by_default", kNV12, AV_PIX_FMT_NV12, 16, 8, 0, 0, false, false},
        ConversionCase{"NV12_709_full", kNV12, AV_PIX_FMT_NV12, 16, 8, 1, 1, true, true},
        ConversionCase{"YV12_709_limited", kYV12, AV_PIX_FMT_YUV420P, 16, 8, 1, 2, true, false},
        ConversionCase{"YUY2_601_full", D3DFMT_YUY2, AV_PIX_FMT_YUYV422, 16, 8, 2, 1, false, true},
        ConversionCase{"UYVY_601_limited", D3DFMT_UYVY, AV_PIX_FMT_UYVY422, 16, 8, 2, 2, false, false},
        ConversionCase{"P010_709_limited", kP010, AV_PIX_FMT_P010LE, 16, 8, 1, 2, true, false},
        ConversionCase{"NV12_720_rows_709_by_default", kNV12, AV_PIX_FMT_NV12, 8, 720, 0, 0, true, false}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST_F(VideoConversionTest, AFrameStretchedWithThePointFilterRepeatsItsConvertedPixels) {
  const Frame frame = MakeFrame(8, 8, true, false);
  const Layout layout = Lay(frame, kNV12);
  IDirect3DSurface9* surface = Upload(layout, 8, 8, kNV12);
  ASSERT_NE(surface, nullptr);
  // Converted at its own size first, this image is the yardstick for the enlarged one. Comparing
  // the two leaves the conversion's accuracy out of this test.
  const std::vector<uint32_t> same = Convert(surface, 8, 8, D3DTEXF_NONE);
  const std::vector<uint32_t> doubled = Convert(surface, 16, 16, D3DTEXF_POINT);
  ASSERT_EQ(same.size(), 64u);
  ASSERT_EQ(doubled.size(), 256u);
  // Each source pixel must fill a 2 by 2 block: column 5, row 3 of the large image comes from
  // column 2, row 1 of the small one. The top byte is masked off because X8R8G8B8 gives it no
  // meaning.
  for (UINT row = 0; row < 16; ++row)
    for (UINT x = 0; x < 16; ++x)
      EXPECT_EQ(doubled[row * 16 + x] & 0xFFFFFF, same[(row / 2) * 8 + x / 2] & 0xFFFFFF) << x << "," << row;
  // A video frame is not converted into another video frame.
  IDirect3DSurface9* other = Upload(layout, 8, 8, kNV12);
  EXPECT_EQ(m_device->StretchRect(surface, nullptr, other, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  other->Release();
  surface->Release();
}

}  // namespace
