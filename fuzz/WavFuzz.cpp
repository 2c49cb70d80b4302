// The WAV source's parser: RIFF/RF64 chunks and the formats they declare,
// then every chunk of samples read back.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "matrix/filters/sources/WavFileParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("input.wav", data, size);
  quormatrix::WavFileParser parser;
  std::string error;
  if (!parser.Open(path.c_str(), error)) return 0;
  for (std::size_t i = 0; i < parser.Chunks().size(); ++i) parser.ReadChunk(i);
  parser.Close();
  return 0;
}
