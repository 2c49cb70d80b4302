// The contracts between the player's subtitle sources and its video
// presenters: the subpicture (ISubPic), the allocator that hands them out, the
// subtitle source that renders into them, the queue that renders ahead and
// picks the subpicture for a video time, and stream selection of a source.
//
// Subpicture pixels are 32-bit words, bytes B, G, R, A in memory, the colour
// premultiplied by the opacity and the alpha byte inverted: 0 is opaque, 255
// transparent, so a cleared subpicture is 0xFF000000.
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/dshow/reftime.h"
// Included for its GetObject macro: every user of ISubPic must see the method
// under the same name, as every Windows user sees it through windows.h.
#include "platform/gdi/wingdi.h"

#ifndef QMV_POSITION_DEFINED
#define QMV_POSITION_DEFINED
struct __POSITION {};
typedef __POSITION* POSITION;
#endif

// Pixel types of a subpicture buffer and of the frames it is blended onto.
enum SubPicType : int {
  MSP_RGB32 = 0,
  MSP_RGB24 = 1,
  MSP_RGB16 = 2,
  MSP_RGB15 = 3,
  MSP_YUY2 = 4,
  MSP_YV12 = 5,
  MSP_IYUV = 6,
  MSP_AYUV = 7,
  MSP_RGBA = 8,
};

// Where a subpicture is laid out: on the whole window, on the video
// rectangle, or on the visible part of the video.
enum RelativeTo : int { WINDOW = 0, VIDEO = 1, BEST_FIT = 2 };

// A pixel buffer: a subpicture's own, or a video frame to blend onto (a
// negative height means bottom-up rows).
struct SubPicDesc {
  int type = 0;
  int w = 0;
  int h = 0;
  int bpp = 0;
  int pitch = 0;
  int chromaPitch = 0;  // planar targets; 0 means half the absolute luma pitch
  BYTE* bits = nullptr;
  BYTE* uPlane = nullptr;
  BYTE* vPlane = nullptr;
  RECT videoRect{};
};

DECLARE_INTERFACE_IID_(ISubPic, IUnknown, "DA3A5B51-958C-4C28-BF66-68D7947577A2") {
  STDMETHOD_(void*, GetObject)(THIS) PURE;
  STDMETHOD_(REFERENCE_TIME, GetStart)(THIS) const PURE;
  STDMETHOD_(REFERENCE_TIME, GetStop)(THIS) const PURE;
  STDMETHOD_(void, SetStart)(THIS_ REFERENCE_TIME rtStart) PURE;
  STDMETHOD_(void, SetStop)(THIS_ REFERENCE_TIME rtStop) PURE;
  STDMETHOD(GetDesc)(THIS_ SubPicDesc & spd) PURE;
  STDMETHOD(CopyTo)(THIS_ ISubPic * pSubPic) PURE;
  STDMETHOD(ClearDirtyRect)(THIS) PURE;
  STDMETHOD(GetDirtyRect)(THIS_ RECT * pDirtyRect) const PURE;
  STDMETHOD(SetDirtyRect)(THIS_ const RECT* pDirtyRect) PURE;
  STDMETHOD(GetMaxSize)(THIS_ SIZE * pMaxSize) const PURE;
  STDMETHOD(SetSize)(THIS_ SIZE pSize, RECT vidrect) PURE;
  STDMETHOD(Lock)(THIS_ SubPicDesc & spd) PURE;
  STDMETHOD(Unlock)(THIS_ RECT * pDirtyRect) PURE;
  STDMETHOD(AlphaBlt)(THIS_ RECT * pSrc, RECT * pDst, SubPicDesc * pTarget) PURE;
  STDMETHOD(GetSourceAndDest)
  (THIS_ RECT rcWindow, RECT rcVideo, RECT * pRcSource, RECT * pRcDest, const double videoStretchFactor,
   int xOffsetInPixels, int yOffsetInPixels) const PURE;
  STDMETHOD(SetVirtualTextureSize)(THIS_ const SIZE pSize, const POINT pTopLeft) PURE;
  STDMETHOD(GetRelativeTo)(THIS_ RelativeTo * pRelativeTo) const PURE;
  STDMETHOD(SetRelativeTo)(THIS_ RelativeTo relativeTo) PURE;
  STDMETHOD_(REFERENCE_TIME, GetSegmentStart)(THIS) const PURE;
  STDMETHOD_(REFERENCE_TIME, GetSegmentStop)(THIS) const PURE;
  STDMETHOD_(void, SetSegmentStart)(THIS_ REFERENCE_TIME rtStart) PURE;
  STDMETHOD_(void, SetSegmentStop)(THIS_ REFERENCE_TIME rtStop) PURE;
  STDMETHOD_(void, SetInverseAlpha)(THIS_ bool bInverted) PURE;

 protected:
  ~ISubPic() = default;
};

