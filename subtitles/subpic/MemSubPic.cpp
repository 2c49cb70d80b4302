/*
 * Keeps subtitle pictures in plain memory and blends them onto a target buffer with the CPU.
 * Drawing goes into a 32-bit buffer between Lock and Unlock; Unlock then scales it to the video
 * size if needed and converts the pixels in place to the target's colour format, still four bytes
 * each. AlphaBlt expects that converted form and mixes it into the target row by row. Where the
 * sizes differ, a second, scaled buffer exists and is used in place of the first. Buffers come
 * from a pool in the allocator, matched by exact byte size and guarded by a mutex.
 */
#include "subtitles/subpic/MemSubPic.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Fixed-point tables of the RGB to YCbCr conversion (BT.601, TV levels).
struct YuvTables {
  std::array<BYTE, 768> clip{};  // read at x + 256 for x in -256..511
  std::array<int, 256> yB{}, yG{}, yR{};

  YuvTables() {
    for (int i = 0; i < 768; ++i) clip[i] = static_cast<BYTE>(std::clamp(i - 256, 0, 255));
    for (int v = 0; v < 256; ++v) {
      yB[v] = v * 6416;   // 0.114 * 219 / 255 * 65536
      yG[v] = v * 33039;  // 0.587 * 219 / 255 * 65536
      yR[v] = v * 16829;  // 0.299 * 219 / 255 * 65536
    }
  }
  // The index is clamped first, so x outside the table range is fine too: 300 reads entry 556 and
  // gives 255, -5 reads entry 251 and gives 0.
  BYTE Clip(int x) const { return clip[static_cast<std::size_t>(std::clamp(x, -256, 511) + 256)]; }
};

const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

constexpr int kUScale = 507;    // 1024 / 2.018
constexpr int kVScale = 642;    // 1024 / 1.596
constexpr int kYScale = 76309;  // 65536 * 255 / 219
// Half of kYScale, rounded up, for use on the sum of two luma values.
constexpr int kHalfYScale = 38155;

// 0x108000 is 16.5 in 16.16 fixed point: the black level 16 plus a half for rounding. Black gives
// 16 and white gives 235.
int Luma(const YuvTables& t, int b, int g, int r) { return (t.yB[b] + t.yG[g] + t.yR[r] + 0x108000) >> 16; }

