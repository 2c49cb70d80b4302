// The filter mapper (CLSID_FilterMapper2) and the system device enumerator
// (CLSID_SystemDeviceEnum), created through CoCreateInstance once this library
// is loaded: Registrar.cpp adds both to the layer's built-in classes.
//
// Registry entries the mapper keeps:
//   HKCR\CLSID\{category}\Instance\{instance}   "FriendlyName" (REG_SZ),
//       "CLSID" (REG_SZ, braced), "FilterData" (REG_BINARY, see FilterData.h);
//       the instance is the szInstance given to RegisterFilter, else the
//       filter's braced CLSID; the category defaults to
//       CLSID_LegacyAmFilterCategory.
//   HKCR\CLSID\{CLSID_ActiveMovieCategories}\Instance\{category}
//       "FriendlyName", "CLSID" and "Merit" (REG_DWORD), from CreateCategory.
//
// EnumMatchingFilters searches the legacy filter category and every category
// created with a merit above MERIT_DO_NOT_USE, software filters and
// class-manager devices alike. A filter qualifies when
//  - its merit is at least dwMerit;
//  - on each side (input pins, output pins): when the side is needed, or a
//    type list, medium, pin category or (input side) bRender is given, one pin
//    of that side satisfies all of them. Types match pairwise (major,
//    subtype): GUID_NULL in the query matches anything; GUID_NULL (or a null
//    pointer) registered by the filter matches anything unless bExactMatch.
// The result is ordered by merit, highest first; filters of equal merit keep
// their registry order.
//
// IAMFilterData::ParseFilterData hands out one CoTaskMemAlloc block whose
// first field is a REGFILTER2* pointing at the registration inside the same
// block, as DirectShow's own mapper does:
//   BYTE* block; pData->ParseFilterData(bytes, size, &block);
//   const REGFILTER2* rf2 = *reinterpret_cast<REGFILTER2**>(block);
//   ...; CoTaskMemFree(block);
// CreateFilterData writes the layout described in FilterData.h.
//
// The device enumerator lists a category's software filters, then its
// class-manager devices (devenum.h), each in registry order; it answers
// S_FALSE with a null enumerator when nothing qualifies. Flags:
// CDEF_DEVMON_FILTER and CDEF_DEVMON_CMGR_DEVICE select the kinds (the DMO and
// PnP kinds have no entries here), CDEF_BYPASS_CLASS_MANAGER drops the
// class-manager devices, CDEF_MERIT_ABOVE_DO_NOT_USE keeps only entries whose
// FilterData merit is above MERIT_DO_NOT_USE.
#pragma once

#include "platform/com/unknwn.h"

namespace qmv::platform::dshow {

struct DeviceName;
struct FilterRecord;

// The class creators; `outer` aggregates the mapper. The device enumerator
// cannot be aggregated (CLASS_E_NOAGGREGATION).
HRESULT CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID riid, void** ppv);

// The parsed "FilterData" of an instance; false when it has none or it is
// unreadable.
bool ReadInstanceFilterData(const DeviceName& name, FilterRecord& record);

}  // namespace qmv::platform::dshow
