/*
 * Reads the matrix settings through the shared registry contract helpers and turns the mode word
 * into its number. Nothing is cached, so each call reads the registry again.
 */
#include "matrix/filters/common/MatrixSettings.h"

#include <cwctype>

#include "common/RegistryContract.h"
#include "platform/registry/winreg.h"

namespace quormatrix {

std::optional<DWORD> ReadMatrixDword(const wchar_t* name) {
  DWORD value = 0;
  // Every error code ends as an empty result, so callers cannot tell a missing value from an
  // unreadable one.
  if (qmv::contract::ReadRawNumber(kQuorMatrixKey, name, &value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::optional<std::wstring> ReadMatrixString(const wchar_t* name, std::size_t maxChars) {
  // A longer value fails like a missing one.
  return qmv::contract::ReadText(kQuorMatrixKey, qmv::contract::TextValue(name, maxChars));
}

// Whole words are compared after lowering the case, without trimming: "PL2" gives 2, but "pl2"
// followed by a space gives 0.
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
  namespace c = qmv::contract::matrix;
  std::optional<std::wstring> word = qmv::contract::ReadText(c::kPath, c::kMode);
  // An unreadable value and an unknown word both end as 0, bypass.
  return word ? MatrixModeFromRegistryWord(*word) : 0;
}

bool ReadPcmCompareEnabled() {
  namespace c = qmv::contract::matrix;
  return qmv::contract::ReadNumber(c::kPath, c::kPcmCompareEnabled) != 0;
}

}  // namespace quormatrix
