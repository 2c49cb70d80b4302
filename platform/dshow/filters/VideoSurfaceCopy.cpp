/*
 * Carries pictures from sample memory into Direct3D 9 surfaces. StretchPictureToSurface runs the
 * whole path: it keeps a scratch surface of matching format and size, locks it, has
 * CopyPictureToSurface fill it and lets the device stretch it onto the target. Size and copy round
 * odd edges alike, so they must change together. ExtractField works on memory alone, and its
 * result can go down the same path. The scratch surface belongs to the caller; no state is kept
 * here.
 */
#include "platform/dshow/filters/VideoSurfaceCopy.h"

#include <cstring>

#include "platform/d3d9/d3d9video.h"

namespace qmv::platform::dshow {

namespace {

constexpr D3DFORMAT Fourcc(char a, char b, char c, char d) { return static_cast<D3DFORMAT>(MAKEFOURCC(a, b, c, d)); }

// These layouts halve chroma in height as well as width, so top and height must be even. YUY2 and
// UYVY halve only the width and may keep odd rows.
bool Subsampled420(VideoPixelLayout layout) {
  return layout == VideoPixelLayout::NV12 || layout == VideoPixelLayout::YV12 || layout == VideoPixelLayout::I420 ||
         layout == VideoPixelLayout::P010;
}

void CopyRows(const BYTE* from, std::ptrdiff_t fromStride, BYTE* to, std::ptrdiff_t toStride, std::size_t bytes,
              int rows) {
  for (int row = 0; row < rows; ++row) std::memcpy(to + toStride * row, from + fromStride * row, bytes);
}

}  // namespace

D3DFORMAT SurfaceFormatOf(VideoPixelLayout layout) {
  switch (layout) {
    case VideoPixelLayout::RGB32:
    case VideoPixelLayout::RGB24:
      return D3DFMT_X8R8G8B8;
    case VideoPixelLayout::YUY2:
      return D3DFMT_YUY2;
    case VideoPixelLayout::UYVY:
      return D3DFMT_UYVY;
    case VideoPixelLayout::NV12:
      return Fourcc('N', 'V', '1', '2');
    case VideoPixelLayout::YV12:
    case VideoPixelLayout::I420:
      return Fourcc('Y', 'V', '1', '2');
    case VideoPixelLayout::P010:
      return Fourcc('P', '0', '1', '0');
  }
  return D3DFMT_UNKNOWN;
}

SIZE SurfaceSizeOf(const VideoFrameFormat& format) {
  LONG width = format.PictureWidth(), height = format.PictureHeight();
  // Two neighbouring pixels share chroma in the YUV layouts, so an odd last column is given up:
  // 719x479 becomes 718x478 as NV12 and 718x479 as YUY2, but stays whole as RGB.
  if (format.layout != VideoPixelLayout::RGB32 && format.layout != VideoPixelLayout::RGB24) width &= ~1;
  if (Subsampled420(format.layout)) height &= ~1;
  return {width, height};
}

bool CopyPictureToSurface(const VideoFrameFormat& format, const BYTE* data, std::size_t size,
                          const D3DLOCKED_RECT& locked) {
  // The whole frame must be there, not just the cropped rectangle, as the chroma planes are found
  // from the full height.
  if (!data || !locked.pBits || size < format.ImageBytes()) return false;
  const SIZE picture = SurfaceSizeOf(format);
  // Chroma starts on a whole sample.
  const int left = format.layout == VideoPixelLayout::RGB32 || format.layout == VideoPixelLayout::RGB24
                       ? format.picture.left
                       : format.picture.left & ~1;
  const int top = Subsampled420(format.layout) ? format.picture.top & ~1 : format.picture.top;
  const std::ptrdiff_t stride = format.stride, pitch = locked.Pitch;
  auto* out = static_cast<BYTE*>(locked.pBits);
  switch (format.layout) {
    case VideoPixelLayout::RGB32:
    case VideoPixelLayout::RGB24: {
      const int bytes = format.layout == VideoPixelLayout::RGB32 ? 4 : 3;
      for (LONG row = 0; row < picture.cy; ++row) {
        // Rows count within the full frame: with a height of 480 and a top of 8, the first row
        // written is row 471 of a bottom-up buffer.
        const LONG source = format.bottomUp ? format.height - 1 - (top + row) : top + row;
        const BYTE* from = data + stride * source + std::ptrdiff_t(left) * bytes;
        BYTE* to = out + pitch * row;
        if (bytes == 4) {
          std::memcpy(to, from, std::size_t(picture.cx) * 4);
        } else {
          for (LONG x = 0; x < picture.cx; ++x) {
            to[4 * x] = from[3 * x];
            to[4 * x + 1] = from[3 * x + 1];
            to[4 * x + 2] = from[3 * x + 2];
            to[4 * x + 3] = 0xFF;
          }
        }
      }
      return true;
    }
    case VideoPixelLayout::YUY2:
    case VideoPixelLayout::UYVY:
      CopyRows(data + stride * top + std::ptrdiff_t(left) * 2, stride, out, pitch, std::size_t(picture.cx) * 2,
               picture.cy);
      return true;
    case VideoPixelLayout::NV12:
    case VideoPixelLayout::P010: {
      const int sample = format.layout == VideoPixelLayout::P010 ? 2 : 1;
      const std::size_t rowBytes = std::size_t(picture.cx) * sample;
      CopyRows(data + stride * top + std::ptrdiff_t(left) * sample, stride, out, pitch, rowBytes, picture.cy);
      // The interleaved chroma plane follows the luma rows, at the same pitch.
      const BYTE* chroma = data + stride * format.height + stride * (top / 2) + std::ptrdiff_t(left) * sample;
      // A chroma row has half as many samples as a luma row, but in pairs, so only the row count
      // halves.
      CopyRows(chroma, stride, out + pitch * picture.cy, pitch, rowBytes, picture.cy / 2);
      return true;
    }
    case VideoPixelLayout::YV12:
    case VideoPixelLayout::I420: {
      CopyRows(data + stride * top + left, stride, out, pitch, std::size_t(picture.cx), picture.cy);
      // Each chroma plane has half the stride and half the rows. With a stride of 720 and a height
      // of 480 the first starts at byte 345600 and the second 86400 further on.
      const std::ptrdiff_t chromaStride = stride / 2, chromaPitch = pitch / 2;
      const BYTE* first = data + stride * format.height;
      const BYTE* second = first + chromaStride * (format.height / 2);
      const std::ptrdiff_t offset = chromaStride * (top / 2) + left / 2;
      // The surface is YV12: V, then U. I420 keeps U first.
      const BYTE* v = (format.layout == VideoPixelLayout::YV12 ? first : second) + offset;
      const BYTE* u = (format.layout == VideoPixelLayout::YV12 ? second : first) + offset;
      // D3DLOCKED_RECT tells no height, so the planes are placed by the picture's own.
      BYTE* outV = out + pitch * picture.cy;
      BYTE* outU = outV + chromaPitch * (picture.cy / 2);
      CopyRows(v, chromaStride, outV, chromaPitch, std::size_t(picture.cx) / 2, picture.cy / 2);
      CopyRows(u, chromaStride, outU, chromaPitch, std::size_t(picture.cx) / 2, picture.cy / 2);
      return true;
    }
  }
  return false;
}

DWORD ExtendedFormatOf(const VideoFrameFormat& format) {
  const DWORD range = format.fullRange ? 1 : 2;  // 0-255 or 16-235
  const DWORD matrix = format.bt709 ? 1 : 2;     // BT.709 or BT.601
  // The range sits from bit 12 and the matrix from bit 15: full range BT.709 gives 0x9000, limited
  // BT.601 gives 0x12000. The other fields stay zero, which means unknown.
  return range << 12 | matrix << 15;
}

HRESULT StretchPictureToSurface(const VideoFrameFormat& format, const BYTE* data, std::size_t size,
                                IDirect3DSurface9** scratch, IDirect3DSurface9* target, const RECT& destination) {
  IDirect3DDevice9* device = nullptr;
  // GetDevice adds a reference, so past this check the function must run through to the Release at
  // its end.
  HRESULT hr = target->GetDevice(&device);
  if (FAILED(hr)) return hr;
  const D3DFORMAT own = SurfaceFormatOf(format.layout);
  const SIZE picture = SurfaceSizeOf(format);
  if (*scratch) {
    D3DSURFACE_DESC desc{};
    IDirect3DDevice9* made = nullptr;
    (*scratch)->GetDesc(&desc);
    (*scratch)->GetDevice(&made);
    // The size must match exactly. In a taller surface the chroma would not lie where the copy
    // puts it, and the stretch below reads the whole surface, not a part.
    const bool fits =
        made == device && desc.Format == own && desc.Width == UINT(picture.cx) && desc.Height == UINT(picture.cy);
    if (made) made->Release();
    if (!fits) {
      (*scratch)->Release();
      *scratch = nullptr;
    }
  }
  if (!*scratch)
    hr =
        device->CreateOffscreenPlainSurface(UINT(picture.cx), UINT(picture.cy), own, D3DPOOL_DEFAULT, scratch, nullptr);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(hr)) hr = (*scratch)->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
  if (SUCCEEDED(hr)) {
    // Unlocking comes before the result is judged, so a buffer that is too short still leaves the
    // surface usable for the next picture.
    const bool copied = CopyPictureToSurface(format, data, size, locked);
    (*scratch)->UnlockRect();
    if (!copied) hr = E_INVALIDARG;
  }
  // Set for each picture, since a kept surface may now hold one with another range or matrix. RGB
  // needs no conversion and carries none.
  if (SUCCEEDED(hr) && own != D3DFMT_X8R8G8B8) {
    const DWORD extended = ExtendedFormatOf(format);
    (*scratch)->SetPrivateData(QMV_D3D9_VIDEO_EXTENDED_FORMAT, &extended, sizeof extended, 0);
  }
  // An empty destination draws nothing and still counts as success.
  if (SUCCEEDED(hr) && destination.right > destination.left && destination.bottom > destination.top)
    hr = device->StretchRect(*scratch, nullptr, target, &destination, D3DTEXF_LINEAR);
  device->Release();
  return hr;
}

