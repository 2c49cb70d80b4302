// Loading surfaces: pixels of the formats programs hand in, read into
// 8-bit ARGB, keyed, scaled with the filter asked for and written in the
// destination's format, through a lock or, for surfaces that cannot be
// locked, a system-memory copy and UpdateSurface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/D3DX.h"

namespace qmv::platform::d3dx {
namespace {

// Also serves as the list of supported formats: 0 means unsupported, and LoadSurfaceFromMemory
// refuses such a format on either side. A format added here needs a case in both Decode and
// Encode, since their defaults yield 0 or write nothing.
UINT PixelBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A2R10G10B10:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
      return 2;
    case D3DFMT_L8:
    case D3DFMT_A8:
      return 1;
    case D3DFMT_A16B16G16R16F:
      return 8;
    case D3DFMT_A32B32G32R32F:
      return 16;
    default:
      return 0;
  }
}

// Widens a channel of the given bit count to 8 bits, rounding to nearest so that full scale maps
// to 255. For 5 bits, 16 becomes (16 * 255 + 15) / 31 = 132.
std::uint32_t Expand(std::uint32_t value, int bits) {
  const std::uint32_t top = (1u << bits) - 1;
  return (value * 255 + top / 2) / top;
}

// The opposite of Expand, for any width up to the 10 bits used here: 132 at 5 bits becomes (132 *
// 31 + 127) / 255 = 16, the value it came from.
std::uint32_t Shrink(std::uint32_t value, int bits) {
  const std::uint32_t top = (1u << bits) - 1;
  return (value * top + 127) / 255;
}

// Unpacks a 16-bit float: 1 sign bit, 5 exponent bits biased by 15 and 10 mantissa bits. 0x3E00
// has exponent 15 and mantissa 512, giving (1 + 0.5) * 2^0 = 1.5. Exponent 0 covers zero and the
// subnormals, in steps of 2^-24; exponent 31 covers infinity and NaN.
float HalfToFloat(std::uint16_t half) {
  const int exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
  const float sign = (half & 0x8000) ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
  return sign * std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, exponent - 15);
}

std::uint32_t FromUnit(float value) {
  // Written as a negated comparison so that NaN also lands here; converting NaN to an integer
  // below would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<std::uint32_t>(value * 255.0f + 0.5f);
}

// Reads one pixel into 0xAARRGGBB, the form in which keying and scaling work. Formats without
// alpha come out opaque. Pixels are copied out with memcpy because p need not be aligned for the
// wider type.
std::uint32_t Decode(D3DFORMAT format, const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::uint16_t w = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      std::memcpy(&v, p, 4);
      return v;
    case D3DFMT_X8R8G8B8:
      std::memcpy(&v, p, 4);
      return v | 0xFF000000;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      std::memcpy(&v, p, 4);
      // Alpha and green stay in place while red and blue swap: 0x80112233 becomes 0x80332211.
      v = (v & 0xFF00FF00) | (v >> 16 & 0xFF) | (v & 0xFF) << 16;
      return format == D3DFMT_X8B8G8R8 ? v | 0xFF000000 : v;
    case D3DFMT_A2R10G10B10:
      std::memcpy(&v, p, 4);
      // The 10-bit channels are cut to their top eight bits, so 1023 gives 255 and 514 gives 128.
      // The 2-bit alpha is expanded to 0, 85, 170 or 255.
      return Expand(v >> 30, 2) << 24 | (v >> 22 & 0xFF) << 16 | (v >> 12 & 0xFF) << 8 | (v >> 2 & 0xFF);
    case D3DFMT_R5G6B5:
      std::memcpy(&w, p, 2);
      return 0xFF000000 | Expand(w >> 11, 5) << 16 | Expand(w >> 5 & 0x3F, 6) << 8 | Expand(w & 0x1F, 5);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      std::memcpy(&w, p, 2);
      return ((format == D3DFMT_X1R5G5B5 || (w & 0x8000)) ? 0xFF000000u : 0u) | Expand(w >> 10 & 0x1F, 5) << 16 |
             Expand(w >> 5 & 0x1F, 5) << 8 | Expand(w & 0x1F, 5);
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      std::memcpy(&w, p, 2);
      return (format == D3DFMT_X4R4G4B4 ? 0xFF000000u : Expand(w >> 12, 4) << 24) | Expand(w >> 8 & 0xF, 4) << 16 |
             Expand(w >> 4 & 0xF, 4) << 8 | Expand(w & 0xF, 4);
    case D3DFMT_L8:
      // The multiplication copies the luminance into all three colour channels: 0x80 becomes
      // 0x808080.
      return 0xFF000000 | p[0] * 0x010101u;
    case D3DFMT_A8:
      return static_cast<std::uint32_t>(p[0]) << 24;
    case D3DFMT_A8L8:
      return static_cast<std::uint32_t>(p[1]) << 24 | p[0] * 0x010101u;
    case D3DFMT_A16B16G16R16F: {
      std::uint16_t h[4];
      std::memcpy(h, p, 8);
      // The halves lie in memory as red, green, blue, alpha, hence index 3 for the top byte.
      // Values outside 0 to 1 are clamped by FromUnit.
      return FromUnit(HalfToFloat(h[3])) << 24 | FromUnit(HalfToFloat(h[0])) << 16 | FromUnit(HalfToFloat(h[1])) << 8 |
             FromUnit(HalfToFloat(h[2]));
    }
    case D3DFMT_A32B32G32R32F: {
      float f[4];
      std::memcpy(f, p, 16);
      return FromUnit(f[3]) << 24 | FromUnit(f[0]) << 16 | FromUnit(f[1]) << 8 | FromUnit(f[2]);
    }
    default:
      return 0;
  }
}

