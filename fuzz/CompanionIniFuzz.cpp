// The companion INI beside a media file or CUE sheet that asks for the matrix
// route: the whole file's section and the track sections, read for the CUE
// track the first byte names. Whatever the text, the mode read is one of the
// route's modes.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "routing/MatrixCompanionIni.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int cueTrack = data[0] % 100;
  const std::wstring path = qmv::fuzz::WidePath(qmv::fuzz::WriteInputFile("song.flac.ini", data + 1, size - 1));
  const MatrixCompanionSettings settings = ParseMatrixCompanionIni(CStringW(path.c_str()), cueTrack);
  if (settings.mode < MatrixRouteStereo || settings.mode > MatrixRouteProLogic2) std::abort();
  return 0;
}
