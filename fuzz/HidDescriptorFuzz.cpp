// HID report descriptors as a device gives them: the top-level collections
// and the length of each input report.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/user/HidRaw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parsed = qmv::platform::user::ParseHidReportDescriptor(data, size);
  for (const auto& collection : parsed.collections) {
    for (const auto& [id, bits] : collection.inputBits) {
      // What the reader relies on to size its buffers.
      if (bits > qmv::platform::user::kMaxHidReportBits || (!parsed.reportIds && id != 0)) abort();
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      // A consumer control with a report id.
      qmv::fuzz::LiteralBytes(
          "\x05\x0C\x09\x01\xA1\x01\x85\x01\x15\x00\x26\xFF\x03\x19\x00\x2A\xFF\x03\x75\x10\x95\x01\x81\x00\xC0"),
      // A keyboard and a consumer control, a nested collection.
      qmv::fuzz::LiteralBytes(
          "\x05\x01\x09\x06\xA1\x01\x85\x01\x75\x08\x95\x08\x81\x00\xC0\x05\x0C\x09\x01\xA1\x01\x85\x02\xA1\x00"
          "\x75\x10\x95\x01\x81\x00\xC0\xC0"),
      // A vendor collection without ids, push and pop, a long item, an extended usage.
      qmv::fuzz::LiteralBytes(
          "\xFE\x02\x10\xAA\xBB\x06\xBC\xFF\x0B\x88\x00\xBC\xFF\xA1\x01\x75\x08\xA4\x75\x01\x95\x08\x81\x00\xB4"
          "\x95\x15\x81\x02\x91\x02\xC0"),
  };
}
