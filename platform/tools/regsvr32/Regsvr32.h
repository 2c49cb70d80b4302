// What regsvr32 does, apart from its command line, so that tests can drive it.
#pragma once

#include <string>
#include <vector>

namespace qmv::platform::tools {

// Exit codes as regsvr32 reports them.
enum Regsvr32Result : int {
  kRegsvr32Ok = 0,
  kRegsvr32BadArguments = 1,
  kRegsvr32OleInitFailed = 2,
  kRegsvr32LoadFailed = 3,
  kRegsvr32EntryMissing = 4,
  kRegsvr32CallFailed = 5,
};

struct Regsvr32Options {
  bool unregister = false;
  bool silent = false;
  std::vector<std::wstring> libraries;
};

// Parses "/u", "/s" (also with '-') and library names; false for an unknown switch or no library.
bool ParseRegsvr32Arguments(const std::vector<std::wstring>& args, Regsvr32Options& options, std::wstring& error);

// Registers or unregisters each library in turn, stopping at the first failure.
// `report` receives one line per library (or the failure), as regsvr32 shows it.
int RunRegsvr32(const Regsvr32Options& options, std::wstring& report);

}  // namespace qmv::platform::tools
