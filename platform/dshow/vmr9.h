// The Video Mixing Renderer 9's interfaces beyond its configuration (vmr.h):
// the allocator-presenter contract of renderless mode, the mixer's control
// and its alpha bitmap.
//
// Renderless mode: the application gives the renderer an object that makes
// its Direct3D surfaces (IVMRSurfaceAllocator9) and shows them
// (IVMRImagePresenter9); the renderer hands that object its own
// IVMRSurfaceAllocatorNotify9, through which the object names the device,
// has surfaces made and passes events to the graph.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/dshow/vmr.h"

// The allocator and its notify interface take pointers to each other, so one of the two has to be
// named before it is defined.
struct IVMRSurfaceAllocatorNotify9;

// VMR9SurfaceAllocationFlags
#define VMR9AllocFlag_3DRenderTarget 0x0001u
#define VMR9AllocFlag_DXVATarget 0x0002u
#define VMR9AllocFlag_TextureSurface 0x0004u
#define VMR9AllocFlag_OffscreenSurface 0x0008u
#define VMR9AllocFlag_RGBDynamicSwitch 0x0010u
#define VMR9AllocFlag_UsageReserved 0x00E0u
// Covers the five flags above (together 0x1F) and the reserved bits (0xE0): 0x1F | 0xE0 = 0xFF.
#define VMR9AllocFlag_UsageMask 0x00FFu

// Describes the surfaces wanted. It is passed by non-const pointer to both InitializeDevice and
// AllocateSurfaceHelper, so a caller shouldn't count on the fields being unchanged afterwards.
typedef struct _VMR9AllocationInfo {
  DWORD dwFlags;
  DWORD dwWidth;
  DWORD dwHeight;
  D3DFORMAT Format;
  D3DPOOL Pool;
  // The least number of buffers that will do; the number asked for and granted travels separately,
  // in lpNumBuffers.
  DWORD MinBuffers;
  SIZE szAspectRatio;
  SIZE szNativeSize;
} VMR9AllocationInfo;

// VMR9PresentationFlags
#define VMR9Sample_SyncPoint 0x00000001u
#define VMR9Sample_Preroll 0x00000002u
#define VMR9Sample_Discontinuity 0x00000004u
#define VMR9Sample_TimeValid 0x00000008u
// This bit and VMR9Sample_TimeValid say which fields of VMR9PresentationInfo hold something: the
// rectangles for this one, rtStart and rtEnd for the other. Without the bit, the fields are not to
// be read.
#define VMR9Sample_SrcDstRectsValid 0x00000010u

// One image to show. The struct holds a bare surface pointer and takes no reference itself, so a
// presenter that keeps the surface after PresentImage returns needs its own AddRef.
typedef struct _VMR9PresentationInfo {
  DWORD dwFlags;
  IDirect3DSurface9* lpSurf;
  // REFERENCE_TIME counts units of 100 ns, so a frame shown for 40 ms has rtEnd - rtStart =
  // 400000.
  REFERENCE_TIME rtStart;
  REFERENCE_TIME rtEnd;
  SIZE szAspectRatio;
  RECT rcSrc;
  RECT rcDst;
  DWORD dwReserved1;
  DWORD dwReserved2;
} VMR9PresentationInfo;

// InitializeDevice comes first and settles the number of buffers, GetSurface then hands them out
// by index, and TerminateDevice ends the use of them. The user ID is the value given to
// AdviseSurfaceAllocator, which lets one object serve several renderers.
DECLARE_INTERFACE_IID_(IVMRSurfaceAllocator9, IUnknown, "8D5148EA-3F5D-46CF-9DF1-D1B896EEDB1F") {
  STDMETHOD(InitializeDevice)(DWORD_PTR dwUserID, VMR9AllocationInfo * lpAllocInfo, DWORD * lpNumBuffers) PURE;
  STDMETHOD(TerminateDevice)(DWORD_PTR dwID) PURE;
  STDMETHOD(GetSurface)
  (DWORD_PTR dwUserID, DWORD SurfaceIndex, DWORD SurfaceFlags, IDirect3DSurface9 * *lplpSurface) PURE;
  // The other half of AdviseSurfaceAllocator: together they link the two objects both ways. If
  // each keeps a counted reference to the other, neither is freed until one lets go.
  STDMETHOD(AdviseNotify)(IVMRSurfaceAllocatorNotify9 * lpIVMRSurfAllocNotify) PURE;

 protected:
  ~IVMRSurfaceAllocator9() = default;
};

