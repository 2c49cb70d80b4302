// The lines of a WinLIRC server: bytes received in pieces of any size, cut
// into whole lines and each read as a button press. The first byte chooses
// the piece size, so that lines split at every place are tried.
#include <cstdlib>
#include <string>

#include "app/WinLircLines.h"
#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size -= 1;
  CWinLircLineSplitter splitter;
  for (size_t at = 0; at < size; at += piece) {
    const size_t count = size - at < piece ? size - at : piece;
    for (const std::string& line : splitter.Add(bytes + at, count)) {
      // What the splitter promises every line it gives.
      if (line.empty() || line.size() > CWinLircLineSplitter::kMaxLine ||
          line.find_first_of(std::string("\n\0", 2)) != std::string::npos)
        abort();
      std::string button;
      int repeat = -1;
      if (ParseWinLircLine(line, &button, &repeat)) {
        if (button.empty() || repeat < 0 || button.find_first_of(" \t\r\n\v\f") != std::string::npos) abort();
      }
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {std::string("\x07") + "000000037ff07bef 00 KEY_PLAY myremote\n0000 05 vol_up r\r\n",
          std::string("\x01") + "0000 1f 887 r\n0000 zz play r\n0000\t00\tstop\tr extra\n",
          std::string("\x20") + std::string(300, 'x') + " 00 play r\n0000 -1 play r\n0 0000000 a b\n",
          std::string("\x03") + qmv::fuzz::LiteralBytes("0000 00 pl\0ay r\n\n\n0000 00\n")};
}
