// The small text helpers files used to write for themselves, once for all:
// lower-case copies, `Lower` as the C library's towlower gives each
// character (titles, languages, tags a user typed) and `LowerAscii` with A-Z
// alone folded (file extensions, keys, protocol words, which compare the
// same whatever the user's locale); a text without its surrounding blanks.
#pragma once

#include <cwctype>
#include <string>

#include "platform/text/atlstr.h"

namespace qmv::text {

inline std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

constexpr wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) c = LowerAscii(c);
  return text;
}
inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}
inline CStringW LowerAscii(CStringW text) {
  for (int i = 0; i < text.GetLength(); ++i) text.SetAt(i, LowerAscii(text[i]));
  return text;
}

// Without leading and trailing spaces, tabs and line ends.
inline std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace qmv::text
