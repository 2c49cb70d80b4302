// Configuration interfaces of the video renderers: the overlay mixer's pin
// configuration, the VMR's aspect-ratio control and its configuration,
// windowless and mixer interfaces. The EVR's (its services, display control
// and stream count) are Media Foundation's, included here so that a graph
// configures either renderer through one header.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/strmif.h"
#include "platform/mf/evr.h"

// These values belong to the overlay mixer's pin alone: only IMixerPinConfig takes this type. The
// VMR interfaces below take a plain DWORD, for which the VMR_ARMODE values are meant. The two sets
// agree on 1 for letter box, but 2 and 3 have no VMR_ARMODE counterpart, so a mode can't be passed
// across unchecked.
typedef enum _AM_ASPECT_RATIO_MODE {
  AM_ARMODE_STRETCHED = 0,
  AM_ARMODE_LETTER_BOX = 1,
  AM_ARMODE_CROP = 2,
  AM_ARMODE_STRETCHED_AS_PRIMARY = 3
} AM_ASPECT_RATIO_MODE;

#define VMR_ARMODE_NONE 0u
#define VMR_ARMODE_LETTER_BOX 1u

// Only pointers to it appear below, so the name is enough; code that fills one in needs the full
// definition.
struct tagCOLORKEY;

// The order of the methods is the vtable layout that callers are compiled against, so none may be
// moved, inserted or removed, here or in the interfaces below.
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
  // Protected, so that deleting through an interface pointer doesn't compile and lifetime stays
  // with Release. It isn't virtual, because a virtual destructor would add vtable slots that COM
  // doesn't know.
  ~IMixerPinConfig() = default;
};

// The getter comes before the setter here, the reverse of IMixerPinConfig. Swapping them would
// send each call to the other's slot.
DECLARE_INTERFACE_IID_(IVMRAspectRatioControl, IUnknown, "EDE80B5C-BAD6-4623-B537-65586C9F8DFD") {
  STDMETHOD(GetAspectRatioMode)(LPDWORD lpdwARMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD dwARMode) PURE;

 protected:
  ~IVMRAspectRatioControl() = default;
};

// Same methods as IVMRAspectRatioControl but a different identifier and no inheritance between the
// two, so each has to be asked for by its own interface identifier.
DECLARE_INTERFACE_IID_(IVMRAspectRatioControl9, IUnknown, "00D96C29-BBDE-4EFC-9901-BB5036392146") {
  STDMETHOD(GetAspectRatioMode)(LPDWORD lpdwARMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD dwARMode) PURE;

 protected:
  ~IVMRAspectRatioControl9() = default;
};

struct IVMRImageCompositor9;

// VMR9Mode
#define VMR9Mode_Windowed 0x1u
#define VMR9Mode_Windowless 0x2u
// The mode in which the application supplies the allocator and presenter declared in vmr9.h.
#define VMR9Mode_Renderless 0x4u

// The renderer is configured through this before its pins are connected, since the rendering mode
// and the number of streams decide how it sets itself up.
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
  // Here const applies to the pointer, not to the RECT, because LPRECT is already a pointer type.
  // A caller holding a const RECT therefore has to cast.
  STDMETHOD(SetVideoPosition)(const LPRECT lpSRCRect, const LPRECT lpDSTRect) PURE;
  STDMETHOD(GetVideoPosition)(LPRECT lpSRCRect, LPRECT lpDSTRect) PURE;
  STDMETHOD(GetAspectRatioMode)(DWORD * lpAspectRatioMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD AspectRatioMode) PURE;
  STDMETHOD(SetVideoClippingWindow)(HWND hwnd) PURE;
  STDMETHOD(RepaintVideo)(HWND hwnd, HDC hdc) PURE;
  STDMETHOD(DisplayModeChanged)() PURE;
  // The renderer allocates the bitmap and the caller frees it with CoTaskMemFree.
  STDMETHOD(GetCurrentImage)(BYTE * *lpDib) PURE;
  STDMETHOD(SetBorderColor)(COLORREF Clr) PURE;
  STDMETHOD(GetBorderColor)(COLORREF * lpClr) PURE;

 protected:
  ~IVMRWindowlessControl9() = default;
};

// Interfaces a graph only keeps for others to find (by identifier).
DEFINE_GUID(IID_IVMRMixerControl9, 0x1A777EAA, 0x47C8, 0x4930, 0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B);
// vmr9.h gives the two mixer interfaces the same identifiers as strings. Both spellings must stay
// equal, or a lookup by IID_ name and one by __uuidof would ask for different interfaces.
DEFINE_GUID(IID_IVMRMixerBitmap9, 0xCED175E5, 0x1935, 0x4820, 0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C, 0x91, 0x08);
DEFINE_GUID(IID_IMFGetService, 0xFA993888, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7);
DEFINE_GUID(IID_IMFVideoDisplayControl, 0xA490B1E4, 0xAB84, 0x4D31, 0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A);
DEFINE_GUID(IID_IMFVideoMixerBitmap, 0x814C7B20, 0x0FDB, 0x4EEC, 0xAF, 0x8F, 0xF9, 0x57, 0xC8, 0xF6, 0x9E, 0xDC);
DEFINE_GUID(IID_IMFVideoProcessor, 0x6AB0000C, 0xFECE, 0x4D1F, 0xA2, 0xAC, 0xA9, 0x57, 0x35, 0x30, 0x65, 0x6E);

