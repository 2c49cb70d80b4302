// The text subtitle readers. Each target is this file built with its own
// extension (QMV_FUZZ_EXTENSION): the document opens the input as a file of
// that name, which puts that format's reader first, and the others after it
// as the extension allows.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "subtitles/text/STS.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("input." QMV_FUZZ_EXTENSION, data, size);
  CSimpleTextSubtitle sts;
  sts.Open(CString(qmv::fuzz::WidePath(path).c_str()), L"fuzz");
  return 0;
}
