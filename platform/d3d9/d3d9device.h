// Direct3D 9 devices and surfaces: the interfaces and the types their
// methods take. Included by d3d9.h.
#pragma once

#include "platform/d3d9/d3d9caps.h"
#include "platform/d3d9/d3d9types.h"

// The methods below pass these types by pointer only, so incomplete types are enough. Declaring
// them first also breaks a cycle: the device hands out resources, and a resource hands back its
// device through GetDevice.
struct _RGNDATA;
struct tagPALETTEENTRY;
struct _D3DGAMMARAMP;
struct _D3DMATERIAL9;
struct _D3DLIGHT9;
struct _D3DCLIPSTATUS9;
struct _D3DVERTEXELEMENT9;
struct _D3DRECTPATCH_INFO;
struct _D3DTRIPATCH_INFO;
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DSwapChain9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DVolume9;
struct IDirect3DCubeTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DStateBlock9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DQuery9;

// The numbers in these enums are part of the binary interface. Programs have them compiled in, so
// an entry may be added but not renumbered.
typedef enum _D3DPOOL {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3,
  // A value this large makes the enum at least 32 bits wide, so that it fills a DWORD in a
  // structure or a call. The other enums ending in a FORCE_DWORD entry get their width the same
  // way.
  D3DPOOL_FORCE_DWORD = 0x7fffffff
} D3DPOOL;

// Values 4 and 5 are not assigned, so a range check alone does not validate a filter. StretchRect
// takes this type directly, while SetSamplerState takes it as a plain DWORD.
typedef enum _D3DTEXTUREFILTERTYPE {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
  D3DTEXF_PYRAMIDALQUAD = 6,
  D3DTEXF_GAUSSIANQUAD = 7,
  D3DTEXF_CONVOLUTIONMONO = 8,
  D3DTEXF_FORCE_DWORD = 0x7fffffff
} D3DTEXTUREFILTERTYPE;

typedef enum _D3DBACKBUFFER_TYPE {
  D3DBACKBUFFER_TYPE_MONO = 0,
  D3DBACKBUFFER_TYPE_LEFT = 1,
  D3DBACKBUFFER_TYPE_RIGHT = 2,
  D3DBACKBUFFER_TYPE_FORCE_DWORD = 0x7fffffff
} D3DBACKBUFFER_TYPE;