DECLARE_INTERFACE_IID_(IVMRSurfaceAllocatorNotify9, IUnknown, "DCA3F5DF-BB3A-4D03-BD81-84614BFBFA0C") {
  STDMETHOD(AdviseSurfaceAllocator)(DWORD_PTR dwUserID, IVMRSurfaceAllocator9 * lpIVRMSurfaceAllocator) PURE;
  STDMETHOD(SetD3DDevice)(IDirect3DDevice9 * lpD3DDevice, HMONITOR hMonitor) PURE;
  // Replaces a device already named with SetD3DDevice, for instance when the window moves to
  // another monitor. Surfaces belong to the device that made them, so the old ones can't be used
  // with the new one.
  STDMETHOD(ChangeD3DDevice)(IDirect3DDevice9 * lpD3DDevice, HMONITOR hMonitor) PURE;
  // lplpSurface points to an array with room for *lpNumBuffers surface pointers, not to a single
  // one.
  STDMETHOD(AllocateSurfaceHelper)
  (VMR9AllocationInfo * lpAllocInfo, DWORD * lpNumBuffers, IDirect3DSurface9 * *lplpSurface) PURE;
  STDMETHOD(NotifyEvent)(LONG EventCode, LONG_PTR Param1, LONG_PTR Param2) PURE;

 protected:
  ~IVMRSurfaceAllocatorNotify9() = default;
};

// The renderer gets this by QueryInterface from the allocator object, so one object has to offer
// both interfaces. Images come between StartPresenting and StopPresenting.
DECLARE_INTERFACE_IID_(IVMRImagePresenter9, IUnknown, "69188C61-12A3-40F0-8FFC-342E7B433FD7") {
  STDMETHOD(StartPresenting)(DWORD_PTR dwUserID) PURE;
  STDMETHOD(StopPresenting)(DWORD_PTR dwUserID) PURE;
  STDMETHOD(PresentImage)(DWORD_PTR dwUserID, VMR9PresentationInfo * lpPresInfo) PURE;

 protected:
  ~IVMRImagePresenter9() = default;
};

// VMR9AspectRatioMode
#define VMR9ARMode_None 0u
#define VMR9ARMode_LetterBox 1u

// Edges as fractions of the output, not pixels: {0.5, 0, 1, 1} is the right half, which starts at
// pixel 960 on an output 1920 wide.
typedef struct _VMR9NormalizedRect {
  float left;
  float top;
  float right;
  float bottom;
} VMR9NormalizedRect;

// VMR9MixerPrefs
#define MixerPref9_NoDecimation 0x00000001u
#define MixerPref9_DecimateOutput 0x00000002u
#define MixerPref9_ARAdjustXorY 0x00000004u
#define MixerPref9_NonSquareMixing 0x00000008u
// The masks split the preference word into groups that don't overlap, so one group can be changed
// alone: clear its mask, then set the new flag. From 0x1011 (no decimation, bilinear, RGB target),
// clearing MixerPref9_RenderTargetMask leaves 0x11, and adding the YUV target gives 0x2011.
#define MixerPref9_DecimateMask 0x0000000Fu
#define MixerPref9_BiLinearFiltering 0x00000010u
#define MixerPref9_PointFiltering 0x00000020u
#define MixerPref9_AnisotropicFiltering 0x00000040u
#define MixerPref9_PyramidalQuadFiltering 0x00000080u
#define MixerPref9_GaussianQuadFiltering 0x00000100u
#define MixerPref9_FilteringReserved 0x00000E00u
#define MixerPref9_FilteringMask 0x00000FF0u
#define MixerPref9_RenderTargetRGB 0x00001000u
#define MixerPref9_RenderTargetYUV 0x00002000u
#define MixerPref9_RenderTargetReserved 0x000FC000u
#define MixerPref9_RenderTargetMask 0x000FF000u
#define MixerPref9_DynamicSwitchToBOB 0x00100000u
#define MixerPref9_DynamicDecimateBy2 0x00200000u
#define MixerPref9_DynamicReserved 0x00C00000u
#define MixerPref9_DynamicMask 0x00F00000u

// VMR9ProcAmpControlFlags
#define ProcAmpControl9_Brightness 0x00000001u
#define ProcAmpControl9_Contrast 0x00000002u
#define ProcAmpControl9_Hue 0x00000004u
#define ProcAmpControl9_Saturation 0x00000008u
#define ProcAmpControl9_Mask 0x0000000Fu

