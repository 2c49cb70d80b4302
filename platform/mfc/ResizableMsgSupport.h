// The resizable layout's question to a control: "WMU_RESIZESUPPORT", a
// registered message whose wParam is one of the RSZSUP_ codes and whose
// lParam points at the record named beside it. A control that answers
// returns non-zero; one that does not is judged by its class and style.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::mfc {
// The message's number for this session (RegisterWindowMessage), asked on
// first use rather than while the library loads, when the program's
// environment (its desktop session) is not yet set up.
UINT ResizeSupportMessage();
}  // namespace qmv::mfc
#define WMU_RESIZESUPPORT (::qmv::mfc::ResizeSupportMessage())

#define RSZSUP_QUERYPROPERTIES 101  // lParam: RESIZEPROPERTIES*
#define RSZSUP_LIKESCLIPPING 102    // lParam: CLIPPINGPROPERTY*
#define RSZSUP_NEEDSREFRESH 103     // lParam: REFRESHPROPERTY*
#define RSZSUP_SHEETPAGEEXHACK 104  // wizard pages' own layout: never sent here

// Asked once, when the control is anchored. The layout fills it with what it
// judges from the class, then the control may change it: clearing an "ask"
// flag makes the layout use the cached value from then on.
typedef struct tagRESIZEPROPERTIES {
  BOOL bAskClipping;
  BOOL bCachedLikesClipping;
  BOOL bAskRefresh;
  BOOL bCachedNeedsRefresh;
} RESIZEPROPERTIES, *LPRESIZEPROPERTIES;

typedef struct tagCLIPPINGPROPERTY {
  BOOL bLikesClipping;
} CLIPPINGPROPERTY, *LPCLIPPINGPROPERTY;

typedef struct tagREFRESHPROPERTY {
  BOOL bNeedsRefresh;
  RECT rcOld;
  RECT rcNew;
} REFRESHPROPERTY, *LPREFRESHPROPERTY;

inline BOOL Send_QueryProperties(HWND hWnd, RESIZEPROPERTIES* pProperties) {
  return ::SendMessageW(hWnd, WMU_RESIZESUPPORT, RSZSUP_QUERYPROPERTIES, reinterpret_cast<LPARAM>(pProperties)) != 0;
}
inline BOOL Send_LikesClipping(HWND hWnd, CLIPPINGPROPERTY* pClipping) {
  return ::SendMessageW(hWnd, WMU_RESIZESUPPORT, RSZSUP_LIKESCLIPPING, reinterpret_cast<LPARAM>(pClipping)) != 0;
}
inline BOOL Send_NeedsRefresh(HWND hWnd, REFRESHPROPERTY* pRefresh) {
  return ::SendMessageW(hWnd, WMU_RESIZESUPPORT, RSZSUP_NEEDSREFRESH, reinterpret_cast<LPARAM>(pRefresh)) != 0;
}
