// Creating COM objects (filters and their property pages) straight from
// library files, without registration, and freeing those libraries again once
// they report that they can be unloaded; with the registry tests that tell
// whether a class is registered and which server file its registration names.
//
// Every library loaded this way is kept in one process-wide list, one entry
// per file (paths compared as the file system names files: letter case
// counts). A library is freed only
// after two successive unload sweeps found it idle with nothing created from
// it in between.
#pragma once

#include "platform/base/types.h"
#include "platform/com/ocidl.h"
#include "platform/com/unknwn.h"
#include "platform/text/atlstr.h"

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

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", as the registry names classes.
CStringW ClsidText(REFCLSID clsid);
// True when HKCR has CLSID\<text>, or the DirectShow filter category has an
// instance <text>.
bool IsClsidTextRegistered(LPCWSTR clsidText);
bool IsClsidRegistered(REFCLSID clsid);

// The default value of the class's InprocServer32 key (from CLSID\<text>, else
// the DirectShow filter category's instance), as stored (not expanded); empty
// when there is none or it is not a well-formed text.
CStringW GetClsidTextServerPath(LPCWSTR clsidText);
CStringW GetClsidServerPath(REFCLSID clsid);
