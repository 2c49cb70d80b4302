// File Source (Async), CLSID_AsyncReader: the system's pull source for local
// files. Load opens the file for shared reading (others may read it, nobody
// may write it while it is loaded) and offers MEDIATYPE_Stream with the
// subtype the caller names, or MEDIASUBTYPE_NULL. The one output pin,
// "Output", serves IAsyncReader to a downstream parser that pulls the bytes.
//
// The class is built in: loading this library registers CLSID_AsyncReader
// with the COM runtime's built-in class table (a static registrar in
// SystemFilters.cpp), so CoCreateInstance makes it without any registry
// entry. A program that reaches the class only through CoCreateInstance may
// have the linker drop the library as unused; calling RegisterSystemFilters
// (harmless when done twice) keeps it and makes the registration explicit.
#pragma once

#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

// Makes a File Source (Async), as its class factory does. With an outer
// object, `riid` must be IID_IUnknown and the inner IUnknown is returned.
HRESULT CreateFileSourceAsync(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// Registers the system filters of this library as built-in COM classes.
void RegisterSystemFilters();

}  // namespace qmv::platform::dshow