// The counterpart of Decode: writes one 0xAARRGGBB pixel as PixelBytes(format) bytes at p. Formats
// with an unused X field receive the alpha bits there.
void Encode(D3DFORMAT format, std::uint32_t c, std::uint8_t* p) {
  const std::uint32_t a = c >> 24, r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  std::uint32_t v = 0;
  std::uint16_t w = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      std::memcpy(p, &c, 4);
      return;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      v = a << 24 | b << 16 | g << 8 | r;
      std::memcpy(p, &v, 4);
      return;
    case D3DFMT_A2R10G10B10:
      v = Shrink(a, 2) << 30 | Shrink(r, 10) << 20 | Shrink(g, 10) << 10 | Shrink(b, 10);
      std::memcpy(p, &v, 4);
      return;
    case D3DFMT_R5G6B5:
      w = static_cast<std::uint16_t>(Shrink(r, 5) << 11 | Shrink(g, 6) << 5 | Shrink(b, 5));
      std::memcpy(p, &w, 2);
      return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      // A single alpha bit can only be on or off, so 128 and above counts as opaque.
      w = static_cast<std::uint16_t>((a >= 128 ? 0x8000 : 0) | Shrink(r, 5) << 10 | Shrink(g, 5) << 5 | Shrink(b, 5));
      std::memcpy(p, &w, 2);
      return;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      w = static_cast<std::uint16_t>(Shrink(a, 4) << 12 | Shrink(r, 4) << 8 | Shrink(g, 4) << 4 | Shrink(b, 4));
      std::memcpy(p, &w, 2);
      return;
    case D3DFMT_L8:
      // Luminance as Rec. 601 weighs the channels.
      p[0] = static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
      return;
    case D3DFMT_A8:
      p[0] = static_cast<std::uint8_t>(a);
      return;
    case D3DFMT_A8L8:
      // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and pure red
      // gives (76245 + 500) / 1000 = 76.
      p[0] = static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
      p[1] = static_cast<std::uint8_t>(a);
      return;
    case D3DFMT_A16B16G16R16F: {
      const float f[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
      D3DXFLOAT16 h[4];
      D3DXFloat32To16Array(h, f, 4);
      std::memcpy(p, h, 8);
      return;
    }
    case D3DFMT_A32B32G32R32F: {
      const float f[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
      std::memcpy(p, f, 16);
      return;
    }
    default:
      return;
  }
}

// Blends two pixels channel by channel, alpha included. t must lie between 0 and 1, which keeps
// each result within its byte: 0 and 255 at t = 0.25 give 63.75 + 0.5, cut to 64.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, float t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float x = static_cast<float>(a >> shift & 0xFF), y = static_cast<float>(b >> shift & 0xFF);
    out |= static_cast<std::uint32_t>(x + (y - x) * t + 0.5f) << shift;
  }
  return out;
}

