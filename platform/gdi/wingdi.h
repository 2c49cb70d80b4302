// GDI: device contexts, bitmaps, brushes, pens, regions and clipping, raster
// operations. Names, constants and structure layouts are Windows'; everything
// draws into memory (see platform/gdi/surface.h for the surfaces of windows).
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

// Every GDI object is an HGDIOBJ; each kind has its own handle type as on Windows.
using HGDIOBJ = void*;
// Distinct types let the compiler refuse a brush where a bitmap is wanted. Any of them passes as
// an HGDIOBJ without a cast, but the way back, as from GetCurrentObject, needs a static_cast.
QMV_DECLARE_HANDLE(HBITMAP);
QMV_DECLARE_HANDLE(HBRUSH);
QMV_DECLARE_HANDLE(HPEN);
QMV_DECLARE_HANDLE(HFONT);
QMV_DECLARE_HANDLE(HRGN);
QMV_DECLARE_HANDLE(HPALETTE);

// Lies outside the colours RGB can build, whose top byte is zero, so a failed colour query cannot
// be mistaken for white (0x00FFFFFF).
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// All bits set: the cast through LONG_PTR sign-extends -1 to the width of a pointer. It differs
// from null, so a caller of SelectObject has to know which of the two marks failure for the kind
// of object it selects.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))

// Packs 0x00BBGGRR, red in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. Each argument is
// cut to its low byte, not clamped, so 256 becomes 0 and -1 becomes 255. GDI+ ARGB values hold red
// and blue the other way round.
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) |
                               (static_cast<DWORD>(static_cast<BYTE>(b)) << 16));
}
#define GetRValue(rgb) (static_cast<BYTE>(rgb))
// The cast to WORD drops blue before the shift: 0x00563412 becomes 0x3412, then 0x34.
#define GetGValue(rgb) (static_cast<BYTE>((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (static_cast<BYTE>((rgb) >> 16))
// The top byte tells a COLORREF's kind: 0 for plain RGB, 1 for a palette index, 2 for a
// palette-relative colour. RGB leaves that byte zero, so the tag can simply be or-ed in.
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000 | static_cast<DWORD>(static_cast<WORD>(i))))

// ---- Object types and stock objects ----
#define OBJ_PEN 1
// These values are what GetObjectType returns and what GetCurrentObject takes. GetObjectType gives
// 0, which is none of them, for a handle that is no object; the Graphics constructor tests for
// that.
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

// Indexes for GetStockObject. Brushes, pens, fonts and the palette share one numbering, so an
// index alone decides the kind of object returned; 9 is not assigned.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// The colours of these two stock objects belong to the DC: SetDCBrushColor and SetDCPenColor
// change them without creating or selecting a new object.
#define DC_BRUSH 18
#define DC_PEN 19

// ---- Device capabilities ----
#define DRIVERVERSION 0
#define TECHNOLOGY 2
// The SIZE pair is in millimetres, while HORZRES and VERTRES are in pixels.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
// The colour depth of a pixel is this value times PLANES.
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
// Pixels per logical inch. It turns a font's point size into a height: 12 points at 96 gives 12 *
// 96 / 72 = 16 pixels, passed as lfHeight -16.
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define BLTALIGNMENT 119
#define SHADEBLENDCAPS 120
#define COLORMGMTCAPS 121
// This index and the other CAPS ones return sets of bits to be tested with &, not quantities; the
// RC_ flags below belong to this one.
#define RASTERCAPS 38
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36

// Answers for the TECHNOLOGY index, to be compared as whole values.
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
// Bits of the SHADEBLENDCAPS answer.
#define SB_PIXEL_ALPHA 0x00000002
#define SB_PREMULT_ALPHA 0x00000004
#define SB_CONST_ALPHA 0x00000001

// ---- Drawing attributes ----
#define TRANSPARENT 1
// In this mode the gaps of text, hatched brushes and dashed pens are filled with the background
// colour; in TRANSPARENT they leave the destination showing.
#define OPAQUE 2