// These numbers are sparse identifiers and not positions in an array that starts at zero.
typedef enum _D3DTRANSFORMSTATETYPE {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_FORCE_DWORD = 0x7fffffff
} D3DTRANSFORMSTATETYPE;
// SetRenderState passes each value as a DWORD, and the state decides how the bits are read:
// D3DRS_ZFUNC holds a D3DCMPFUNC, D3DRS_SRCBLEND a D3DBLEND, D3DRS_CULLMODE a D3DCULL. The numbers
// have gaps (9 is followed by 14), so a table indexed by them needs 210 entries to reach
// D3DRS_BLENDOPALPHA at 209.
typedef enum _D3DRENDERSTATETYPE {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_STENCILENABLE = 52,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_COLORVERTEX = 141,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
  D3DRS_SCISSORTESTENABLE = 174,
  // The value is the bit pattern of a float and not a converted integer: 1.0f is passed as
  // 0x3F800000. D3DRS_DEPTHBIAS works the same way.
  D3DRS_SLOPESCALEDEPTHBIAS = 175,
  D3DRS_ANTIALIASEDLINEENABLE = 176,
  // The write masks of render targets 1 to 3 lie apart from that of target 0, which is 168. For
  // target n above 0 the state is 189 + n, so target 2 uses 191.
  D3DRS_COLORWRITEENABLE1 = 190,
  D3DRS_COLORWRITEENABLE2 = 191,
  D3DRS_COLORWRITEENABLE3 = 192,
  D3DRS_BLENDFACTOR = 193,
  D3DRS_SRGBWRITEENABLE = 194,
  D3DRS_DEPTHBIAS = 195,
  // While this is off, alpha blends with the same factors and operation as colour, and the three
  // states after it have no effect.
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209,
  D3DRS_FORCE_DWORD = 0x7fffffff
} D3DRENDERSTATETYPE;
typedef enum _D3DSTATEBLOCKTYPE { D3DSBT_ALL = 1, D3DSBT_FORCE_DWORD = 0x7fffffff } D3DSTATEBLOCKTYPE;
// A stage combines its arguments with its operation, separately for colour and alpha. The
// operations are D3DTEXTUREOP values and the arguments D3DTA values.
typedef enum _D3DTEXTURESTAGESTATETYPE {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  // The four matrix entries, and the scale and offset at 22 and 23, are floats passed as their
  // bits in a DWORD.
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_COLORARG0 = 26,
  D3DTSS_ALPHAARG0 = 27,
  D3DTSS_RESULTARG = 28,
  D3DTSS_CONSTANT = 32,
  D3DTSS_FORCE_DWORD = 0x7fffffff
} D3DTEXTURESTAGESTATETYPE;
// As with render states, the meaning of the DWORD depends on the state: addressing takes a
// D3DTEXTUREADDRESS, the three filters a D3DTEXTUREFILTERTYPE, the border a D3DCOLOR, and the
// mipmap bias the bits of a float.
typedef enum _D3DSAMPLERSTATETYPE {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
  D3DSAMP_SRGBTEXTURE = 11,
  D3DSAMP_ELEMENTINDEX = 12,
  D3DSAMP_DMAPOFFSET = 13,
  D3DSAMP_FORCE_DWORD = 0x7fffffff
} D3DSAMPLERSTATETYPE;
// D3DTOP_DISABLE as the colour operation ends the chain: that stage and those after it do nothing.
// The 2X and 4X forms scale the result, so MODULATE2X of 0.5 and 0.75 gives 0.75. ADDSIGNED takes
// 0.5 off the sum, so 0.75 and 0.5 give 0.75.
typedef enum _D3DTEXTUREOP {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  D3DTOP_FORCE_DWORD = 0x7fffffff
} D3DTEXTUREOP;
// The low four bits select the source and the bits above them modify it, so a reader must mask
// before comparing. D3DTA_TEXTURE with D3DTA_COMPLEMENT is 0x12, and 0x12 & 0xf is 2, the texture
// again.
#define D3DTA_SELECTMASK 0x0000000f
#define D3DTA_DIFFUSE 0x00000000
#define D3DTA_CURRENT 0x00000001
#define D3DTA_TEXTURE 0x00000002
#define D3DTA_TFACTOR 0x00000003
#define D3DTA_SPECULAR 0x00000004
#define D3DTA_TEMP 0x00000005
#define D3DTA_CONSTANT 0x00000006
// Complement uses one minus the value; the next flag copies alpha into the colour channels. Both
// may be set at once.
#define D3DTA_COMPLEMENT 0x00000010
#define D3DTA_ALPHAREPLICATE 0x00000020
typedef enum _D3DBLEND {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  // The colour factor is the smaller of source alpha and one minus destination alpha, and the
  // alpha factor is 1. Source alpha 0.75 over destination alpha 0.5 gives min(0.75, 0.5) = 0.5.
  D3DBLEND_SRCALPHASAT = 11,
  // This and the next entry, given as the source factor, set both factors and override the
  // destination factor. With source alpha 0.25, BOTHINVSRCALPHA means 0.75 for the source and 0.25
  // for the destination.
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
  D3DBLEND_BLENDFACTOR = 14,
  D3DBLEND_INVBLENDFACTOR = 15,
  D3DBLEND_FORCE_DWORD = 0x7fffffff
} D3DBLEND;
// The incoming value stands on the left, so LESS passes when it is smaller than the stored one.
// Minus one, the values form a mask of less (1), equal (2) and greater (4): LESSEQUAL gives 3,
// NOTEQUAL gives 5. The same subtraction gives the matching VkCompareOp.
typedef enum _D3DCMPFUNC {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
  D3DCMP_FORCE_DWORD = 0x7fffffff
} D3DCMPFUNC;
// SUBTRACT is source minus destination and REVSUBTRACT the reverse. MIN and MAX ignore the blend
// factors. Minus one, these equal the first five VkBlendOp values.
typedef enum _D3DBLENDOP {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
  D3DBLENDOP_FORCE_DWORD = 0x7fffffff
} D3DBLENDOP;
// The name gives the winding of the triangles that are dropped, not of those that are drawn.
typedef enum _D3DCULL { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3, D3DCULL_FORCE_DWORD = 0x7fffffff } D3DCULL;
typedef enum _D3DTEXTUREADDRESS {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
  D3DTADDRESS_MIRRORONCE = 5,
  D3DTADDRESS_FORCE_DWORD = 0x7fffffff
} D3DTEXTUREADDRESS;
// The four bits have the same values as Vulkan's colour component flags; 0xF writes all channels.
#define D3DCOLORWRITEENABLE_RED (1L << 0)
#define D3DCOLORWRITEENABLE_GREEN (1L << 1)
#define D3DCOLORWRITEENABLE_BLUE (1L << 2)
#define D3DCOLORWRITEENABLE_ALPHA (1L << 3)

// Flexible vertex formats: which fields a vertex has, in this order.
#define D3DFVF_XYZ 0x002
// The position is already in screen space, followed by the reciprocal of w, so such vertices
// bypass the transforms. It takes four floats where D3DFVF_XYZ takes three.
#define D3DFVF_XYZRHW 0x004
// The position kind is a code within these bits, so mask first and then compare: 0x142 & 0x400E is
// 0x002, which is D3DFVF_XYZ.
#define D3DFVF_POSITION_MASK 0x400E
#define D3DFVF_NORMAL 0x010
#define D3DFVF_PSIZE 0x020
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
// The number of texture coordinate sets lies in bits 8 to 11. For 0x242 (position, diffuse, two
// sets), (0x242 & 0xf00) >> 8 is 2, and the vertex is 12 + 4 + 2 * 8 = 32 bytes with sets of two
// floats.
#define D3DFVF_TEXCOUNT_MASK 0xf00
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX0 0x000
#define D3DFVF_TEX1 0x100
#define D3DFVF_TEX2 0x200
#define D3DFVF_TEX3 0x300
#define D3DFVF_TEX4 0x400
// The name ends in the number of floats, but the value is a two-bit code that differs from it. Two
// floats have code 0, so a format that says nothing about a set means two.
#define D3DFVF_TEXTUREFORMAT1 3
#define D3DFVF_TEXTUREFORMAT2 0
#define D3DFVF_TEXTUREFORMAT3 1
#define D3DFVF_TEXTUREFORMAT4 2
// Set i has its code at bit 16 + 2 * i, so D3DFVF_TEXCOORDSIZE3(1) is 1 << 18, or 0x40000.
#define D3DFVF_TEXCOORDSIZE1(i) (D3DFVF_TEXTUREFORMAT1 << ((i)*2 + 16))
// Code 0 needs no shift, so i is unused and the result is 0; combining it with a format changes
// nothing.
#define D3DFVF_TEXCOORDSIZE2(i) (D3DFVF_TEXTUREFORMAT2)
#define D3DFVF_TEXCOORDSIZE3(i) (D3DFVF_TEXTUREFORMAT3 << ((i)*2 + 16))
#define D3DFVF_TEXCOORDSIZE4(i) (D3DFVF_TEXTUREFORMAT4 << ((i)*2 + 16))