// The caller sets dwSize to the struct's size (two DWORDs and four floats, 24 bytes) before either
// call. dwFlags names the floats that count.
typedef struct _VMR9ProcAmpControl {
  DWORD dwSize;
  DWORD dwFlags;
  float Brightness;
  float Contrast;
  float Hue;
  float Saturation;
} VMR9ProcAmpControl;

typedef struct _VMR9ProcAmpControlRange {
  DWORD dwSize;
  // Filled in by the caller with one ProcAmpControl9 flag, so learning the ranges of four
  // properties takes four calls.
  DWORD dwProperty;
  float MinValue;
  float MaxValue;
  float DefaultValue;
  float StepSize;
} VMR9ProcAmpControlRange;

DECLARE_INTERFACE_IID_(IVMRMixerControl9, IUnknown, "1A777EAA-47C8-4930-B2C9-8FEE1C1B0F3B") {
  STDMETHOD(SetAlpha)(DWORD dwStreamID, float Alpha) PURE;
  STDMETHOD(GetAlpha)(DWORD dwStreamID, float* pAlpha) PURE;
  STDMETHOD(SetZOrder)(DWORD dwStreamID, DWORD dwZ) PURE;
  STDMETHOD(GetZOrder)(DWORD dwStreamID, DWORD * pZ) PURE;
  STDMETHOD(SetOutputRect)(DWORD dwStreamID, const VMR9NormalizedRect* pRect) PURE;
  STDMETHOD(GetOutputRect)(DWORD dwStreamID, VMR9NormalizedRect * pRect) PURE;
  STDMETHOD(SetBackgroundClr)(COLORREF ClrBkg) PURE;
  STDMETHOD(GetBackgroundClr)(COLORREF * lpClrBkg) PURE;
  // Takes the whole word, for the mixer and not for one stream. To change one group, start from
  // what GetMixingPrefs returns, or the other groups are lost.
  STDMETHOD(SetMixingPrefs)(DWORD dwMixerPrefs) PURE;
  STDMETHOD(GetMixingPrefs)(DWORD * pdwMixerPrefs) PURE;
  STDMETHOD(SetProcAmpControl)(DWORD dwStreamID, VMR9ProcAmpControl * lpClrControl) PURE;
  STDMETHOD(GetProcAmpControl)(DWORD dwStreamID, VMR9ProcAmpControl * lpClrControl) PURE;
  STDMETHOD(GetProcAmpControlRange)(DWORD dwStreamID, VMR9ProcAmpControlRange * lpClrControl) PURE;

 protected:
  ~IVMRMixerControl9() = default;
};

// VMR9AlphaBitmapFlags
#define VMR9AlphaBitmap_Disable 0x00000001u
#define VMR9AlphaBitmap_hDC 0x00000002u
#define VMR9AlphaBitmap_EntireDDS 0x00000004u
#define VMR9AlphaBitmap_SrcColorKey 0x00000008u
#define VMR9AlphaBitmap_SrcRect 0x00000010u
#define VMR9AlphaBitmap_FilterMode 0x00000020u

// dwFlags decides which members are read: the image comes from hdc with VMR9AlphaBitmap_hDC and
// otherwise from pDDS, while rSrc, clrSrcKey and dwFilterMode each have a flag of their own. rSrc
// is in pixels but rDest in fractions of the output.
typedef struct _VMR9AlphaBitmap {
  DWORD dwFlags;
  HDC hdc;
  IDirect3DSurface9* pDDS;
  RECT rSrc;
  VMR9NormalizedRect rDest;
  FLOAT fAlpha;
  COLORREF clrSrcKey;
  DWORD dwFilterMode;
} VMR9AlphaBitmap;

DECLARE_INTERFACE_IID_(IVMRMixerBitmap9, IUnknown, "CED175E5-1935-4820-81BD-FF6AD00C9108") {
  STDMETHOD(SetAlphaBitmap)(const VMR9AlphaBitmap* pBmpParms) PURE;
  // Changes how the present bitmap is shown, such as its place or alpha, without supplying the
  // image again.
  STDMETHOD(UpdateAlphaBitmapParameters)(const VMR9AlphaBitmap* pBmpParms) PURE;
  STDMETHOD(GetAlphaBitmapParameters)(VMR9AlphaBitmap * pBmpParms) PURE;

 protected:
  ~IVMRMixerBitmap9() = default;
};
