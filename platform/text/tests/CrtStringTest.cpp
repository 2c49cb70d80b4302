/*
 * Checks conversions between text and numbers, comparison and case change without regard to case,
 * and bounded copying, mostly with tables of inputs and expected results. The functions that fill
 * a buffer return 0 or an error code, and several cases check that a failure leaves an empty
 * string instead of a partial one. Buffer sizes sit at the exact limit, since the terminator must
 * always be counted in.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/text/crt_format.h"

namespace {

TEST(CrtString, TextToNumberSaturates) {
  // Parsing skips leading spaces, takes an optional sign and stops at the first other character;
  // no digits give 0. Values out of range stick at the nearest limit: 2147483648 becomes INT_MAX
  // as int but is kept as 64-bit.
  struct Case {
    const wchar_t* text;
    int asInt;
    long long asInt64;
  } cases[] = {
      {L"  42xyz", 42, 42},
      {L"-17", -17, -17},
      {L"+8", 8, 8},
      {L"abc", 0, 0},
      {L"", 0, 0},
      {L"2147483648", INT_MAX, 2147483648LL},
      {L"-2147483649", INT_MIN, -2147483649LL},
      {L"99999999999999999999", INT_MAX, LLONG_MAX},
      {L"-9223372036854775808", INT_MIN, LLONG_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_wtoi(c.text), c.asInt) << c.text;
    // Shares the int column because a Windows long has 32 bits; a 64-bit result would differ in
    // the overflowing rows.
    EXPECT_EQ(_wtol(c.text), c.asInt) << c.text;
    EXPECT_EQ(_wtoi64(c.text), c.asInt64) << c.text;
  }
}

TEST(CrtString, NumberToText) {
  struct Case {
    long long value;
    int radix;
    const wchar_t* asInt;
    const wchar_t* asInt64;
  } cases[] = {
      {0, 10, L"0", L"0"},     {-255, 10, L"-255", L"-255"},
      {255, 16, L"ff", L"ff"}, {-1, 16, L"ffffffff", L"ffffffffffffffff"},
      {5, 2, L"101", L"101"},  {35, 36, L"z", L"z"},
  };
  for (const auto& c : cases) {
    wchar_t buffer[70];
    // The cast decides the digits in other bases: -1 in base 16 is eight f as int and sixteen as
    // 64-bit. Only base 10 shows a minus sign here.
    EXPECT_EQ(_itow_s(static_cast<int>(c.value), buffer, 70, c.radix), 0);
    EXPECT_STREQ(buffer, c.asInt);
    EXPECT_EQ(_i64tow_s(c.value, buffer, 70, c.radix), 0);
    EXPECT_STREQ(buffer, c.asInt64);
  }
  wchar_t buffer[21];
  // Twenty digits and a terminator need exactly 21 places; with 20 the call fails and empties the
  // buffer.
  EXPECT_EQ(_ui64tow_s(18446744073709551615ULL, buffer, 21, 10), 0);
  EXPECT_STREQ(buffer, L"18446744073709551615");
  EXPECT_EQ(_ui64tow_s(18446744073709551615ULL, buffer, 20, 10), ERANGE);
  EXPECT_STREQ(buffer, L"");
  // 1 and 37 lie just outside the accepted bases, 2 to 36.
  EXPECT_EQ(_itow_s(1, buffer, 21, 1), EINVAL);
  EXPECT_EQ(_itow_s(1, buffer, 21, 37), EINVAL);
  wchar_t small[4];
  EXPECT_EQ(_itow_s(-100, small, 10), ERANGE);  // "-100" needs five places
  EXPECT_EQ(_itow_s(-99, small, 10), 0);
  EXPECT_STREQ(small, L"-99");
}

TEST(CrtString, CaseInsensitiveComparison) {
  // Only the sign of a comparison is compared, not its size.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  struct Case {
    const char* a;
    const char* b;
    size_t count;
    int whole;
    int counted;
  } cases[] = {
      {"Hello", "hELLO", 5, 0, 0}, {"abc", "ABD", 2, -1, 0},
      {"abc", "ab", 2, 1, 0},      {"_", "A", 1, -1, -1},  // lower-casing puts '_' before the letters
      {"", "", 3, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(_stricmp(c.a, c.b)), c.whole) << c.a << " " << c.b;
    EXPECT_EQ(sign(_strnicmp(c.a, c.b, c.count)), c.counted) << c.a << " " << c.b;
    // Widening byte by byte is correct because the table holds ASCII only.
    std::wstring a(c.a, c.a + std::strlen(c.a));
    std::wstring b(c.b, c.b + std::strlen(c.b));
    EXPECT_EQ(sign(_wcsicmp(a.c_str(), b.c_str())), c.whole);
    EXPECT_EQ(sign(_wcsnicmp(a.c_str(), b.c_str(), c.count)), c.counted);
  }
  EXPECT_EQ(_wcsicmp(L"\u00c9T\u00c9", L"\u00e9t\u00e9"), 0);
  // A null argument yields a special value instead of an order, so callers must test for it before
  // using the sign.
  EXPECT_EQ(_wcsicmp(nullptr, L"a"), _NLSCMPERROR);
  EXPECT_EQ(_stricmp("a", nullptr), _NLSCMPERROR);
}

TEST(CrtString, CaseChangeInPlace) {
  wchar_t text[16] = L"Mixed \u00c9t\u00e9";
  EXPECT_EQ(_wcslwr_s(text), 0);
  EXPECT_STREQ(text, L"mixed \u00e9t\u00e9");
  EXPECT_EQ(_wcsupr_s(text, 16), 0);
  EXPECT_STREQ(text, L"MIXED \u00c9T\u00c9");
  // No terminator within the stated size: the call returns EINVAL and empties the buffer.
  wchar_t unterminated[3] = {L'a', L'b', L'c'};
  EXPECT_EQ(_wcslwr_s(unterminated, 3), EINVAL);
  EXPECT_EQ(unterminated[0], L'\0');
  EXPECT_EQ(_wcsupr_s(nullptr, 3), EINVAL);
}

TEST(CrtString, BoundedCopies) {
  wchar_t dest[6];
  EXPECT_EQ(wcscpy_s(dest, L"hello"), 0);
  EXPECT_STREQ(dest, L"hello");
  // Six characters need seven places. The old hello does not survive the failure.
  EXPECT_EQ(wcscpy_s(dest, L"hello!"), ERANGE);
  EXPECT_STREQ(dest, L"");
  EXPECT_EQ(wcscpy_s(dest, 6, nullptr), EINVAL);
  EXPECT_EQ(wcscpy_s(nullptr, 6, L"a"), EINVAL);

  EXPECT_EQ(wcscpy_s(dest, L"ab"), 0);
  EXPECT_EQ(wcscat_s(dest, L"cde"), 0);
  EXPECT_STREQ(dest, L"abcde");
  EXPECT_EQ(wcscat_s(dest, L"f"), ERANGE);
  EXPECT_STREQ(dest, L"");
  // Appending must first find the end of the existing text, so this fails even with nothing to
  // add.
  wchar_t unterminated[2] = {L'x', L'y'};
  EXPECT_EQ(wcscat_s(unterminated, L""), EINVAL);

  struct Case {
    const wchar_t* src;
    size_t count;
    errno_t result;
    const wchar_t* expected;
  } cases[] = {
      {L"abcdef", 3, 0, L"abc"},      {L"ab", 5, 0, L"ab"},
      {L"abcdef", 6, ERANGE, L""},    {L"abcdef", _TRUNCATE, STRUNCATE, L"abcde"},
      {L"abc", _TRUNCATE, 0, L"abc"},
  };
  for (const auto& c : cases) {
    wchar_t buffer[8] = L"#######";
    // The stated size is 6 in a buffer of 8, so element 6 must keep its mark. Copying six
    // characters needs seven places and fails with ERANGE, while _TRUNCATE keeps five and reports
    // the cut with STRUNCATE.
    EXPECT_EQ(wcsncpy_s(buffer, 6, c.src, c.count), c.result) << c.src << L" " << c.count;
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[6], L'#');
  }

  char narrow[4];
  EXPECT_EQ(strcpy_s(narrow, "abc"), 0);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(strcpy_s(narrow, "abcd"), ERANGE);
  EXPECT_STREQ(narrow, "");
}

}  // namespace
