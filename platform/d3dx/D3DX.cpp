// d3dx9_43.dll: the exported functions, found by name as programs load them.
#include "platform/d3dx/D3DX.h"

#include <cmath>
#include <cstring>

#include "platform/modules/libloaderapi.h"

namespace {

// A float to the nearest 16-bit float, ties to even; beyond the largest
// finite half it is infinity, as IEEE 754 rounds.
WORD ToHalf(float value) {
  // Copying the bytes gives the float's bit pattern without breaking the aliasing rules.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  // Moves the sign from bit 31 to bit 15; it is kept in every result, so -0.0 stays negative zero.
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  const std::uint32_t exponent = (bits >> 23) & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  // Every NaN becomes the same quiet NaN, 0x7E00 plus the sign; its payload is dropped.
  if (exponent == 0xFF) return static_cast<WORD>(sign | 0x7C00 | (mantissa ? 0x200 : 0));  // infinity, NaN
  const int unbiased = static_cast<int>(exponent) - 127;
  // From 65536 up, no rounding can bring the value back into range.
  if (unbiased > 15) return static_cast<WORD>(sign | 0x7C00);
  if (unbiased >= -14) {
    // Normal: 10 bits kept, the 13 below rounded.
    std::uint32_t half = static_cast<std::uint32_t>(unbiased + 15) << 10 | mantissa >> 13;
    const std::uint32_t rest = mantissa & 0x1FFF;
    // The increment works on exponent and mantissa as one number, so a full mantissa carries into
    // the exponent. 65520 has 0x7BFF with rest exactly 0x1000; the half is odd, so it becomes
    // 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // may carry into infinity
    return static_cast<WORD>(sign | half);
  }
  // Below 2^-25 the value is under half of the smallest subnormal and rounds to zero. Float zeros
  // and subnormals end here too, as their exponent field of 0 gives -127.
  if (unbiased < -25) return static_cast<WORD>(sign);
  // Subnormal: the value in units of 2^-24, rounded to even.
  mantissa |= 0x800000;
  // Runs from 14 at exponent -15 to 24 at -25. For exactly 2^-25 the half is 0 and the rest equals
  // middle, a tie that stays at the even 0; anything slightly larger rounds up to 1.
  const int shift = -unbiased - 14 + 13;
  std::uint32_t half = mantissa >> shift;
  const std::uint32_t rest = mantissa & ((1u << shift) - 1), middle = 1u << (shift - 1);
  // Rounding up from 0x3FF gives 0x400, which is the correct pattern for the smallest normal half.
  if (rest > middle || (rest == middle && (half & 1))) ++half;
  return static_cast<WORD>(sign | half);
}

}  // namespace

extern "C" HRESULT WINAPI D3DXCreateFontIndirectW(IDirect3DDevice9* pDevice, const D3DXFONT_DESCW* pDesc,
                                                  ID3DXFont** ppFont) {
  // Only a null ppFont leaves nothing to write to; past this test the result is cleared first, so
  // the argument failure below leaves the caller with null and no stale pointer.
  if (!ppFont) return D3DERR_INVALIDCALL;
  *ppFont = nullptr;
  if (!pDevice || !pDesc) return D3DERR_INVALIDCALL;
  return qmv::platform::d3dx::CreateFont(pDevice, *pDesc, ppFont);
}

