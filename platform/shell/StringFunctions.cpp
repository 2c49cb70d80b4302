// The shell's string helpers: logical (natural) comparison and byte sizes.
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>

#include "platform/shell/PathText.h"
#include "platform/shell/shlwapi.h"

using qmv::platform::shell::FoldCase;

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

int StrCmpLogicalW(LPCWSTR psz1, LPCWSTR psz2) {
  if (!psz1 || !psz2) return psz1 == psz2 ? 0 : (psz1 ? 1 : -1);
  const wchar_t* a = psz1;
  const wchar_t* b = psz2;
  while (*a && *b) {
    if (IsDigit(*a) && IsDigit(*b)) {
      // Numbers compare by value: leading zeros do not count, then the longer
      // run is the larger, then the digits decide.
      while (*a == L'0' && IsDigit(a[1])) ++a;
      while (*b == L'0' && IsDigit(b[1])) ++b;
      const wchar_t* endA = a;
      const wchar_t* endB = b;
      while (IsDigit(*endA)) ++endA;
      while (IsDigit(*endB)) ++endB;
      if (endA - a != endB - b) return endA - a < endB - b ? -1 : 1;
      for (; a < endA; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
      }
      continue;
    }
    wchar_t ca = FoldCase(*a), cb = FoldCase(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++a;
    ++b;
  }
  if (*a) return 1;
  if (*b) return -1;
  return 0;
}

LPWSTR StrFormatByteSizeW(LONGLONG qdw, LPWSTR pszBuf, UINT cchBuf) {
  if (!pszBuf || cchBuf == 0) return nullptr;
  wchar_t text[64];
  if (qdw < 1024) {
    std::swprintf(text, 64, L"%lld bytes", static_cast<long long>(qdw));
  } else {
    static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
    // Work in hundredths of the unit and cut (never round) to three significant
    // digits, so a size never shows larger than it is.
    long double value = static_cast<long double>(qdw) / 1024.0L;
    std::size_t unit = 0;
    while (value >= 1000.0L && unit + 1 < std::size(kUnits)) {
      value /= 1024.0L;
      ++unit;
    }
    long long hundredths = static_cast<long long>(value * 100.0L);
    if (hundredths < 1000) {
      std::swprintf(text, 64, L"%lld.%02lld %ls", hundredths / 100, hundredths % 100, kUnits[unit]);
    } else if (hundredths < 10000) {
      std::swprintf(text, 64, L"%lld.%lld %ls", hundredths / 100, (hundredths / 10) % 10, kUnits[unit]);
    } else {
      std::swprintf(text, 64, L"%lld %ls", hundredths / 100, kUnits[unit]);
    }
  }
  std::size_t length = std::wcslen(text);
  if (length + 1 > cchBuf) {
    pszBuf[0] = L'\0';
    return nullptr;
  }
  std::wmemcpy(pszBuf, text, length + 1);
  return pszBuf;
}