#define D3DISSUE_END (1 << 0)
#define D3DISSUE_BEGIN (1 << 1)
// Asks GetData to send pending commands on to the device. A loop that polls without it may wait
// for work that has not been submitted.
#define D3DGETDATA_FLUSH (1 << 0)
// Draw calls count primitives and not vertices. For n primitives the vertices needed are n, 2n, n
// + 1, 3n, n + 2 and n + 2 in the order below; four triangles take 12 vertices as a list but 6 as
// a strip or fan.
typedef enum _D3DPRIMITIVETYPE {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
  D3DPT_FORCE_DWORD = 0x7fffffff
} D3DPRIMITIVETYPE;
// An event query tells when the device has finished the work issued before it.
typedef enum _D3DQUERYTYPE { D3DQUERYTYPE_EVENT = 8, D3DQUERYTYPE_FORCE_DWORD = 0x7fffffff } D3DQUERYTYPE;
typedef enum _D3DCOMPOSERECTSOP {
  D3DCOMPOSERECTS_COPY = 1,
  D3DCOMPOSERECTS_OR = 2,
  D3DCOMPOSERECTS_AND = 3,
  D3DCOMPOSERECTS_NEG = 4,
  D3DCOMPOSERECTS_FORCE_DWORD = 0x7fffffff
} D3DCOMPOSERECTSOP;

#define D3DLOCK_READONLY 0x00000010L
// The caller gives up the old contents, so the buffer can be replaced without waiting for draws
// that still read it. What is not written after such a lock is undefined.
#define D3DLOCK_DISCARD 0x00002000L
// The caller promises not to touch data that earlier draws use, so the lock needs no wait.
// Breaking the promise corrupts those draws.
#define D3DLOCK_NOOVERWRITE 0x00001000L
#define D3DLOCK_NOSYSLOCK 0x00000800L
// Makes the lock fail with D3DERR_WASSTILLDRAWING when it would have to wait, so a caller using it
// must handle that result.
#define D3DLOCK_DONOTWAIT 0x00004000L
#define D3DLOCK_NO_DIRTY_UPDATE 0x00008000L

// These choose which of Clear's Color, Z and Stencil arguments count; the others are ignored.
#define D3DCLEAR_TARGET 0x00000001L
#define D3DCLEAR_ZBUFFER 0x00000002L
#define D3DCLEAR_STENCIL 0x00000004L

// The second corner lies outside the rectangle: x1 = 10 and x2 = 20 cover ten pixels, 10 to 19.
// The fields have the order and types of a Windows RECT.
typedef struct _D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
} D3DRECT;

// Vectors are rows multiplied from the left, so a translation stands in m[3][0] to m[3][2]. Code
// that expects column vectors must transpose.
typedef struct _D3DMATRIX {
  float m[4][4];
} D3DMATRIX;

// Maps clip space to pixels: x from -1 to 1 becomes X to X + Width, so with X = 100 and Width =
// 200 an x of 0 lands on 200. y points up in clip space, so 1 is the top edge. The origin is
// unsigned and cannot be negative.
typedef struct _D3DVIEWPORT9 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
} D3DVIEWPORT9;

typedef struct _D3DRASTER_STATUS {
  BOOL InVBlank;
  UINT ScanLine;
} D3DRASTER_STATUS;

typedef struct _D3DDEVICE_CREATION_PARAMETERS {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  HWND hFocusWindow;
  DWORD BehaviorFlags;
} D3DDEVICE_CREATION_PARAMETERS;

typedef struct _D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
} D3DSURFACE_DESC;

// Pitch is the distance in bytes between rows and may exceed the width times the pixel size, so
// row y starts at pBits + y * Pitch. For block-compressed formats a row is a row of blocks. When a
// rectangle was locked, pBits points at its corner and not at the surface's.
typedef struct _D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
} D3DLOCKED_RECT;

typedef struct _D3DVOLUME_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Width;
  UINT Height;
  UINT Depth;
} D3DVOLUME_DESC;

// A texel lies at z * SlicePitch + y * RowPitch + x * its size. With a RowPitch of 64 and a
// SlicePitch of 1024, row 2 of slice 3 starts at 3072 + 128 = 3200.
typedef struct _D3DLOCKED_BOX {
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
} D3DLOCKED_BOX;

// Front and Back come last, after the four fields of a rectangle, which matters when a box is
// initialised by position. Right, Bottom and Back are exclusive.
typedef struct _D3DBOX {
  UINT Left;
  UINT Top;
  UINT Right;
  UINT Bottom;
  UINT Front;
  UINT Back;
} D3DBOX;

// Method order is binary interface here and in every interface below. Callers reach a method by
// its slot, counted after IUnknown's three: GetDevice is 3 and GetType 10, so a derived interface
// starts at 11. Inserting, removing or moving a method makes compiled programs call the wrong one.
DECLARE_INTERFACE_IID_(IDirect3DResource9, IUnknown, "05EEC05D-8F7D-4362-B999-D1BAF357C704") {
  // By COM's rule the pointer handed back carries a reference that the caller must release; this
  // goes for the other methods that return an interface through a pointer too.
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(SetPrivateData)(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) PURE;
  // pSizeOfData goes both ways: the caller passes the size of its buffer and gets back the size of
  // the data.
  STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
  STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) PURE;
  STDMETHOD_(DWORD, GetPriority)() PURE;
  STDMETHOD_(void, PreLoad)() PURE;
  STDMETHOD_(D3DRESOURCETYPE, GetType)() PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DSurface9, IDirect3DResource9, "0CFBAF3A-9FF6-429A-99B3-A2796AF8B89B") {
  // The container can be a texture, a swap chain or the device, so the caller names the interface
  // it wants with riid.
  STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) PURE;
  STDMETHOD(GetDesc)(D3DSURFACE_DESC * pDesc) PURE;
  STDMETHOD(LockRect)(D3DLOCKED_RECT * pLockedRect, const RECT* pRect, DWORD Flags) PURE;
  STDMETHOD(UnlockRect)() PURE;
  // Each device context obtained here must be given back through ReleaseDC before the surface is
  // used in other ways.
  STDMETHOD(GetDC)(HDC * phdc) PURE;
  STDMETHOD(ReleaseDC)(HDC hdc) PURE;
};

