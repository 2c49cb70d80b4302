// D3DX for Direct3D 9 (d3dx9_43.dll): text drawn with the GDI font engine
// into textures, sprites, thick lines, surface loading with format
// conversion, and 16-bit float conversion. Everything is done through the
// Direct3D 9 interfaces, so it works on any device of ours.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/gdi/wingdi.h"

// Declares the binary interface of D3DX: COM interfaces for text, sprites and lines, the flags and
// structures they take, and C-linkage functions that create them, load surfaces and convert
// floats. A caller hands a device to one of the D3DXCreate functions and receives the object
// through the last parameter. Text and sprites meet in DrawTextA and DrawTextW, which take a
// sprite to draw through or null. Callers reach the interface methods by vtable slot, so their
// order and signatures must stay as they are. Fonts, sprites and lines alike have an OnLostDevice
// and OnResetDevice pair, to be called around a device reset.
typedef struct tagPALETTEENTRY PALETTEENTRY;

// The cast makes this 0xFFFFFFFF, which also fits the DWORD Filter parameter of the surface
// loaders.
#define D3DX_DEFAULT ((UINT)-1)
// The five filters are numbers from 1 to 5, not separate bits, so exactly one may be chosen: NONE
// | POINT is 1 | 2 = 3, which is LINEAR. The modifiers from bit 16 upwards are real bits and can
// be ORed onto the chosen filter.
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
// Equals MIRROR_U | MIRROR_V | MIRROR_W, since 1 + 2 + 4 = 7 in the same bit position.
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (1 << 19)
#define D3DX_FILTER_DITHER_DIFFUSION (2 << 19)
#define D3DX_FILTER_SRGB_IN (1 << 21)
#define D3DX_FILTER_SRGB_OUT (2 << 21)
#define D3DX_FILTER_SRGB (3 << 21)

// Unlike the filters, these are single bits from 0 to 8, so they can be combined freely in the
// Flags of ID3DXSprite::Begin.
#define D3DXSPRITE_DONOTSAVESTATE (1 << 0)
#define D3DXSPRITE_DONOTMODIFY_RENDERSTATE (1 << 1)
#define D3DXSPRITE_OBJECTSPACE (1 << 2)
#define D3DXSPRITE_BILLBOARD (1 << 3)
#define D3DXSPRITE_ALPHABLEND (1 << 4)
#define D3DXSPRITE_SORT_TEXTURE (1 << 5)
#define D3DXSPRITE_SORT_DEPTH_FRONTTOBACK (1 << 6)
#define D3DXSPRITE_SORT_DEPTH_BACKTOFRONT (1 << 7)
#define D3DXSPRITE_DO_NOT_ADDREF_TEXTURE (1 << 8)

// The top bit is set, so the value is negative as an HRESULT and FAILED() catches it.
#define D3DXERR_INVALIDDATA ((HRESULT)0x88760B59)

typedef struct D3DXVECTOR2 {
  FLOAT x, y;
} D3DXVECTOR2;
typedef struct D3DXVECTOR3 {
  FLOAT x, y, z;
} D3DXVECTOR3;
// Adds no members, so it has the layout of D3DMATRIX and a pointer to it converts implicitly to a
// D3DMATRIX pointer. The inheritance makes this header C++ only.
typedef struct D3DXMATRIX : D3DMATRIX {
} D3DXMATRIX;
// Holds the raw bits of a half: 1 sign bit, 5 exponent bits and 10 mantissa bits. 1.0 is 0x3C00.
// It has no arithmetic of its own; values come from D3DXFloat32To16Array.
typedef struct D3DXFLOAT16 {
  WORD value;
} D3DXFLOAT16;

// The name is stored inline, so it is limited to LF_FACESIZE - 1 characters plus the terminator.
// The four fields from CharSet on are bytes here but DWORDs in D3DXCreateFontW, so only values up
// to 255 fit.
typedef struct _D3DXFONT_DESCW {
  INT Height;
  UINT Width;
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  WCHAR FaceName[LF_FACESIZE];
} D3DXFONT_DESCW;

typedef struct _D3DXFONT_DESCA {
  INT Height;
  UINT Width;
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  CHAR FaceName[LF_FACESIZE];
} D3DXFONT_DESCA;

// Needed ahead of its definition because the font's draw methods take a sprite pointer.
struct ID3DXSprite;

