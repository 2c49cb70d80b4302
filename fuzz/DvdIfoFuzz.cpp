// DVD-Video IFO files: a title set's languages, program chain, programs and
// cells (the reader reads a file; the VOB parts it then looks for are not
// there), and the disc's title table read as VIDEO_TS.IFO.
#include <cstdint>
#include <string>
#include <vector>

#include "common/VobFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string titleSet = qmv::fuzz::WriteInputFile("VTS_01_0.IFO", data, size);
  for (int pgc : {1, 2}) {
    CVobFile vob;
    std::vector<CString> parts;
    vob.Open(CString(qmv::fuzz::WidePath(titleSet).c_str()), parts, pgc);
    vob.GetTrackName(0x80);
    for (int chapter = 0; chapter <= vob.GetChaptersCount() && chapter < 256; ++chapter)
      vob.GetChapterStart(static_cast<BYTE>(chapter));
  }
  const std::wstring disc = qmv::fuzz::WidePath(qmv::fuzz::WriteInputFile("VIDEO_TS.IFO", data, size));
  unsigned set = 0, title = 0;
  for (unsigned t : {1u, 2u, 99u}) ReadDvdTitleSetOfTitle(disc.c_str(), t, set, title);
  return 0;
}
