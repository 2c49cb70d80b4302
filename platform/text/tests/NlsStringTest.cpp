/*
 * Exercises the Win32-style string calls declared in nls.h: ordinal and linguistic comparison,
 * case mapping, character classification and Unicode normalization. Tables of inputs and expected
 * results drive much of it, and separate checks cover lengths, null pointers and error codes. The
 * Normalize helper wraps the usual pair of calls, one for the size and one for the text.
 * FoldForSearch chains lower-casing, decomposition and classification, so the last test shows the
 * calls working together on search text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/nls.h"

namespace {

TEST(NlsString, CompareStringOrdinal) {
  // The expected value is for a against b; the loop derives the value for the swapped pair.
  struct Case {
    std::wstring a;
    std::wstring b;
    BOOL ignoreCase;
    int expected;
  } cases[] = {
      {L"abc", L"abc", FALSE, CSTR_EQUAL},
      {L"abc", L"ABC", FALSE, CSTR_GREATER_THAN},
      {L"abc", L"ABC", TRUE, CSTR_EQUAL},
      {L"a", L"b", FALSE, CSTR_LESS_THAN},
      {L"ab", L"a", TRUE, CSTR_GREATER_THAN},
      {L"\u00e9t\u00e9", L"\u00c9T\u00c9", TRUE, CSTR_EQUAL},
      {L"stra\u00dfe", L"STRASSE", TRUE, CSTR_GREATER_THAN},  // no expansion of the sharp s
      {L"_", L"a", TRUE, CSTR_GREATER_THAN},                  // upper-casing puts '_' (0x5F) after 'A' (0x41)
      {L"_", L"a", FALSE, CSTR_LESS_THAN},
      // UTF-16 order: U+FFFD comes after the supplementary planes' surrogates.
      {L"\uFFFD", L"\U0001F3B5", FALSE, CSTR_GREATER_THAN},
      {L"\u00e9", L"\U0001F3B5", FALSE, CSTR_LESS_THAN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringOrdinal(c.a.c_str(), -1, c.b.c_str(), -1, c.ignoreCase), c.expected) << c.a << L" " << c.b;
    // The CSTR_ results are 1 for less, 2 for equal and 3 for greater, so swapping the operands
    // turns 1 into 4 - 1 = 3 and 3 into 1.
    int reversed = c.expected == CSTR_EQUAL ? CSTR_EQUAL : 4 - c.expected;
    // Explicit lengths replace the -1 of the call above, so each row covers both ways of giving a
    // length.
    EXPECT_EQ(CompareStringOrdinal(c.b.c_str(), static_cast<int>(c.b.size()), c.a.c_str(), static_cast<int>(c.a.size()),
                                   c.ignoreCase),
              reversed);
  }
  // Just the first three characters count: "abc" equals "ABC" without case, and the differing
  // tails "def" and "xyz" are not looked at.
  EXPECT_EQ(CompareStringOrdinal(L"abcdef", 3, L"ABCxyz", 3, TRUE), CSTR_EQUAL);
  // Cleared first, so that the code read afterwards must come from the failing call.
  SetLastError(0);
  // Failure is 0, which is distinct from all three CSTR_ results.
  EXPECT_EQ(CompareStringOrdinal(nullptr, -1, L"a", -1, FALSE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(NlsString, CharCaseFunctions) {
  // A writable array, because the functions change the text in place and each step below starts
  // from the result of the one before.
  wchar_t text[] = L"Mixed \u00e9t\u00e9 \u0131";
  EXPECT_EQ(CharUpperW(text), text);
  EXPECT_STREQ(text, L"MIXED \u00c9T\u00c9 I");
  // The Buff forms take a count and return how many characters they processed; here "MIX" changes
  // and the rest stays upper-case.
  EXPECT_EQ(CharLowerBuffW(text, 3), 3u);
  EXPECT_STREQ(text, L"mixED \u00c9T\u00c9 I");
  EXPECT_EQ(CharLowerW(text), text);
  // The round trip loses information: dotless i (U+0131) was upper-cased to a plain I, which
  // lowers to a dotted i.
  EXPECT_STREQ(text, L"mixed \u00e9t\u00e9 i");
  EXPECT_EQ(CharUpperBuffW(text, 1), 1u);
  EXPECT_STREQ(text, L"Mixed \u00e9t\u00e9 i");
  // A character passed in the pointer's low word comes back the same way.
  auto asPointer = [](wchar_t c) { return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)); };
  // The pointer value 0xE9 goes in and 0xC9 comes out, so the results are compared as pointers and
  // not read as strings.
  EXPECT_EQ(CharUpperW(asPointer(L'\u00e9')), asPointer(L'\u00c9'));
  EXPECT_EQ(CharLowerW(asPointer(L'Q')), asPointer(L'q'));
}

TEST(NlsString, LstrFunctions) {
  EXPECT_EQ(lstrlenW(L"abc"), 3);
  // A null string has length 0 instead of being an error.
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrcmpiW(L"Hello", L"hELLO"), 0);
  EXPECT_NE(lstrcmpiW(L"caf\u00e9", L"cafe"),
            0);  // case is ignored, accents are not
  EXPECT_EQ(lstrcmpW(L"abc", L"abc"), 0);
  // Linguistic, not ordinal: 'a' sorts before 'B' although 0x61 > 0x42.
  EXPECT_LT(lstrcmpW(L"a", L"B"), 0);
  // Ordinal order would give this result too; the pair above is the one that tells the two orders
  // apart.
  EXPECT_GT(lstrcmpW(L"b", L"A"), 0);
  EXPECT_LT(lstrcmpW(L"abc", L"abd"), 0);
  // A null string sorts before a non-empty one.
  EXPECT_LT(lstrcmpW(nullptr, L"a"), 0);
}

TEST(NlsString, CharacterClassPredicates) {
  struct Case {
    wchar_t ch;
    BOOL alpha;
    BOOL alnum;
  } cases[] = {
      {L'a', TRUE, TRUE},  {L'\u00e9', TRUE, TRUE}, {L'\u4e2d', TRUE, TRUE},
      {L'7', FALSE, TRUE}, {L'-', FALSE, FALSE},    {L' ', FALSE, FALSE},
  };
  for (const auto& c : cases) {
    // Compared with TRUE itself, so a predicate that returned some other non-zero value would fail
    // here.
    EXPECT_EQ(IsCharAlphaW(c.ch), c.alpha) << int(c.ch);
    EXPECT_EQ(IsCharAlphaNumericW(c.ch), c.alnum) << int(c.ch);
  }
}

TEST(NlsString, StringTypes) {
  // Every required bit must be set and every forbidden bit clear; bits in neither mask are left
  // unchecked.
  struct Case {
    DWORD type;
    wchar_t ch;
    WORD required;
    WORD forbidden;
  } cases[] = {
      {CT_CTYPE1, L'A', C1_UPPER | C1_ALPHA | C1_XDIGIT | C1_DEFINED, C1_LOWER | C1_DIGIT},
      {CT_CTYPE1, L'\u00e9', C1_LOWER | C1_ALPHA, C1_UPPER | C1_XDIGIT},
      {CT_CTYPE1, L'5', C1_DIGIT | C1_XDIGIT, C1_ALPHA},
      {CT_CTYPE1, L' ', C1_SPACE | C1_BLANK, C1_PUNCT},
      {CT_CTYPE1, L'\n', C1_SPACE | C1_CNTRL, C1_BLANK},
      {CT_CTYPE1, L',', C1_PUNCT, C1_ALPHA},
      {CT_CTYPE3, L'\u0301', C3_NONSPACING | C3_DIACRITIC, C3_ALPHA},
      {CT_CTYPE3, L'a', C3_ALPHA | C3_HALFWIDTH, C3_NONSPACING},
      {CT_CTYPE3, L'\u4e2d', C3_IDEOGRAPH | C3_ALPHA | C3_FULLWIDTH, C3_NONSPACING},
      {CT_CTYPE3, L'\u30a2', C3_KATAKANA, C3_HIRAGANA},
      {CT_CTYPE3, L'\u3042', C3_HIRAGANA, C3_KATAKANA},
      {CT_CTYPE3, L'$', C3_SYMBOL, C3_ALPHA},
      {CT_CTYPE2, L'a', C2_LEFTTORIGHT, 0},
      {CT_CTYPE2, L'\u05d0', C2_RIGHTTOLEFT, 0},
      {CT_CTYPE2, L'1', C2_EUROPENUMBER, 0},
  };
  for (const auto& c : cases) {
    WORD type = 0;
    ASSERT_TRUE(GetStringTypeW(c.type, &c.ch, 1, &type));
    // CT_CTYPE2 yields one class number, not a set of bits. C2_EUROPENUMBER is 3, which contains
    // the bits of C2_LEFTTORIGHT (1) and C2_RIGHTTOLEFT (2), so a mask test would accept the wrong
    // class.
    if (c.type == CT_CTYPE2) {
      EXPECT_EQ(type, c.required) << int(c.ch);
    } else {
      EXPECT_EQ(type & c.required, c.required) << std::hex << int(c.ch) << " " << type;
      EXPECT_EQ(type & c.forbidden, 0) << std::hex << int(c.ch) << " " << type;
    }
  }
  // -1 classifies the terminator too; nothing past it is written.
  WORD types[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, L"a1", -1, types));
  EXPECT_NE(types[0] & C1_ALPHA, 0);
  EXPECT_NE(types[1] & C1_DIGIT, 0);
  EXPECT_EQ(types[2] & (C1_ALPHA | C1_DIGIT), 0);
  // Three entries are written, for 'a', '1' and the terminator, so the fourth keeps its 0xFFFF
  // fill.
  EXPECT_EQ(types[3], 0xFFFF);
  EXPECT_FALSE(GetStringTypeW(0x10, L"a", 1, types));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

// The first call has no buffer and returns the size to allocate; the second writes the text.
// Passing the explicit length keeps the terminator out of the result.
std::wstring Normalize(NORM_FORM form, const std::wstring& text) {
  int n = NormalizeString(form, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  EXPECT_GT(n, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = NormalizeString(form, text.c_str(), static_cast<int>(text.size()), out.data(), n);
  EXPECT_GT(n, 0);
  // The second call's count decides the final length, and a zero or negative failure result
  // becomes an empty string.
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

TEST(NlsString, NormalizationForms) {
  // Form C composes and form D decomposes. The K forms also replace compatibility characters: the
  // U+FB01 ligature becomes "fi" and the circled one U+2460 becomes "1".
  struct Case {
    NORM_FORM form;
    std::wstring in;
    std::wstring out;
  } cases[] = {
      {NormalizationC, L"e\u0301", L"\u00e9"},        {NormalizationD, L"\u00e9", L"e\u0301"},
      {NormalizationKC, L"\ufb01 \u2460", L"fi 1"},   {NormalizationKD, L"\ufb01\u00e9", L"fie\u0301"},
      {NormalizationC, L"\U0001F3B5", L"\U0001F3B5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalize(c.form, c.in), c.out) << int(c.form);
}

TEST(NlsString, NormalizationProtocol) {
  // -1 includes the terminator in the count.
  EXPECT_EQ(NormalizeString(NormalizationD, L"\u00e9", -1, nullptr, 0), 3);
  wchar_t out[4];
  EXPECT_EQ(NormalizeString(NormalizationD, L"\u00e9", -1, out, 4), 3);
  // Both strings are built with length 3, so the terminator is part of the comparison.
  EXPECT_EQ(std::wstring(out, 3), std::wstring(L"e\u0301\0", 3));
  SetLastError(0);
  // The result needs two units, e and U+0301, but there is room for one.
  EXPECT_EQ(NormalizeString(NormalizationD, L"\u00e9", 1, out, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Ends in a low surrogate with no high one before it. The array has no terminator, so its length
  // must be passed.
  const wchar_t bad[] = {L'a', L'b', static_cast<wchar_t>(0xDC00)};
  EXPECT_LE(NormalizeString(NormalizationC, bad, 3, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // The NORM_FORM values are 1, 2, 5 and 6, so 3 names no form.
  EXPECT_EQ(NormalizeString(static_cast<NORM_FORM>(3), L"a", 1, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(IsNormalizedString(NormalizationC, L"\u00e9", -1));
  EXPECT_FALSE(IsNormalizedString(NormalizationC, L"e\u0301", -1));
}

// Lower-case in a locale, decompose, drop the combining marks: how the
// player's search folds text so that accents do not matter.
std::wstring FoldForSearch(LCID lcid, const std::wstring& text) {
  wchar_t name[32];
  // The "?" marks an unknown locale and matches none of the expected results.
  if (LCIDToLocaleName(lcid, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return L"?";
  std::wstring lower(text.size(), L'\0');
  LCMapStringEx(name, LCMAP_LOWERCASE, text.c_str(), static_cast<int>(text.size()), lower.data(),
                static_cast<int>(lower.size()), nullptr, nullptr, 0);
  // Allows four output units for each input unit instead of asking for the size first. If the call
  // fails, n is 0 or less and the folded text is empty.
  std::wstring decomposed(text.size() * 4, L'\0');
  int n = NormalizeString(NormalizationKD, lower.c_str(), static_cast<int>(lower.size()), decomposed.data(),
                          static_cast<int>(decomposed.size()));
  decomposed.resize(static_cast<size_t>(std::max(n, 0)));
  // The spare element keeps the array non-empty even when there is no text.
  std::vector<WORD> types(decomposed.size() + 1);
  if (!decomposed.empty())
    GetStringTypeW(CT_CTYPE3, decomposed.c_str(), static_cast<int>(decomposed.size()), types.data());
  std::wstring result;
  for (size_t i = 0; i < decomposed.size(); ++i)
    if (!(types[i] & C3_NONSPACING)) result += decomposed[i];
  return result;
}

TEST(NlsString, SearchFoldingScenario) {
  EXPECT_EQ(FoldForSearch(0x0409, L"Caf\u00e9 \u00c5NGSTR\u00d6M"), L"cafe angstrom");
  // Form KD is what splits the ligature; form D would leave it whole.
  EXPECT_EQ(FoldForSearch(0x0409, L"\ufb01ne"), L"fine");
  // Dotless i has no decomposition, so it survives the folding.
  EXPECT_EQ(FoldForSearch(0x041f, L"ISPARTA"),
            L"\u0131sparta");  // Turkish: I lowers to dotless i
  EXPECT_EQ(FoldForSearch(0x0409, L"ISPARTA"), L"isparta");
}

}  // namespace