DECLARE_INTERFACE_IID_(ID3DXFont, IUnknown, "D79DBB70-5F21-4D36-BBC2-FF525C213CDC") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(GetDescA)(D3DXFONT_DESCA * pDesc) PURE;
  STDMETHOD(GetDescW)(D3DXFONT_DESCW * pDesc) PURE;
  STDMETHOD_(BOOL, GetTextMetricsW)(TEXTMETRICW * pTextMetrics) PURE;
  STDMETHOD_(HDC, GetDC)() PURE;
  STDMETHOD(GetGlyphData)(UINT Glyph, IDirect3DTexture9 * *ppTexture, RECT * pBlackBox, POINT * pCellInc) PURE;
  STDMETHOD(PreloadCharacters)(UINT First, UINT Last) PURE;
  STDMETHOD(PreloadGlyphs)(UINT First, UINT Last) PURE;
  STDMETHOD(PreloadTextA)(LPCSTR pString, INT Count) PURE;
  STDMETHOD(PreloadTextW)(LPCWSTR pString, INT Count) PURE;
  // The rectangle is not const because DT_CALCRECT writes the measured size into it. A Count of -1
  // means that the string ends at its null character.
  STDMETHOD_(INT, DrawTextA)
  (ID3DXSprite * pSprite, LPCSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) PURE;
  STDMETHOD_(INT, DrawTextW)
  (ID3DXSprite * pSprite, LPCWSTR pString, INT Count, LPRECT pRect, DWORD Format, D3DCOLOR Color) PURE;
  STDMETHOD(OnLostDevice)() PURE;
  STDMETHOD(OnResetDevice)() PURE;
};

DECLARE_INTERFACE_IID_(ID3DXSprite, IUnknown, "BA0B762D-7D28-43EC-B9DC-2F84443B0614") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(GetTransform)(D3DXMATRIX * pTransform) PURE;
  STDMETHOD(SetTransform)(const D3DXMATRIX* pTransform) PURE;
  STDMETHOD(SetWorldViewRH)(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) PURE;
  STDMETHOD(SetWorldViewLH)(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) PURE;
  STDMETHOD(Begin)(DWORD Flags) PURE;
  STDMETHOD(Draw)
  (IDirect3DTexture9 * pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter, const D3DXVECTOR3* pPosition,
   D3DCOLOR Color) PURE;
  STDMETHOD(Flush)() PURE;
  STDMETHOD(End)() PURE;
  STDMETHOD(OnLostDevice)() PURE;
  STDMETHOD(OnResetDevice)() PURE;
};

DECLARE_INTERFACE_IID_(ID3DXLine, IUnknown, "D379BA7F-9042-4AC4-9F5E-58192A4C6BD8") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(Begin)() PURE;
  STDMETHOD(Draw)(const D3DXVECTOR2* pVertexList, DWORD dwVertexListCount, D3DCOLOR Color) PURE;
  STDMETHOD(DrawTransform)
  (const D3DXVECTOR3* pVertexList, DWORD dwVertexListCount, const D3DXMATRIX* pTransform, D3DCOLOR Color) PURE;
  STDMETHOD(SetPattern)(DWORD dwPattern) PURE;
  STDMETHOD_(DWORD, GetPattern)() PURE;
  STDMETHOD(SetPatternScale)(FLOAT fPatternScale) PURE;
  STDMETHOD_(FLOAT, GetPatternScale)() PURE;
  STDMETHOD(SetWidth)(FLOAT fWidth) PURE;
  STDMETHOD_(FLOAT, GetWidth)() PURE;
  STDMETHOD(SetAntialias)(BOOL bAntialias) PURE;
  STDMETHOD_(BOOL, GetAntialias)() PURE;
  STDMETHOD(SetGLLines)(BOOL bGLLines) PURE;
  STDMETHOD_(BOOL, GetGLLines)() PURE;
  STDMETHOD(End)() PURE;
  STDMETHOD(OnLostDevice)() PURE;
  STDMETHOD(OnResetDevice)() PURE;
};

typedef ID3DXFont* LPD3DXFONT;
typedef ID3DXSprite* LPD3DXSPRITE;
typedef ID3DXLine* LPD3DXLINE;

extern "C" {
// The new font comes back through ppFont with a reference that the caller must release.
// D3DXCreateFontIndirectW takes the same settings packed in a D3DXFONT_DESCW.
HRESULT WINAPI D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                               BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily,
                               LPCWSTR pFaceName, ID3DXFont** ppFont);
HRESULT WINAPI D3DXCreateFontIndirectW(IDirect3DDevice9* pDevice, const D3DXFONT_DESCW* pDesc, ID3DXFont** ppFont);
HRESULT WINAPI D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);
HRESULT WINAPI D3DXCreateLine(IDirect3DDevice9* pDevice, ID3DXLine** ppLine);
// Raw memory carries no dimensions, so pSrcRect has to give the source size, and SrcPitch gives
// the bytes from one row to the next. A null pDestRect stands for the whole destination surface.
HRESULT WINAPI D3DXLoadSurfaceFromMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                         const RECT* pDestRect, const void* pSrcMemory, D3DFORMAT SrcFormat,
                                         UINT SrcPitch, const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect,
                                         DWORD Filter, D3DCOLOR ColorKey);
// Here the source surface knows its own size, format and pitch, so these parameters disappear and
// pSrcRect may be null for the whole surface.
HRESULT WINAPI D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                          const RECT* pDestRect, IDirect3DSurface9* pSrcSurface,
                                          const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                          D3DCOLOR ColorKey);
// Converts n values and returns pOut. Both arrays must hold at least n elements, as neither
// carries a length.
D3DXFLOAT16* WINAPI D3DXFloat32To16Array(D3DXFLOAT16* pOut, const FLOAT* pIn, UINT n);
}
