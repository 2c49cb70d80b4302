// endpoint-probe --list <ini> | --probe <ini> <endpoint id>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "survey/endpoint-probe/EndpointProbe.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(qmv::platform::Utf8ToWide(argv[i]));
  std::vector<const wchar_t*> pointers;
  for (const std::wstring& a : arguments) pointers.push_back(a.c_str());
  const int code = endpoint_probe::RunEndpointProbe(argc, pointers.data());
  // A person who started it by hand with bad arguments learns why nothing
  // happened; the installer reads only the exit code and the INI file.
  if (code == endpoint_probe::kUsage)
    std::fputs("usage: endpoint-probe --list <ini file> | --probe <ini file> <endpoint id>\n", stderr);
  return code;
}
