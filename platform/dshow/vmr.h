// Configuration interfaces of the video renderers: the overlay mixer's pin
// configuration, the VMR's aspect-ratio control and mixer interfaces, and the
// EVR's service access with the services it offers. The platform has none of
// these renderers; the declarations let a graph configure one when a filter
// answers them.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/strmif.h"

typedef enum _AM_ASPECT_RATIO_MODE {
  AM_ARMODE_STRETCHED = 0,
  AM_ARMODE_LETTER_BOX = 1,
  AM_ARMODE_CROP = 2,
  AM_ARMODE_STRETCHED_AS_PRIMARY = 3
} AM_ASPECT_RATIO_MODE;

#define VMR_ARMODE_NONE 0u
#define VMR_ARMODE_LETTER_BOX 1u

struct tagCOLORKEY;

DECLARE_INTERFACE_IID_(IMixerPinConfig, IUnknown, "593CDDE1-0759-11D1-9E69-00C04FD7C15B") {
  STDMETHOD(SetRelativePosition)(DWORD dwLeft, DWORD dwTop, DWORD dwRight, DWORD dwBottom) PURE;
  STDMETHOD(GetRelativePosition)(DWORD * pdwLeft, DWORD * pdwTop, DWORD * pdwRight, DWORD * pdwBottom) PURE;
  STDMETHOD(SetZOrder)(DWORD dwZOrder) PURE;
  STDMETHOD(GetZOrder)(DWORD * pdwZOrder) PURE;
  STDMETHOD(SetColorKey)(tagCOLORKEY * pColorKey) PURE;
  STDMETHOD(GetColorKey)(tagCOLORKEY * pColorKey, DWORD * pColor) PURE;
  STDMETHOD(SetBlendingParameter)(DWORD dwBlendingParameter) PURE;
  STDMETHOD(GetBlendingParameter)(DWORD * pdwBlendingParameter) PURE;
  STDMETHOD(SetAspectRatioMode)(AM_ASPECT_RATIO_MODE amAspectRatioMode) PURE;
  STDMETHOD(GetAspectRatioMode)(AM_ASPECT_RATIO_MODE * pamAspectRatioMode) PURE;
  STDMETHOD(SetStreamTransparent)(BOOL bStreamTransparent) PURE;
  STDMETHOD(GetStreamTransparent)(BOOL * pbStreamTransparent) PURE;

 protected:
  ~IMixerPinConfig() = default;
};

DECLARE_INTERFACE_IID_(IVMRAspectRatioControl, IUnknown, "EDE80B5C-BAD6-4623-B537-65586C9F8DFD") {
  STDMETHOD(GetAspectRatioMode)(LPDWORD lpdwARMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD dwARMode) PURE;

 protected:
  ~IVMRAspectRatioControl() = default;
};

DECLARE_INTERFACE_IID_(IVMRAspectRatioControl9, IUnknown, "00D96C29-BBDE-4EFC-9901-BB5036392146") {
  STDMETHOD(GetAspectRatioMode)(LPDWORD lpdwARMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD dwARMode) PURE;

 protected:
  ~IVMRAspectRatioControl9() = default;
};

DECLARE_INTERFACE_IID_(IMFGetService, IUnknown, "FA993888-4383-415A-A930-DD472A8CF6F7") {
  STDMETHOD(GetService)(REFGUID guidService, REFIID riid, LPVOID * ppvObject) PURE;

 protected:
  ~IMFGetService() = default;
};

typedef struct MFVideoNormalizedRect {
  float left;
  float top;
  float right;
  float bottom;
} MFVideoNormalizedRect;

DECLARE_INTERFACE_IID_(IMFVideoDisplayControl, IUnknown, "A490B1E4-AB84-4D31-A1B2-181E03B1077A") {
  STDMETHOD(GetNativeVideoSize)(SIZE * pszVideo, SIZE * pszARVideo) PURE;
  STDMETHOD(GetIdealVideoSize)(SIZE * pszMin, SIZE * pszMax) PURE;
  STDMETHOD(SetVideoPosition)
  (const MFVideoNormalizedRect* pnrcSource, const LPRECT prcDest) PURE;
  STDMETHOD(GetVideoPosition)
  (MFVideoNormalizedRect * pnrcSource, LPRECT prcDest) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD dwAspectRatioMode) PURE;
  STDMETHOD(GetAspectRatioMode)(DWORD * pdwAspectRatioMode) PURE;
  STDMETHOD(SetVideoWindow)(HWND hwndVideo) PURE;
  STDMETHOD(GetVideoWindow)(HWND * phwndVideo) PURE;
  STDMETHOD(RepaintVideo)() PURE;
  STDMETHOD(GetCurrentImage)
  (BITMAPINFOHEADER * pBih, BYTE * *pDib, DWORD * pcbDib, LONGLONG * pTimeStamp) PURE;
  STDMETHOD(SetBorderColor)(COLORREF Clr) PURE;
  STDMETHOD(GetBorderColor)(COLORREF * pClr) PURE;
  STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) PURE;
  STDMETHOD(GetRenderingPrefs)(DWORD * pdwRenderFlags) PURE;
  STDMETHOD(SetFullscreen)(BOOL fFullscreen) PURE;
  STDMETHOD(GetFullscreen)(BOOL * pfFullscreen) PURE;

 protected:
  ~IMFVideoDisplayControl() = default;
};

