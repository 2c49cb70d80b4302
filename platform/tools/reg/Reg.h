// reg: sets and reads registry values from the command line, as Windows'
// reg.exe does for the forms an installation needs:
//   reg add <root\key> /v <name> [/t REG_SZ|REG_DWORD] /d <data> [/f]
//   reg query <root\key> /v <name>
// Roots: HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER.
#pragma once

#include <string>
#include <vector>

namespace qmv::platform::tools {

// Runs the command (arguments without the program name); what it prints goes
// to `out`. 0 on success, 1 on failure or bad arguments.
int RunReg(const std::vector<std::wstring>& arguments, std::wstring* out);

}  // namespace qmv::platform::tools
