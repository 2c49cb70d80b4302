// The built-in class table: how the layer's own areas make their COM classes
// (CLSID_SystemDeviceEnum, CLSID_ShellLink, the system filters, ...) creatable by
// CoCreateInstance without any registry entry or library file.
#pragma once

#include <functional>

#include "platform/com/objbase.h"

namespace qmv::platform {

// Creates one object; `outer` is the controlling IUnknown when the caller
// aggregates (the caller has already checked that `riid` is then IID_IUnknown).
// A class that cannot be aggregated returns CLASS_E_NOAGGREGATION.
using ComObjectCreator = std::function<HRESULT(IUnknown* outer, REFIID riid, void** ppv)>;

// Hands out the class object (usually an IClassFactory) for classes that keep a
// factory of their own.
using ComClassObjectGetter = std::function<HRESULT(REFIID riid, void** ppv)>;

// Makes `clsid` creatable in process; the layer supplies its class factory. A
// later registration of the same CLSID replaces the earlier one.
void RegisterBuiltinClass(REFCLSID clsid, ComObjectCreator create);
void RegisterBuiltinClassObject(REFCLSID clsid, ComClassObjectGetter getClassObject);
// Removes the entry; false when there was none.
bool UnregisterBuiltinClass(REFCLSID clsid);

// Asked for a class identifier that no registration, no built-in entry and no
// in-process server answers: an area whose classes are only known once
// it has looked for them (the ASIO drivers of the audio area) registers them
// then and answers true.
using ComClassResolver = std::function<bool(REFCLSID clsid)>;
void RegisterBuiltinClassResolver(ComClassResolver resolve);

}  // namespace qmv::platform
