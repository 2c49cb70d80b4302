// The OLE property frame: a modal sheet that hosts the property pages of one
// or more objects, each page a COM class made by its CLSID. The frame is made
// of the common controls' property sheet, so qmv_platform_comctl holds it.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/objbase.h"
#include "platform/com/ocidl.h"

typedef struct tagOCPFIPARAMS {
  ULONG cbStructSize;
  HWND hWndOwner;
  int x;
  int y;
  LPCOLESTR lpszCaption;
  ULONG cObjects;
  LPUNKNOWN* lplpUnk;
  ULONG cPages;
  CLSID* lpPages;
  LCID lcid;
  DISPID dispidInitialProperty;
} OCPFIPARAMS, *LPOCPFIPARAMS;

// Shows the frame and returns when it is closed. x and y place its top left
// corner in the owner's client area. Pages whose class cannot be made are
// left out; when none can be made, the frame is not shown and the last
// creation failure is returned.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects,
                               LPUNKNOWN* ppUnk, ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved,
                               LPVOID pvReserved);
HRESULT OleCreatePropertyFrameIndirect(LPOCPFIPARAMS lpParams);