DECLARE_INTERFACE_IID_(ISubPicAllocator, IUnknown, "CF7C3C23-6392-4A42-9E72-0736CFF793CB") {
  STDMETHOD(SetCurSize)(THIS_ SIZE size) PURE;
  STDMETHOD(SetCurVidRect)(THIS_ RECT curvidrect) PURE;
  STDMETHOD(GetStatic)(THIS_ ISubPic * *ppSubPic) PURE;
  STDMETHOD(AllocDynamic)(THIS_ ISubPic * *ppSubPic) PURE;
  STDMETHOD_(bool, IsDynamicWriteOnly)(THIS) const PURE;
  STDMETHOD(ChangeDevice)(THIS_ IUnknown * pDev) PURE;
  STDMETHOD(SetMaxTextureSize)(THIS_ SIZE maxTextureSize) PURE;
  STDMETHOD(FreeStatic)(THIS) PURE;
  STDMETHOD_(void, SetInverseAlpha)(THIS_ bool bInverted) PURE;

 protected:
  ~ISubPicAllocator() = default;
};

DECLARE_INTERFACE_IID_(ISubPicProvider, IUnknown, "D62B9A1A-879A-42DB-AB04-88AA8F243CFD") {
  STDMETHOD(Lock)(THIS) PURE;
  STDMETHOD(Unlock)(THIS) PURE;
  STDMETHOD_(POSITION, GetStartPosition)(THIS_ REFERENCE_TIME rt, double fps) PURE;
  STDMETHOD_(POSITION, GetNext)(THIS_ POSITION pos) PURE;
  STDMETHOD_(REFERENCE_TIME, GetStart)(THIS_ POSITION pos, double fps) PURE;
  // The largest signed 64-bit value means that the item has no end.
  STDMETHOD_(REFERENCE_TIME, GetStop)(THIS_ POSITION pos, double fps) PURE;
  STDMETHOD_(bool, IsAnimated)(THIS_ POSITION pos) PURE;
  STDMETHOD(Render)(THIS_ SubPicDesc & spd, REFERENCE_TIME rt, double fps, RECT& bbox) PURE;
  STDMETHOD(GetTextureSize)(THIS_ POSITION pos, SIZE & MaxTextureSize, SIZE & VirtualSize, POINT & VirtualTopLeft) PURE;
  STDMETHOD(GetRelativeTo)(THIS_ POSITION pos, RelativeTo & relativeTo) PURE;

 protected:
  ~ISubPicProvider() = default;
};

DECLARE_INTERFACE_IID_(ISubPicQueue, IUnknown, "C8334466-CD1E-4AD1-9D2D-8EE8519BD180") {
  STDMETHOD(SetSubPicProvider)(THIS_ ISubPicProvider * pSubPicProvider) PURE;
  STDMETHOD(GetSubPicProvider)(THIS_ ISubPicProvider * *pSubPicProvider) PURE;
  STDMETHOD(SetFPS)(THIS_ double fps) PURE;
  STDMETHOD(SetTime)(THIS_ REFERENCE_TIME rtNow) PURE;
  STDMETHOD(Invalidate)(THIS_ REFERENCE_TIME rtInvalidate = -1) PURE;
  STDMETHOD_(bool, LookupSubPic)(THIS_ REFERENCE_TIME rtNow, bool bAdviseBlocking, ISubPic** pSubPic) PURE;
  STDMETHOD_(bool, LookupSubPic)(THIS_ REFERENCE_TIME rtNow, ISubPic * *pSubPic) PURE;
  STDMETHOD(GetStats)(THIS_ int nSubPic, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) PURE;
  STDMETHOD(GetStats)(THIS_ int& nSubPics, REFERENCE_TIME& rtNow, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) PURE;

 protected:
  ~ISubPicQueue() = default;
};

DECLARE_INTERFACE_IID_(ISubStream, IPersist, "DE11E2FB-02D3-45E4-A174-6B7CE2783BDB") {
  STDMETHOD_(int, GetStreamCount)(THIS) PURE;
  STDMETHOD(GetStreamInfo)(THIS_ int i, WCHAR** ppName, LCID* pLCID) PURE;
  STDMETHOD_(int, GetStream)(THIS) PURE;
  STDMETHOD(SetStream)(THIS_ int iStream) PURE;
  STDMETHOD(Reload)(THIS) PURE;
  STDMETHOD(SetSourceTargetInfo)(THIS_ LPCWSTR yuvMatrix, int targetBlackLevel, int targetWhiteLevel) PURE;
  // The file the source was loaded from; an empty string by default.
  STDMETHOD_(LPCWSTR, GetPath)(THIS) { return L""; }

 protected:
  ~ISubStream() = default;
};
