// The "FilterData" value of a registered filter: the binary form of a
// REGFILTER2 that IFilterMapper2::RegisterFilter stores and
// IAMFilterData::ParseFilterData reads back.
//
// Layout. Every number is a 32-bit little-endian DWORD; every offset counts
// from the first byte of the data, and 0 stands for a null pointer.
//
//   header, 16 bytes      version (1 or 2), merit, pin count, 0
//   version 2, per pin    24 bytes: signature "Npi3" (N = '0' + pin index),
//                         flags (REG_PINFLAG_B_*), instances, media-type
//                         count, medium count, offset of the pin category GUID
//     per media type      16 bytes: signature "Nty3" (N = '0' + type index), 0,
//                         offset of the major-type GUID, offset of the subtype
//     per medium          4 bytes: offset of a 24-byte REGPINMEDIUM record
//   version 1, per pin    24 bytes: signature "Npi2", flags (the four BOOLs of
//                         REGFILTERPINS as REG_PINFLAG_B_*), offset of the pin
//                         name, offset of the connects-to filter GUID, offset
//                         of the connects-to pin name, media-type count
//     per media type      as for version 2
//   data                  the GUIDs (16 bytes), medium records (24 bytes) and
//                         names (UTF-16LE with a terminating 0) that the
//                         offsets point at; equal GUIDs and records are stored
//                         once.
//
// The next pin's header follows the previous pin's type and medium entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/strmif.h"

namespace qmv::platform::dshow {

struct FilterPinType {
  std::optional<GUID> major;
  std::optional<GUID> minor;
};

struct FilterPin {
  DWORD flags = 0;  // REG_PINFLAG_B_*
  UINT instances = 0;
  std::vector<FilterPinType> types;
  std::vector<REGPINMEDIUM> mediums;
  std::optional<GUID> category;
  // Version 1 only.
  std::optional<std::wstring> name;
  std::optional<GUID> connectsToFilter;
  std::optional<std::wstring> connectsToPin;

  bool IsOutput() const { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
};

struct FilterRecord {
  DWORD version = 2;
  DWORD merit = 0;
  std::vector<FilterPin> pins;
};

// E_POINTER for a null registration or pin array with pins, E_INVALIDARG for a
// version other than 1 or 2.
HRESULT FilterRecordFromRegFilter2(const REGFILTER2& rf2, FilterRecord& record);

std::vector<BYTE> SerializeFilterRecord(const FilterRecord& record);

// Reads the layout above. Every count and offset is checked against the data:
// E_INVALIDARG for anything that does not fit or an unknown version.
HRESULT ParseFilterRecord(const BYTE* data, ULONG size, FilterRecord& record);

// One CoTaskMemAlloc block that starts with a REGFILTER2* pointing at the
// REGFILTER2 inside the same block, followed by its pins, types, GUIDs,
// mediums and names: what IAMFilterData::ParseFilterData hands out.
BYTE* BuildRegFilter2Block(const FilterRecord& record);

}  // namespace qmv::platform::dshow
