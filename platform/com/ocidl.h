// Property pages and the second property bag, as OLE controls declare them.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/com/oaidl.h"
#include "platform/com/objidl.h"
#include "platform/com/unknwn.h"

struct tagMSG;

// The user library names TranslateAccelerator after its wide form, as
// windows.h does for every file. The pages' method takes that name here too,
// so that a file which sees these interfaces before the user headers declares
// the same method as one that sees them after.
#ifndef TranslateAccelerator
#define TranslateAccelerator TranslateAcceleratorW
#endif

typedef struct tagPROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
} PROPPAGEINFO, *LPPROPPAGEINFO;

DECLARE_INTERFACE_IID_(IPropertyPageSite, IUnknown, "B196B28C-BAB4-101A-B69C-00AA00341D07") {
  STDMETHOD(OnStatusChange)(DWORD dwFlags) PURE;
  STDMETHOD(GetLocaleID)(LCID * pLocaleID) PURE;
  STDMETHOD(GetPageContainer)(IUnknown * *ppUnk) PURE;
  STDMETHOD(TranslateAccelerator)(tagMSG * pMsg) PURE;

 protected:
  ~IPropertyPageSite() = default;
};
typedef IPropertyPageSite* LPPROPERTYPAGESITE;
DEFINE_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

// What a page tells its site through OnStatusChange.
#define PROPPAGESTATUS_DIRTY 0x1
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

DECLARE_INTERFACE_IID_(IPropertyPage, IUnknown, "B196B28D-BAB4-101A-B69C-00AA00341D07") {
  STDMETHOD(SetPageSite)(IPropertyPageSite * pPageSite) PURE;
  STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) PURE;
  STDMETHOD(Deactivate)() PURE;
  STDMETHOD(GetPageInfo)(PROPPAGEINFO * pPageInfo) PURE;
  STDMETHOD(SetObjects)(ULONG cObjects, IUnknown * *ppUnk) PURE;
  STDMETHOD(Show)(UINT nCmdShow) PURE;
  STDMETHOD(Move)(LPCRECT pRect) PURE;
  STDMETHOD(IsPageDirty)() PURE;
  STDMETHOD(Apply)() PURE;
  STDMETHOD(Help)(LPCOLESTR pszHelpDir) PURE;
  STDMETHOD(TranslateAccelerator)(tagMSG * pMsg) PURE;

 protected:
  ~IPropertyPage() = default;
};
DEFINE_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

using CLIPFORMAT = WORD;

typedef struct tagPROPBAG2 {
  DWORD dwType;
  VARTYPE vt;
  CLIPFORMAT cfType;
  DWORD dwHint;
  LPOLESTR pstrName;
  CLSID clsid;
} PROPBAG2;
static_assert(sizeof(PROPBAG2) == 40);

DECLARE_INTERFACE_IID_(IPropertyBag2, IUnknown, "22F55882-280B-11D0-A8A9-00A0C90C2004") {
  STDMETHOD(Read)
  (ULONG cProperties, PROPBAG2 * pPropBag, IErrorLog * pErrLog, VARIANT * pvarValue, HRESULT * phrError) PURE;
  STDMETHOD(Write)
  (ULONG cProperties, PROPBAG2 * pPropBag, VARIANT * pvarValue) PURE;
  STDMETHOD(CountProperties)(ULONG * pcProperties) PURE;
  STDMETHOD(GetPropertyInfo)
  (ULONG iProperty, ULONG cProperties, PROPBAG2 * pPropBag, ULONG * pcProperties) PURE;
  STDMETHOD(LoadObject)
  (LPCOLESTR pstrName, DWORD dwHint, IUnknown * pUnkObject, IErrorLog * pErrLog) PURE;

 protected:
  ~IPropertyBag2() = default;
};
DEFINE_GUID(IID_IPropertyBag2, 0x22F55882, 0x280B, 0x11D0, 0xA8, 0xA9, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x04);

// An object that saves itself to, and loads itself from, a block of memory.
DECLARE_INTERFACE_IID_(IPersistMemory, IPersist, "BD1AE5E0-A6AE-11CE-BD37-504200C10000") {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(LPVOID pMem, ULONG cbSize) PURE;
  STDMETHOD(Save)(LPVOID pMem, BOOL fClearDirty, ULONG cbSize) PURE;
  STDMETHOD(GetSizeMax)(ULONG * pCbSize) PURE;
  STDMETHOD(InitNew)() PURE;

 protected:
  ~IPersistMemory() = default;
};