extern "C" HRESULT WINAPI D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight,
                                          UINT MipLevels, BOOL Italic, DWORD CharSet, DWORD OutputPrecision,
                                          DWORD Quality, DWORD PitchAndFamily, LPCWSTR pFaceName, ID3DXFont** ppFont) {
  // Zeroed at the start, which also supplies the terminator of FaceName and leaves the name empty
  // when pFaceName is null.
  D3DXFONT_DESCW desc{};
  desc.Height = Height;
  desc.Width = Width;
  desc.Weight = Weight;
  desc.MipLevels = MipLevels;
  desc.Italic = Italic;
  // These four arrive as DWORD but are stored as bytes, so only the low 8 bits count.
  desc.CharSet = static_cast<BYTE>(CharSet);
  desc.OutputPrecision = static_cast<BYTE>(OutputPrecision);
  desc.Quality = static_cast<BYTE>(Quality);
  desc.PitchAndFamily = static_cast<BYTE>(PitchAndFamily);
  if (pFaceName) {
    std::size_t n = 0;
    // Stops one short of LF_FACESIZE so that the last element stays zero: of a longer name, the
    // first 31 characters are kept.
    while (n + 1 < LF_FACESIZE && pFaceName[n]) {
      desc.FaceName[n] = pFaceName[n];
      ++n;
    }
  }
  // The null checks on the device and on ppFont are left to this call.
  return D3DXCreateFontIndirectW(pDevice, &desc, ppFont);
}

// Clears the result if there is a place for it, then passes both arguments on as they came, nulls
// included.
extern "C" HRESULT WINAPI D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
  if (ppSprite) *ppSprite = nullptr;
  return qmv::platform::d3dx::CreateSprite(pDevice, ppSprite);
}

extern "C" HRESULT WINAPI D3DXCreateLine(IDirect3DDevice9* pDevice, ID3DXLine** ppLine) {
  if (ppLine) *ppLine = nullptr;
  return qmv::platform::d3dx::CreateLine(pDevice, ppLine);
}

// Palettes are not taken: palette formats are not loaded.
extern "C" HRESULT WINAPI D3DXLoadSurfaceFromMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*,
                                                    const RECT* pDestRect, const void* pSrcMemory, D3DFORMAT SrcFormat,
                                                    UINT SrcPitch, const PALETTEENTRY*, const RECT* pSrcRect,
                                                    DWORD Filter, D3DCOLOR ColorKey) {
  return qmv::platform::d3dx::LoadSurfaceFromMemory(pDestSurface, pDestRect, pSrcMemory, SrcFormat, SrcPitch, pSrcRect,
                                                    Filter, ColorKey);
}

// Both palette parameters are unnamed and dropped, as in D3DXLoadSurfaceFromMemory; the others
// keep their order.
extern "C" HRESULT WINAPI D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*,
                                                     const RECT* pDestRect, IDirect3DSurface9* pSrcSurface,
                                                     const PALETTEENTRY*, const RECT* pSrcRect, DWORD Filter,
                                                     D3DCOLOR ColorKey) {
  return qmv::platform::d3dx::LoadSurfaceFromSurface(pDestSurface, pDestRect, pSrcSurface, pSrcRect, Filter, ColorKey);
}

// Returns pOut in every case, null included. Nothing is written if either pointer is null or n is
// 0.
extern "C" D3DXFLOAT16* WINAPI D3DXFloat32To16Array(D3DXFLOAT16* pOut, const FLOAT* pIn, UINT n) {
  if (!pOut || !pIn) return pOut;
  for (UINT i = 0; i < n; ++i) pOut[i].value = ToHalf(pIn[i]);
  return pOut;
}

namespace {

// Brings functions of different signatures to the one pointer type the export table takes. Whoever
// looks one up must cast it back to its real type before calling.
template <typename F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// Exists for its initializer, which registers the module during static initialization, before any
// code reads the value. A new exported function must also be added to this table to be found by
// name.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"d3dx9_43.dll",
                                       {{"D3DXCreateFontW", Export(&D3DXCreateFontW)},
                                        {"D3DXCreateFontIndirectW", Export(&D3DXCreateFontIndirectW)},
                                        {"D3DXCreateSprite", Export(&D3DXCreateSprite)},
                                        {"D3DXCreateLine", Export(&D3DXCreateLine)},
                                        {"D3DXLoadSurfaceFromMemory", Export(&D3DXLoadSurfaceFromMemory)},
                                        {"D3DXLoadSurfaceFromSurface", Export(&D3DXLoadSurfaceFromSurface)},
                                        {"D3DXFloat32To16Array", Export(&D3DXFloat32To16Array)}});
  return true;
}();

}  // namespace
