/*
 * Writes bounded, terminated wide text into caller buffers. Copy, concatenation and printf check
 * pointer and capacity with ValidCount, then hand the text to Put, which cuts it to fit and picks
 * the result code. The byte-counted printf converts its size and goes through the
 * character-counted one.
 */
#include "platform/text/strsafe.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool ValidCount(LPCWSTR dest, size_t cch) { return dest && cch > 0 && cch <= STRSAFE_MAX_CCH; }

// Puts as much of text as fits, always terminated.
HRESULT Put(LPWSTR dest, size_t cchDest, std::wstring_view text) {
  // Callers ensure room for at least one character, so the subtraction can't wrap; a capacity of 4
  // keeps 3.
  size_t kept = std::min(text.size(), cchDest - 1);
  std::copy_n(text.data(), kept, dest);
  dest[kept] = L'\0';
  return kept < text.size() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // namespace

HRESULT StringCchVPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, va_list args) {
  if (!ValidCount(dest, cchDest)) return STRSAFE_E_INVALID_PARAMETER;
  std::wstring text;
  if (!format || !qmv::platform::crt::FormatV(text, format, args)) {
    dest[0] = L'\0';
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return Put(dest, cchDest, text);
}

HRESULT StringCbVPrintfW(LPWSTR dest, size_t cbDest, LPCWSTR format, va_list args) {
  // Rounds down: 10 bytes hold 2 four-byte WCHARs, and fewer than 4 bytes give 0, which is
  // rejected.
  return StringCchVPrintfW(dest, cbDest / sizeof(WCHAR), format, args);
}

// A null source is the empty string, as strsafe treats it.
HRESULT StringCchCopyW(LPWSTR dest, size_t cchDest, LPCWSTR src) {
  if (!ValidCount(dest, cchDest)) return STRSAFE_E_INVALID_PARAMETER;
  return Put(dest, cchDest, src ? std::wstring_view(src) : std::wstring_view());
}

HRESULT StringCchCatW(LPWSTR dest, size_t cchDest, LPCWSTR src) {
  if (!ValidCount(dest, cchDest)) return STRSAFE_E_INVALID_PARAMETER;
  size_t used = 0;
  while (used < cchDest && dest[used]) ++used;
  // Without a terminator inside the capacity there is no end to append at.
  if (used == cchDest) return STRSAFE_E_INVALID_PARAMETER;
  return Put(dest + used, cchDest - used, src ? std::wstring_view(src) : std::wstring_view());
}

HRESULT StringCchLengthW(LPCWSTR text, size_t cchMax, size_t* length) {
  size_t n = 0;
  HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
  if (text && cchMax <= STRSAFE_MAX_CCH) {
    while (n < cchMax && text[n]) ++n;
    if (n < cchMax) hr = S_OK;
  }
  if (length) *length = SUCCEEDED(hr) ? n : 0;
  return hr;
}
