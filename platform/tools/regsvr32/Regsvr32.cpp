/*
 * Parses regsvr32's arguments and calls the registration entry point of each library named.
 * ParseRegsvr32Arguments fills the options that RunRegsvr32 then works through in order, and
 * either reports trouble as text plus a failure result. The silent flag is only recorded here;
 * printing is left to the caller.
 */
#include "platform/tools/regsvr32/Regsvr32.h"

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::platform::tools {
namespace {

// The cast to unsigned makes a negative HRESULT print as its eight hex digits: E_FAIL gives
// 0x80004005, ten characters and a terminator in a buffer of 16.
std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

bool ParseRegsvr32Arguments(const std::vector<std::wstring>& args, Regsvr32Options& options, std::wstring& error) {
  options = {};
  for (const std::wstring& arg : args) {
    // An absolute Unix path also starts with a slash, so a second separator marks a library: /u is
    // a switch, /usr/lib/a.so is not.
    if (arg.size() >= 2 && (arg[0] == L'/' || arg[0] == L'-') && arg.find_first_of(L"/\\", 1) == std::wstring::npos) {
      const std::wstring name = arg.substr(1);
      if (name == L"u" || name == L"U") {
        options.unregister = true;
      } else if (name == L"s" || name == L"S") {
        options.silent = true;
      } else {
        error = L"Unrecognized flag: " + arg;
        return false;
      }
    } else {
      options.libraries.push_back(arg);
    }
  }
  if (options.libraries.empty()) {
    error = L"To register a module, you must provide a binary name.";
    return false;
  }
  return true;
}

int RunRegsvr32(const Regsvr32Options& options, std::wstring& report) {
  report.clear();
  const HRESULT init = OleInitialize(nullptr);
  if (FAILED(init)) {
    report = L"OleInitialize failed (" + Hex(init) + L").\n";
    return kRegsvr32OleInitFailed;
  }
  const char* entryName = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::wstring wideEntry = options.unregister ? L"DllUnregisterServer" : L"DllRegisterServer";
  int result = kRegsvr32Ok;
  for (const std::wstring& library : options.libraries) {
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
      report += L"The module \"" + library + L"\" failed to load (error " + std::to_wstring(GetLastError()) + L"): " +
                Utf8ToWide(GetLastModuleLoadError()) + L"\n";
      result = kRegsvr32LoadFailed;
      // Leaving the loop rather than returning lets OleUninitialize balance OleInitialize.
      // Libraries handled before the failure stay registered.
      break;
    }
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(module, entryName));
    if (!entry) {
      report += L"The module \"" + library + L"\" was loaded but the entry-point " + wideEntry + L" was not found.\n";
      FreeLibrary(module);
      result = kRegsvr32EntryMissing;
      break;
    }
    const HRESULT hr = entry();
    // Both outcomes of the call need the library released, and hr is a plain number that outlives
    // it.
    FreeLibrary(module);
    if (FAILED(hr)) {
      report += L"The module \"" + library + L"\" was loaded but the call to " + wideEntry + L" failed with error code " +
                Hex(hr) + L".\n";
      result = kRegsvr32CallFailed;
      break;
    }
    report += wideEntry + L" in " + library + L" succeeded.\n";
  }
  OleUninitialize();
  return result;
}

}  // namespace qmv::platform::tools