// Rewrites the pixels from..to-1 in place. Byte 3 keeps the alpha, cut to five bits for the 16-bit
// formats, so a row must not be converted twice without being redrawn.
void ConvertRow(int type, BYTE* row, int from, int to) {
  const YuvTables& t = Tables();
  switch (type) {
    case MSP_RGB16:
    case MSP_RGB15: {
      auto* p = reinterpret_cast<std::uint32_t*>(row);
      for (int x = from; x < to; ++x) {
        const std::uint32_t w = p[x];
        const std::uint32_t b = w & 0xFF, g = (w >> 8) & 0xFF, r = (w >> 16) & 0xFF, a = w >> 24;
        // The 16-bit colour lands in the low word and the 5-bit alpha in the top byte. For RGB16,
        // 0x80FF0000 becomes 0x1000F800.
        p[x] = type == MSP_RGB16 ? ((a >> 3) << 24) | ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                 : ((a >> 3) << 24) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      }
      break;
    }
    case MSP_YUY2:
    case MSP_YV12:
    case MSP_IYUV:
      // Works on pixel pairs that share one chroma sample. An odd last pixel is left unconverted,
      // which is why Unlock rounds the area to even columns.
      for (int x = from; x + 1 < to; x += 2) {
        BYTE* s = row + x * 4;
        // Both pixels are fully transparent. They get black with neutral chroma, because the
        // planar chroma blend averages rows and may still mix this pair with a visible one.
        if (s[3] + s[7] >= 510) {
          s[0] = 128;
          s[1] = 16;
          s[4] = 128;
          s[5] = 16;
          continue;
        }
        const int y0 = Luma(t, s[0], s[1], s[2]), y1 = Luma(t, s[4], s[5], s[6]);
        // The average luma of the pair, stretched from TV range back to 0..255 and in 16.16 form.
        // The shift by 15 below averages the two blue or red values to the same scale.
        const int scaled = (y0 + y1 - 32) * kHalfYScale;
        // 0x808000 is 128.5, the neutral chroma plus rounding. A grey pair of 128 gives luma 126
        // and a difference near zero, so u comes out as 128.
        const int u = t.Clip((((((s[0] + s[4]) << 15) - scaled) >> 10) * kUScale + 0x808000) >> 16);
        const int v = t.Clip((((((s[2] + s[6]) << 15) - scaled) >> 10) * kVScale + 0x808000) >> 16);
        // Stored only now, as the four results are computed from the bytes being overwritten.
        s[0] = static_cast<BYTE>(u);
        s[1] = static_cast<BYTE>(y0);
        s[4] = static_cast<BYTE>(v);
        s[5] = static_cast<BYTE>(y1);
      }
      break;
    case MSP_AYUV:
      for (int x = from; x < to; ++x) {
        BYTE* s = row + x * 4;
        if (s[3] == 255) {
          s[0] = 128;
          s[1] = 128;
          s[2] = 16;
          continue;
        }
        const int y = Luma(t, s[0], s[1], s[2]);
        const int scaled = (y - 16) * kYScale;
        const int u = t.Clip(((((s[0] << 16) - scaled) >> 10) * kUScale + 0x808000) >> 16);
        const int v = t.Clip(((((s[2] << 16) - scaled) >> 10) * kVScale + 0x808000) >> 16);
        // The byte order in memory is V, U, Y, alpha.
        s[0] = static_cast<BYTE>(v);
        s[1] = static_cast<BYTE>(u);
        s[2] = static_cast<BYTE>(y);
      }
      break;
    default:  // RGB32, RGB24, RGBA stay as drawn
      break;
  }
}

BYTE Sat8(int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); }

