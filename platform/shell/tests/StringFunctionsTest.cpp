/*
 * Checks natural-order comparison and byte-size formatting against tables of inputs and expected
 * results. Comparison cases run in both directions, since a sort relies on a consistent order.
 * Size cases pin down where the unit changes and that digits are cut, not rounded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/shell/shlwapi.h"

namespace {

// Reduces a result to -1, 0 or 1, so the tests depend on its sign and not its size.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StrCmpLogicalW, NumbersByValueLettersWithoutCase) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } cases[] = {
      {L"track2", L"track10", -1}, {L"track10", L"track2", 1}, {L"Track2", L"track2", 0},
      {L"a", L"B", -1},            {L"abc", L"abcd", -1},      {L"x9y", L"x10a", -1},
      {L"007", L"7", 0},           {L"2a", L"2b", -1},         {L"", L"", 0},
      {L"1", L"a", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(StrCmpLogicalW(c.a, c.b)), c.sign) << c.a << L" vs " << c.b;
    EXPECT_EQ(Sign(StrCmpLogicalW(c.b, c.a)), -c.sign) << c.b << L" vs " << c.a;
  }
}

TEST(StrCmpLogicalW, SortsAsExplorer) {
  std::vector<std::wstring> names = {L"file10.mp3", L"File2.mp3", L"file1.mp3", L"file1b.mp3"};
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return StrCmpLogicalW(a.c_str(), b.c_str()) < 0; });
  // A plain character sort would put file10 before file1b and the capital F first.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"file1.mp3", L"file1b.mp3", L"File2.mp3", L"file10.mp3"}));
}

TEST(StrFormatByteSizeW, ThreeSignificantDigits) {
  struct Case {
    LONGLONG size;
    const wchar_t* text;
  } cases[] = {
      {0, L"0 bytes"},
      {532, L"532 bytes"},
      {1340, L"1.30 KB"},
      {23506, L"22.9 KB"},
      {2400016, L"2.28 MB"},
      {2400000000LL, L"2.23 GB"},
      {1023, L"1023 bytes"},
      {1024, L"1.00 KB"},
      {1536, L"1.50 KB"},
      {2047, L"1.99 KB"},
      {15 * 1024 + 512, L"15.5 KB"},
      {700 * 1024, L"700 KB"},
      {1000 * 1024, L"0.97 MB"},
      {1460288881LL, L"1.36 GB"},
      {1460288880LL, L"1.35 GB"},  // a byte short of 1.36 GB: cut, not rounded,
      {5LL * 1024 * 1024 * 1024 * 1024, L"5.00 TB"},
  };
  // 1023 still counts as bytes, but 1000 KB moves on to 0.97 MB to stay within three digits; 1000
  // / 1024 is 0.976, cut to 0.97.
  for (const auto& c : cases) {
    wchar_t out[65];
    EXPECT_EQ(StrFormatByteSizeW(c.size, out, 65), out);
    EXPECT_EQ(std::wstring(out), c.text) << c.size;
  }
  // "532 bytes" needs ten characters with its terminator. In a buffer of four the call returns
  // null and leaves an empty string, not a cut number.
  wchar_t tiny[4];
  EXPECT_EQ(StrFormatByteSizeW(532, tiny, 4), nullptr);
  EXPECT_EQ(std::wstring(tiny), L"");
}

}  // namespace