// The source's pixels at the destination's size.
std::vector<std::uint32_t> Scale(const std::vector<std::uint32_t>& from, int sw, int sh, int dw, int dh, DWORD filter) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * dh, 0);
  // The default has to be tested before masking, because it is a value with all bits set and not a
  // filter kind. The low byte picks the filter; the other bits are not used. Every kind except
  // NONE and POINT goes to the four-pixel blend below.
  const DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter & 0xFF;
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      std::uint32_t& pixel = out[static_cast<std::size_t>(y) * dw + x];
      if (kind == D3DX_FILTER_NONE) {
        // No scaling: what lies outside the source is transparent black.
        if (x < sw && y < sh) pixel = from[static_cast<std::size_t>(y) * sw + x];
      } else if (kind == D3DX_FILTER_POINT || (sw == dw && sh == dh)) {
        // Integer division picks the source pixel: going from 2 to 4 wide, x = 0, 1, 2, 3 reads
        // columns 0, 0, 1, 1. At equal sizes this is a plain copy, whichever filter was asked for.
        const int sx = std::min(sw - 1, x * sw / dw), sy = std::min(sh - 1, y * sh / dh);
        pixel = from[static_cast<std::size_t>(sy) * sw + sx];
      } else {
        // Maps the centre of the target pixel into the source. From 2 to 4 wide the columns land
        // at -0.25, 0.25, 0.75 and 1.25, and the clamp turns the outer two into 0 and 1 so that no
        // read leaves the image.
        const float fx = std::clamp((x + 0.5f) * sw / dw - 0.5f, 0.0f, static_cast<float>(sw - 1));
        const float fy = std::clamp((y + 0.5f) * sh / dh - 0.5f, 0.0f, static_cast<float>(sh - 1));
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        // On the last column or row the neighbour is the pixel itself, so the blend has no effect
        // there.
        const int x1 = std::min(sw - 1, x0 + 1), y1 = std::min(sh - 1, y0 + 1);
        const auto at = [&](int px, int py) { return from[static_cast<std::size_t>(py) * sw + px]; };
        pixel = Mix(Mix(at(x0, y0), at(x1, y0), fx - x0), Mix(at(x0, y1), at(x1, y1), fx - x0), fy - y0);
      }
    }
  }
  return out;
}

// Right and bottom are exclusive, so they may equal the size. An empty or inverted rectangle
// counts as not inside, which lets callers rely on a positive width and height.
bool Inside(const RECT& rect, UINT width, UINT height) {
  return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
         rect.right <= static_cast<LONG>(width) && rect.bottom <= static_cast<LONG>(height);
}

// Tight rows of the destination's format into its rectangle.
HRESULT Write(IDirect3DSurface9* dest, const D3DSURFACE_DESC& desc, const RECT& rect,
              const std::vector<std::uint8_t>& bytes) {
  const UINT pixel = PixelBytes(desc.Format);
  const UINT width = static_cast<UINT>(rect.right - rect.left), height = static_cast<UINT>(rect.bottom - rect.top);
  // Rows go one at a time because the locked pitch may be larger than the tight rows in bytes.
  // Both ways of writing below share this copy.
  const auto copy = [&](const D3DLOCKED_RECT& locked) {
    for (UINT y = 0; y < height; ++y)
      std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                  bytes.data() + static_cast<std::size_t>(y) * width * pixel, static_cast<std::size_t>(width) * pixel);
  };
  D3DLOCKED_RECT locked{};
  // Locking with the rectangle makes pBits point at its top left corner, so the copy needs no
  // offset.
  if (SUCCEEDED(dest->LockRect(&locked, &rect, 0))) {
    copy(locked);
    return dest->UnlockRect();
  }
  // A surface the processor cannot reach gets a copy from one it can.
  IDirect3DDevice9* device = nullptr;
  if (FAILED(dest->GetDevice(&device))) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* staging = nullptr;
  // UpdateSurface copies from system memory to the default pool without converting, so the staging
  // surface must have the destination's format. It is only as big as the rectangle.
  HRESULT hr = device->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &staging, nullptr);
  if (SUCCEEDED(hr)) hr = staging->LockRect(&locked, nullptr, 0);
  if (SUCCEEDED(hr)) {
    copy(locked);
    staging->UnlockRect();
    const POINT at{rect.left, rect.top};
    hr = device->UpdateSurface(staging, nullptr, dest, &at);
  }
  // Both releases run on success and failure alike; GetDevice added the reference to the device
  // that is returned here.
  if (staging) staging->Release();
  device->Release();
  return hr;
}

}  // namespace

