/*
 * Turns the bytes of a HID report descriptor into its top-level collections, each with its usage
 * and the input bits of each report id. One pass reads item after item: global items set state
 * that lasts until changed and can be pushed and popped, usages last until the next main item, and
 * main items open and close collections or add input bits. Reading ends at an item that is cut
 * short, unbalanced or over a limit, and what was gathered by then is returned.
 */
#include "platform/user/HidRaw.h"

#include <cstdint>
#include <utility>

namespace qmv::platform::user {

namespace {

USHORT Low16(DWORD value) { return static_cast<USHORT>(value & 0xFFFF); }

}  // namespace

HidDescriptor ParseHidReportDescriptor(const BYTE* data, size_t size) {
  struct Globals {
    DWORD usagePage = 0;
    DWORD reportSize = 0;
    DWORD reportCount = 0;
    BYTE reportId = 0;
  };
  HidDescriptor out;
  Globals globals;
  std::vector<Globals> pushed;
  // Local usages: the value and whether it names its page too.
  std::vector<std::pair<DWORD, bool>> usages;
  int depth = 0;
  long current = -1;  // the top-level collection being read
  size_t i = 0;
  while (i < size) {
    const BYTE prefix = data[i];
    if (prefix == 0xFE) {  // a long item: its data size, tag, data
      if (i + 2 >= size) break;
      i += 3 + data[i + 1];
      continue;
    }
    size_t length = prefix & 3;
    if (length == 3) length = 4;
    if (i + 1 + length > size) break;
    DWORD value = 0;
    // The low byte comes first: 34 12 gives 0x1234. An item without data leaves 0.
    for (size_t k = 0; k < length; ++k) value |= DWORD{data[i + 1 + k]} << (8 * k);
    i += 1 + length;
    const int type = (prefix >> 2) & 3, tag = prefix >> 4;
    if (type == 0) {  // main items
      if (tag == 0xA) {
        if (depth == 0) {
          // Each is a device of its own: a descriptor declaring more than
          // any device has is not followed further.
          if (out.collections.size() >= kMaxHidCollections) break;
          HidCollection c;
          if (!usages.empty()) {
            const auto [usage, extended] = usages.front();
            // A four-byte usage carries its own page in the high half: 0x00010006 is page 1, usage
            // 6, whatever the global page says.
            c.usagePage = Low16(extended ? usage >> 16 : globals.usagePage);
            c.usage = Low16(usage);
          } else {
            c.usagePage = Low16(globals.usagePage);
          }
          out.collections.push_back(c);
          current = static_cast<long>(out.collections.size()) - 1;
        }
        ++depth;
      } else if (tag == 0xC) {
        if (depth == 0) break;
        if (--depth == 0) current = -1;
      } else if (tag == 0x8 && current >= 0) {
        auto& inputs = out.collections[static_cast<size_t>(current)].inputBits;
        const auto known = inputs.find(globals.reportId);
        // Fields of one report id add up, so 3 fields of 8 bits add 24. The sum is made in 64 bits
        // because the product of two DWORDs could wrap and slip under the limit.
        const uint64_t total = (known == inputs.end() ? 0 : uint64_t{known->second}) +
                               uint64_t{globals.reportSize} * globals.reportCount;
        if (total > kMaxHidReportBits) break;
        inputs[globals.reportId] = static_cast<DWORD>(total);
      }
      // Usages given for an input must not name the next collection.
      usages.clear();
    } else if (type == 1) {  // global items
      switch (tag) {
        case 0x0: globals.usagePage = value; break;
        case 0x7: globals.reportSize = value; break;
        case 0x8:
          if (value == 0 || value > 0xFF) return out;
          globals.reportId = static_cast<BYTE>(value);
          out.reportIds = true;
          break;
        case 0x9: globals.reportCount = value; break;
        case 0xA:
          if (pushed.size() >= 32) return out;
          pushed.push_back(globals);
          break;
        case 0xB:
          if (pushed.empty()) return out;
          globals = pushed.back();
          pushed.pop_back();
          break;
        default: break;
      }
    } else if (type == 2 && tag == 0x0 && usages.size() < 256) {  // a usage
      usages.emplace_back(value, length == 4);
    }
  }
  return out;
}

}  // namespace qmv::platform::user
