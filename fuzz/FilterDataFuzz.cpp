// A registered filter's "FilterData" value: parsed, built into the block
// IAMFilterData::ParseFilterData hands out, and written back.
#include <cstdint>

#include "platform/com/objbase.h"
#include "platform/dshow/mapper/FilterData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmv::platform::dshow::FilterRecord record;
  if (FAILED(qmv::platform::dshow::ParseFilterRecord(data, ULONG(size), record))) return 0;
  if (BYTE* block = qmv::platform::dshow::BuildRegFilter2Block(record)) CoTaskMemFree(block);
  qmv::platform::dshow::SerializeFilterRecord(record);
  return 0;
}
