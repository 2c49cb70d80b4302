/*
 * Checks the bounded print, copy, append and length functions of strsafe.h. Capacities include the
 * terminator, so text that does not fit is cut, still terminated and reported as an error. Invalid
 * arguments get a different error code.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text/atlstr.h"
#include "platform/text/strsafe.h"

namespace {

TEST(StrSafe, PrintfTruncatesAndTerminates) {
  // "<abc>" needs five characters plus the terminator: 6 is enough, and 5 leaves "<abc".
  struct Case {
    size_t cch;
    const wchar_t* arg;
    HRESULT hr;
    const wchar_t* expected;
  } cases[] = {
      {16, L"abc", S_OK, L"<abc>"},
      {6, L"abc", S_OK, L"<abc>"},
      {5, L"abc", STRSAFE_E_INSUFFICIENT_BUFFER, L"<abc"},
      {1, L"abc", STRSAFE_E_INSUFFICIENT_BUFFER, L""},
  };
  for (const auto& c : cases) {
    wchar_t buffer[20];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(StringCchPrintfW(buffer, c.cch, L"<%s>", c.arg), c.hr) << c.cch;
    EXPECT_STREQ(buffer, c.expected);
    // The '#' fill shows that nothing was written past the stated capacity.
    EXPECT_EQ(buffer[c.cch], L'#');
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(StringCbPrintfW(buffer, c.cch * sizeof(WCHAR), L"<%s>", c.arg), c.hr);
    EXPECT_STREQ(buffer, c.expected);
  }
  wchar_t buffer[8] = L"keep";
  // With no room even for a terminator, the buffer stays untouched.
  EXPECT_EQ(StringCchPrintfW(buffer, 0, L"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_STREQ(buffer, L"keep");
  // %n is refused, yet the buffer is emptied.
  EXPECT_EQ(StringCchPrintfW(buffer, 8, L"%n", nullptr), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(StringCbPrintfW(buffer, 3, L"x"),
            STRSAFE_E_INVALID_PARAMETER);  // under one WCHAR
  CString name(L"n");
  EXPECT_EQ(StringCchPrintf(buffer, 8, L"%s%d", name, 5), S_OK);
  EXPECT_STREQ(buffer, L"n5");
}

TEST(StrSafe, CopyAndCat) {
  wchar_t buffer[6];
  EXPECT_EQ(StringCchCopyW(buffer, 6, L"hello"), S_OK);
  EXPECT_STREQ(buffer, L"hello");
  EXPECT_EQ(StringCchCopyW(buffer, 6, L"hello!"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buffer, L"hello");
  EXPECT_EQ(StringCchCopyW(buffer, 6, nullptr), S_OK);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(StringCchCopyW(nullptr, 6, L"a"), STRSAFE_E_INVALID_PARAMETER);

  EXPECT_EQ(StringCchCopyW(buffer, 6, L"ab"), S_OK);
  EXPECT_EQ(StringCchCatW(buffer, 6, L"cd"), S_OK);
  EXPECT_STREQ(buffer, L"abcd");
  // "abcd" leaves one free place before the terminator, so just the 'e' is added.
  EXPECT_EQ(StringCchCatW(buffer, 6, L"efg"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buffer, L"abcde");
  wchar_t full[3] = {L'x', L'y', L'z'};
  // No terminator lies within the capacity, so there is no end to append at.
  EXPECT_EQ(StringCchCatW(full, 3, L"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(full[2], L'z');
}

TEST(StrSafe, Length) {
  size_t length = 99;
  EXPECT_EQ(StringCchLengthW(L"abc", 4, &length), S_OK);
  EXPECT_EQ(length, 3u);
  // The limit must cover the terminator: "abc" needs 4. Failure resets the length to 0.
  EXPECT_EQ(StringCchLengthW(L"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(StringCchLengthW(nullptr, 3, &length), STRSAFE_E_INVALID_PARAMETER);
  // The ull suffix widens the sum so it cannot overflow an int.
  EXPECT_EQ(StringCchLengthW(L"a", STRSAFE_MAX_CCH + 1ull, &length), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchLengthW(L"", 1, nullptr), S_OK);
}

}  // namespace
