// Locale answers that windows and menus lay themselves out by.
#include "platform/conformance/conformance.h"

#include <cwchar>

#ifndef _WIN32
#include "platform/text/nls.h"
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
