// The FLAC source's file scanner: metadata blocks, ID3v2 tags and the frame
// index built from a whole file.
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/filters/sources/FlacFileScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quormatrix::FlacFileScanner scanner;
  std::string error;
  scanner.Scan(std::vector<std::uint8_t>(data, data + size), error);
  return 0;
}
