// UrlUnescapeW: %XX escapes to characters.
#include <string>
#include <string_view>

#include "platform/shell/shlwapi.h"

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  // Callers test for a negative result, since 0 is a valid digit.
  return -1;
}

// Length of the well-formed UTF-8 sequence at bytes[i], 0 when there is none.
std::size_t Utf8SequenceAt(const std::u32string& bytes, std::size_t i, char32_t& value) {
  // Each element holds one byte value, 0 to 255. C0 and C1 could only begin overlong forms, and F5
  // upward would pass 10FFFF, so neither is accepted as a lead.
  char32_t lead = bytes[i];
  std::size_t length;
  char32_t min;
  if (lead < 0x80) {
    value = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[i + k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 82, then 20AC in hex.
    value = (value << 6) | (bytes[i + k] & 0x3F);
  }
  // The minimum rejects overlong forms, such as E0 80 80, which decodes to 0 in three bytes.
  // Surrogates are not characters of their own. The value is meaningful only when the length
  // returned is not 0.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

std::wstring Unescape(std::wstring_view url, DWORD flags) {
  std::wstring out;
  out.reserve(url.size());
  bool asUtf8 = (flags & URL_UNESCAPE_AS_UTF8) != 0;
  bool highOnly = (flags & URL_UNESCAPE_HIGH_ANSI_ONLY) != 0;
  std::size_t i = 0;
  while (i < url.size()) {
    wchar_t c = url[i];
    // Tests the source text, not the output, so an escaped %3F yields a '?' without ending the
    // decoding.
    if ((flags & URL_DONT_UNESCAPE_EXTRA_INFO) && (c == L'?' || c == L'#')) {
      out.append(url.substr(i));
      break;
    }
    // A run of escapes is gathered so that UTF-8 sequences spanning several
    // escapes decode as one character.
    std::u32string bytes;
    std::size_t runStart = i;
    // Both digits must be present: a "%4" at the end, or "%zz", is copied as ordinary text.
    while (i + 2 < url.size() && url[i] == L'%' && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0) {
      bytes += static_cast<char32_t>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
      i += 3;
    }
    if (bytes.empty()) {
      out += c;
      ++i;
      continue;
    }
    for (std::size_t b = 0; b < bytes.size();) {
      // Every byte came from three characters, so byte b is found again at runStart + 3 * b, ready
      // to be copied back unchanged.
      std::wstring_view escape = url.substr(runStart + 3 * b, 3);
      if (highOnly && bytes[b] < 0x80) {
        out.append(escape);
        ++b;
        continue;
      }
      if (!asUtf8) {
        // Without UTF-8, %C3%A9 becomes two characters, C3 and A9; with it, the single character
        // E9.
        out += static_cast<wchar_t>(bytes[b]);
        ++b;
        continue;
      }
      char32_t value = 0;
      std::size_t length = Utf8SequenceAt(bytes, b, value);
      if (length == 0) {
        out.append(escape);  // not UTF-8: the escape stays as written
        ++b;
      } else {
        out += static_cast<wchar_t>(value);
        b += length;
      }
    }
  }
  return out;
}

}  // namespace

HRESULT UrlUnescapeW(LPWSTR pszUrl, LPWSTR pszUnescaped, DWORD* pcchUnescaped, DWORD dwFlags) {
  if (!pszUrl) return E_INVALIDARG;
  bool inPlace = (dwFlags & URL_UNESCAPE_INPLACE) != 0;
  if (!inPlace && (!pszUnescaped || !pcchUnescaped)) return E_INVALIDARG;
  // The result is built in its own string, so writing over pszUrl below cannot disturb the
  // decoding.
  std::wstring result = Unescape(pszUrl, dwFlags);
  if (inPlace) {
    // Unescaping never lengthens the text, so it fits where it came from.
    result.copy(pszUrl, result.size());
    pszUrl[result.size()] = L'\0';
    return S_OK;
  }
  // For "a%20b" the result has 3 characters and needs room for 4. A capacity of 3 fails and
  // reports 4, while success reports 3, without the terminator.
  if (*pcchUnescaped < result.size() + 1) {
    *pcchUnescaped = static_cast<DWORD>(result.size() + 1);
    return E_POINTER;
  }
  result.copy(pszUnescaped, result.size());
  pszUnescaped[result.size()] = L'\0';
  *pcchUnescaped = static_cast<DWORD>(result.size());
  return S_OK;
}
