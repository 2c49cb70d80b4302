// reg add <key> /v <name> [/t REG_SZ|REG_DWORD] /d <data> [/f] | reg query <key> /v <name>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/tools/reg/Reg.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(qmv::platform::Utf8ToWide(argv[i]));
  std::wstring out;
  const int code = qmv::platform::tools::RunReg(arguments, &out);
  std::fputs(qmv::platform::WideToUtf8(out).c_str(), code == 0 ? stdout : stderr);
  return code;
}
