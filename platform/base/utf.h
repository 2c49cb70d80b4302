// Lossless conversions between the wide text of the API (UTF-32 in wchar_t) and
// the UTF-8 of POSIX names and files. Invalid input becomes U+FFFD; these are the
// layer's own helpers, under the documented MultiByteToWideChar family.
#pragma once

#include <string>
#include <string_view>

namespace qmv::platform {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// UTF-16 code units, for formats that Windows stores as UTF-16 (registry files,
// Unicode INI files, wire formats). Unpaired surrogates become U+FFFD.
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

}  // namespace qmv::platform