// The device creates the resources, holds the drawing state and draws with it. Set methods change
// state that stays until it is changed again, and a draw uses what is set at that moment. A frame
// normally goes through BeginScene, clears and draws, EndScene and Present. Present must stay in
// slot 17, as programs that hook it by number rely on it.
DECLARE_INTERFACE_IID_(IDirect3DDevice9, IUnknown, "D0223B96-BF7A-43FD-92BD-A43B0D82B9EB") {
  STDMETHOD(TestCooperativeLevel)() PURE;
  STDMETHOD_(UINT, GetAvailableTextureMem)() PURE;
  STDMETHOD(EvictManagedResources)() PURE;
  STDMETHOD(GetDirect3D)(IDirect3D9 * *ppD3D9) PURE;
  STDMETHOD(GetDeviceCaps)(D3DCAPS9 * pCaps) PURE;
  STDMETHOD(GetDisplayMode)(UINT iSwapChain, D3DDISPLAYMODE * pMode) PURE;
  STDMETHOD(GetCreationParameters)(D3DDEVICE_CREATION_PARAMETERS * pParameters) PURE;
  STDMETHOD(SetCursorProperties)(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9 * pCursorBitmap) PURE;
  STDMETHOD_(void, SetCursorPosition)(int X, int Y, DWORD Flags) PURE;
  STDMETHOD_(BOOL, ShowCursor)(BOOL bShow) PURE;
  STDMETHOD(CreateAdditionalSwapChain)
  (D3DPRESENT_PARAMETERS * pPresentationParameters, IDirect3DSwapChain9 * *pSwapChain) PURE;
  STDMETHOD(GetSwapChain)(UINT iSwapChain, IDirect3DSwapChain9 * *pSwapChain) PURE;
  STDMETHOD_(UINT, GetNumberOfSwapChains)() PURE;
  STDMETHOD(Reset)(D3DPRESENT_PARAMETERS * pPresentationParameters) PURE;
  STDMETHOD(Present)
  (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const _RGNDATA* pDirtyRegion) PURE;
  STDMETHOD(GetBackBuffer)
  (UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9 * *ppBackBuffer) PURE;
  STDMETHOD(GetRasterStatus)(UINT iSwapChain, D3DRASTER_STATUS * pRasterStatus) PURE;
  STDMETHOD(SetDialogBoxMode)(BOOL bEnableDialogs) PURE;
  STDMETHOD_(void, SetGammaRamp)(UINT iSwapChain, DWORD Flags, const _D3DGAMMARAMP* pRamp) PURE;
  STDMETHOD_(void, GetGammaRamp)(UINT iSwapChain, _D3DGAMMARAMP * pRamp) PURE;
  // Levels of 0 asks for the whole mipmap chain down to 1 by 1: a 256 by 64 texture gets nine
  // levels, as the larger side halves eight times.
  STDMETHOD(CreateTexture)
  (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9 * *ppTexture,
   HANDLE * pSharedHandle) PURE;
  STDMETHOD(CreateVolumeTexture)
  (UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
   IDirect3DVolumeTexture9 * *ppVolumeTexture, HANDLE * pSharedHandle) PURE;
  STDMETHOD(CreateCubeTexture)
  (UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9 * *ppCubeTexture,
   HANDLE * pSharedHandle) PURE;
  STDMETHOD(CreateVertexBuffer)
  (UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9 * *ppVertexBuffer, HANDLE * pSharedHandle)
      PURE;
  STDMETHOD(CreateIndexBuffer)
  (UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9 * *ppIndexBuffer,
   HANDLE * pSharedHandle) PURE;
  STDMETHOD(CreateRenderTarget)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable,
   IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle) PURE;
  STDMETHOD(CreateDepthStencilSurface)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard,
   IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle) PURE;
  // Carries pixels from system memory to the default pool; GetRenderTargetData goes the other way,
  // so the two are not interchangeable.
  STDMETHOD(UpdateSurface)
  (IDirect3DSurface9 * pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestinationSurface,
   const POINT* pDestPoint) PURE;
  STDMETHOD(UpdateTexture)(IDirect3DBaseTexture9 * pSourceTexture, IDirect3DBaseTexture9 * pDestinationTexture) PURE;
  STDMETHOD(GetRenderTargetData)(IDirect3DSurface9 * pRenderTarget, IDirect3DSurface9 * pDestSurface) PURE;
  STDMETHOD(GetFrontBufferData)(UINT iSwapChain, IDirect3DSurface9 * pDestSurface) PURE;
  // A null rectangle stands for the whole surface. Rectangles of different sizes scale the image,
  // with Filter choosing how.
  STDMETHOD(StretchRect)
  (IDirect3DSurface9 * pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
   D3DTEXTUREFILTERTYPE Filter) PURE;
  STDMETHOD(ColorFill)(IDirect3DSurface9 * pSurface, const RECT* pRect, D3DCOLOR color) PURE;
  STDMETHOD(CreateOffscreenPlainSurface)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle)
      PURE;
  // Setting target 0 also resets the viewport to cover the new target, so a caller's own
  // SetViewport has to come after it.
  STDMETHOD(SetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9 * pRenderTarget) PURE;
  STDMETHOD(GetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9 * *ppRenderTarget) PURE;
  STDMETHOD(SetDepthStencilSurface)(IDirect3DSurface9 * pNewZStencil) PURE;
  STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface9 * *ppZStencilSurface) PURE;
  STDMETHOD(BeginScene)() PURE;
  STDMETHOD(EndScene)() PURE;
  // With no rectangles, Count is 0 and pRects null, and the clear covers the viewport rather than
  // the whole target.
  STDMETHOD(Clear)(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) PURE;
  STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) PURE;
  STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE State, D3DMATRIX * pMatrix) PURE;
  STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) PURE;
  STDMETHOD(SetViewport)(const D3DVIEWPORT9* pViewport) PURE;
  STDMETHOD(GetViewport)(D3DVIEWPORT9 * pViewport) PURE;
  STDMETHOD(SetMaterial)(const _D3DMATERIAL9* pMaterial) PURE;
  STDMETHOD(GetMaterial)(_D3DMATERIAL9 * pMaterial) PURE;
  STDMETHOD(SetLight)(DWORD Index, const _D3DLIGHT9* pLight) PURE;
  STDMETHOD(GetLight)(DWORD Index, _D3DLIGHT9 * pLight) PURE;
  STDMETHOD(LightEnable)(DWORD Index, BOOL Enable) PURE;
  STDMETHOD(GetLightEnable)(DWORD Index, BOOL * pEnable) PURE;
  STDMETHOD(SetClipPlane)(DWORD Index, const float* pPlane) PURE;
  STDMETHOD(GetClipPlane)(DWORD Index, float* pPlane) PURE;
  STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE State, DWORD Value) PURE;
  STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE State, DWORD * pValue) PURE;
  STDMETHOD(CreateStateBlock)(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9 * *ppSB) PURE;
  // Until EndStateBlock, state-setting calls are recorded into the block instead of taking effect
  // on the device.
  STDMETHOD(BeginStateBlock)() PURE;
  STDMETHOD(EndStateBlock)(IDirect3DStateBlock9 * *ppSB) PURE;
  STDMETHOD(SetClipStatus)(const _D3DCLIPSTATUS9* pClipStatus) PURE;
  STDMETHOD(GetClipStatus)(_D3DCLIPSTATUS9 * pClipStatus) PURE;
  STDMETHOD(GetTexture)(DWORD Stage, IDirect3DBaseTexture9 * *ppTexture) PURE;
  STDMETHOD(SetTexture)(DWORD Stage, IDirect3DBaseTexture9 * pTexture) PURE;
  STDMETHOD(GetTextureStageState)(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD * pValue) PURE;
  STDMETHOD(SetTextureStageState)(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) PURE;
  STDMETHOD(GetSamplerState)(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD * pValue) PURE;
  STDMETHOD(SetSamplerState)(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) PURE;
  STDMETHOD(ValidateDevice)(DWORD * pNumPasses) PURE;
  STDMETHOD(SetPaletteEntries)(UINT PaletteNumber, const tagPALETTEENTRY* pEntries) PURE;
  STDMETHOD(GetPaletteEntries)(UINT PaletteNumber, tagPALETTEENTRY * pEntries) PURE;
  STDMETHOD(SetCurrentTexturePalette)(UINT PaletteNumber) PURE;
  STDMETHOD(GetCurrentTexturePalette)(UINT * PaletteNumber) PURE;
  STDMETHOD(SetScissorRect)(const RECT* pRect) PURE;
  STDMETHOD(GetScissorRect)(RECT * pRect) PURE;
  STDMETHOD(SetSoftwareVertexProcessing)(BOOL bSoftware) PURE;
  STDMETHOD_(BOOL, GetSoftwareVertexProcessing)() PURE;
  STDMETHOD(SetNPatchMode)(float nSegments) PURE;
  STDMETHOD_(float, GetNPatchMode)() PURE;
  STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) PURE;
  // BaseVertexIndex is added to each index read and may be negative: with a base of 100, index 3
  // fetches vertex 103. MinVertexIndex and NumVertices give the range of indices used, before the
  // base is added.
  STDMETHOD(DrawIndexedPrimitive)
  (D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
   UINT primCount) PURE;
  // The vertices come from the caller's memory, not from a bound buffer. Stream 0 is left unset
  // afterwards, so a later DrawPrimitive needs SetStreamSource again.
  STDMETHOD(DrawPrimitiveUP)
  (D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
      PURE;
  STDMETHOD(DrawIndexedPrimitiveUP)
  (D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
   D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) PURE;
  STDMETHOD(ProcessVertices)
  (UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9 * pDestBuffer,
   IDirect3DVertexDeclaration9 * pVertexDecl, DWORD Flags) PURE;
  STDMETHOD(CreateVertexDeclaration)
  (const _D3DVERTEXELEMENT9* pVertexElements, IDirect3DVertexDeclaration9** ppDecl) PURE;
  STDMETHOD(SetVertexDeclaration)(IDirect3DVertexDeclaration9 * pDecl) PURE;
  STDMETHOD(GetVertexDeclaration)(IDirect3DVertexDeclaration9 * *ppDecl) PURE;
  // An FVF and a vertex declaration fill the same role, so whichever was set last describes the
  // vertices.
  STDMETHOD(SetFVF)(DWORD FVF) PURE;
  STDMETHOD(GetFVF)(DWORD * pFVF) PURE;
  STDMETHOD(CreateVertexShader)(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) PURE;
  STDMETHOD(SetVertexShader)(IDirect3DVertexShader9 * pShader) PURE;
  STDMETHOD(GetVertexShader)(IDirect3DVertexShader9 * *ppShader) PURE;
  // The count is in registers of four floats: a count of 2 reads eight floats. The integer form
  // also counts in fours, but the boolean form counts single BOOLs.
  STDMETHOD(SetVertexShaderConstantF)(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) PURE;
  STDMETHOD(GetVertexShaderConstantF)(UINT StartRegister, float* pConstantData, UINT Vector4fCount) PURE;
  STDMETHOD(SetVertexShaderConstantI)(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) PURE;
  STDMETHOD(GetVertexShaderConstantI)(UINT StartRegister, int* pConstantData, UINT Vector4iCount) PURE;
  STDMETHOD(SetVertexShaderConstantB)(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) PURE;
  STDMETHOD(GetVertexShaderConstantB)(UINT StartRegister, BOOL * pConstantData, UINT BoolCount) PURE;
  STDMETHOD(SetStreamSource)
  (UINT StreamNumber, IDirect3DVertexBuffer9 * pStreamData, UINT OffsetInBytes, UINT Stride) PURE;
  STDMETHOD(GetStreamSource)
  (UINT StreamNumber, IDirect3DVertexBuffer9 * *ppStreamData, UINT * pOffsetInBytes, UINT * pStride) PURE;
  STDMETHOD(SetStreamSourceFreq)(UINT StreamNumber, UINT Setting) PURE;
  STDMETHOD(GetStreamSourceFreq)(UINT StreamNumber, UINT * pSetting) PURE;
  STDMETHOD(SetIndices)(IDirect3DIndexBuffer9 * pIndexData) PURE;
  STDMETHOD(GetIndices)(IDirect3DIndexBuffer9 * *ppIndexData) PURE;
  STDMETHOD(CreatePixelShader)(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) PURE;
  STDMETHOD(SetPixelShader)(IDirect3DPixelShader9 * pShader) PURE;
  STDMETHOD(GetPixelShader)(IDirect3DPixelShader9 * *ppShader) PURE;
  STDMETHOD(SetPixelShaderConstantF)(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) PURE;
  STDMETHOD(GetPixelShaderConstantF)(UINT StartRegister, float* pConstantData, UINT Vector4fCount) PURE;
  STDMETHOD(SetPixelShaderConstantI)(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) PURE;
  STDMETHOD(GetPixelShaderConstantI)(UINT StartRegister, int* pConstantData, UINT Vector4iCount) PURE;
  STDMETHOD(SetPixelShaderConstantB)(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) PURE;
  STDMETHOD(GetPixelShaderConstantB)(UINT StartRegister, BOOL * pConstantData, UINT BoolCount) PURE;
  STDMETHOD(DrawRectPatch)(UINT Handle, const float* pNumSegs, const _D3DRECTPATCH_INFO* pRectPatchInfo) PURE;
  STDMETHOD(DrawTriPatch)(UINT Handle, const float* pNumSegs, const _D3DTRIPATCH_INFO* pTriPatchInfo) PURE;
  STDMETHOD(DeletePatch)(UINT Handle) PURE;
  // A null ppQuery creates nothing and only asks whether the query type is supported.
  STDMETHOD(CreateQuery)(D3DQUERYTYPE Type, IDirect3DQuery9 * *ppQuery) PURE;
};

