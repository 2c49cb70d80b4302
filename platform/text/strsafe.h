// The strsafe functions the player uses: bounded copies, concatenation,
// length and printf that always terminate the destination and report a cut
// text as STRSAFE_E_INSUFFICIENT_BUFFER. Sizes are in WCHARs (Cch) or bytes
// (Cb); a WCHAR is four bytes here.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/text/crt_format_core.h"

#define STRSAFE_MAX_CCH 2147483647

HRESULT StringCchVPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, va_list args);
HRESULT StringCchCopyW(LPWSTR dest, size_t cchDest, LPCWSTR src);
HRESULT StringCchCatW(LPWSTR dest, size_t cchDest, LPCWSTR src);
HRESULT StringCchLengthW(LPCWSTR text, size_t cchMax, size_t* length);
HRESULT StringCbVPrintfW(LPWSTR dest, size_t cbDest, LPCWSTR format, va_list args);

namespace qmv::platform::strsafe_detail {

inline HRESULT CchPrintf(LPWSTR dest, size_t cchDest, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = StringCchVPrintfW(dest, cchDest, format, args);
  va_end(args);
  return hr;
}
inline HRESULT CbPrintf(LPWSTR dest, size_t cbDest, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = StringCbVPrintfW(dest, cbDest, format, args);
  va_end(args);
  return hr;
}

}  // namespace qmv::platform::strsafe_detail

// Templates so that a CString argument passes as its text, as on Windows.
template <typename... Args>
HRESULT StringCchPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, const Args&... args) {
  return qmv::platform::strsafe_detail::CchPrintf(dest, cchDest, format, qmv::platform::crt::PassArg(args)...);
}
template <typename... Args>
HRESULT StringCbPrintfW(LPWSTR dest, size_t cbDest, LPCWSTR format, const Args&... args) {
  return qmv::platform::strsafe_detail::CbPrintf(dest, cbDest, format, qmv::platform::crt::PassArg(args)...);
}

#define StringCchPrintf StringCchPrintfW
#define StringCchVPrintf StringCchVPrintfW
#define StringCchCopy StringCchCopyW
#define StringCchCat StringCchCatW
#define StringCchLength StringCchLengthW
#define StringCbPrintf StringCbPrintfW
