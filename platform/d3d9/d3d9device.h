// Direct3D 9 devices and surfaces: the interfaces and the types their
// methods take. Included by d3d9.h.
#pragma once

#include "platform/d3d9/d3d9caps.h"
#include "platform/d3d9/d3d9types.h"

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
struct IDirect3DCubeTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DStateBlock9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DQuery9;

typedef enum _D3DPOOL {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3,
  D3DPOOL_FORCE_DWORD = 0x7fffffff
} D3DPOOL;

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

typedef enum _D3DTRANSFORMSTATETYPE {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_FORCE_DWORD = 0x7fffffff
} D3DTRANSFORMSTATETYPE;
typedef enum _D3DRENDERSTATETYPE { D3DRS_FORCE_DWORD = 0x7fffffff } D3DRENDERSTATETYPE;
typedef enum _D3DSTATEBLOCKTYPE { D3DSBT_ALL = 1, D3DSBT_FORCE_DWORD = 0x7fffffff } D3DSTATEBLOCKTYPE;
typedef enum _D3DTEXTURESTAGESTATETYPE { D3DTSS_FORCE_DWORD = 0x7fffffff } D3DTEXTURESTAGESTATETYPE;
typedef enum _D3DSAMPLERSTATETYPE { D3DSAMP_FORCE_DWORD = 0x7fffffff } D3DSAMPLERSTATETYPE;
typedef enum _D3DPRIMITIVETYPE {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
  D3DPT_FORCE_DWORD = 0x7fffffff
} D3DPRIMITIVETYPE;
typedef enum _D3DQUERYTYPE { D3DQUERYTYPE_EVENT = 8, D3DQUERYTYPE_FORCE_DWORD = 0x7fffffff } D3DQUERYTYPE;
typedef enum _D3DCOMPOSERECTSOP {
  D3DCOMPOSERECTS_COPY = 1,
  D3DCOMPOSERECTS_OR = 2,
  D3DCOMPOSERECTS_AND = 3,
  D3DCOMPOSERECTS_NEG = 4,
  D3DCOMPOSERECTS_FORCE_DWORD = 0x7fffffff
} D3DCOMPOSERECTSOP;

#define D3DLOCK_READONLY 0x00000010L
#define D3DLOCK_DISCARD 0x00002000L
#define D3DLOCK_NOOVERWRITE 0x00001000L
#define D3DLOCK_NOSYSLOCK 0x00000800L
#define D3DLOCK_DONOTWAIT 0x00004000L
#define D3DLOCK_NO_DIRTY_UPDATE 0x00008000L

#define D3DCLEAR_TARGET 0x00000001L
#define D3DCLEAR_ZBUFFER 0x00000002L
#define D3DCLEAR_STENCIL 0x00000004L

typedef struct _D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
} D3DRECT;

typedef struct _D3DMATRIX {
  float m[4][4];
} D3DMATRIX;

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

typedef struct _D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
} D3DLOCKED_RECT;

DECLARE_INTERFACE_IID_(IDirect3DResource9, IUnknown, "05EEC05D-8F7D-4362-B999-D1BAF357C704") {
  STDMETHOD(GetDevice)(IDirect3DDevice9 * *ppDevice) PURE;
  STDMETHOD(SetPrivateData)(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) PURE;
  STDMETHOD(GetPrivateData)(REFGUID refguid, void* pData, DWORD* pSizeOfData) PURE;
  STDMETHOD(FreePrivateData)(REFGUID refguid) PURE;
  STDMETHOD_(DWORD, SetPriority)(DWORD PriorityNew) PURE;
  STDMETHOD_(DWORD, GetPriority)() PURE;
  STDMETHOD_(void, PreLoad)() PURE;
  STDMETHOD_(D3DRESOURCETYPE, GetType)() PURE;
};

DECLARE_INTERFACE_IID_(IDirect3DSurface9, IDirect3DResource9, "0CFBAF3A-9FF6-429A-99B3-A2796AF8B89B") {
  STDMETHOD(GetContainer)(REFIID riid, void** ppContainer) PURE;
  STDMETHOD(GetDesc)(D3DSURFACE_DESC * pDesc) PURE;
  STDMETHOD(LockRect)(D3DLOCKED_RECT * pLockedRect, const RECT* pRect, DWORD Flags) PURE;
  STDMETHOD(UnlockRect)() PURE;
  STDMETHOD(GetDC)(HDC * phdc) PURE;
  STDMETHOD(ReleaseDC)(HDC hdc) PURE;
};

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
  STDMETHOD(UpdateSurface)
  (IDirect3DSurface9 * pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestinationSurface,
   const POINT* pDestPoint) PURE;
  STDMETHOD(UpdateTexture)(IDirect3DBaseTexture9 * pSourceTexture, IDirect3DBaseTexture9 * pDestinationTexture) PURE;
  STDMETHOD(GetRenderTargetData)(IDirect3DSurface9 * pRenderTarget, IDirect3DSurface9 * pDestSurface) PURE;
  STDMETHOD(GetFrontBufferData)(UINT iSwapChain, IDirect3DSurface9 * pDestSurface) PURE;
  STDMETHOD(StretchRect)
  (IDirect3DSurface9 * pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
   D3DTEXTUREFILTERTYPE Filter) PURE;
  STDMETHOD(ColorFill)(IDirect3DSurface9 * pSurface, const RECT* pRect, D3DCOLOR color) PURE;
  STDMETHOD(CreateOffscreenPlainSurface)
  (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9 * *ppSurface, HANDLE * pSharedHandle)
      PURE;
  STDMETHOD(SetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9 * pRenderTarget) PURE;
  STDMETHOD(GetRenderTarget)(DWORD RenderTargetIndex, IDirect3DSurface9 * *ppRenderTarget) PURE;
  STDMETHOD(SetDepthStencilSurface)(IDirect3DSurface9 * pNewZStencil) PURE;
  STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface9 * *ppZStencilSurface) PURE;
  STDMETHOD(BeginScene)() PURE;
  STDMETHOD(EndScene)() PURE;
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
  STDMETHOD(DrawIndexedPrimitive)
  (D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
   UINT primCount) PURE;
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
  STDMETHOD(SetFVF)(DWORD FVF) PURE;
  STDMETHOD(GetFVF)(DWORD * pFVF) PURE;
  STDMETHOD(CreateVertexShader)(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) PURE;
  STDMETHOD(SetVertexShader)(IDirect3DVertexShader9 * pShader) PURE;
  STDMETHOD(GetVertexShader)(IDirect3DVertexShader9 * *ppShader) PURE;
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
  STDMETHOD(CreateQuery)(D3DQUERYTYPE Type, IDirect3DQuery9 * *ppQuery) PURE;
};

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