// Adds its methods after those of IDirect3DDevice9, so an Ex pointer also serves callers that know
// only the base interface.
DECLARE_INTERFACE_IID_(IDirect3DDevice9Ex, IDirect3DDevice9, "B18B10CE-2649-405A-870F-95F777D4313A") {
  STDMETHOD(SetConvolutionMonoKernel)(UINT width, UINT height, float* rows, float* columns) PURE;
  STDMETHOD(ComposeRects)
  (IDirect3DSurface9 * pSrc, IDirect3DSurface9 * pDst, IDirect3DVertexBuffer9 * pSrcRectDescs, UINT NumRects,
   IDirect3DVertexBuffer9 * pDstRectDescs, D3DCOMPOSERECTSOP Operation, int Xoffset, int Yoffset) PURE;
  STDMETHOD(PresentEx)
  (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const _RGNDATA* pDirtyRegion,
   DWORD dwFlags) PURE;
  STDMETHOD(GetGPUThreadPriority)(INT * pPriority) PURE;
  STDMETHOD(SetGPUThreadPriority)(INT Priority) PURE;
  STDMETHOD(WaitForVBlank)(UINT iSwapChain) PURE;
  STDMETHOD(CheckResourceResidency)(IDirect3DResource9 * *pResourceArray, UINT32 NumResources) PURE;
  STDMETHOD(SetMaximumFrameLatency)(UINT MaxLatency) PURE;
  STDMETHOD(GetMaximumFrameLatency)(UINT * pMaxLatency) PURE;
  STDMETHOD(CheckDeviceState)(HWND hDestinationWindow) PURE;
  // In the three Ex creation methods Usage is the last argument, after the shared handle, whereas
  // CreateTexture takes it before the format.
  STDMETHOD(CreateRenderTargetEx)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable,
   IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle, DWORD Usage) PURE;
  STDMETHOD(CreateOffscreenPlainSurfaceEx)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle,
   DWORD Usage) PURE;
  STDMETHOD(CreateDepthStencilSurfaceEx)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard,
   IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle, DWORD Usage) PURE;
  STDMETHOD(ResetEx)(D3DPRESENT_PARAMETERS * pPresentationParameters, D3DDISPLAYMODEEX * pFullscreenDisplayMode) PURE;
  STDMETHOD(GetDisplayModeEx)(UINT iSwapChain, D3DDISPLAYMODEEX * pMode, D3DDISPLAYROTATION * pRotation) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DBaseTexture9, IDirect3DResource9, "580CA87E-1D3C-4D54-991D-B7D3E3C298CE") {
  // Returns the previous value. The number is the most detailed level that may be used, so 1 skips
  // the largest image.
  STDMETHOD_(DWORD, SetLOD)(DWORD LODNew) PURE;
  STDMETHOD_(DWORD, GetLOD)() PURE;
  STDMETHOD_(DWORD, GetLevelCount)() PURE;
  STDMETHOD(SetAutoGenFilterType)(D3DTEXTUREFILTERTYPE FilterType) PURE;
  STDMETHOD_(D3DTEXTUREFILTERTYPE, GetAutoGenFilterType)() PURE;
  STDMETHOD_(void, GenerateMipSubLevels)() PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DTexture9, IDirect3DBaseTexture9, "85C31227-3DE5-4F00-9B3A-F11AC38C18B5") {
  STDMETHOD(GetLevelDesc)(UINT Level, D3DSURFACE_DESC * pDesc) PURE;
  STDMETHOD(GetSurfaceLevel)(UINT Level, IDirect3DSurface9 * *ppSurfaceLevel) PURE;
  // Locks are made per level, so UnlockRect must name the same level.
  STDMETHOD(LockRect)(UINT Level, D3DLOCKED_RECT * pLockedRect, const RECT* pRect, DWORD Flags) PURE;
  STDMETHOD(UnlockRect)(UINT Level) PURE;
  // Marks a region as changed for UpdateTexture, which copies dirty regions; null marks the whole
  // texture. Locking with D3DLOCK_NO_DIRTY_UPDATE leaves this marking to the caller.
  STDMETHOD(AddDirtyRect)(const RECT* pDirtyRect) PURE;
};

