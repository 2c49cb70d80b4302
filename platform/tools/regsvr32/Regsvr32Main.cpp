// regsvr32 [/u] [/s] library...
// With no display to show message boxes on, what Windows shows in a box is
// written to the standard error (failures) or output (success), unless /s.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/tools/regsvr32/Regsvr32.h"

int main(int argc, char** argv) {
  using namespace qmv::platform::tools;
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(qmv::platform::Utf8ToWide(argv[i]));
  Regsvr32Options options;
  std::wstring error;
  if (!ParseRegsvr32Arguments(args, options, error)) {
    std::fprintf(stderr, "%s\nUsage: regsvr32 [/u] [/s] library...\n", qmv::platform::WideToUtf8(error).c_str());
    return kRegsvr32BadArguments;
  }
  std::wstring report;
  const int result = RunRegsvr32(options, report);
  if (!options.silent) std::fputs(qmv::platform::WideToUtf8(report).c_str(), result == kRegsvr32Ok ? stdout : stderr);
  return result;
}
