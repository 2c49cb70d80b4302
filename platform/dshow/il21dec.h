// The Line 21 decoder's control interface: closed captions of a video
// stream, switched on and off and chosen among its services. The player's
// graphs carry no Line 21 decoder of the platform's own; a filter that
// offers the interface is driven through it.
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/gdi/wingdi.h"

typedef enum _AM_LINE21_CCLEVEL { AM_L21_CCLEVEL_TC2 = 0 } AM_LINE21_CCLEVEL, *PAM_LINE21_CCLEVEL;

typedef enum _AM_LINE21_CCSERVICE {
  AM_L21_CCSERVICE_None = 0,
  AM_L21_CCSERVICE_Caption1,
  AM_L21_CCSERVICE_Caption2,
  AM_L21_CCSERVICE_Text1,
  AM_L21_CCSERVICE_Text2,
  AM_L21_CCSERVICE_XDS,
  AM_L21_CCSERVICE_DefChannel = 10,
  AM_L21_CCSERVICE_Invalid
} AM_LINE21_CCSERVICE, *PAM_LINE21_CCSERVICE;

typedef enum _AM_LINE21_CCSTATE {
  AM_L21_CCSTATE_Off = 0,
  AM_L21_CCSTATE_On
} AM_LINE21_CCSTATE, *PAM_LINE21_CCSTATE;

typedef enum _AM_LINE21_DRAWBGMODE {
  AM_L21_DRAWBGMODE_Opaque,
  AM_L21_DRAWBGMODE_Transparent
} AM_LINE21_DRAWBGMODE, *PAM_LINE21_DRAWBGMODE;

DECLARE_INTERFACE_IID_(IAMLine21Decoder, IUnknown, "6E8D4A21-310C-11D0-B79A-00AA003767A7") {
  STDMETHOD(GetDecoderLevel)(AM_LINE21_CCLEVEL * lpLevel) PURE;
  STDMETHOD(GetCurrentService)(AM_LINE21_CCSERVICE * lpService) PURE;
  STDMETHOD(SetCurrentService)(AM_LINE21_CCSERVICE Service) PURE;
  STDMETHOD(GetServiceState)(AM_LINE21_CCSTATE * lpState) PURE;
  STDMETHOD(SetServiceState)(AM_LINE21_CCSTATE State) PURE;
  STDMETHOD(GetOutputFormat)(LPBITMAPINFOHEADER lpbmih) PURE;
  STDMETHOD(SetOutputFormat)(LPBITMAPINFO lpbmi) PURE;
  STDMETHOD(GetBackgroundColor)(DWORD * pdwPhysColor) PURE;
  STDMETHOD(SetBackgroundColor)(DWORD dwPhysColor) PURE;
  STDMETHOD(GetRedrawAlways)(LPBOOL lpbOption) PURE;
  STDMETHOD(SetRedrawAlways)(BOOL bOption) PURE;
  STDMETHOD(GetDrawBackgroundMode)(AM_LINE21_DRAWBGMODE * lpMode) PURE;
  STDMETHOD(SetDrawBackgroundMode)(AM_LINE21_DRAWBGMODE Mode) PURE;

 protected:
  ~IAMLine21Decoder() = default;
};
