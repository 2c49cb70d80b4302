#include "common/TextUtils.h"
#include "platform/text/nls.h"

namespace {

constexpr UINT kUtf7CodePage = 65000;
constexpr UINT kUtf8CodePage = 65001;
constexpr UINT kSymbolCodePage = 42;

// The character-set half of TranslateCharsetInfo(TCI_SRCCHARSET): the GDI
// character sets with an ANSI code page of their own, by their documented
// values. DEFAULT_CHARSET, OEM_CHARSET and MAC_CHARSET have none and give 0.
UINT AnsiCodePageOfGdiCharset(UINT charset) {
  static const struct {
    UINT charset;
    UINT codePage;
  } kCharsets[] = {
      {0, 1252},             // ANSI_CHARSET
      {2, kSymbolCodePage},  // SYMBOL_CHARSET
      {128, 932},            // SHIFTJIS_CHARSET
      {129, 949},            // HANGUL_CHARSET
      {130, 1361},           // JOHAB_CHARSET
      {134, 936},            // GB2312_CHARSET
      {136, 950},            // CHINESEBIG5_CHARSET
      {161, 1253},           // GREEK_CHARSET
      {162, 1254},           // TURKISH_CHARSET
      {163, 1258},           // VIETNAMESE_CHARSET
      {177, 1255},           // HEBREW_CHARSET
      {178, 1256},           // ARABIC_CHARSET
      {186, 1257},           // BALTIC_CHARSET
      {204, 1251},           // RUSSIAN_CHARSET
      {222, 874},            // THAI_CHARSET
      {238, 1250},           // EASTEUROPE_CHARSET
  };
  for (const auto& entry : kCharsets) {
    if (entry.charset == charset) {
      return entry.codePage;
    }
  }
  return 0;
}

}  // namespace

UINT CodePageFromCharset(UINT charset) {
  if (charset == kUtf7CodePage || charset == kUtf8CodePage) {
    return charset;
  }
  return AnsiCodePageOfGdiCharset(charset);
}

CString DecodeCharsetBytes(const CString& text, int charset) {
  const UINT codePage = CodePageFromCharset(static_cast<UINT>(charset));
  // UTF-7 and Symbol accept no conversion flags.
  const DWORD flags = codePage == kUtf7CodePage || codePage == kSymbolCodePage ? 0 : MB_ERR_INVALID_CHARS;
  const int length = text.GetLength();
  CString decoded;
  decoded.Preallocate(length);
  for (int i = 0; i < length; ++i) {
    char bytes[2] = {static_cast<char>(text[i] & 0xFF), 0};
    int byteCount = 1;
    if (i + 1 < length && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[0]))) {
      bytes[1] = static_cast<char>(text[i + 1] & 0xFF);
      byteCount = 2;
    }
    // Invalid bytes fail rather than turn into U+FFFD, so that a byte the code
    // page cannot convert keeps the character it was read as.
    WCHAR converted = 0;
    if (MultiByteToWideChar(codePage, flags, bytes, byteCount, &converted, 1) == 1) {
      decoded.AppendChar(converted);
      i += byteCount - 1;
    } else {
      decoded.AppendChar(text[i]);
    }
  }
  return decoded;
}
