// Locale answers that windows and menus lay themselves out by, and the
// input locale keys are read in.
#include <cwchar>

#include "platform/conformance/conformance.h"

#ifndef _WIN32
#include "platform/text/nls.h"
#include "platform/user/session.h"
#endif

CONFORMANCE_TEST(Locale_ReadingLayoutSaysWhichWayALanguageReads) {
  struct Case {
    LCID locale;
    const wchar_t* layout;
  };
  // 0 reads left to right, 1 right to left; the answer is text, with its length.
  for (const Case& c : {Case{0x0409, L"0"}, Case{0x0407, L"0"}, Case{0x040D, L"1"}, Case{0x0401, L"1"}}) {
    wchar_t text[8] = {};
    const int written = GetLocaleInfoW(c.locale, LOCALE_IREADINGLAYOUT, text, 8);
    CHECK(written == 2);
    CHECK(std::wcscmp(text, c.layout) == 0);
    // Asking for the size alone gives the same count and writes nothing.
    CHECK(GetLocaleInfoW(c.locale, LOCALE_IREADINGLAYOUT, nullptr, 0) == 2);
  }
}

CONFORMANCE_TEST(Locale_KeyboardLayoutNamesTheInputLanguage) {
  HKL layout = GetKeyboardLayout(0);
  CHECK(layout != nullptr);
  const ULONG_PTR bits = reinterpret_cast<ULONG_PTR>(layout);
  // The low word is the input language: a primary language and a sublanguage.
  const LANGID language = LOWORD(bits);
  CHECK(PRIMARYLANGID(language) != 0);
  CHECK(SUBLANGID(language) != 0);
  // The high word is the handle of the physical layout, never 0.
  CHECK(HIWORD(bits) != 0);
  // 0 stands for the calling thread.
  CHECK(GetKeyboardLayout(GetCurrentThreadId()) == layout);
  // The language is one the system has a locale for.
  wchar_t name[16] = {};
  CHECK(GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SISO639LANGNAME, name, 16) > 1);
}

// Code page 20269 (ISO 6937), where it is installed: the letters and the
// bytes the set moved ('$' at 0xA4 beside 0x24, '#' at 0xA6), the signs of its
// upper half, and its end; where it is not, the conversion fails as for any
// code page this system lacks.
CONFORMANCE_TEST(Locale_CodePage20269ReadsTheIso6937Set) {
  struct Row {
    unsigned char byte;
    wchar_t ch;
  };
  const Row rows[] = {{0x20, L' '},   {0x23, L'#'},   {0x24, L'$'},   {0x41, L'A'},   {0x7E, L'~'},   {0xA4, L'$'},
                      {0xA6, L'#'},   {0xA8, 0x00A4}, {0xB4, 0x00D7}, {0xB8, 0x00F7}, {0xD0, 0x2015}, {0xD3, 0x00A9},
                      {0xE0, 0x2126}, {0xE1, 0x00C6}, {0xFB, 0x00DF}, {0xFF, 0x00AD}};
  if (!IsValidCodePage(20269)) {
    char in = 'A';
    wchar_t out = 0;
    SetLastError(0);
    CHECK_EQ(MultiByteToWideChar(20269, 0, &in, 1, &out, 1), 0);
    CHECK_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::printf("  (code page 20269 is not installed here)\n");
    return;
  }
  for (const Row& row : rows) {
    const char in = static_cast<char>(row.byte);
    wchar_t out = 0;
    CHECK_EQ(MultiByteToWideChar(20269, 0, &in, 1, &out, 1), 1);
    if (out != row.ch) std::printf("  byte 0x%02X reads U+%04X, not U+%04X\n", row.byte, out, row.ch);
    CHECK(out == row.ch);
  }
}