// One row of a blend; s points at the source pixels, d at the target's.
void BlendRow(int type, const BYTE* s, BYTE* d, int w) {
  // Alpha says how much of the target stays, so a fully transparent source pixel leaves the target
  // pixel alone in each format. The source must already be in the format given by type.
  switch (type) {
    case MSP_RGB32:
    case MSP_AYUV: {
      const auto* sp = reinterpret_cast<const std::uint32_t*>(s);
      auto* dp = reinterpret_cast<std::uint32_t*>(d);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t src = sp[x], a = src >> 24;
        if (a >= 255) continue;
        const std::uint32_t ia = 256 - a, dst = dp[x];
        // Red and blue go through one multiplication and green through another; the empty bits
        // between the fields take the fractions, and the masks remove them. The target's top byte
        // becomes 0.
        dp[x] = ((((dst & 0x00FF00FF) * a >> 8) + ((src & 0x00FF00FF) * ia >> 8)) & 0x00FF00FF) |
                ((((dst & 0x0000FF00) * a >> 8) + ((src & 0x0000FF00) * ia >> 8)) & 0x0000FF00);
      }
      break;
    }
    case MSP_RGB24:
      for (int x = 0; x < w; ++x) {
        const BYTE* sp = s + x * 4;
        BYTE* dp = d + x * 3;
        const int a = sp[3];
        if (a >= 255) continue;
        // The source colour is added as it is, already weighted: target 200 with alpha 128 and
        // source 60 gives 100 + 60 = 160.
        for (int c = 0; c < 3; ++c) dp[c] = static_cast<BYTE>(((dp[c] * a) >> 8) + sp[c]);
      }
      break;
    case MSP_RGB16:
    case MSP_RGB15: {
      const auto* sp = reinterpret_cast<const std::uint32_t*>(s);
      auto* dp = reinterpret_cast<std::uint16_t*>(d);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t src = sp[x], a = src >> 24;
        // ConvertRow left five bits of alpha, so 31 is fully transparent and the products below
        // are shifted by 5.
        if (a >= 31) continue;
        const std::uint32_t dst = dp[x], sw = src & 0xFFFF;
        std::uint32_t out;
        if (type == MSP_RGB16) {
          out = ((((dst & 0xF81F) * a >> 5) + (sw & 0xF81F)) & 0xF81F) |
                ((((dst & 0x07E0) * a >> 5) + (sw & 0xFFE0)) & 0x07E0);
        } else {
          out = ((((dst & 0x7C1F) * a >> 5) + (sw & 0xFC1F)) & 0x7C1F) |
                ((((dst & 0x03E0) * a >> 5) + (sw & 0xFFE0)) & 0x03E0);
        }
        dp[x] = static_cast<std::uint16_t>(out);
      }
      break;
    }
    case MSP_YUY2:
      for (int x = 0; x + 1 < w; x += 2) {
        const BYTE* sp = s + x * 4;
        BYTE* dp = d + x * 2;
        // Each luma sample uses the alpha of its own pixel; the shared chroma uses the average of
        // the pair.
        const int a0 = sp[3], a1 = sp[7], am = (a0 + a1) >> 1;
        if (am >= 255) continue;
        auto mix = [](int value, int bias, int alpha, int add) {
          // Halving alpha keeps the product in 16 bits: at most 239 * 127 = 30353. The bias is
          // taken off the target only, since the source value already contains it. Target luma
          // 116, alpha 128 and source 16 give 50 + 16 = 66.
          const int product = static_cast<std::int16_t>((value - bias) * (alpha >> 1));
          return Sat8(std::clamp((product >> 7) + add, -32768, 32767));
        };
        dp[0] = mix(dp[0], 16, a0, sp[1]);
        dp[1] = mix(dp[1], 128, am, sp[0]);
        dp[2] = mix(dp[2], 16, a1, sp[5]);
        dp[3] = mix(dp[3], 128, am, sp[4]);
      }
      break;
    case MSP_YV12:
    case MSP_IYUV:
      for (int x = 0; x < w; ++x) {
        const BYTE* sp = s + x * 4;
        if (sp[3] >= 255) continue;
        // Only the luma plane, one byte per pixel; AlphaBlt blends the chroma planes itself.
        d[x] = static_cast<BYTE>((((d[x] - 16) * sp[3]) >> 8) + sp[1]);
      }
      break;
    case MSP_RGBA: {
      for (int x = 0; x < w; ++x) {
        const BYTE* sp = s + x * 4;
        const int a = sp[3];
        if (a >= 255) continue;
        BYTE* dp = d + x * 4;
        // Replaces the target instead of mixing with it. The colour is divided by its coverage and
        // alpha is turned round: value 50 with alpha 128 becomes 100 with alpha 127. Alpha is
        // below 255 here, so the divisor is at least 2.
        for (int c = 0; c < 3; ++c) dp[c] = static_cast<BYTE>(std::min(255, sp[c] * 256 / (256 - a)));
        dp[3] = static_cast<BYTE>(255 - a);
      }
      break;
    }
    default:
      break;
  }
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// ---- CMemSubPic ----

CMemSubPic::CMemSubPic(const SubPicDesc& spd, CMemSubPicAllocator* pAllocator)
    : m_allocatorRef(pAllocator), m_pAllocator(pAllocator), m_spd(spd) {
  m_maxsize = SIZE{spd.w, spd.h};
  // Buffers come from malloc or the pool with undefined or old contents, so everything counts as
  // dirty until the first clear.
  m_rcDirty = RECT{0, 0, spd.w, spd.h};
}

CMemSubPic::~CMemSubPic() {
  // The size must be the one the buffer was requested with, because the pool finds buffers by it.
  m_pAllocator->GiveBack(m_spd.bits, static_cast<std::size_t>(m_spd.pitch) * m_spd.h);
  ReleaseResized();
}

