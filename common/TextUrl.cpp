#include <cstring>
#include <string>

#include "common/TextUtils.h"
#include "platform/shell/shlwapi.h"

namespace {

constexpr char kHexDigitsLower[] = "0123456789abcdef";
constexpr DWORD kFirstUnescapeCapacity = 100;

bool IsUnreservedUrlByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  // strchr also finds the terminator of its list, so a zero byte has to be excluded first.
  return c != '\0' && std::strchr("!'()*-./:_~", c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Escapes of the characters that delimit a URL's parts, protected by escaping
// their '%' once more. "%25" comes first so that the protection added by the
// later pairs is not itself protected again.
constexpr const wchar_t* kReservedEscapes[][2] = {
    {L"%25", L"%2525"}, {L"%3A", L"%253A"}, {L"%3a", L"%253A"}, {L"%2F", L"%252F"}, {L"%2f", L"%252F"},
    {L"%3F", L"%253F"}, {L"%3f", L"%253F"}, {L"%23", L"%2523"}, {L"%5B", L"%255B"}, {L"%5b", L"%255B"},
    {L"%5D", L"%255D"}, {L"%5d", L"%255D"}, {L"%40", L"%2540"}, {L"%21", L"%2521"}, {L"%24", L"%2524"},
    {L"%26", L"%2526"}, {L"%27", L"%2527"}, {L"%28", L"%2528"}, {L"%29", L"%2529"}, {L"%2A", L"%252A"},
    {L"%2a", L"%252A"}, {L"%2B", L"%252B"}, {L"%2b", L"%252B"}, {L"%2C", L"%252C"}, {L"%2c", L"%252C"},
    {L"%3B", L"%253B"}, {L"%3b", L"%253B"}, {L"%3D", L"%253D"}, {L"%3d", L"%253D"}, {L"%20", L"%2520"},
};

// Drops the scheme and a leading "www." (steps shared by the display helpers).
CString WithoutSchemeAndWww(const CString& url) {
  CString rest(url);
  const int scheme = rest.Find(L"://");
  // At least two characters must stand before "://"; otherwise the text keeps its start.
  if (scheme > 1) {
    rest = rest.Mid(scheme + 3);
  }
  if (rest.GetLength() > 4 && rest.Left(4) == L"www.") {
    rest = rest.Mid(4);
  }
  return rest;
}

}  // namespace

bool IsUrl(const CString& text) { return text.Find(L"://") > 1 && text.Left(5) != L"file:"; }

// `needed` receives the full size with terminator even when the buffer is missing or too small,
// and the result tells whether `bufferSize` covers it. A short buffer still gets a terminated
// beginning of the text.
bool UrlEscapeText(LPCSTR text, LPSTR buffer, std::size_t& needed, std::size_t bufferSize) {
  std::size_t used = 0;  // characters written, terminator excluded
  std::size_t total = 0;
  bool writing = buffer != nullptr && bufferSize > 0;
  for (const char* p = text ? text : ""; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char item[3];
    std::size_t itemLength = 1;
    if (IsUnreservedUrlByte(c)) {
      item[0] = static_cast<char>(c);
    } else {
      item[0] = '%';
      item[1] = kHexDigitsLower[c >> 4];
      item[2] = kHexDigitsLower[c & 0x0F];
      itemLength = 3;
    }
    total += itemLength;
    // The terminator keeps its place: an item is written only when it fits
    // before it.
    if (writing && used + itemLength < bufferSize) {
      std::memcpy(buffer + used, item, itemLength);
      used += itemLength;
    } else {
      // Stays off for the rest of the text, so a shorter item cannot slip in after a dropped one;
      // only counting goes on.
      writing = false;
    }
  }
  if (buffer != nullptr && bufferSize > 0) {
    buffer[used] = '\0';
  }
  needed = total + 1;
  return bufferSize >= needed;
}

// The first pass only measures, the second fills a buffer of exactly that size. "a b" needs 6 and
// becomes "a%20b".
CStringA UrlEncode(const CStringA& text) {
  std::size_t needed = 0;
  UrlEscapeText(text, nullptr, needed, 0);
  std::string buffer(needed, '\0');
  UrlEscapeText(text, buffer.data(), needed, buffer.size());
  return CStringA(buffer.c_str());
}

// One malformed escape empties the whole result, so callers cannot tell it from empty input. A '+'
// stays as it is, unlike in UnescapeUrlText.
CStringA UrlDecode(const CStringA& text) {
  const int length = text.GetLength();
  std::string decoded;
  decoded.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != '%') {
      decoded.push_back(c);
      continue;
    }
    if (i + 2 >= length) {
      return CStringA();
    }
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    // "%00" would cut the text short wherever it is used as a C string.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
      return CStringA();
    }
    // "%e4" gives 14 * 16 + 4 = 228, the byte 0xE4.
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return CStringA(decoded.c_str());
}