// A volume is not a resource of its own: it belongs to its volume texture.
DECLARE_INTERFACE_IID_(IDirect3DVolume9, IUnknown, "24F416E6-1F67-4AA7-B88E-D33F6F3128A1") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(SetPrivateData)(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) PURE;
  STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
  // Without the priority and type methods of a resource this is slot 7, whereas a surface has
  // GetContainer in slot 11.
  STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) PURE;
  STDMETHOD(GetDesc)(D3DVOLUME_DESC * pDesc) PURE;
  STDMETHOD(LockBox)(D3DLOCKED_BOX * pLockedVolume, const D3DBOX* pBox, DWORD Flags) PURE;
  STDMETHOD(UnlockBox)() PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DVolumeTexture9, IDirect3DBaseTexture9, "2518526C-E789-4111-A7B9-47EF328D13E6") {
  STDMETHOD(GetLevelDesc)(UINT Level, D3DVOLUME_DESC * pDesc) PURE;
  STDMETHOD(GetVolumeLevel)(UINT Level, IDirect3DVolume9 * *ppVolumeLevel) PURE;
  STDMETHOD(LockBox)(UINT Level, D3DLOCKED_BOX * pLockedVolume, const D3DBOX* pBox, DWORD Flags) PURE;
  STDMETHOD(UnlockBox)(UINT Level) PURE;
  STDMETHOD(AddDirtyBox)(const D3DBOX* pDirtyBox) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DVertexShader9, IUnknown, "EFC5557E-6265-4613-8A94-43857889EB36") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  // Called with a null pData it gives the size, in bytes, that a second call's buffer needs.
  STDMETHOD(GetFunction)(void* pData, UINT* pSizeOfData) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DPixelShader9, IUnknown, "6D3BDBDC-5B02-4415-B852-CE5E8BCCB289") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(GetFunction)(void* pData, UINT* pSizeOfData) PURE;
};

