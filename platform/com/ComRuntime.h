// Internal links between the parts of the COM runtime; not for callers.
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

namespace qmv::platform {

// True when this thread may activate objects: it initialised COM, or a
// multithreaded apartment exists that it belongs to implicitly.
bool IsComUsableOnThisThread();

// True when this thread initialised COM in a single-threaded apartment.
bool IsSingleThreadedApartment();

// True when this thread called OleInitialize (and has not undone it); what
// drag-and-drop registration asks for.
bool IsOleInitializedOnThisThread();

// HKCR lookups; false when the key or value is absent (or there is no registry).
bool ReadClassesRootString(const std::wstring& subKey, std::wstring& value);

// The braced upper-case text of a GUID and its parse (braced form only).
std::wstring GuidToText(REFGUID guid);
bool ParseBracedGuid(const wchar_t* text, GUID& guid);

// Activation across processes. Its calls travel between windows, which this
// layer lies below: the window layer installs the bridge when it loads.
struct LocalServerBridge {
  // A class object registered for CLSCTX_LOCAL_SERVER under `cookie` is made
  // reachable by the user's other processes, on the registering thread.
  void (*publish)(REFCLSID clsid, DWORD cookie) = nullptr;
  void (*revoke)(DWORD cookie) = nullptr;
  // The class object of a class another process serves, that process started
  // from the class's LocalServer32 command when none serves it yet.
  HRESULT (*getClassObject)(REFCLSID clsid, REFIID riid, void** ppv) = nullptr;
};
void SetLocalServerBridge(const LocalServerBridge& bridge);
// The class object registered under `cookie`, with a reference; nullptr once
// revoked.
IUnknown* RegisteredClassObject(DWORD cookie);

}  // namespace qmv::platform