// Returns the scaled buffer to the pool by hand before the descriptor goes away.
void CMemSubPic::ReleaseResized() {
  if (!m_resizedSpd) return;
  if (m_resizedSpd->bits)
    m_pAllocator->GiveBack(m_resizedSpd->bits, static_cast<std::size_t>(m_resizedSpd->pitch) * m_resizedSpd->h);
  m_resizedSpd.reset();
}

STDMETHODIMP CMemSubPic::GetDesc(SubPicDesc& spd) {
  spd.type = m_spd.type;
  spd.w = m_spd.w;
  spd.h = m_spd.h;
  spd.bpp = m_spd.bpp;
  spd.pitch = m_spd.pitch;
  spd.bits = m_spd.bits;
  spd.uPlane = m_spd.uPlane;
  spd.vPlane = m_spd.vPlane;
  spd.videoRect = m_vidrect;
  return S_OK;
}

// Memory is directly accessible, so no actual lock is taken and the caller gets the same
// description as from GetDesc.
STDMETHODIMP CMemSubPic::Lock(SubPicDesc& spd) { return GetDesc(spd); }

STDMETHODIMP CMemSubPic::ClearDirtyRect() {
  if (IsEmpty(m_rcDirty)) return S_FALSE;
  const std::uint32_t fill = m_bInvAlpha ? 0x00000000u : 0xFF000000u;
  // Rows are addressed without clamping, so the dirty rectangle must lie inside the buffer.
  for (int y = m_rcDirty.top; y < m_rcDirty.bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(m_spd.bits + static_cast<std::ptrdiff_t>(y) * m_spd.pitch);
    std::fill(row + m_rcDirty.left, row + m_rcDirty.right, fill);
  }
  m_rcDirty = RECT{};
  return S_OK;
}

STDMETHODIMP CMemSubPic::CopyTo(ISubPic* pSubPic) {
  HRESULT hr = CSubPicImpl::CopyTo(pSubPic);
  if (FAILED(hr)) return hr;
  SubPicDesc src, dst;
  if (FAILED(GetDesc(src)) || FAILED(pSubPic->GetDesc(dst))) return E_FAIL;
  if (auto* target = dynamic_cast<CMemSubPic*>(pSubPic)) {
    // The scaled picture is moved, not copied: the target first returns its own to the pool, then
    // takes over this one, and the source is left without any.
    target->ReleaseResized();
    target->m_resizedSpd = std::move(m_resizedSpd);
  }
  const int w = m_rcDirty.right - m_rcDirty.left;
  for (int y = m_rcDirty.top; y < m_rcDirty.bottom && w > 0; ++y) {
    // Only the dirty rectangle is copied, at four bytes per pixel whatever the type; the target's
    // other pixels stay as they were.
    std::memcpy(dst.bits + static_cast<std::ptrdiff_t>(y) * dst.pitch + m_rcDirty.left * 4,
                src.bits + static_cast<std::ptrdiff_t>(y) * src.pitch + m_rcDirty.left * 4,
                static_cast<std::size_t>(w) * 4);
  }
  return S_OK;
}

