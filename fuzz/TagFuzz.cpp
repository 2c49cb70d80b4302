// Override blocks and vector drawings of subtitle text.
#include "fuzz/Fuzz.h"
#include "platform/base/utf.h"
#include "subtitles/render/PolygonPath.h"
#include "subtitles/render/SSATag.h"

// Both parsers get the same text, whichever of the two it was meant for. Since c_str() is passed,
// the text ends at its first NUL, and whatever follows a zero byte in the input is not parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = qmv::platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  SSATagCache cache(16);
  ParseSSATagBlock(CString(text.c_str()), cache);
  ParsePolygonPath(CString(text.c_str()), 1.5, 0.75);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"\\bord2\\1c&H0000FF&\\t(0,500,\\frz360\\fs+2)\\pos(10,20)\\clip(1,m 0 0 l 5 5)",
          "\\fad(1,2,3,4,5,6,7)\\move(1,2,3,4,5,6)\\fnArial\\rSign\\an8",
          "m 0 0 l 10 0 10 10 b 1 1 2 2 3 3 s 1 1 2 2 3 3 4 4 p 5 5 c n 1 1"};
}
