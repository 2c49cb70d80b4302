// A command line handed over by another process of the user (WM_COPYDATA):
// the payload is decoded, must encode back to the very same bytes, and its
// arguments go through the settings' command-line parser, as the running
// player's hand-over window does with them.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/SingleInstance.h"
#include "fuzz/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CString> args;
  if (!DecodeHandOver(data, size, &args)) {
    if (!args.empty()) abort();
    return 0;
  }
  const std::vector<BYTE> again = EncodeHandOver(args);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) abort();
  static CAppSettings* settings = new CAppSettings;
  settings->ParseCommandLine(args);
  return 0;
}

namespace {

std::string Payload(const std::vector<std::wstring>& args) {
  std::vector<CString> list;
  for (const std::wstring& arg : args) list.emplace_back(arg.c_str());
  const std::vector<BYTE> bytes = EncodeHandOver(list);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {
      Payload({L"C:\\Music\\song.flac", L"/play", L"/close"}),
      Payload({L"/add", L"a.mkv", L"/sub", L"a.srt", L"/dub", L"a.ac3", L"/dubdelay", L"a -500ms.ac3"}),
      Payload({L"/start", L"5000", L"/ab_start", L"1:02", L"/ab_end", L"75%", L"/fixedsize", L" 640 , 480 ",
               L"/monitor", L"2", L"/volume", L"30"}),
      Payload({L"/dvd", L"/dvdpos", L"2#01:02:03.004", L"/device", L"/cd", L"/open", L"-", L"/fullscreen"}),
      Payload({L"/dvbscan", L"474000-858000", L"/dvbbandwidth", L"8", L"/filter", L"x.ax", L"/viewpreset", L"4",
               L"/pns", L"16:9", L"/hwgpu", L"1", L"/mute", L"/new", L"/randomize"}),
      Payload({L"\U0001F3B5 caf\u00E9.mp3", L"/bogus", L"", L"/", L"-"}),
  };
}
