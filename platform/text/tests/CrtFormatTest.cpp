/*
 * Pins the output, return counts and error results of the printf and scanf families in wide and
 * narrow form. The print tests compare text and length, then the behaviour of bounded forms when
 * the text does not fit; the scan tests feed literal input and check the count, the stored values
 * and the memory beside the targets. The last test joins both halves by scanning back what it
 * printed. Expected values follow Windows rules: %s means text of the format's own width and %S
 * the other width, narrow text is UTF-8, and long has 32 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/text/atlstr.h"
#include "platform/text/crt_format.h"

namespace {

// Runs one formatting call on a 256-character buffer and returns the text. Checking the count
// against wcslen here means table rows need to compare only the text; a call that returns -1 fails
// both expectations. The expectations do not stop the test, so the buffer must be terminated even
// after a failure. Results must stay under 256 characters.
std::wstring Print(const std::function<int(wchar_t*, size_t)>& call) {
  wchar_t buffer[256];
  int n = call(buffer, 256);
  EXPECT_GE(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::wcslen(buffer));
  return buffer;
}

TEST(CrtPrintf, ExactOutputsOfWideFormats) {
  // Each row runs its call while the table is being built, so the calls are all finished before
  // the loop compares the first result.
  struct Case {
    std::wstring got;
    const wchar_t* expected;
  } cases[] = {
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%s|%S", L"w\u00e9", "n\xC3\xA9"); }),
       L"w\u00e9|n\u00e9"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%hs|%ls|%ws", "h", L"l", L"w"); }), L"h|l|w"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%c%C%hc%lc%wc", L'\u00e9', 'n', 'h', L'l', L'w'); }),
       L"\u00e9nhlw"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%.2s|%5s|%-5s|", L"abcdef", L"ab", L"ab"); }),
       L"ab|   ab|ab   |"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%s", static_cast<const wchar_t*>(nullptr)); }),
       L"(null)"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%S", static_cast<const char*>(nullptr)); }),
       L"(null)"},
      {Print([](wchar_t* b, size_t n) {
         // The second value is 2^64-1 and would print as -1 if the argument were taken as signed.
         return swprintf_s(b, n, L"%I64d|%I64u|%I64x", -9000000000LL, 18446744073709551615ULL, 0xABCDEF0123ULL);
       }),
       L"-9000000000|18446744073709551615|abcdef0123"},
      {Print([](wchar_t* b, size_t n) {
         return swprintf_s(b, n, L"%I32d|%Id|%Iu|%Ix", -5, static_cast<intptr_t>(-6), SIZE_MAX,
                           static_cast<size_t>(255));
       }),
       L"-5|-6|18446744073709551615|ff"},
      {Print([](wchar_t* b, size_t n) {
         // hh and h cut the promoted int before printing: 300 - 256 = 44, 200 read as a signed
         // byte is 200 - 256 = -56, 70000 - 65536 = 4464, and 0x12345 keeps its low 16 bits, 2345.
         return swprintf_s(b, n, L"%lld|%hhu|%hhd|%hd|%hx|%zu", -1LL, 300, 200, 70000, 0x12345, static_cast<size_t>(7));
       }),
       L"-1|44|-56|4464|2345|7"},
      // long is 32 bits: a 64-bit argument is cut as on Windows.
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%ld|%lu", 0x100000005LL, 0xFFFFFFFFFFULL); }),
       L"5|4294967295"},
      {Print([](wchar_t* b, size_t n) {
         // Width counts the sign, so %05d turns -42 into -0042. Precision sets a minimum number of
         // digits instead: .3 turns 7 into 007, and .0 prints the value 0 as nothing at all.
         return swprintf_s(b, n, L"[%5d][%-5d][%05d][%+d][% d][%.3d][%.0d]", 42, 42, -42, 42, 42, 7, 0);
       }),
       L"[   42][42   ][-0042][+42][ 42][007][]"},
      {Print(
           [](wchar_t* b, size_t n) { return swprintf_s(b, n, L"[%#x][%#X][%#o][%#x][%08.3x]", 255, 255, 8, 0, 10); }),
       L"[0xff][0XFF][010][0][     00a]"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"[%*d][%-*d][%.*f]", 4, 1, 3, 2, 1, 2.75); }),
       L"[   1][2  ][2.8]"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"[%*d]", -3, 9); }), L"[9  ]"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%p", reinterpret_cast<void*>(0x12FF7C)); }),
       L"000000000012FF7C"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%e|%E|%.2e", 12.5, 0.001, 1e100); }),
       L"1.250000e+01|1.000000E-03|1.00e+100"},
      {Print([](wchar_t* b, size_t n) {
         // %g drops trailing zeros and picks its style from the exponent: 0.0001 has exponent -4,
         // the last one still written in plain form, while 1e20 goes past the default precision of
         // 6 and becomes 1E+20.
         return swprintf_s(b, n, L"%f|%.1f|%g|%G|%8.3f|%-8.1f|", 1.5, 0.375, 0.0001, 1e20, 3.14159, 2.0);
       }),
       L"1.500000|0.4|0.0001|1E+20|   3.142|2.0     |"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%a|%.1a", 1.0, 1.0); }),
       L"0x1.0000000000000p+0|0x1.0p+0"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%f|%f", INFINITY, -INFINITY); }), L"inf|-inf"},
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"100%%|%05s", L"ab"); }), L"100%|000ab"},
      // long double is double on Windows: either spelling prints it.
      {Print([](wchar_t* b, size_t n) { return swprintf_s(b, n, L"%Lf|%f", 1.5L, 2.5L); }), L"1.500000|2.500000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// In a narrow format %s and %hs take char text, while %S, %ls and %C take wide arguments and store
// them as UTF-8.
TEST(CrtPrintf, NarrowFormatsMirrorTheWideRules) {
  char buffer[128];
  EXPECT_EQ(sprintf_s(buffer, "%s|%S|%ls|%hs|%C|%c", "n", L"w\u00e9", L"l", "h", L'\u20ac', 'c'), 15);
  EXPECT_STREQ(buffer, "n|w\xC3\xA9|l|h|\xE2\x82\xAC|c");
  // %p pads to sixteen upper-case digits without 0x, so the total is 2 for -1, 1 for the space and
  // 16 for the pointer.
  EXPECT_EQ(sprintf_s(buffer, sizeof buffer, "%I64d %p", -1LL, reinterpret_cast<void*>(0xABC)), 19);
  EXPECT_STREQ(buffer, "-1 0000000000000ABC");
}

TEST(CrtPrintf, CStringArgumentsPassAsText) {
  CString name(L"album");
  CStringA narrow("n");
  wchar_t buffer[32];
  // The string objects go through the call as they are, with no cast or GetString; the wide one
  // pairs with %s and the narrow one with %S.
  EXPECT_EQ(swprintf_s(buffer, L"%s-%S", name, narrow), 7);
  EXPECT_STREQ(buffer, L"album-n");
}

// A refused format returns -1, sets errno to EINVAL and leaves an empty string, even when literal
// text stood before the bad conversion. %n is refused in printing because it would store through
// its argument; the scan functions do accept it.
TEST(CrtPrintf, PercentNAndUnknownConversionsAreRefused) {
  wchar_t buffer[16] = L"untouched";
  int count = 0;
  EXPECT_EQ(swprintf_s(buffer, L"ab%n", &count), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_STREQ(buffer, L"");
  // Still zero: nothing was stored through the pointer given for %n.
  EXPECT_EQ(count, 0);
  // An unknown letter and a percent sign at the very end of the format count as errors, also for
  // _scwprintf, which has no buffer to empty.
  EXPECT_EQ(swprintf_s(buffer, L"%Z", 1), -1);
  EXPECT_EQ(swprintf_s(buffer, L"%", 1), -1);
  EXPECT_EQ(_scwprintf(L"%y"), -1);
}

TEST(CrtPrintf, SecureFormsEmptyTheBufferWhenTooSmall) {
  wchar_t small[5] = L"xxxx";
  // Five characters need six places and only five exist. The result is an empty buffer and ERANGE,
  // not a cut text, so a caller cannot mistake a part for the whole.
  EXPECT_EQ(swprintf_s(small, L"%s", L"abcde"), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(small[0], L'\0');
  EXPECT_EQ(swprintf_s(small, L"%s", L"abc"), 3);
  EXPECT_STREQ(small, L"abc");
  // A null buffer or a null format is reported as -1 instead of being followed.
  EXPECT_EQ(swprintf_s(nullptr, 5, L"x"), -1);
  EXPECT_EQ(swprintf_s(small, 5, nullptr), -1);
  char narrow[3];
  EXPECT_EQ(sprintf_s(narrow, "%d", 123), -1);
  EXPECT_EQ(narrow[0], '\0');
}

TEST(CrtPrintf, CountedFormsTruncateAsDocumented) {
  struct Case {
    // Size stated to the call. It is smaller than the real 16-element arrays, which leaves room to
    // see a write past it.
    size_t size;
    // Largest number of characters to store, terminator not counted; _TRUNCATE asks for as many as
    // fit.
    size_t count;
    const wchar_t* text;
    int result;
    const wchar_t* buffer;
  } cases[] = {
      {10, _TRUNCATE, L"abc", 3, L"abc"}, {4, _TRUNCATE, L"abcdef", -1, L"abc"},
      {4, _TRUNCATE, L"abc", 3, L"abc"},  {10, 5, L"abcdef", -1, L"abcde"},
      {10, 6, L"abcdef", 6, L"abcdef"},   {4, 5, L"abcdef", -1, L""},  // count does not fit the buffer
      {4, 3, L"abcdef", -1, L"abc"},
  };
  // A cut text returns -1 but is kept when count characters and a terminator fit: size 4 with
  // count 3 leaves abc. With size 4 and count 5 they do not fit, so the buffer is emptied instead.
  // A count equal to the text length, as in the row with 6, cuts nothing and returns 6.
  for (const auto& c : cases) {
    wchar_t buffer[16];
    // Marks each element, so that the one just after the stated size shows whether the call stayed
    // inside it.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(_snwprintf_s(buffer, c.size, c.count, L"%s", c.text), c.result) << c.size << L" " << c.count;
    EXPECT_STREQ(buffer, c.buffer);
    EXPECT_EQ(buffer[c.size], L'#');  // nothing written past the stated size
    char narrow[16];
    // The row texts are ASCII, so byte and character counts agree and the narrow call can share
    // the expected results.
    std::string text = qmv::platform::WideToUtf8(c.text);
    EXPECT_EQ(_snprintf_s(narrow, c.size, c.count, "%s", text.c_str()), c.result);
    EXPECT_EQ(qmv::platform::Utf8ToWide(narrow), c.buffer);
  }
}

TEST(CrtPrintf, CountedArrayFormTakesTheArraySize) {
  wchar_t buffer[4];
  // The size of 4 comes from the array type. Three digits and the terminator fit, and -1 reports
  // that the rest was cut.
  EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, L"%d", 123456), -1);
  EXPECT_STREQ(buffer, L"123");
  char narrow[4];
  EXPECT_EQ(_snprintf_s(narrow, _TRUNCATE, "%d", 12), 2);
  EXPECT_STREQ(narrow, "12");
}

// swprintf differs from swprintf_s when space runs out: it also returns a negative value, but
// keeps the part that fits and terminates it.
TEST(CrtPrintf, IsoSwprintfTerminatesACutText) {
  wchar_t buffer[8];
  // Seven characters and the terminator fill the eight places exactly.
  EXPECT_EQ(swprintf(buffer, 8, L"%s", L"seven77"), 7);
  EXPECT_STREQ(buffer, L"seven77");
  EXPECT_LT(swprintf(buffer, 4, L"%s", L"abcdef"), 0);
  EXPECT_STREQ(buffer, L"abc");
  EXPECT_EQ(std::swprintf(buffer, 8, L"%S", "n"),
            1);  // the std:: spelling reaches the same function
  EXPECT_STREQ(buffer, L"n");
  // The _sc forms only measure. key=1234 is 8 characters, with no terminator in the count.
  EXPECT_EQ(_scwprintf(L"%s=%d", L"key", 1234), 8);
  EXPECT_EQ(_scprintf("%05d", 1), 5);
}

TEST(CrtScanf, ReadsWithWindowsSizesAndWidths) {
  int i = 0;
  long long big = 0;
  unsigned short small = 0;
  unsigned char byte = 0;
  size_t size = 0;
  std::int32_t l = 0;
  // Each prefix must match the size of its target: a wider store would run over neighbouring
  // variables, and a narrower one would leave old bits behind.
  EXPECT_EQ(
      swscanf(L"-12 9000000000 65535 255 77 -3", L"%d %I64d %hu %hhu %Iu %ld", &i, &big, &small, &byte, &size, &l), 6);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(big, 9000000000LL);
  EXPECT_EQ(small, 65535);
  EXPECT_EQ(byte, 255);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(l, -3);

  // %ld stores a Windows long's 32 bits, %hx 16 bits, and nothing more.
  std::int32_t longs[2] = {0, 0x5A5A5A5A};
  // The second element holds a pattern that a 64-bit store through the first would overwrite.
  EXPECT_EQ(swscanf(L"-2", L"%ld", &longs[0]), 1);
  EXPECT_EQ(longs[0], -2);
  EXPECT_EQ(longs[1], 0x5A5A5A5A);
  std::uint16_t pair[2] = {0xAAAA, 0xBBBB};
  // Same check for 16 bits: the neighbour 0xBBBB has to survive.
  EXPECT_EQ(swscanf(L"1234", L"%hx", &pair[0]), 1);
  EXPECT_EQ(pair[0], 0x1234);
  EXPECT_EQ(pair[1], 0xBBBB);

  wchar_t word[16];
  char narrow[16];
  wchar_t rest[16];
  // %s skips the leading spaces and stops at the next one. %S stores its word as UTF-8. The space
  // in the format is needed before %*[:], because a set skips no space itself; the star drops the
  // colon without counting it. %3ls then takes three letters of tail, giving three assigned
  // fields.
  EXPECT_EQ(swscanf(L"  caf\u00e9 b\u00e9b\u00e9 :tail", L"%s %S %*[:]%3ls", word, narrow, rest), 3);
  EXPECT_STREQ(word, L"caf\u00e9");
  EXPECT_STREQ(narrow,
               "b\xC3\xA9"
               "b\xC3\xA9");
  EXPECT_STREQ(rest, L"tai");

  wchar_t set[16];
  wchar_t other[16];
  // The first set stops at 1, the second starts there and runs up to the hyphen.
  EXPECT_EQ(swscanf(L"abc123-x", L"%[a-z]%[^-]", set, other), 2);
  EXPECT_STREQ(set, L"abc");
  EXPECT_STREQ(other, L"123");

  wchar_t chars[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(swscanf(L" xyz", L"%3c", chars), 1);
  EXPECT_EQ(std::wstring(chars, 4),
            L" xy#");  // %c skips no space and adds no terminator
}

TEST(CrtScanf, ResultCountsAssignedFieldsOrEof) {
  int a = -1;
  int b = -1;
  int consumed = -1;
  // The result tells two failures apart: EOF when the input runs out before the first conversion
  // or literal could be tried, 0 when a character was there but did not match. After one success
  // the count is returned, as for 1 x with two %d.
  struct Case {
    const wchar_t* input;
    const wchar_t* format;
    int result;
  } cases[] = {
      {L"", L"%d", EOF},      {L"   ", L"%d", EOF},       {L"x", L"%d", 0},      {L"1 x", L"%d %d", 1},
      {L"1 2", L"%d %d", 2},  {L"1", L"%d %d", 1},        {L"7,8", L"%d,%d", 2}, {L"7;8", L"%d,%d", 1},
      {L"1 2", L"%*d %d", 1}, {L"0x1f 010", L"%i %i", 2}, {L"abc", L"abd", 0},   {L"", L"abc", EOF},
  };
  // Both pointers are passed for every row; formats with fewer conversions ignore the extra ones.
  for (const auto& c : cases) EXPECT_EQ(swscanf(c.input, c.format, &a, &b), c.result) << c.input << L" / " << c.format;
  // %i takes the base from the prefix: 0x1f is 31, and the leading zero makes 010 octal, so 8.
  EXPECT_EQ(swscanf(L"0x1f 010", L"%i %i", &a, &b), 2);
  EXPECT_EQ(a, 31);
  EXPECT_EQ(b, 8);
  // %n stores how many characters were read so far, two for 12, and adds nothing to the returned
  // count.
  EXPECT_EQ(swscanf(L"12 34", L"%d%n %d", &a, &consumed, &b), 2);
  EXPECT_EQ(consumed, 2);
}

TEST(CrtScanf, SecureFormsTakeBufferSizes) {
  wchar_t word[4];
  char narrow[8];
  wchar_t ch = 0;
  int n = 0;
  // Text and character conversions take a size right after their pointer, numbers do not; leaving
  // one out would shift the arguments that follow. The narrow word takes five UTF-8 bytes and a
  // terminator, within the 8 given.
  EXPECT_EQ(swscanf_s(L"abc q \u00e9t\u00e9 5", L"%s %c %S %d", word, 4u, &ch, 1u, narrow, 8u, &n), 4);
  EXPECT_STREQ(word, L"abc");
  EXPECT_EQ(ch, L'q');
  EXPECT_STREQ(narrow, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(n, 5);
  // Too long for its buffer: the buffer is emptied and scanning stops there.
  n = -1;
  // abcd needs five places. The result is 0 and the -1 in n shows that the later %d never ran.
  EXPECT_EQ(swscanf_s(L"abcd 5", L"%s %d", word, 4u, &n), 0);
  EXPECT_STREQ(word, L"");
  EXPECT_EQ(n, -1);
  char set[3];
  // The number read before the failing set keeps its value and its place in the count.
  EXPECT_EQ(sscanf_s("12 abc", "%d %[a-z]", &n, set, 3u), 1);
  EXPECT_EQ(n, 12);
  EXPECT_STREQ(set, "");
}

// Wide text stored into narrow targets: UTF-8 takes up to four bytes a
// character, and no store may pass the target's size.
TEST(CrtScanf, NarrowTargetsOfTheWideScannerStayWithinTheirSize) {
  struct Case {
    const wchar_t* input;
    const wchar_t* format;
    int result;
    std::string stored;  // the bytes written, terminator included where one is written
  } cases[] = {
      {L"\u00e9", L"%C", 1, "?"},
      {L"\u20ac", L"%hc", 1, "?"},
      {L"a\u00e9b", L"%3C", 1, "a?b"},
      {L"\U0001F600xy", L"%3hc", 1, "?xy"},
      {L"\u00e9\u00e9\u00e9", L"%3hs", 1, std::string("\xC3\xA9\0", 3)},
      {L"ab\u20ac", L"%4hs", 1, std::string("ab\0", 3)},
      {L"ab\u20ac", L"%5S", 1, std::string("ab\xE2\x82\xAC\0", 6)},
      {L"\U0001F600", L"%3hs", 0, ""},
      {L"\u00e9\u00e9", L"%3h[^x]", 1, std::string("\xC3\xA9\0", 3)},
  };
  for (const auto& c : cases) {
    char target[16];
    // The marks make both a missing terminator and a byte too many visible in the two comparisons
    // below.
    std::memset(target, '#', sizeof target);
    EXPECT_EQ(swscanf(c.input, c.format, target), c.result) << c.format;
    EXPECT_EQ(std::string(target, c.stored.size()), c.stored) << c.format;
    EXPECT_EQ(std::string(target + c.stored.size(), sizeof target - c.stored.size()),
              std::string(sizeof target - c.stored.size(), '#'))
        << c.format << ": nothing written past the target";
  }

  // What did not fit stays in the input for the next directive.
  char head[4];
  wchar_t tail[8];
  EXPECT_EQ(swscanf(L"ab\u20acd", L"%3hs%ls", head, tail), 2);
  EXPECT_STREQ(head, "ab");
  EXPECT_STREQ(tail, L"\u20acd");

  // The secure forms bound by the sizes they are given.
  char one = '#';
  char four[6] = "#####";
  // The single byte receives ? and counts as assigned. The second word is two characters of two
  // bytes each plus a terminator, so it is dropped and the count stays at 1.
  EXPECT_EQ(swscanf_s(L"\u00e9 \u00e9\u00e9", L"%C %hs", &one, 1u, four, 4u), 1);
  EXPECT_EQ(one, '?');
  EXPECT_STREQ(four, "") << "5 bytes do not fit in 4";
  // Emptying writes only the first byte.
  EXPECT_EQ(four[1], '#');
}

TEST(CrtScanf, NarrowScannerReadsWideTargets) {
  wchar_t wide[8];
  char plain[8];
  unsigned long long u = 0;
  double d = 0;
  float f = 0;
  // The input is UTF-8 and %S decodes it, so five bytes become three wide characters.
  EXPECT_EQ(
      sscanf("\xC3\xA9t\xC3\xA9 ok 18446744073709551615 2.5 -0.125", "%S %s %I64u %lf %f", wide, plain, &u, &d, &f), 5);
  EXPECT_STREQ(wide, L"\u00e9t\u00e9");
  EXPECT_STREQ(plain, "ok");
  EXPECT_EQ(u, 18446744073709551615ULL);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(f, -0.125f);
  double viaL[2] = {0, -1};
  // The -1 after the target would change if %Lf stored a long double wider than eight bytes.
  EXPECT_EQ(sscanf("3.25", "%Lf", &viaL[0]),
            1);  // a double's eight bytes and no more
  EXPECT_EQ(viaL[0], 3.25);
  EXPECT_EQ(viaL[1], -1);
}

// What is printed under a format reads back as the same values.
TEST(CrtFormat, PrintThenScanRoundTrips) {
  // Rows hold the extremes of each type. The smallest integers are written as a subtraction
  // because their positive literal would not fit the signed type.
  struct Values {
    long long i64;
    int i;
    unsigned short h;
    double d;
    std::wstring text;
  } values[] = {
      {-9223372036854775807LL - 1, -2147483647 - 1, 0, -1.5e-300, L"a"},
      {9223372036854775807LL, 2147483647, 65535, 6.02214076e23, L"\u00e9t\u00e9"},
      {0, 0, 1, 0.0, L"\U0001F3B5"},
  };
  for (const auto& v : values) {
    wchar_t buffer[256];
    // Seventeen significant digits are enough to restore any double exactly. The bar closes the
    // text field so that the set in the scan has a place to stop.
    ASSERT_GT(swprintf_s(buffer, L"%I64d %d %hu %.17g %s|", v.i64, v.i, v.h, v.d, v.text.c_str()), 0);
    Values back{};
    wchar_t text[16];
    // Asserted, not expected: with fewer than five fields the text buffer would be read unset
    // below.
    ASSERT_EQ(swscanf_s(buffer, L"%I64d %d %hu %lf %[^|]", &back.i64, &back.i, &back.h, &back.d, text, 16u), 5)
        << buffer;
    EXPECT_EQ(back.i64, v.i64);
    EXPECT_EQ(back.i, v.i);
    EXPECT_EQ(back.h, v.h);
    EXPECT_EQ(back.d, v.d);
    EXPECT_EQ(std::wstring(text), v.text);

    char narrow[256];
    // Hexadecimal shows the bits of a negative value, so the smallest int prints as 80000000. The
    // scan reads it into unsigned variables and the casts bring the sign back.
    ASSERT_GT(sprintf_s(narrow, "%I64x %X %S", v.i64, v.i, v.text.c_str()), 0);
    unsigned long long hex = 0;
    unsigned int upper = 0;
    wchar_t wideBack[16];
    ASSERT_EQ(sscanf_s(narrow, "%I64x %X %S", &hex, &upper, wideBack, 16u), 3) << narrow;
    EXPECT_EQ(static_cast<long long>(hex), v.i64);
    EXPECT_EQ(static_cast<int>(upper), v.i);
    EXPECT_EQ(std::wstring(wideBack), v.text);
  }
}

}  // namespace
