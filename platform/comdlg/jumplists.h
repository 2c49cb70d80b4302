// The application's jump list: the recent documents (SHAddToRecentDocs)
// read through IApplicationDocumentLists as shell items, and taken off
// through IApplicationDestinations.
#pragma once

#include "platform/comdlg/shobjidl_dialogs.h"

// Declares the contract for reading and trimming the list: GetList yields an object array, GetAt
// takes an item from it, and that item can be passed to RemoveDestination.
DEFINE_GUID(CLSID_ApplicationDestinations, 0x86C14003, 0x4D6B, 0x4EF3, 0xA7, 0xB4, 0x05, 0x06, 0x66, 0x3B, 0x2E, 0x68);
DEFINE_GUID(CLSID_ApplicationDocumentLists, 0x86BEC222, 0x30F2, 0x47E0, 0x9F, 0x25, 0x60, 0xD1, 0x1C, 0xD7, 0x5C,
            0x28);

typedef enum APPDOCLISTTYPE { ADLT_RECENT = 0, ADLT_FREQUENT = 1 } APPDOCLISTTYPE;

// Callers reach methods by vtable slot: after IUnknown's slots 0 to 2, GetCount is 3 and GetAt is
// 4, so the declaration order must not change.
DECLARE_INTERFACE_IID_(IObjectArray, IUnknown, "92CA9DCD-5622-4BBA-A805-5E9F541BD8C9") {
  STDMETHOD(GetCount)(UINT * pcObjects) PURE;
  STDMETHOD(GetAt)(UINT uiIndex, REFIID riid, void** ppv) PURE;
};

DECLARE_INTERFACE_IID_(IApplicationDestinations, IUnknown, "12337D35-94C6-48A0-BCE7-6A9C69D4D600") {
  STDMETHOD(SetAppID)(LPCWSTR pszAppID) PURE;
  STDMETHOD(RemoveDestination)(IUnknown * punk) PURE;
  STDMETHOD(RemoveAllDestinations)() PURE;
};

DECLARE_INTERFACE_IID_(IApplicationDocumentLists, IUnknown, "3C594F9F-9F30-47A1-979A-C9E83D3D0A06") {
  STDMETHOD(SetAppID)(LPCWSTR pszAppID) PURE;
  STDMETHOD(GetList)(APPDOCLISTTYPE listtype, UINT cItemsDesired, REFIID riid, void** ppv) PURE;
};