// Each code less one is a truth table of four bits, indexed by pen * 2 + destination. R2_COPYPEN
// is 13, so 12 or binary 1100: the result is the pen. R2_XORPEN is 7, so 6 or 0110: the bits that
// differ.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
// Averages source pixels instead of dropping them. Windows asks callers to set the brush origin
// again with SetBrushOrgEx after choosing this mode, or brushes may be misaligned.
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// One logical unit is one pixel and y grows downwards. In the metric, English and twips modes
// below y grows upwards, so visible coordinates are negative there while the origin is at the top.
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
// In this mode and the next the caller chooses the scale through the window and viewport extents.
// This one keeps a unit equally long on both axes, by shrinking one viewport extent where needed.
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

#define LAYOUT_RTL 0x00000001
#define LAYOUT_BTT 0x00000002
#define LAYOUT_VBH 0x00000004
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008
// A flag to be or-ed into a raster operation, not a layout value: it keeps a blit from being
// mirrored in a right-to-left DC.
#define NOMIRRORBITMAP 0x80000000u

// ALTERNATE fills where a ray outwards crosses an odd number of edges, WINDING where the signed
// crossings do not cancel. The middle of a five-pointed star has winding number 2, so WINDING
// fills it and ALTERNATE leaves a hole.
#define ALTERNATE 1
#define WINDING 2

// ---- Raster operations ----
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are a truth table, built by applying the operation to pattern 0xF0, source 0xCC
// and destination 0xAA. SRCPAINT is 0xCC | 0xAA = 0xEE, SRCAND is 0xCC & 0xAA = 0x88 and PATINVERT
// is 0xF0 ^ 0xAA = 0x5A.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define NOMIRRORBITMAP_ROP 0x80000000u
// A flag beside the operation, like the mirror flag above: it also takes in the layered windows
// lying over the source window.
#define CAPTUREBLT 0x40000000u
// Moves the operation byte of back to the top and keeps fore whole: MAKEROP4(SRCCOPY, DSTINVERT)
// is 0x55CC0020.
#define MAKEROP4(fore, back) static_cast<DWORD>((((back) << 8) & 0xFF000000) | (fore))

// ---- Regions ----
#define ERROR 0
// The region functions returning int give one of these. An empty result is NULLREGION, which is
// success; just ERROR, the zero, means failure.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The order of the sources matters for this mode alone: it keeps what is in the first region and
// not in the second. RGN_COPY takes the first and ignores the second.
#define RGN_DIFF 4
#define RGN_COPY 5
#define RGN_MIN RGN_AND
#define RGN_MAX RGN_COPY

#define RDH_RECTANGLES 1

// Heads the data of GetRegionData and ExtCreateRegion. nCount is the number of rectangles that
// follow, nRgnSize their size in bytes and rcBound the box around them.
typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;

typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  // The start of nCount RECTs that run on past the end of the struct, so sizeof RGNDATA is not the
  // size to allocate. Three rectangles take a 32-byte header and 48 bytes here.
  // GraphicsData::Begin shows the two calls, first for the size, then for the data.
  char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;

// ---- Bitmaps ----
#include "platform/gdi/bitmapheader.h"

// An RGBQUAD holds blue first, the reverse of a COLORREF, so the two cannot be copied into each
// other as they are.
typedef RGBQUAD* LPRGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but as long as the format needs, up to 256 for 8-bit pixels. A caller
  // asking for such a format has to allocate room beyond sizeof BITMAPINFO.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
// The packing of 2 makes this the 14 bytes found in a file. With ordinary alignment two bytes of
// padding would follow bfType and every later field would be read from the wrong place.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // Counted from the start of the file, not from the end of the headers: 14 + 40 = 54 for pixels
  // right after a plain BITMAPINFOHEADER.
  DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included, so rows are stepped by this and not by
  // bmWidth times the pixel size.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Starts with a BITMAP, so GetObjectW can fill either struct for a DIB section; the size passed in