bool ExtractField(const VideoFrameFormat& frame, const BYTE* data, std::size_t size, bool bottom,
                  std::vector<BYTE>* rows, VideoFrameFormat* field) {
  if (!data || size < frame.ImageBytes() || frame.height < 2) return false;
  const bool planar420 = Subsampled420(frame.layout);
  // Each field needs an even height of its own to keep 4:2:0 chroma. 480 rows give fields of 240
  // with 120 chroma rows each; 482 would leave 241 chroma rows, which do not halve.
  if (planar420 && frame.height % 4 != 0) return false;
  if (frame.height % 2 != 0) return false;
  // The planes as rows of bytes: the picture's own plane, then the chroma
  // planes of 4:2:0 layouts (one interleaved, or two at half the stride).
  struct Plane {
    std::size_t offset, stride;
    int rows;
  };
  const std::size_t stride = std::size_t(frame.stride), lumaBytes = stride * std::size_t(frame.height);
  std::vector<Plane> planes{{0, stride, frame.height}};
  if (frame.layout == VideoPixelLayout::NV12 || frame.layout == VideoPixelLayout::P010) {
    planes.push_back({lumaBytes, stride, frame.height / 2});
  } else if (frame.layout == VideoPixelLayout::YV12 || frame.layout == VideoPixelLayout::I420) {
    const std::size_t chroma = stride / 2 * std::size_t(frame.height / 2);
    planes.push_back({lumaBytes, stride / 2, frame.height / 2});
    planes.push_back({lumaBytes + chroma, stride / 2, frame.height / 2});
  }
  // `data` must not point into `rows`, which is emptied before the picture is read. The failures
  // above leave both outputs untouched.
  rows->clear();
  rows->reserve(frame.ImageBytes() / 2);
  for (const Plane& plane : planes) {
    // Bottom-up pictures keep their last row first: the field's rows are
    // counted from the picture's top.
    for (int r = 0; r < plane.rows; ++r) {
      // In a bottom-up picture of 480 rows the first row in memory is shown as row 479, so it
      // belongs to the bottom field. Rows are appended in memory order, so the field stays
      // bottom-up too.
      const int shown = frame.bottomUp ? plane.rows - 1 - r : r;
      if ((shown & 1) != (bottom ? 1 : 0)) continue;
      // The whole stride is copied, padding included, so the field keeps the frame's stride.
      const BYTE* from = data + plane.offset + plane.stride * std::size_t(r);
      rows->insert(rows->end(), from, from + plane.stride);
    }
  }
  *field = frame;
  field->height = frame.height / 2;
  field->picture.top = frame.picture.top / 2;
  field->picture.bottom = frame.picture.bottom / 2;
  // Two fields share the time of one frame; a duration that is not positive is left as it is.
  if (field->frameDuration > 0) field->frameDuration /= 2;
  return true;
}

}  // namespace qmv::platform::dshow
