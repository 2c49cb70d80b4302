#include "matrix/filters/common/MatrixSettings.h"

#include <cwctype>

#include "platform/registry/winreg.h"

namespace quormatrix {

std::optional<DWORD> ReadMatrixDword(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::wstring> ReadMatrixString(const wchar_t* name, std::size_t maxChars) {
  std::wstring buffer(maxChars + 1, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  // RegGetValueW fails with ERROR_MORE_DATA for a longer value, which is
  // treated like a missing one.
  if (RegGetValueW(HKEY_CURRENT_USER, kQuorMatrixKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  return buffer;
}

std::uint8_t MatrixModeFromRegistryWord(const std::wstring& word) {
  std::wstring lower;
  lower.reserve(word.size());
  for (wchar_t c : word) lower.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
  if (lower == L"surround" || lower == L"dolby-surround") return 5;
  if (lower == L"pl1" || lower == L"prologic1") return 1;
  if (lower == L"pl2" || lower == L"prologic2") return 2;
  if (lower == L"sq") return 3;
  if (lower == L"qs") return 4;
  return 0;
}

std::uint8_t ReadRegistryMatrixMode() {
  std::optional<std::wstring> word = ReadMatrixString(L"Mode");
  return word ? MatrixModeFromRegistryWord(*word) : 0;
}

bool ReadPcmCompareEnabled() {
  std::optional<DWORD> value = ReadMatrixDword(L"PCMCompareEnabled");
  return value && *value == 1;
}

}  // namespace quormatrix
