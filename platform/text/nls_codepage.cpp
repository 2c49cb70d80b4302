// Code page conversions. UTF-8 (the ANSI, OEM and thread code page here),
// Latin-1 and Windows-1252 are converted directly; other numbered code pages
// through iconv. WCHAR holds whole code points, but a UTF-16 surrogate pair
// stored in two WCHARs is still read as the one character it encodes.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/base/utf.h"
#include "platform/text/nls.h"
#include "platform/text/nls_internal.h"

namespace {

using qmv::platform::nls::Fail;

constexpr wchar_t kReplacement = 0xFFFD;

struct IconvPage {
  UINT codePage;
  const char* name;
};

constexpr IconvPage kIconvPages[] = {
    {437, "CP437"},         {850, "CP850"},         {866, "CP866"},        {874, "CP874"},
    {932, "CP932"},         {936, "CP936"},         {949, "CP949"},        {950, "CP950"},
    {1250, "CP1250"},       {1251, "CP1251"},       {1253, "CP1253"},      {1254, "CP1254"},
    {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},      {1258, "CP1258"},
    {1361, "JOHAB"},        {10000, "MACINTOSH"},   {20127, "ASCII"},      {20866, "KOI8-R"},
    {20936, "GB2312"},      {20932, "EUC-JP"},      {21866, "KOI8-U"},     {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},     {51949, "EUC-KR"},
    {54936, "GB18030"},     {65000, "UTF-7"},
};

// Windows-1252's 0x80-0x9F; the five bytes it leaves undefined map to the C1
// controls of the same value, as Windows maps them.
constexpr std::array<wchar_t, 32> k1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ISO 6937 (code page 20269), 0xA0-0xFF; 0 marks a byte the set leaves
// unassigned. 0xC1-0xCF are the non-spacing diacritical marks, which the set
// sends before their letter: they come out as their spacing forms, dot above as
// U+F8F8. 0xA4 is the dollar sign, 0xA6 the number sign, 0xA8 the currency sign.
constexpr std::array<wchar_t, 96> kIso6937High = {
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x0024, 0x00A5, 0x0023, 0x00A7,  // A0
    0x00A4, 0x2018, 0x201C, 0x00AB, 0x2190, 0x2191, 0x2192, 0x2193,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00F7, 0x2019, 0x201D, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0,      0x0060, 0x00B4, 0x005E, 0x007E, 0x00AF, 0x02D8, 0xF8F8,  // C0
    0x00A8, 0,      0x02DA, 0x00B8, 0,      0x02DD, 0x02DB, 0x02C7,  // C8
    0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6,  // D0
    0,      0,      0,      0,      0x215B, 0x215C, 0x215D, 0x215E,  // D8
    0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, 0,      0x0132, 0x013F,  // E0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149,  // E8
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140,  // F0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD,  // F8
};

// The character of one ISO 6937 byte; 0 when the set leaves it unassigned.
wchar_t DecodeIso6937(unsigned char byte) { return byte < 0xA0 ? byte : kIso6937High[byte - 0xA0]; }

// The ASCII half first: '$' and '#' are written as 0x24 and 0x23.
int EncodeIso6937(wchar_t ch) {
  if (ch < 0xA0) return static_cast<int>(ch);
  auto it = std::find(kIso6937High.begin(), kIso6937High.end(), ch);
  return it == kIso6937High.end() ? -1 : static_cast<int>(0xA0 + (it - kIso6937High.begin()));
}

UINT Resolve(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
      return CP_UTF8;
    case CP_MACCP:
      return 10000;
    default:
      return codePage;
  }
}

const char* IconvName(UINT codePage) {
  for (const auto& page : kIconvPages)
    if (page.codePage == codePage) return page.name;
  return nullptr;
}

bool Supported(UINT codePage) {
  return codePage == CP_UTF8 || codePage == 1252 || codePage == 28591 || codePage == 20269 || IconvName(codePage);
}

// Code pages whose conversions take no flags at all (or only the invalid-
// character one) on Windows.
bool TakesNoFlags(UINT codePage) {
  return codePage == CP_UTF8 || codePage == CP_UTF7 || codePage == 54936 || codePage == 50220 || codePage == CP_SYMBOL;
}

wchar_t Decode1252(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? k1252High[byte - 0x80] : byte; }

