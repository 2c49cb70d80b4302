// Texts the video presenters read from outside: shader list texts of the
// settings (entries relative to the Shaders folder or absolute) and the
// display-timing utility's timing string. The first byte chooses the
// reader.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "video/shaders/ShaderFiles.h"
#include "video/sync/DisplayGenlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::wstring text;
  for (size_t i = 1; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
  if (data[0] % 2 == 0) {
    // A list written back reads as the same list.
    const CString folder = L"Z:\\qmv\\Shaders";
    const ShaderList list = ParseShaderList(CString(text.c_str()), folder);
    for (const CString& entry : list)
      if (entry.IsEmpty()) abort();
    if (!ShaderListsEqual(ParseShaderList(SerializeShaderList(list, folder), folder), list)) abort();
  } else {
    // The nominal text holds the values read, and reads the same again.
    const PelkSync::DisplayTimings timings = PelkSync::ParseDisplayTiming(text, data[0] % 7, data[0] % 5);
    const PelkSync::DisplayTimings again = PelkSync::ParseDisplayTiming(timings.nominal, 0, 0);
    for (int i = 0; i < 10; ++i)
      if (again.timing[i] != timings.timing[i]) abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {std::string("\x00", 1) + "sharpen.hlsl;;;sub\\denoise.hlsl;Z:\\elsewhere\\grain.hlsl;",
          std::string("\x02") + ".\\a_pass1.hlsl;..\\up.hlsl;;C:relative.hlsl;\\\\server\\share\\x.hlsl",
          std::string("\x01") + "1920,88,44,148,1080,4,5,36,148500,0",
          std::string("\x03") + "4294967295,1,2,3,4,5,6,7,8,9,10,11", std::string("\x05") + "12x,,-3,+4, 5"};
}