// Checks the arguments, decodes and keys the source rectangle, scales it, encodes it and writes
// it. A null destRect means the whole surface, while sourceRect is required because raw memory has
// no size of its own. For the same reason the caller must make sure that memory holds pitch bytes
// for each row above the rectangle's bottom.
HRESULT LoadSurfaceFromMemory(IDirect3DSurface9* dest, const RECT* destRect, const void* memory, D3DFORMAT format,
                              UINT pitch, const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) {
  if (!dest || !memory || !sourceRect) return D3DERR_INVALIDCALL;
  const UINT sourceBytes = PixelBytes(format);
  if (sourceBytes == 0) return D3DXERR_INVALIDDATA;
  D3DSURFACE_DESC desc{};
  if (FAILED(dest->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  if (PixelBytes(desc.Format) == 0) return D3DXERR_INVALIDDATA;
  const RECT to = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (!Inside(to, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  const RECT& from = *sourceRect;
  if (from.left < 0 || from.top < 0 || from.left >= from.right || from.top >= from.bottom) return D3DERR_INVALIDCALL;
  const int sw = from.right - from.left, sh = from.bottom - from.top;
  // A row has to reach the rectangle's right edge: right = 10 at 4 bytes a pixel needs a pitch of
  // at least 40.
  if (pitch < static_cast<UINT>(from.right) * sourceBytes) return D3DERR_INVALIDCALL;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(sw) * sh);
  const auto* base = static_cast<const std::uint8_t*>(memory);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* row = base + static_cast<std::size_t>(from.top + y) * pitch;
    for (int x = 0; x < sw; ++x) {
      std::uint32_t c = Decode(format, row + static_cast<std::size_t>(from.left + x) * sourceBytes);
      // The comparison is made on the decoded pixel with its alpha, so a key for an opaque format
      // must carry 0xFF on top. A key of 0 turns keying off. Keying comes before scaling, while
      // the pixels still have their exact colours.
      if (colorKey != 0 && c == colorKey) c = 0;  // the key becomes transparent black
      pixels[static_cast<std::size_t>(y) * sw + x] = c;
    }
  }
  const int dw = to.right - to.left, dh = to.bottom - to.top;
  const std::vector<std::uint32_t> scaled = Scale(pixels, sw, sh, dw, dh, filter);
  const UINT destBytes = PixelBytes(desc.Format);
  // Rows are packed without padding, the layout Write expects.
  std::vector<std::uint8_t> bytes(scaled.size() * destBytes);
  for (std::size_t i = 0; i < scaled.size(); ++i) Encode(desc.Format, scaled[i], bytes.data() + i * destBytes);
  return Write(dest, desc, to, bytes);
}

// Tries the device's own StretchRect first and falls back to reading the source and passing it to
// LoadSurfaceFromMemory, which checks the destination rectangle and does the conversion.
HRESULT LoadSurfaceFromSurface(IDirect3DSurface9* dest, const RECT* destRect, IDirect3DSurface9* source,
                               const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) {
  if (!dest || !source) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC from{}, to{};
  if (FAILED(source->GetDesc(&from)) || FAILED(dest->GetDesc(&to))) return D3DERR_INVALIDCALL;
  const RECT rect =
      sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(from.Width), static_cast<LONG>(from.Height)};
  if (!Inside(rect, from.Width, from.Height)) return D3DERR_INVALIDCALL;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(source->GetDevice(&device))) return D3DERR_INVALIDCALL;
  // Starting as a failure sends every case that skips StretchRect into the fallback below; a
  // StretchRect that fails ends up there too.
  HRESULT hr = E_FAIL;
  // Between surfaces of the device's memory the device converts and scales
  // (video frames to RGB among them).
  const DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter & 0xFF;
  // StretchRect cannot replace a colour key, and it always scales to fit, so keyed copies and the
  // unscaled kind are left to the processor.
  if (colorKey == 0 && kind != D3DX_FILTER_NONE && from.Pool == D3DPOOL_DEFAULT && to.Pool == D3DPOOL_DEFAULT)
    hr = device->StretchRect(source, &rect, dest, destRect, kind == D3DX_FILTER_POINT ? D3DTEXF_POINT : D3DTEXF_LINEAR);
  if (FAILED(hr)) {
    // Otherwise through the processor: the source locked, or copied to
    // system memory when it is a render target that cannot be locked.
    D3DLOCKED_RECT locked{};
    IDirect3DSurface9* copy = nullptr;
    IDirect3DSurface9* read = source;
    hr = source->LockRect(&locked, &rect, D3DLOCK_READONLY);
    // The lock already starts at the rectangle's corner, so the pixels are addressed from 0, 0
    // from here on.
    RECT within{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    if (FAILED(hr) && (from.Usage & D3DUSAGE_RENDERTARGET)) {
      // GetRenderTargetData copies a whole surface of equal size and format, so the copy is made
      // full size and the rectangle is applied when it is locked.
      hr = device->CreateOffscreenPlainSurface(from.Width, from.Height, from.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
      if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(source, copy);
      if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, &rect, D3DLOCK_READONLY);
      read = copy;
    }
    if (SUCCEEDED(hr)) {
      // The source stays locked until this returns, because the pixels are read straight from the
      // locked memory.
      hr = LoadSurfaceFromMemory(dest, destRect, locked.pBits, from.Format, static_cast<UINT>(locked.Pitch), &within,
                                 filter, colorKey);
      read->UnlockRect();
    }
    if (copy) copy->Release();
  }
  device->Release();
  return hr;
}

}  // namespace qmv::platform::d3dx
