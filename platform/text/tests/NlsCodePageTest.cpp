/*
 * Tests conversion between bytes and wide text for UTF-8 and several older code pages. ToWide and
 * ToBytes wrap the usual pair of calls, one to measure and one to convert, and most tables run
 * through them; tests of lengths, flags and errors call the functions directly. Failure shows as a
 * 0 result, with the reason in the last-error value, so that value is read right after the call.
 * Without a strict flag, bad input is replaced instead of refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/nls.h"

namespace {

// Asks for the length with no output buffer, then converts into a string of exactly that size and
// expects the same count again. The length is passed explicitly, so no terminator becomes part of
// the result. A failed measuring call gives an empty string, which the caller's comparison then
// exposes.
std::wstring ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(n), L'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), n), n);
  }
  return text;
}

// The reverse of ToWide. Both calls receive usedDefault, so the caller sees the flag left by the
// last one. defaultChar has to stay null for UTF-8, which refuses it.
std::string ToBytes(UINT codePage, const std::wstring& text, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr) {
  int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar,
                              usedDefault);
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, defaultChar,
                                  usedDefault),
              n);
  }
  return bytes;
}

TEST(NlsCodePage, AnsiAndOemAreUtf8) {
  EXPECT_EQ(GetACP(), 65001u);
  EXPECT_EQ(GetOEMCP(), 65001u);
  // Four names for one encoding: the same bytes must come out for each, including a character of
  // four bytes.
  for (UINT page : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8}) {
    EXPECT_EQ(ToWide(page, "a\xC3\xA9\xF0\x9F\x8E\xB5"), L"a\u00e9\U0001F3B5") << page;
    EXPECT_EQ(ToBytes(page, L"a\u00e9\U0001F3B5"), "a\xC3\xA9\xF0\x9F\x8E\xB5") << page;
  }
}

TEST(NlsCodePage, LegacyCodePagesRoundTrip) {
  struct Case {
    UINT page;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {1252, "\x80\x93x\x94\xE9\x81", L"\u20ac\u201cx\u201d\u00e9\u0081"},
      {28591, "\xE9\xFF\x80", L"\u00e9\u00ff\u0080"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", L"\u041f\u0440\u0438\u0432\u0435\u0442"},
      {932,
       "\x93\xFA\x96\x7B"
       "a",
       L"\u65e5\u672ca"},
      {936, "\xD6\xD0\xCE\xC4", L"\u4e2d\u6587"},
      {949, "\xC7\xD1\xB1\xDB", L"\ud55c\uae00"},
      {950, "\xA4\xA4\xA4\xE5", L"\u4e2d\u6587"},
      {20936, "\xD6\xD0\xCE\xC4", L"\u4e2d\u6587"},
      // ISO 6937: the diacritical mark stands before its letter and comes out
      // in its spacing form; 0xE8 is a capital L with stroke.
      {20269,
       "\xC2"
       "e$\xE8\xFB\xD4\x86",
       L"\u00b4e$\u0141\u00df\u2122\u0086"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWide(c.page, c.bytes), c.text) << c.page;
    EXPECT_EQ(ToBytes(c.page, c.text), c.bytes) << c.page;
  }
  // ISO 6937 has a second dollar and number sign, read but never written.
  EXPECT_EQ(ToWide(20269, "\xA4\xA6\xA8"), L"$#\u00a4");
}

TEST(NlsCodePage, LengthProtocolAndTerminator) {
  // -1 counts the terminator, in the result as in the input.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
  wchar_t wide[3] = {L'#', L'#', L'#'};
  // All three elements are compared afterwards, so the terminator must really be written and not
  // just counted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 3), 3);
  EXPECT_EQ(std::wstring(wide, 3), std::wstring(L"ab\0", 3));
  // An explicit length has no terminator added.
  wchar_t two[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, two, 2), 2);
  // Two bytes for the letter and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);

  SetLastError(0);
  // Three characters do not fit in two places; the call returns 0, not the number that would fit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, two, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[2];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", 1, narrow, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(NlsCodePage, InvalidArgumentsAndFlags) {
  // Static because a lambda that turns into a plain function pointer cannot capture local
  // variables.
  static wchar_t wide[8];
  static char narrow[8];
  struct Case {
    int (*call)();
    DWORD error;
  } cases[] = {
      {[] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 8); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 8); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 8); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 8); }, ERROR_INVALID_PARAMETER},
      {[] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8); }, ERROR_INVALID_FLAGS},
      {[] { return MultiByteToWideChar(1252, MB_COMPOSITE | MB_PRECOMPOSED, "a", 1, wide, 8); }, ERROR_INVALID_FLAGS},
      {[] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, narrow, 8, "?", nullptr); }, ERROR_INVALID_PARAMETER},
      {[] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", 1, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, L"a", 1, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, nullptr, 4, nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Cleared for each row, so that a code left by the row before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(cases[i].call(), 0) << i;
    EXPECT_EQ(GetLastError(), cases[i].error) << i;
  }
}

TEST(NlsCodePage, InvalidSequences) {
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape.
  const char bad[] =
      "a\xFF"
      "b";
  wchar_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, 3, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(ToWide(CP_UTF8, bad), L"a\uFFFDb");
  // Bytes that ISO 6937 leaves unassigned.
  EXPECT_EQ(MultiByteToWideChar(20269, MB_ERR_INVALID_CHARS, "a\xC9", 2, wide, 8), 0);
  // Each unassigned byte gets a replacement of its own, so three bytes give three.
  EXPECT_EQ(ToWide(20269, "a\xC9\xE5\xC0"), L"a\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(ToBytes(20269, L"\u00e9"), "?");
  // A Shift-JIS lead byte at the end has nothing to pair with.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x93", 2, wide, 8), 0);
  EXPECT_EQ(ToWide(932, "a\x93"), L"a\uFFFD");

  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  char narrow[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, narrow, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(ToBytes(CP_UTF8, std::wstring(lone, 3)),
            "a\xEF\xBF\xBD"
            "b");
  // A surrogate pair held in two WCHARs is the character it encodes.
  const wchar_t pair[] = {static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFB5)};
  // 0xD83C gives 0x3C and 0xDFB5 gives 0x3B5, so the character is 0x10000 + 0x3C * 0x400 + 0x3B5 =
  // 0x1F3B5, four bytes in UTF-8.
  EXPECT_EQ(ToBytes(CP_UTF8, std::wstring(pair, 2)), "\xF0\x9F\x8E\xB5");
}

TEST(NlsCodePage, DefaultCharacterForUnmappableText) {
  struct Case {
    UINT page;
    std::wstring text;
    const char* defaultChar;
    std::string bytes;
    BOOL used;
  } cases[] = {
      {1252, L"a\u4e2d", nullptr, "a?", TRUE},
      {1252, L"a\u4e2d", "*", "a*", TRUE},
      {1252, L"ab", "*", "ab", FALSE},
      {1251, L"\u0416\u00e9", "#", "\xC6#", TRUE},
      {932, L"\u65e5\u0416\u00e9", "?", "\x93\xFA\x84\x47?", TRUE},
  };
  for (const auto& c : cases) {
    // Neither TRUE nor FALSE, so a call that leaves the flag alone is noticed.
    BOOL used = -1;
    EXPECT_EQ(ToBytes(c.page, c.text, &used, c.defaultChar), c.bytes) << c.page;
    EXPECT_EQ(used, c.used) << c.page;
  }
}

TEST(NlsCodePage, CompositionFlags) {
  // Composite output splits the accented letter in two, so four bytes give five characters.
  EXPECT_EQ(ToWide(1252, "caf\xE9", MB_COMPOSITE), L"cafe\u0301");
  EXPECT_EQ(ToWide(1252, "caf\xE9", MB_PRECOMPOSED), L"caf\u00e9");
  // The first two marks can join their letters into one 1252 character, but no single character
  // exists for q with an acute.
  const std::wstring decomposed = L"cafe\u0301 n\u0303 q\u0301";
  // Without flags each combining mark becomes ?. The composition check joins e and n with their
  // marks into 0xE9 and 0xF1 and leaves only the mark on q as ?; WC_DISCARDNS drops that one too.
  struct Case {
    DWORD flags;
    std::string bytes;
  } cases[] = {
      {0, "cafe? n? q?"},
      {WC_COMPOSITECHECK, "caf\xE9 \xF1 q?"},
      {WC_COMPOSITECHECK | WC_DISCARDNS, "caf\xE9 \xF1 q"},
  };
  for (const auto& c : cases) {
    char out[32];
    int n = WideCharToMultiByte(1252, c.flags, decomposed.c_str(), static_cast<int>(decomposed.size()), out, 32,
                                nullptr, nullptr);
    // Keeps a negative count from turning into a huge string length.
    EXPECT_EQ(std::string(out, std::max(n, 0)), c.bytes) << c.flags;
  }
}

TEST(NlsCodePage, LeadBytes) {
  // Only the double-byte pages have lead bytes. UTF-8 reports none although its characters can
  // take several bytes, so this test cannot be used to step through UTF-8 text. The rows sit near
  // range edges: in 932, 0xA0 is no lead byte while 0xE0 is.
  struct Case {
    UINT page;
    BYTE byte;
    BOOL lead;
  } cases[] = {
      {CP_UTF8, 0xC3, FALSE}, {CP_ACP, 0xE3, FALSE}, {1252, 0x93, FALSE}, {932, 0x93, TRUE},    {932, 0xA0, FALSE},
      {932, 0xE0, TRUE},      {932, 0x41, FALSE},    {936, 0x81, TRUE},   {936, 0xFF, FALSE},   {949, 0xC7, TRUE},
      {950, 0xA4, TRUE},      {950, 0x7F, FALSE},    {20936, 0xD6, TRUE}, {20936, 0x81, FALSE}, {20269, 0xC2, FALSE},
  };
  // The cast prints the byte as a number instead of a character.
  for (const auto& c : cases) EXPECT_EQ(IsDBCSLeadByteEx(c.page, c.byte), c.lead) << c.page << " " << int(c.byte);
}

TEST(NlsCodePage, LegacyTextFallsBackToWindows1252) {
  using qmv::platform::DecodeLegacyText;
  EXPECT_EQ(DecodeLegacyText("caf\xC3\xA9"), L"caf\u00e9");
  // 0xE9 followed by a space is not valid UTF-8, so the text is read as 1252, where 0x80 is the
  // euro sign. Valid UTF-8 is tried first: the line above would otherwise give two characters for
  // its last letter.
  EXPECT_EQ(DecodeLegacyText("caf\xE9 \x80"), L"caf\u00e9 \u20ac");
  EXPECT_EQ(DecodeLegacyText("\x93quoted\x94"), L"\u201cquoted\u201d");
  EXPECT_EQ(DecodeLegacyText(""), L"");
}

}  // namespace
