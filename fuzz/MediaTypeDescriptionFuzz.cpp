// The texts that describe a media type to people, over a type taken from
// outside: major type, subtype and format type (16 bytes each, as GUIDs are
// laid out in memory), then the format block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/MediaTypeDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 3 * sizeof(GUID);
  if (size < kHead) return 0;
  AM_MEDIA_TYPE mt{};
  std::memcpy(&mt.majortype, data, sizeof(GUID));
  std::memcpy(&mt.subtype, data + sizeof(GUID), sizeof(GUID));
  std::memcpy(&mt.formattype, data + 2 * sizeof(GUID), sizeof(GUID));
  // A block of exactly the given length, so that a read past it is caught.
  std::vector<BYTE> block(data + kHead, data + size);
  block.shrink_to_fit();
  mt.cbFormat = ULONG(block.size());
  mt.pbFormat = block.empty() ? nullptr : block.data();
  CMediaTypeDescription description(mt);
  description.ToText();
  std::vector<CString> lines;
  description.Dump(lines);
  return 0;
}