// The EVR's stream count.
DECLARE_INTERFACE_IID_(IEVRFilterConfig, IUnknown, "83E91E85-82C1-4EA7-801D-85DC50B75086") {
  STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) PURE;
  STDMETHOD(GetNumberOfStreams)(DWORD * pdwMaxStreams) PURE;

 protected:
  ~IEVRFilterConfig() = default;
};

// MFVideoRenderPrefs: the EVR keeps the last frame when stopped.
#define MFVideoRenderPrefs_DoNotRepaintOnStop 0x100u

struct IVMRImageCompositor9;

// VMR9Mode
#define VMR9Mode_Windowed 0x1u
#define VMR9Mode_Windowless 0x2u
#define VMR9Mode_Renderless 0x4u

DECLARE_INTERFACE_IID_(IVMRFilterConfig9, IUnknown, "5A804648-4F66-4867-9C43-4F5C822CF1B8") {
  STDMETHOD(SetImageCompositor)(IVMRImageCompositor9 * lpVMRImgCompositor) PURE;
  STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) PURE;
  STDMETHOD(GetNumberOfStreams)(DWORD * pdwMaxStreams) PURE;
  STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) PURE;
  STDMETHOD(GetRenderingPrefs)(DWORD * pdwRenderFlags) PURE;
  STDMETHOD(SetRenderingMode)(DWORD Mode) PURE;
  STDMETHOD(GetRenderingMode)(DWORD * pMode) PURE;

 protected:
  ~IVMRFilterConfig9() = default;
};

DECLARE_INTERFACE_IID_(IVMRWindowlessControl9, IUnknown, "8F537D09-F85E-4414-B23B-502E54C79927") {
  STDMETHOD(GetNativeVideoSize)(LONG * lpWidth, LONG * lpHeight, LONG * lpARWidth, LONG * lpARHeight) PURE;
  STDMETHOD(GetMinIdealVideoSize)(LONG * lpWidth, LONG * lpHeight) PURE;
  STDMETHOD(GetMaxIdealVideoSize)(LONG * lpWidth, LONG * lpHeight) PURE;
  STDMETHOD(SetVideoPosition)(const LPRECT lpSRCRect, const LPRECT lpDSTRect) PURE;
  STDMETHOD(GetVideoPosition)(LPRECT lpSRCRect, LPRECT lpDSTRect) PURE;
  STDMETHOD(GetAspectRatioMode)(DWORD * lpAspectRatioMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD AspectRatioMode) PURE;
  STDMETHOD(SetVideoClippingWindow)(HWND hwnd) PURE;
  STDMETHOD(RepaintVideo)(HWND hwnd, HDC hdc) PURE;
  STDMETHOD(DisplayModeChanged)() PURE;
  STDMETHOD(GetCurrentImage)(BYTE * *lpDib) PURE;
  STDMETHOD(SetBorderColor)(COLORREF Clr) PURE;
  STDMETHOD(GetBorderColor)(COLORREF * lpClr) PURE;

 protected:
  ~IVMRWindowlessControl9() = default;
};

// Interfaces a graph only keeps for others to find (by identifier).
DEFINE_GUID(IID_IVMRMixerControl9, 0x1A777EAA, 0x47C8, 0x4930, 0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B);
DEFINE_GUID(IID_IVMRMixerBitmap9, 0xCED175E5, 0x1935, 0x4820, 0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C, 0x91, 0x08);
DEFINE_GUID(IID_IMFGetService, 0xFA993888, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7);
DEFINE_GUID(IID_IMFVideoDisplayControl, 0xA490B1E4, 0xAB84, 0x4D31, 0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A);
DEFINE_GUID(IID_IMFVideoMixerBitmap, 0x814C7B20, 0x0FDB, 0x4EEC, 0xAF, 0x8F, 0xF9, 0x57, 0xC8, 0xF6, 0x9E, 0xDC);
DEFINE_GUID(IID_IMFVideoProcessor, 0x6AB0000C, 0xFECE, 0x4D1F, 0xA2, 0xAC, 0xA9, 0x57, 0x35, 0x30, 0x65, 0x6E);

// The EVR's services.
DEFINE_GUID(MR_VIDEO_RENDER_SERVICE, 0x1092A86C, 0xAB1A, 0x459A, 0xA3, 0x36, 0x83, 0x1F, 0xBC, 0x4D, 0x11, 0xFF);
DEFINE_GUID(MR_VIDEO_MIXER_SERVICE, 0x073CD2FC, 0x6CF4, 0x40B7, 0x88, 0x59, 0xE8, 0x95, 0x52, 0xC8, 0x41, 0xF8);