int Encode1252(wchar_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
  auto it = std::find(k1252High.begin(), k1252High.end(), ch);
  return it == k1252High.end() ? -1 : static_cast<int>(0x80 + (it - k1252High.begin()));
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (Ok()) iconv_close(m_cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as possible; stops at a bad or incomplete sequence.
  // Returns false there (in then points at it).
  bool Run(const char*& in, size_t& inLeft, std::string& out) {
    char chunk[256];
    while (inLeft > 0) {
      char* outPtr = chunk;
      size_t outLeft = sizeof chunk;
      size_t rc = iconv(m_cd, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      out.append(chunk, outPtr - chunk);
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);  // close any shift state
    out.append(chunk, outPtr - chunk);
    return true;
  }
  void Reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t m_cd;
};

std::wstring BytesToWide(const std::string& bytes) {
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  return text;
}

// Decodes; false when strict and the input holds an invalid sequence.
bool DecodeBytes(UINT codePage, std::string_view in, bool strict, std::wstring& out) {
  if (codePage == CP_UTF8) {
    if (strict && !qmv::platform::IsValidUtf8(in)) return false;
    out = qmv::platform::Utf8ToWide(in);
    return true;
  }
  if (codePage == 28591) {
    out.assign(in.begin(), in.end());
    for (auto& c : out) c &= 0xFF;
    return true;
  }
  if (codePage == 1252) {
    out.clear();
    for (char c : in) out += Decode1252(static_cast<unsigned char>(c));
    return true;
  }
  if (codePage == 20269) {
    out.clear();
    for (char c : in) {
      const wchar_t ch = DecodeIso6937(static_cast<unsigned char>(c));
      if (ch == 0 && c != 0) {
        if (strict) return false;
        out += kReplacement;
      } else {
        out += ch;
      }
    }
    return true;
  }
  Iconv cd("WCHAR_T", IconvName(codePage));
  if (!cd.Ok()) return false;
  const char* p = in.data();
  size_t left = in.size();
  std::string raw;
  out.clear();
  while (!cd.Run(p, left, raw)) {
    if (strict) return false;
    out += BytesToWide(raw);
    raw.clear();
    out += kReplacement;
    ++p, --left;
    cd.Reset();
  }
  out += BytesToWide(raw);
  return true;
}

// Reads one character at text[i], joining a UTF-16 surrogate pair; -1 for a
// lone surrogate or a value past U+10FFFF.
long NextCodePoint(std::wstring_view text, size_t& i) {
  auto c = static_cast<std::uint32_t>(text[i++]);
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
    auto low = static_cast<std::uint32_t>(text[i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return -1;
  return static_cast<long>(c);
}

struct EncodeOptions {
  bool strict = false;
  std::string defaultChar = "?";
  bool usedDefault = false;
};

bool EncodeText(UINT codePage, std::wstring_view in, EncodeOptions& options, std::string& out) {
  out.clear();
  std::wstring chars;
  for (size_t i = 0; i < in.size();) {
    long c = NextCodePoint(in, i);
    if (c < 0) {
      if (options.strict) return false;
      c = kReplacement;
    }
    chars += static_cast<wchar_t>(c);
  }
  if (codePage == CP_UTF8) {
    out = qmv::platform::WideToUtf8(chars);
    return true;
  }
  auto fallback = [&] {
    out += options.defaultChar;
    options.usedDefault = true;
  };
  if (codePage == 1252 || codePage == 28591 || codePage == 20269) {
    for (wchar_t c : chars) {
      int b = codePage == 1252    ? Encode1252(c)
              : codePage == 20269 ? EncodeIso6937(c)
                                  : (c <= 0xFF ? static_cast<int>(c) : -1);
      if (b < 0)
        fallback();
      else
        out += static_cast<char>(b);
    }
    return true;
  }
  Iconv cd(IconvName(codePage), "WCHAR_T");
  if (!cd.Ok()) return false;
  const char* p = reinterpret_cast<const char*>(chars.data());
  size_t left = chars.size() * sizeof(wchar_t);
  while (!cd.Run(p, left, out)) {
    fallback();
    p += sizeof(wchar_t);
    left -= sizeof(wchar_t);
    cd.Reset();
  }
  return true;
}

template <typename T>
int Deliver(const std::basic_string<T>& text, T* out, int capacity) {
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  int needed = static_cast<int>(text.size());
  if (capacity == 0) return needed;
  if (needed > capacity) {
    std::copy_n(text.data(), capacity, out);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy_n(text.data(), needed, out);
  return needed;
}

}  // namespace

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return CP_UTF8; }

BOOL IsValidCodePage(UINT codePage) {
  return codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_MACCP && codePage != CP_THREAD_ACP &&
                 Supported(codePage)
             ? TRUE
             : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int cbMultiByte, LPWSTR wide, int cchWide) {
  if (!multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWide < 0 || (!wide && cchWide != 0) ||
      static_cast<const void*>(multiByte) == static_cast<const void*>(wide))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT page = Resolve(codePage);
  if (!Supported(page)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD allowed = TakesNoFlags(page) ? (page == CP_UTF8 || page == 54936 ? MB_ERR_INVALID_CHARS : 0)
                                     : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((flags & ~allowed) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) return Fail(ERROR_INVALID_FLAGS);
  size_t length = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
  std::wstring text;
  if (!DecodeBytes(page, std::string_view(multiByte, length), (flags & MB_ERR_INVALID_CHARS) != 0, text))
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  // Decomposed output: base characters followed by their combining marks.
  if ((flags & MB_COMPOSITE) && !qmv::platform::nls::Normalize(NormalizationD, text, text))
    return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return Deliver(text, wide, cchWide);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int cchWide, LPSTR multiByte, int cbMultiByte,
                        LPCCH defaultChar, LPBOOL usedDefaultChar) {
  if (!wide || cchWide == 0 || cchWide < -1 || cbMultiByte < 0 || (!multiByte && cbMultiByte != 0) ||
      static_cast<const void*>(multiByte) == static_cast<const void*>(wide))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT page = Resolve(codePage);
  if (!Supported(page)) return Fail(ERROR_INVALID_PARAMETER);
  bool unicodePage = page == CP_UTF8 || page == CP_UTF7;
  // The Unicode pages have no default character to report.
  if (unicodePage && (defaultChar || usedDefaultChar)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD allowed = TakesNoFlags(page)
                      ? (page == CP_UTF8 || page == 54936 ? WC_ERR_INVALID_CHARS : 0)
                      : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  size_t length = cchWide == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(cchWide);
  EncodeOptions options;
  options.strict = (flags & WC_ERR_INVALID_CHARS) != 0;
  if (defaultChar && *defaultChar) options.defaultChar.assign(defaultChar, strnlen(defaultChar, 2));
  std::wstring_view source(wide, length);
  std::wstring composed;
  // WC_COMPOSITECHECK joins base characters and marks that the code page has
  // as one character; WC_DISCARDNS then drops the marks left over.
  if (flags & WC_COMPOSITECHECK) {
    if (!qmv::platform::nls::Normalize(NormalizationC, source, composed)) composed.assign(source);
    if (flags & WC_DISCARDNS) std::erase_if(composed, qmv::platform::nls::IsNonSpacing);
    source = composed;
  }
  std::string text;
  if (!EncodeText(page, source, options, text)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (usedDefaultChar) *usedDefaultChar = options.usedDefault ? TRUE : FALSE;
  return Deliver(text, multiByte, cbMultiByte);
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
  UINT page = Resolve(codePage);
  switch (page) {
    case 932:
      return (testChar >= 0x81 && testChar <= 0x9F) || (testChar >= 0xE0 && testChar <= 0xFC);
    case 936:
    case 949:
    case 950:
      return testChar >= 0x81 && testChar <= 0xFE;
    case 20936:
      return testChar >= 0xA1 && testChar <= 0xF7;
    case 1361:
      return (testChar >= 0x84 && testChar <= 0xD3) || (testChar >= 0xD8 && testChar <= 0xDE) ||
             (testChar >= 0xE0 && testChar <= 0xF9);
    default:
      if (!Supported(page)) SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL IsDBCSLeadByte(BYTE testChar) { return IsDBCSLeadByteEx(CP_ACP, testChar); }

namespace qmv::platform {

std::wstring DecodeLegacyText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
  std::wstring text;
  text.reserve(bytes.size());
  for (char c : bytes) text += Decode1252(static_cast<unsigned char>(c));
  return text;
}

}  // namespace qmv::platform