// chooses which.
typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;

// Says what a DIB's colour table holds: RGBQUADs here, 16-bit indexes into the DC's palette for
// DIB_PAL_COLORS.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04L

// ---- Brushes and pens ----
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_INDEXED 4
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define BS_PATTERN8X8 7
#define BS_DIBPATTERN8X8 8

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
// Runs downwards from left to right; HS_BDIAGONAL runs upwards.
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// A pen's style word joins four fields, each with its own mask. PS_GEOMETRIC | PS_JOIN_MITER |
// PS_ENDCAP_FLAT | PS_DASH is 0x00012201. Round caps, round joins and cosmetic pens have the value
// 0, so mask first and compare; testing them with & cannot work.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // Its meaning follows lbStyle: an HS_ value for a hatched brush, a bitmap handle for a pattern,
  // ignored for a solid one. It is as wide as a pointer because it may carry a handle.
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  // Only x is the width; y is unused.
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagEXTLOGPEN {
  DWORD elpPenStyle;
  DWORD elpWidth;
  UINT elpBrushStyle;
  COLORREF elpColor;
  ULONG_PTR elpHatch;
  DWORD elpNumEntries;
  // Holds elpNumEntries dash and gap lengths, so the struct may be longer than declared; ask
  // GetObjectW for the size with a null buffer first.
  DWORD elpStyleEntry[1];
} EXTLOGPEN, *PEXTLOGPEN, *LPEXTLOGPEN;

// ---- Device contexts ----
typedef struct _devicemodeW DEVMODEW;  // never read: only null is accepted

// A null hdc gives a DC compatible with the screen, as GraphicsData::Begin uses it. On Windows a
// new memory DC holds a 1 by 1 monochrome bitmap, so a bitmap has to be selected before drawing
// shows anything.
HDC CreateCompatibleDC(HDC hdc);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
// Select the DC's earlier objects back before this call, as GraphicsData::End does, so that the
// caller's own objects can then be deleted.
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
// A positive savedDC is a level returned by SaveDC, a negative one counts back from the present,
// -1 being the latest. States saved after the restored one are dropped.
BOOL RestoreDC(HDC hdc, int savedDC);
int GetDeviceCaps(HDC hdc, int index);

COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
// The graphics mode: in the advanced one a font's glyphs turn by its
// orientation apart from its escapement, and rectangles (Rectangle,
// RoundRect) take in their right and bottom edges.
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
int SetGraphicsMode(HDC hdc, int mode);
int GetGraphicsMode(HDC hdc);

// The world transform (advanced graphics mode only): x' = x * eM11 + y *
// eM21 + eDx, y' = x * eM12 + y * eM22 + eDy, applied before the window and
// viewport mapping.
typedef struct tagXFORM {
  // A turn by an angle has cosine in eM11 and eM22, sine in eM12 and minus sine in eM21. With eM11
  // = 2, eM21 = 0 and eDx = 10, x = 5 goes to 20.
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
} XFORM, *PXFORM, *LPXFORM;
#define MWT_IDENTITY 1
// The given matrix acts on a point before the current transform; with MWT_RIGHTMULTIPLY it acts
// after it. MWT_IDENTITY resets the transform and ignores the matrix.
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3
BOOL SetWorldTransform(HDC hdc, const XFORM* xform);
BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode);
BOOL GetWorldTransform(HDC hdc, LPXFORM xform);
// The result applies first and then second; swapping them changes it, as a move followed by a
// scaling also scales the move.
BOOL CombineTransform(LPXFORM result, const XFORM* first, const XFORM* second);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF GetDCBrushColor(HDC hdc);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
COLORREF GetDCPenColor(HDC hdc);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetBrushOrgEx(HDC hdc, LPPOINT point);