// Scales the whole picture, not just the dirty part, into m_resizedSpd, which is created at the
// video rectangle's size if there is none yet. With premultipliedSrgb the colours are filtered in
// linear light with channel 3 as alpha; otherwise all four channels are filtered alike.
void CMemSubPic::Resize(bool premultipliedSrgb) {
  const int w = m_vidrect.right - m_vidrect.left, h = m_vidrect.bottom - m_vidrect.top;
  if (!m_resizedSpd) {
    m_resizedSpd = std::make_unique<SubPicDesc>();
    m_resizedSpd->type = m_spd.type;
    m_resizedSpd->bpp = m_spd.bpp;
    m_resizedSpd->w = w;
    m_resizedSpd->h = h;
    m_resizedSpd->pitch = w * 4;
  }
  if (!m_resizedSpd->bits)
    m_resizedSpd->bits = m_pAllocator->TakeBuffer(static_cast<std::size_t>(m_resizedSpd->pitch) * m_resizedSpd->h);
  if (premultipliedSrgb) {
    stbir_resize_uint8_srgb(m_spd.bits, m_spd.w, m_spd.h, m_spd.pitch, m_resizedSpd->bits, m_resizedSpd->w,
                            m_resizedSpd->h, m_resizedSpd->pitch, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED);
  } else {
    stbir_resize(m_spd.bits, m_spd.w, m_spd.h, m_spd.pitch, m_resizedSpd->bits, m_resizedSpd->w, m_resizedSpd->h,
                 m_resizedSpd->pitch, STBIR_TYPE_UINT8, 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                 STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
  }
}

STDMETHODIMP CMemSubPic::Unlock(RECT* pDirtyRect) {
  m_rcDirty = pDirtyRect ? *pDirtyRect : RECT{0, 0, m_spd.w, m_spd.h};
  if (IsEmpty(m_rcDirty)) return S_OK;

  const int vw = m_vidrect.right - m_vidrect.left, vh = m_vidrect.bottom - m_vidrect.top;
  RECT area = m_rcDirty;
  if (vw == m_spd.w && vh == m_spd.h) {
    // No scaling is needed, and a scaled buffer left from before would otherwise be chosen below
    // and by AlphaBlt.
    ReleaseResized();
  } else {
    if (vw < 1 || vh < 1) return S_OK;  // nothing to show the picture on
    Resize(false);
    area = RECT{0, 0, m_resizedSpd->w, m_resizedSpd->h};
  }
  // With a scaled copy only that copy is converted and m_spd keeps its drawn pixels; without one,
  // m_spd itself is converted.
  SubPicDesc& buffer = m_resizedSpd ? *m_resizedSpd : m_spd;
  const int type = buffer.type;
  if (type == MSP_YUY2 || type == MSP_YV12 || type == MSP_IYUV) {
    // Subsampled chroma needs whole pairs, so the area grows to even edges: columns 13-21 become
    // 12-22. The planar formats need the same for rows.
    area.left &= ~1;
    area.right = std::min((area.right + 1) & ~1, buffer.w);
    if (type != MSP_YUY2) {
      area.top &= ~1;
      area.bottom = std::min((area.bottom + 1) & ~1, buffer.h);
    }
  }
  // The added pixels have been converted too, so the next ClearDirtyRect has to cover them.
  if (!m_resizedSpd) m_rcDirty = area;
  for (int y = area.top; y < area.bottom; ++y)
    ConvertRow(type, buffer.bits + static_cast<std::ptrdiff_t>(y) * buffer.pitch, area.left, area.right);
  return S_OK;
}

// A variant of Unlock for RGB32 that marks everything dirty, scales with the premultiplied sRGB
// filter and does no colour conversion.
HRESULT CMemSubPic::UnlockWholeResized() {
  m_rcDirty = RECT{0, 0, m_spd.w, m_spd.h};
  if (IsEmpty(m_rcDirty)) return S_OK;
  if (m_spd.bpp != 32 || m_spd.type != MSP_RGB32) return E_INVALIDARG;
  const int vw = m_vidrect.right - m_vidrect.left, vh = m_vidrect.bottom - m_vidrect.top;
  if (vw == m_spd.w && vh == m_spd.h) {
    ReleaseResized();
  } else if (vw >= 1 && vh >= 1) {
    Resize(true);
  }
  return S_OK;
}

STDMETHODIMP CMemSubPic::AlphaBlt(RECT* pSrc, RECT* pDst, SubPicDesc* pTarget) {
  CheckPointer(pSrc, E_POINTER);
  CheckPointer(pDst, E_POINTER);
  CheckPointer(pTarget, E_POINTER);
  const SubPicDesc& src = m_resizedSpd ? *m_resizedSpd : m_spd;
  const SubPicDesc& dst = *pTarget;
  if (src.type != dst.type) return E_INVALIDARG;
  if (dst.type > MSP_RGBA) return E_NOTIMPL;

  RECT rs = *pSrc, rd = *pDst;
  // The scaled copy already has its final size, so the caller's rectangles give way to the whole
  // copy at the target's origin.
  if (m_resizedSpd) rs = rd = RECT{0, 0, m_resizedSpd->w, m_resizedSpd->h};
  const bool mirrored = dst.h < 0;
  const int H = std::abs(dst.h);
  if (mirrored) {
    // A negative height means the rows are stored bottom up. With H = 480, rows 400-470 become top
    // 80 and bottom 10, so top is now the larger one.
    rd.top = H - rd.top;
    rd.bottom = H - rd.bottom;
  }
  const int w = rs.right - rs.left, h = rs.bottom - rs.top;
  // Nothing is scaled at this stage, so both rectangles must have the same size.
  if (w != rd.right - rd.left || h != std::abs(rd.bottom - rd.top)) return E_INVALIDARG;
  if (mirrored && dst.type == MSP_RGBA) return E_NOTIMPL;
  // Keep every row and column of both rectangles inside both buffers.
  if (rs.left < 0 || rs.top < 0 || rs.right > src.w || rs.bottom > src.h) return E_INVALIDARG;
  const int dTop = mirrored ? rd.bottom : rd.top;
  if (rd.left < 0 || dTop < 0 || rd.right > dst.w || dTop + h > H) return E_INVALIDARG;

  const bool planar = dst.type == MSP_YV12 || dst.type == MSP_IYUV;
  const std::ptrdiff_t leftBytes = planar ? rd.left : static_cast<std::ptrdiff_t>(rd.left) * dst.bpp / 8;
  const BYTE* s = src.bits + static_cast<std::ptrdiff_t>(rs.top) * src.pitch + rs.left * 4;
  const std::ptrdiff_t dstStep = mirrored ? -static_cast<std::ptrdiff_t>(dst.pitch) : dst.pitch;
  // For a mirrored target the first row is the one just below rd.top, row 79 in the example above,
  // and each step goes one row back.
  BYTE* d = dst.bits + static_cast<std::ptrdiff_t>(mirrored ? rd.top - 1 : rd.top) * dst.pitch + leftBytes;
  for (int y = 0; y < h; ++y, s += src.pitch, d += dstStep) BlendRow(dst.type, s, d, w);

  if (planar) {
    const std::ptrdiff_t lumaPitch = std::abs(dst.pitch);
    const std::ptrdiff_t chromaPitch = dst.chromaPitch ? dst.chromaPitch : lumaPitch / 2;
    BYTE* planes[2];
    if (dst.uPlane && dst.vPlane) {
      planes[0] = dst.uPlane;
      planes[1] = dst.vPlane;
    } else {
      // Without explicit planes, both follow the luma, U first for IYUV and V first for YV12. With
      // pitch 640 and 480 rows they start at 307200 and 384000.
      BYTE* first = dst.bits + lumaPitch * H;
      BYTE* second = first + chromaPitch * H / 2;
      planes[0] = dst.type == MSP_IYUV ? first : second;
      planes[1] = dst.type == MSP_IYUV ? second : first;
    }
    const std::ptrdiff_t start =
        mirrored ? (rd.top / 2 - 1) * chromaPitch + rd.left / 2 : rd.left / 2 + chromaPitch * rd.top / 2;
    const std::ptrdiff_t step = mirrored ? -chromaPitch : chromaPitch;
    for (int plane = 0; plane < 2; ++plane) {
      const int offset = plane == 0 ? 0 : 4;  // U from byte 0 of each pair, V from byte 4
      const BYTE* srow = src.bits + static_cast<std::ptrdiff_t>(rs.top) * src.pitch + rs.left * 4;
      BYTE* drow = planes[plane] + start;
      // One chroma sample covers two rows and two columns; an odd last row or column gets no
      // chroma blend.
      for (int y = 0; y + 1 < h; y += 2, srow += 2 * src.pitch, drow += step) {
        const BYTE* s0 = srow;
        const BYTE* s1 = srow + src.pitch;
        for (int x = 0; x + 1 < w; x += 2) {
          const BYTE* p0 = s0 + x * 4;
          const BYTE* p1 = s1 + x * 4;
          // The average reaches 255 only if all four pixels are fully transparent.
          const int am = (p0[3] + p0[7] + p1[3] + p1[7]) >> 2;
          if (am >= 255) continue;
          BYTE& c = drow[x / 2];
          // The source chroma of the two rows is averaged and the target's distance from 128 is
          // scaled by alpha. Source 140 and 132, target 168 and alpha 128 give 136 + 20 = 156.
          c = static_cast<BYTE>(((p0[offset] + p1[offset]) >> 1) + (((c - 128) * am) >> 8));
        }
      }
    }
  }
  return S_OK;
}

// ---- CMemSubPicAllocator ----

CMemSubPicAllocator::CMemSubPicAllocator(int type, SIZE maxsize)
    : CSubPicAllocatorImpl(maxsize, false), m_type(type), m_maxsize(maxsize) {}

CMemSubPicAllocator::~CMemSubPicAllocator() { FreePool(); }

// Takes no lock itself: SetMaxTextureSize already holds m_poolLock when it calls this.
void CMemSubPicAllocator::FreePool() {
  for (auto& entry : m_pool) std::free(entry.second);
  m_pool.clear();
}

STDMETHODIMP CMemSubPicAllocator::SetMaxTextureSize(SIZE maxTextureSize) {
  std::lock_guard<std::mutex> lock(m_poolLock);
  if (maxTextureSize.cx < 1 || maxTextureSize.cy < 1) return S_OK;
  if (maxTextureSize.cx == m_maxsize.cx && maxTextureSize.cy == m_maxsize.cy) return S_OK;
  m_maxsize = maxTextureSize;
  // Pictures of the old size are no longer requested. Buffers still in use come back later under
  // their old size and stay pooled until the next change or the destructor.
  FreePool();
  return S_OK;
}

// Only a buffer of exactly this size is reused, and its old contents are not cleared. Asking
// malloc for at least one byte makes null mean failure alone.
BYTE* CMemSubPicAllocator::TakeBuffer(std::size_t size) {
  {
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (auto it = m_pool.begin(); it != m_pool.end(); ++it) {
      if (it->first == size) {
        BYTE* buffer = it->second;
        m_pool.erase(it);
        return buffer;
      }
    }
  }
  return static_cast<BYTE*>(std::malloc(size ? size : 1));
}

void CMemSubPicAllocator::GiveBack(BYTE* buffer, std::size_t size) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(m_poolLock);
  m_pool.emplace_back(size, buffer);
}

// The static flag is ignored, as both kinds use the same memory.
bool CMemSubPicAllocator::Alloc(bool, ISubPic** ppSubPic) {
  if (!ppSubPic) return false;
  SIZE maxsize;
  {
    // The size is copied and the lock released at once, because TakeBuffer takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_poolLock);
    maxsize = m_maxsize;
  }
  if (maxsize.cx < 1 || maxsize.cy < 1) return false;
  SubPicDesc spd;
  spd.type = m_type;
  spd.w = maxsize.cx;
  spd.h = maxsize.cy;
  // Always 32 bits whatever m_type is, since converted pixels keep their four-byte slots.
  spd.bpp = 32;
  spd.pitch = maxsize.cx * 4;
  spd.videoRect = CurVidRect();
  spd.bits = TakeBuffer(static_cast<std::size_t>(spd.pitch) * spd.h);
  if (!spd.bits) return false;
  CMemSubPic* subpic = new (std::nothrow) CMemSubPic(spd, this);
  if (!subpic) {
    // No picture exists to hand the buffer back, so it is freed directly.
    std::free(spd.bits);
    return false;
  }
  *ppSubPic = subpic;
  subpic->AddRef();
  subpic->SetInverseAlpha(m_bInvAlpha);
  return true;
}
