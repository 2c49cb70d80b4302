// Creating COM objects (filters and their property pages) straight from
// library files, without registration, and freeing those libraries again once
// they report that they can be unloaded; with the registry tests that tell
// whether a class is registered and which server file its registration names.
//
// Every library loaded this way is kept in one process-wide list, one entry
// per file (paths compared without regard to case). A library is freed only
// after two successive unload sweeps found it idle with nothing created from
// it in between.
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/text/atlstr.h"

// ----------------------------------------------------------------
// IPropertyPage
#ifndef QMV_IPROPERTYPAGE_DECLARED
#define QMV_IPROPERTYPAGE_DECLARED
struct tagMSG;

typedef struct tagPROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
} PROPPAGEINFO;

DECLARE_INTERFACE_IID_(IPropertyPageSite, IUnknown, "B196B28C-BAB4-101A-B69C-00AA00341D07") {
  STDMETHOD(OnStatusChange)(DWORD dwFlags) PURE;
  STDMETHOD(GetLocaleID)(LCID * pLocaleID) PURE;
  STDMETHOD(GetPageContainer)(IUnknown * *ppUnk) PURE;
  STDMETHOD(TranslateAccelerator)(tagMSG * pMsg) PURE;

 protected:
  ~IPropertyPageSite() = default;
};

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
#endif

// Creates the object `clsid` from the library at `path` (relative paths are
// taken from the program's folder) and asks it for `iid`. The library's
// DllGetClassObject is asked for `iid` directly first, then for its class
// factory. Results: E_POINTER for a null `ppv`; E_ACCESSDENIED when the file
// is there but it or a library it needs cannot be loaded; E_FAIL when the
// file is missing or exports no DllGetClassObject; else the library's own
// result.
HRESULT LoadComObjectFromFile(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv);

template <class T>
HRESULT LoadComObjectFromFile(LPCWSTR path, REFCLSID clsid, T** pp) {
  return LoadComObjectFromFile(path, clsid, __uuidof(T), reinterpret_cast<void**>(pp));
}

// Creates the property page `pageClsid` from the library that `object` (a
// filter made by LoadComObjectFromFile) came from; E_FAIL when the object's
// class is not one this list created.
HRESULT LoadExternalPropertyPage(IPersist* object, REFCLSID pageClsid, IPropertyPage** ppPage);

// One unload sweep over the list; true when the list is empty afterwards.
// Libraries without DllCanUnloadNow stay loaded for the life of the process.
bool UnloadUnusedComModules();

// True when HKCR has CLSID\<text>, or the DirectShow filter category has an
// instance <text>.
bool IsClsidTextRegistered(LPCWSTR clsidText);
bool IsClsidRegistered(REFCLSID clsid);

// The default value of the class's InprocServer32 key (from CLSID\<text>, else
// the DirectShow filter category's instance), as stored (not expanded); empty
// when there is none or it is not a well-formed text.
CStringW GetClsidTextServerPath(LPCWSTR clsidText);
CStringW GetClsidServerPath(REFCLSID clsid);