int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
// Window values are in logical units, viewport values in device units: device = (logical - window
// origin) * viewport extent / window extent + viewport origin. With origins 100 and 20 and extents
// 1000 and 500, logical 300 becomes 200 / 2 + 20 = 120.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT point);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT previous);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT point);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous);
BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE previous);
BOOL GetWindowExtEx(HDC hdc, LPSIZE size);
BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE previous);
BOOL GetViewportExtEx(HDC hdc, LPSIZE size);
// Converts the points in place, so keep a copy if the logical values are needed later.
BOOL LPtoDP(HDC hdc, LPPOINT points, int count);
BOOL DPtoLP(HDC hdc, LPPOINT points, int count);
BOOL GetDCOrgEx(HDC hdc, LPPOINT point);
DWORD SetLayout(HDC hdc, DWORD layout);
DWORD GetLayout(HDC hdc);

// ---- Objects ----
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// An object must not be selected into a DC when it is deleted: put the previous one back with
// SelectObject first.
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
DWORD GetObjectType(HGDIOBJ object);
// Returns the bytes stored, 0 on failure, and with a null buffer the size needed.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
// A macro, so it renames every later use of the word, methods of that name included; the text
// macros further down act in the same way.
#define GetObject GetObjectW

HBRUSH CreateSolidBrush(COLORREF color);

// Takes its format from the bitmap in hdc. For a fresh memory DC on Windows that is monochrome, so
// pass the DC that will be drawn to in the end.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// The pixel memory comes back through bits and lives as long as the bitmap; DeleteObject ends
// both. A negative biHeight puts the top row first, which the callers in Gdiplus.cpp rely on.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// The colour table of the 8-bit DIB section selected into a memory DC: the
// entries read or written, 0 when it has none.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors);
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors);

// ---- Pixels and blocks ----
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
// Reports success only, whereas SetPixel returns the colour actually stored, which may differ from
// the one asked for.
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);

// ---- Regions and clipping ----
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// The right and bottom edges lie outside the region: 0, 0, 10, 10 holds the pixels 0 to 9.
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// The destination must be an existing region, whose contents are replaced; it may also be one of
// the sources.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN region1, HRGN region2);
int GetRgnBox(HRGN region, LPRECT rect);
// With null data it returns the bytes needed, so callers ask twice.
DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data);
HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data);
BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN region);
BOOL InvertRgn(HDC hdc, HRGN region);

// The DC takes a copy, so the caller still owns the region and may delete it. A null region
// removes the clipping.
int SelectClipRgn(HDC hdc, HRGN region);
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
int GetClipBox(HDC hdc, LPRECT rect);
// Not one of the region kinds: 1 means the region was filled, 0 that the DC has no clip region and
// -1 an error. The region must already exist.
int GetClipRgn(HDC hdc, HRGN region);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* rect);

// ---- Brushes and pens (creation) ----
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);

// ---- Lines and shapes ----
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
// Draws up to the end point but not on it, then makes it the current position, so joined lines do
// not draw the shared pixel twice.
BOOL LineTo(HDC hdc, int x, int y);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT point);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count);
BOOL PolyPolyline(HDC hdc, const POINT* points, const DWORD* counts, DWORD polylines);
// Joins the last point to the first by itself, unlike Polyline.
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// width and height are those of the whole corner ellipse, so the corner radius is half of each.
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height);

HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode);

// ---- Gradients, blending, stretching and DIB transfers ----
using COLOR16 = USHORT;
// Colours have 16 bits a channel with the usual byte on top: 0x80 is passed as 0x8000.
typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX, *LPTRIVERTEX;
// Indexes into the vertex array passed with the mesh, not coordinates, so several shapes can share
// a vertex.
typedef struct _GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;
typedef struct _GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE, *PGRADIENT_TRIANGLE;
#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002

// With AC_SRC_ALPHA the source's colours must already be multiplied by their alpha.
// SourceConstantAlpha scales the whole source on top of that; 255 leaves it unchanged.
typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