// Vertex declarations: where each field of a vertex lies and what it means.
typedef enum _D3DDECLTYPE {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  // Four bytes stored as blue, green, red, alpha and read by the shader as red, green, blue,
  // alpha. D3DDECLTYPE_UBYTE4 has the same size but neither swaps nor scales.
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_SHORT2 = 6,
  D3DDECLTYPE_SHORT4 = 7,
  // The N means normalised: a byte of 255 reads as 1.0 here but as 255.0 with D3DDECLTYPE_UBYTE4.
  D3DDECLTYPE_UBYTE4N = 8,
  D3DDECLTYPE_SHORT2N = 9,
  D3DDECLTYPE_SHORT4N = 10,
  D3DDECLTYPE_USHORT2N = 11,
  D3DDECLTYPE_USHORT4N = 12,
  // Three fields of ten bits share one DWORD: unsigned whole numbers here, signed and normalised
  // in the next type.
  D3DDECLTYPE_UDEC3 = 13,
  D3DDECLTYPE_DEC3N = 14,
  D3DDECLTYPE_FLOAT16_2 = 15,
  D3DDECLTYPE_FLOAT16_4 = 16,
  D3DDECLTYPE_UNUSED = 17
} D3DDECLTYPE;
// Methods other than the default concern the tessellator; ordinary vertex data uses 0.
typedef enum _D3DDECLMETHOD {
  D3DDECLMETHOD_DEFAULT = 0,
  D3DDECLMETHOD_PARTIALU = 1,
  D3DDECLMETHOD_PARTIALV = 2,
  D3DDECLMETHOD_CROSSUV = 3,
  D3DDECLMETHOD_UV = 4,
  D3DDECLMETHOD_LOOKUP = 5,
  D3DDECLMETHOD_LOOKUPPRESAMPLED = 6
} D3DDECLMETHOD;
// Usage and UsageIndex together match an element to a shader input, so TEXCOORD with index 1 feeds
// the second coordinate set.
typedef enum _D3DDECLUSAGE {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  // The counterpart of D3DFVF_XYZRHW: a position already in screen space.
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13
} D3DDECLUSAGE;
// Eight bytes, with the three enum values narrowed to a BYTE each. Offset is in bytes from the
// start of the vertex in its stream, so a colour after a three-float position has offset 12.
typedef struct _D3DVERTEXELEMENT9 {
  WORD Stream;
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
} D3DVERTEXELEMENT9;
// A declaration array carries no count, so readers go on until the element with stream 0xFF.
// Without it they run past the end.
#define D3DDECL_END() \
  { 0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0 }
