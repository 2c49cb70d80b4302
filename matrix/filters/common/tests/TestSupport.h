// Small helpers of the matrix libraries' tests: registry values under
// Software\Quor-Matrix and the files in the private temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/winreg.h"

namespace matrixtest {

inline void SetMatrixDword(const wchar_t* name, DWORD value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", name, REG_DWORD, &value, sizeof(value));
}

inline void SetMatrixString(const wchar_t* name, const std::wstring& value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix", name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

inline void ClearMatrixSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix"); }

inline std::filesystem::path TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp && *tmp ? tmp : "/tmp");
}

inline std::string ReadTempFile(const char* name) {
  std::ifstream in(TempFolder() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tests share one temporary folder when the whole executable runs in one
// process; each starts from no matrix logs.
inline void ClearMatrixLogs() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(TempFolder(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Quor-Matrix", 0) == 0) std::filesystem::remove(entry.path(), ignored);
  }
}

inline void RemoveTempFile(const char* name) {
  std::error_code ignored;
  std::filesystem::remove(TempFolder() / name, ignored);
}

inline bool TempFileExists(const char* name) { return std::filesystem::exists(TempFolder() / name); }

}  // namespace matrixtest