BOOL GradientFill(HDC hdc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode);
BOOL GdiGradientFill(HDC hdc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode);
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, BLENDFUNCTION blend);
BOOL GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                   int sourceHeight, BLENDFUNCTION blend);
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, UINT transparent);
BOOL GdiTransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, UINT transparent);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop);
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Returns the number of rows copied, 0 on failure. With null bits it fills in the header instead.
// The bitmap must not be selected into a DC during the call.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);

// ---- Fonts and text ----
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

typedef struct tagLOGFONTW {
  // Negative asks for a character height, positive for a cell height that includes the internal
  // leading, 0 for a default.
  LONG lfHeight;
  LONG lfWidth;
  // In tenths of a degree, counterclockwise: 900 writes upwards.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The closing null counts, so a name has at most 31 characters.
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
using LOGFONT = LOGFONTW;

typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

typedef struct tagTEXTMETRICW {
  // The sum of tmAscent and tmDescent; the internal leading lies inside it, the external leading
  // is extra space between lines.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
using TEXTMETRIC = TEXTMETRICW;

// Repeats the fields of TEXTMETRICW in the same order and then adds its own, so a font callback
// can read either through the same pointer. Keep the shared part in step.
typedef struct tagNEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICW;

typedef struct tagFONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
} FONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

typedef struct tagPANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
} PANOSE;

typedef struct _OUTLINETEXTMETRICW {
  UINT otmSize;
  TEXTMETRICW otmTextMetrics;
  BYTE otmFiller;
  PANOSE otmPanoseNumber;
  UINT otmfsSelection;
  UINT otmfsType;
  int otmsCharSlopeRise;
  int otmsCharSlopeRun;
  int otmItalicAngle;
  UINT otmEMSquare;
  int otmAscent;
  int otmDescent;
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  RECT otmrcFontBox;
  int otmMacAscent;
  int otmMacDescent;
  UINT otmMacLineGap;
  UINT otmusMinimumPPEM;
  POINT otmptSubscriptSize;
  POINT otmptSubscriptOffset;
  POINT otmptSuperscriptSize;
  POINT otmptSuperscriptOffset;
  UINT otmsStrikeoutSize;
  int otmsStrikeoutPosition;
  int otmsUnderscoreSize;
  int otmsUnderscorePosition;
  // These four are byte offsets from the start of the struct despite their pointer type; the
  // strings follow it in the same block.
  PSTR otmpFamilyName;
  PSTR otmpFaceName;
  PSTR otmpStyleName;
  PSTR otmpFullName;
} OUTLINETEXTMETRICW, *LPOUTLINETEXTMETRICW;

// A glyph's advance is A + B + C. A and C are negative where the glyph overhangs its cell: -1 + 10
// - 2 = 7.
typedef struct _ABC {
  int abcA;
  UINT abcB;
  int abcC;
} ABC, *LPABC;

typedef struct tagKERNINGPAIR {
  WORD wFirst;
  WORD wSecond;
  int iKernAmount;
} KERNINGPAIR, *LPKERNINGPAIR;

typedef struct _GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  short gmCellIncX;
  short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

// A number is value + fract / 65536, with fract never negative: 1.5 is value 1 and fract 0x8000,
// -0.5 is value -1 and fract 0x8000.
typedef struct _FIXED {
  WORD fract;
  short value;
} FIXED;

typedef struct _MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
} MAT2, *LPMAT2;

typedef struct tagPOINTFX {
  FIXED x;
  FIXED y;
} POINTFX;

typedef struct tagTTPOLYCURVE {
  WORD wType;
  WORD cpfx;
  // Holds cpfx points, so the next record starts (cpfx - 1) * sizeof(POINTFX) past the end of the
  // struct: three points take 12 + 16 = 28 bytes.
  POINTFX apfx[1];
} TTPOLYCURVE;

typedef struct tagTTPOLYGONHEADER {
  // The bytes of the whole contour, this header and its curves included; adding it to the header's
  // address reaches the next contour.
  DWORD cb;
  DWORD dwType;
  POINTFX pfxStart;
} TTPOLYGONHEADER;

