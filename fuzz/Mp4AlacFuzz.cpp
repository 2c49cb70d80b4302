// The ALAC source's MP4 reader: boxes, sample tables and the packet index,
// then every packet read back.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "matrix/codecs/Mp4AlacParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("input.m4a", data, size);
  quormatrix::Mp4AlacParser parser;
  std::string error;
  if (!parser.Parse(qmv::fuzz::WidePath(path).c_str(), error)) return 0;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; parser.ReadPacket(i, bytes); ++i) {
  }
  return 0;
}