CString UnescapeUrlText(const CString& url, bool keepReserved) {
  CString escaped(url);
  // Comes before the unescaping, so a '+' written as "%2B" is not turned into a space.
  escaped.Replace(L'+', L' ');
  if (keepReserved) {
    for (const auto& pair : kReservedEscapes) {
      escaped.Replace(pair[0], pair[1]);
    }
  }

  std::wstring source(escaped.GetString(), static_cast<std::size_t>(escaped.GetLength()));
  std::wstring output(kFirstUnescapeCapacity, L'\0');
  DWORD capacity = kFirstUnescapeCapacity;
  HRESULT hr = UrlUnescapeW(source.data(), output.data(), &capacity, URL_UNESCAPE_AS_UTF8);
  // On E_POINTER `capacity` holds the required size including the terminator, so the second call
  // has enough room.
  if (hr == E_POINTER) {
    output.assign(capacity, L'\0');
    hr = UrlUnescapeW(source.data(), output.data(), &capacity, URL_UNESCAPE_AS_UTF8);
  }
  if (FAILED(hr)) {
    // Text that cannot be unescaped is returned as it came, with its '+' signs.
    return url;
  }
  return CString(output.c_str());
}

CString GetUrlHostForDisplay(const CString& url) {
  CString host = WithoutSchemeAndWww(url);
  const int slash = host.Find(L'/');
  if (slash > 1) {
    host = host.Left(slash);
  }
  return UnescapeUrlText(host, false);
}

CString ShortenUrlForDisplay(const CString& url, int maxLength, bool hostFallback) {
  CString text = WithoutSchemeAndWww(url);
  // Cuts from the end, one part per round: fragment, then parameters, then the whole query. With a
  // limit of 14, "example.com/a?b=1&c=2#d" shrinks from 23 to 21, 17 and 13 characters. Once no
  // '#' or '&' is left to cut at, the loop ends even if the text is still too long.
  while (text.GetLength() > maxLength) {
    int cut = text.ReverseFind(L'#');
    if (cut > 0) {
      text = text.Left(cut);
      continue;
    }
    cut = text.ReverseFind(L'&');
    if (cut > 0) {
      text = text.Left(cut);
      continue;
    }
    cut = text.ReverseFind(L'?');
    if (cut > 0) {
      text = text.Left(cut);
    }
    break;
  }

  const CString shortened = UnescapeUrlText(text, false);
  // The limit is checked again on the unescaped text, whose length can differ. The host that
  // replaces it is not cut to `maxLength`.
  if (shortened.GetLength() > maxLength && hostFallback) {
    return GetUrlHostForDisplay(url);
  }
  return shortened;
}

CStringA EscapeJsonStringA(const CStringA& text) {
  std::string escaped;
  escaped.reserve(static_cast<std::size_t>(text.GetLength()));
  for (int i = 0; i < text.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '/':
        escaped += "\\/";
        break;
      case '\b':
        escaped += "\\b";
        break;
      case '\f':
        escaped += "\\f";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (c < 0x20) {
          // JSON allows no raw control character inside a string.
          escaped += "\\u00";
          escaped.push_back(kHexDigitsLower[c >> 4]);
          escaped.push_back(kHexDigitsLower[c & 0x0F]);
        } else {
          // Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole.
          escaped.push_back(static_cast<char>(c));
        }
        break;
    }
  }
  return CStringA(escaped.c_str(), static_cast<int>(escaped.size()));
}