#define TT_POLYGON_TYPE 24
#define TT_PRIM_LINE 1
#define TT_PRIM_QSPLINE 2
#define TT_PRIM_CSPLINE 3

#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_BEZIER 3
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
// This flag and the next are or-ed onto one of the formats above, which exclude each other.
#define GGO_GLYPH_INDEX 0x0080
#define GGO_UNHINTED 0x0100

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define RUSSIAN_CHARSET 204
#define BALTIC_CHARSET 186

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_NATURAL_QUALITY 6
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// The family fills the high four bits and the pitch the low ones: VARIABLE_PITCH | FF_SWISS is
// 0x22.
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)
// Reversed against its name: when this bit is set the font has variable pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_DEVICE 0x08
#define TMPF_TRUETYPE 0x04
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
#define NTM_REGULAR 0x00000040
#define NTM_BOLD 0x00000020
#define NTM_ITALIC 0x00000001
#define NTM_TT_OPENTYPE 0x00040000

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the bit of TA_RIGHT, so mask with TA_CENTER and compare; a plain & would take right
// alignment for centring.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000
// The dx array then holds pairs, a horizontal and a vertical advance for each character.
#define ETO_PDY 0x2000

#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20
#define GDI_ERROR_FONTDATA 0xFFFFFFFFu

using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face);
#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW metrics);
UINT GetOutlineTextMetricsW(HDC hdc, UINT size, LPOUTLINETEXTMETRICW metrics);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT extents, LPSIZE size);
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths);
BOOL GetCharABCWidthsW(HDC hdc, UINT first, UINT last, LPABC widths);
int GetTextFaceW(HDC hdc, int count, LPWSTR face);
DWORD GetKerningPairsW(HDC hdc, DWORD count, LPKERNINGPAIR pairs);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetTextCharacterExtra(HDC hdc, int extra);
int GetTextCharacterExtra(HDC hdc);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
DWORD GetGlyphOutlineW(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix);
DWORD GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buffer, DWORD size);
// Enumeration stops when the callback returns 0, and the last value it returned is the result.
int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD flags);
int AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
int AddFontResourceW(LPCWSTR name);
// name and flags have to be the ones given when the font was added.
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceW(LPCWSTR name);
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* fonts);
BOOL RemoveFontMemResourceEx(HANDLE handle);
#define GetTextMetrics GetTextMetricsW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW

// ---- Paths ----
#define PT_CLOSEFIGURE 0x01
// The low bits give the kind, with PT_CLOSEFIGURE or-ed on. PT_MOVETO is 6, the bits of PT_LINETO
// and PT_BEZIERTO together, so strip the close bit and compare whole values.
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
#define PT_MOVETO 0x06

BOOL BeginPath(HDC hdc);
// Completes the path begun by BeginPath; the functions that fill, stroke or convert a path need it
// completed.
BOOL EndPath(HDC hdc);
BOOL AbortPath(HDC hdc);
BOOL CloseFigure(HDC hdc);
// With a count of 0 it returns the number of points, so that both arrays can be sized.
int GetPath(HDC hdc, LPPOINT points, LPBYTE types, int count);
BOOL FillPath(HDC hdc);
BOOL StrokePath(HDC hdc);
BOOL StrokeAndFillPath(HDC hdc);
BOOL FlattenPath(HDC hdc);
BOOL WidenPath(HDC hdc);
HRGN PathToRegion(HDC hdc);
BOOL SelectClipPath(HDC hdc, int mode);
// Needs 3n + 1 points, a start and then three for each curve; PolyBezierTo starts from the current
// position and needs 3n.
BOOL PolyBezier(HDC hdc, const POINT* points, DWORD count);
BOOL PolyBezierTo(HDC hdc, const POINT* points, DWORD count);

// ---- Colour management ----
// The ICC profile file of the display a DC shows on: the file named by
// QMV_DISPLAY_ICC_PROFILE (as a Windows path). FALSE when the display has none.
BOOL GetICMProfileW(HDC hdc, LPDWORD size, LPWSTR name);
