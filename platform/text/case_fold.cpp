// Per-character case mapping shared by the CRT functions, CString and the
// ordinal NLS comparisons: Unicode's simple mappings, the same in every locale.
#include <unicode/uchar.h>

#include "platform/text/crt_format_core.h"

namespace qmv::platform::crt {

wchar_t FoldLower(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? c + 32 : c;
  return static_cast<wchar_t>(u_tolower(static_cast<UChar32>(c)));
}

wchar_t FoldUpper(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? c - 32 : c;
  return static_cast<wchar_t>(u_toupper(static_cast<UChar32>(c)));
}

// Narrow text is UTF-8, whose bytes past ASCII are never letters on their own.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace qmv::platform::crt
