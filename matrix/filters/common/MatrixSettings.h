// Reads of the per-user key Software\Quor-Matrix that the matrix filters
// share, over the key's table in common/RegistryContract.h. The player writes
// `Mode`; everything else comes from quor-matrix-settings. A value that is
// missing or of another type leaves the reader's default in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/RegistryContract.h"
#include "platform/base/types.h"

namespace quormatrix {

inline constexpr const wchar_t* kQuorMatrixKey = qmv::contract::matrix::kPath;

// A REG_DWORD value under HKCU\Software\Quor-Matrix; nothing when missing,
// unreadable or of another type.
std::optional<DWORD> ReadMatrixDword(const wchar_t* name);

// A REG_SZ value of at most `maxChars` characters; nothing when missing, of
// another type or longer.
std::optional<std::wstring> ReadMatrixString(const wchar_t* name, std::size_t maxChars = 63);

// The filters' reading of a mode word, ignoring case: "surround" and
// "dolby-surround" 5, "pl1" and "prologic1" 1, "pl2" and "prologic2" 2, "sq"
// 3, "qs" 4; anything else (including "ds" and "stereo") 0.
std::uint8_t MatrixModeFromRegistryWord(const std::wstring& word);

// `Mode` (REG_SZ, at most 63 characters) mapped as above; 0 when it cannot be
// read.
std::uint8_t ReadRegistryMatrixMode();

// True only when `PCMCompareEnabled` reads exactly 1.
bool ReadPcmCompareEnabled();

}  // namespace quormatrix
