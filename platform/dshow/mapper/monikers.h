// The moniker functions of the COM library that DirectShow code calls: bind
// contexts, display-name parsing, item monikers and the running object table.
// They are declared as objbase.h declares them and work in process only.
//
// MkParseDisplayName understands the device monikers of the system device
// enumerator ("@device:sw:{category}\instance" and
// "@device:cm:{category}\name"); any other name is MK_E_SYNTAX.
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/objidl.h"

// Objects that read their settings from a property bag. A device moniker's
// BindToObject hands the new object the moniker's bag through Load, so that a
// renderer learns which device it stands for.
DECLARE_INTERFACE_IID_(IPersistPropertyBag, IPersist, "37D84F60-42CB-11CE-8135-00AA004BB851") {
  STDMETHOD(InitNew)() PURE;
  STDMETHOD(Load)(IPropertyBag * pPropBag, IErrorLog * pErrorLog) PURE;
  STDMETHOD(Save)(IPropertyBag * pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) PURE;

 protected:
  ~IPersistPropertyBag() = default;
};
DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

using LPRUNNINGOBJECTTABLE = IRunningObjectTable*;

DEFINE_GUID(CLSID_ItemMoniker, 0x00000304, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc);
HRESULT MkParseDisplayName(LPBC pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk);
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk);
HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot);
