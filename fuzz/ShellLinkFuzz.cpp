// Shell link files (.lnk): header, item ID list, LinkInfo, counted strings
// and extra data blocks.
#include <cstdint>

#include "platform/shell/ShellLinkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmv::platform::ShellLinkFile link;
  qmv::platform::ParseShellLinkFile(data, size, link);
  return 0;
}
