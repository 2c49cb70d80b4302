// Device categories that other areas of the layer fill at run time.
//
// The system device enumerator (CLSID_SystemDeviceEnum) lists two kinds of
// entries for a category:
//  - software filters registered through IFilterMapper2::RegisterFilter, kept
//    under HKCR\CLSID\{category}\Instance\{instance}, whose monikers are named
//    "@device:sw:{category}\{instance}";
//  - devices of a class manager (the audio renderers "Default DirectSound
//    Device", "Default WaveOut Device", ...), kept under
//    HKCU\Software\Microsoft\ActiveMovie\devenum\{category}\{name}, whose
//    monikers are named "@device:cm:{category}\{name}".
// The second kind is what the functions below write. The audio area calls them
// at start-up for the endpoints it offers and removes those that went away; the
// entries persist in the registry like Windows' own device cache, so a name
// parsed by MkParseDisplayName in a later process still binds.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::dshow {

// A further value of a device's property bag ("DSGuid", "WaveOutId", ...):
// text is REG_SZ, a number REG_DWORD, bytes REG_BINARY.
using DeviceValue = std::variant<std::wstring, DWORD, std::vector<BYTE>>;
using DeviceValues = std::vector<std::pair<std::wstring, DeviceValue>>;

// Adds (or replaces) the class-manager device `name` of `category`: its
// property bag holds "FriendlyName" = name, "CLSID" = the braced text of
// `clsid`, "FilterData" built from `filter` (when not null; its merit ranks the
// device in IFilterMapper2::EnumMatchingFilters) and the extra values. The name
// must not be empty nor contain '\'. On success *ppMoniker, when asked for,
// receives the device's moniker.
HRESULT RegisterClassManagerDevice(REFCLSID category, const std::wstring& name, REFCLSID clsid,
                                   const REGFILTER2* filter, const DeviceValues& extras = {},
                                   IMoniker** ppMoniker = nullptr);

// Removes the device; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there was none.
HRESULT UnregisterClassManagerDevice(REFCLSID category, const std::wstring& name);

// The class manager of a category: called each time the category's devices
// are enumerated, before they are read, to bring them up to date (a device
// may have come or gone since). One per category; null removes it.
using ClassManagerRefresh = void (*)();
void SetClassManager(REFCLSID category, ClassManagerRefresh refresh);

// Filters Windows' setup leaves in the mapper's lists (the Video Renderer):
// their entries are written by `writer` the first time a process searches or
// enumerates the lists, so that nothing is written to the registry before the
// program has chosen it. Each writer runs once per process and registry
// folder (a process whose QMV_REGISTRY_DIR changes gets them again in the
// new folder), unless RewriteSystemFilterEntries asks for them again.
void AddSystemFilterEntries(ClassManagerRefresh writer);
void EnsureSystemFilterEntries();

// A search of the mapper's lists (IFilterMapper2::EnumMatchingFilters) finds
// the devices of a category with a class manager (the audio renderers) even
// before anything enumerated that category: the first search of a process
// runs its class manager, as Windows' lists already hold the devices its
// class managers wrote before. RewriteSystemFilterEntries makes the next
// search run them again.
void EnsureClassManagerDevices(REFCLSID category);

// Makes the next search or enumeration write every system entry again: for a
// test that has emptied the registry, so that the next thing it runs finds
// the entries a fresh process would (written once, the Video Renderer's
// entry gone with the first test's registry left later tests without one).
void RewriteSystemFilterEntries();

}  // namespace qmv::platform::dshow