#define MAXD3DDECLLENGTH 64

typedef struct _D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
} D3DVERTEXBUFFER_DESC;

// Size is in bytes and Format tells the width of an index, so 600 bytes hold 300 indices of 16
// bits or 150 of 32.
typedef struct _D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
} D3DINDEXBUFFER_DESC;

DECLARE_INTERFACE_IID_(IDirect3DVertexBuffer9, IDirect3DResource9, "B64BB1B5-FD70-4DF6-BF91-19D0A12455E3") {
  // Offset and size are in bytes, and 0 for both locks the whole buffer. The pointer handed back
  // is already moved to the offset, which must not be added again.
  STDMETHOD(Lock)(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) PURE;
  STDMETHOD(Unlock)() PURE;
  STDMETHOD(GetDesc)(D3DVERTEXBUFFER_DESC * pDesc) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DIndexBuffer9, IDirect3DResource9, "7C9DD65E-D3F7-4529-ACEE-785830ACDE35") {
  STDMETHOD(Lock)(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) PURE;
  STDMETHOD(Unlock)() PURE;
  STDMETHOD(GetDesc)(D3DINDEXBUFFER_DESC * pDesc) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DVertexDeclaration9, IUnknown, "DD13C59C-36FA-4098-A8FB-C7ED39DC8546") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  // The count is in elements, including the end marker, and not in bytes. With a null pElement
  // only the count is returned, for sizing the array.
  STDMETHOD(GetDeclaration)(D3DVERTEXELEMENT9 * pElement, UINT * pNumElements) PURE;
};

// Present flags.
#define D3DPRESENT_DONOTWAIT 0x00000001L
#define D3DPRESENT_LINEAR_CONTENT 0x00000002L
#define D3DPRESENT_DONOTFLIP 0x00000004L
#define D3DPRESENT_FLIPRESTART 0x00000008L
#define D3DPRESENT_VIDEO_RESTRICT_TO_MONITOR 0x00000010L
#define D3DPRESENT_UPDATEOVERLAYONLY 0x00000020L
#define D3DPRESENT_HIDEOVERLAY 0x00000040L
#define D3DPRESENT_UPDATECOLORKEY 0x00000080L
#define D3DPRESENT_FORCEIMMEDIATE 0x00000100L

typedef struct _D3DPRESENTSTATS {
  UINT PresentCount;
  UINT PresentRefreshCount;
  UINT SyncRefreshCount;
  LARGE_INTEGER SyncQPCTime;
  LARGE_INTEGER SyncGPUTime;
} D3DPRESENTSTATS;

// Stands for one chain, so its methods drop the iSwapChain index that the device's versions take.
// Present takes flags, as PresentEx does on the device.
DECLARE_INTERFACE_IID_(IDirect3DSwapChain9, IUnknown, "794950F2-ADFC-458A-905E-10A10B0B503B") {
  STDMETHOD(Present)
  (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const _RGNDATA* pDirtyRegion,
   DWORD dwFlags) PURE;
  STDMETHOD(GetFrontBufferData)(IDirect3DSurface9 * pDestSurface) PURE;
  STDMETHOD(GetBackBuffer)(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9 * *ppBackBuffer) PURE;
  STDMETHOD(GetRasterStatus)(D3DRASTER_STATUS * pRasterStatus) PURE;
  STDMETHOD(GetDisplayMode)(D3DDISPLAYMODE * pMode) PURE;
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(GetPresentParameters)(D3DPRESENT_PARAMETERS * pPresentationParameters) PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DSwapChain9Ex, IDirect3DSwapChain9, "91886CAF-1C3D-4D2E-A0AB-3E4C7D8D3303") {
  STDMETHOD(GetLastPresentCount)(UINT * pLastPresentCount) PURE;
  STDMETHOD(GetPresentStats)(D3DPRESENTSTATS * pPresentationStatistics) PURE;
  STDMETHOD(GetDisplayModeEx)(D3DDISPLAYMODEEX * pMode, D3DDISPLAYROTATION * pRotation) PURE;
};

// Issue with D3DISSUE_END marks the point in the command stream, and GetData is then polled:
// S_FALSE means not finished yet, S_OK that the result was written. As S_FALSE is also a success
// code, SUCCEEDED cannot tell them apart.
DECLARE_INTERFACE_IID_(IDirect3DQuery9, IUnknown, "D9771460-A695-4F26-BBD3-27B840B541CC") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD_(D3DQUERYTYPE, GetType)() PURE;
  STDMETHOD_(DWORD, GetDataSize)() PURE;
  STDMETHOD(Issue)(DWORD dwIssueFlags) PURE;
  STDMETHOD(GetData)(void* pData, DWORD dwSize, DWORD dwGetDataFlags) PURE;
};
