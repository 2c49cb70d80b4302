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
