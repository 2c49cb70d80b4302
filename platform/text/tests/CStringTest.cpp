/*
 * Pins down the behaviour of CString and its narrow counterpart CStringA, from construction and
 * buffer access to searching, editing and formatting. Most tests build a small string, apply one
 * family of operations and compare the text and return values with literals. Several run as a
 * sequence on one object, so a step's expected value depends on the steps before it. The resource
 * tests also share the process-wide string loader, which must be unset again after use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <unordered_map>
#include <vector>

#include "platform/text/atlstr.h"

namespace {

TEST(CString, ConstructsFromWideNarrowAndRepeatedCharacters) {
  CString fromNull(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(fromNull.IsEmpty());
  EXPECT_STREQ(CString("caf\xC3\xA9 \xE2\x99\xAA").GetString(), L"caf\u00e9 \u266a");
  // Narrow strings hold UTF-8, so U+00E9 becomes the two bytes C3 A9.
  EXPECT_STREQ(CStringA(L"caf\u00e9").GetString(), "caf\xC3\xA9");
  EXPECT_STREQ(CString(L"abcdef", 3).GetString(), L"abc");
  EXPECT_STREQ(CString(L'x', 4).GetString(), L"xxxx");
  EXPECT_STREQ(CString(L'x', 0).GetString(), L"");
  EXPECT_STREQ(CStringW(CStringA("\xE2\x82\xAC")).GetString(), L"\u20ac");
  CString moved(CString(L"moved"));
  CString copy = moved;
  // Writing to the copy must not show through in the string it was copied from.
  copy.SetAt(0, L'M');
  EXPECT_STREQ(moved.GetString(), L"moved");
  EXPECT_STREQ(copy.GetString(), L"Moved");
  EXPECT_EQ(copy.GetLength(), 5);
}

// Relies on no loader being installed at this point; the small pointer value must be taken as an
// id and not read as text.
TEST(CString, ResourceIdPointerLoadsNothingWithoutALoader) {
  // MAKEINTRESOURCE(101): a small integer passed as a text pointer.
  CString s(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(101)));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_FALSE(s.LoadString(101));
}

TEST(CString, ResourceIdPointerUsesTheInstalledLoader) {
  qmv::platform::SetStringResourceLoader([](HINSTANCE, UINT id, std::wstring& text) {
    if (id != 7 && id != 8) return false;
    text = id == 7 ? L"Open File" : L"%d files, %s";
    return true;
  });
  CString formatted;
  formatted.Format(8u, 3, L"done");
  EXPECT_STREQ(formatted, L"3 files, done");
  // The loader refuses id 9, and a format that can't be loaded leaves the string empty, dropping
  // the earlier text.
  formatted.Format(9u, 3);
  EXPECT_TRUE(formatted.IsEmpty());
  CString s(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(7)));
  CStringA narrow;
  EXPECT_TRUE(narrow.LoadString(7));
  EXPECT_FALSE(narrow.LoadString(9));
  // Removed before the last checks, which shows that the strings keep their own text, and so that
  // later tests start without a loader.
  qmv::platform::SetStringResourceLoader(nullptr);
  EXPECT_STREQ(s.GetString(), L"Open File");
  EXPECT_STREQ(narrow.GetString(), "Open File");
}

// Reading at the length or at a negative index yields a null character, and writing past the end
// is ignored.
TEST(CString, AccessOutsideTheTextIsHarmless) {
  CString s(L"ab");
  EXPECT_EQ(s[1], L'b');
  EXPECT_EQ(s.GetAt(2), L'\0');
  EXPECT_EQ(s.GetAt(-1), L'\0');
  s.SetAt(5, L'z');
  EXPECT_STREQ(s, L"ab");
  const wchar_t* p = s;
  EXPECT_EQ(std::wcslen(p), 2u);
}

TEST(CString, BufferProtocol) {
  CString s(L"abc");
  wchar_t* buffer = s.GetBuffer(10);
  std::wcscpy(buffer, L"hello");
  // With no argument the length is found from the terminator that wcscpy wrote.
  s.ReleaseBuffer();
  EXPECT_STREQ(s, L"hello");
  EXPECT_EQ(s.GetLength(), 5);

  buffer = s.GetBufferSetLength(3);
  buffer[0] = L'H';
  // The explicit length cuts "Hel" to "He".
  s.ReleaseBuffer(2);
  EXPECT_STREQ(s, L"He");

  buffer = s.GetBuffer(8);
  std::wmemcpy(buffer, L"12345678", 8);
  // The eight characters were written without a terminator, so the length has to be given here.
  s.ReleaseBufferSetLength(8);
  EXPECT_STREQ(s, L"12345678");

  s.Preallocate(100);
  EXPECT_GE(s.GetAllocLength(), 100);
  EXPECT_STREQ(s, L"12345678");
  s.Truncate(4);
  EXPECT_STREQ(s, L"1234");
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, AppendingAndConcatenation) {
  CString s(L"a");
  s += L"b";
  s += L'c';
  s += CString(L"d");
  s += "\xC3\xA9";
  // The count limits the source, so only "xy" is added.
  s.Append(L"xyz", 2);
  s.AppendChar(L'!');
  EXPECT_STREQ(s, L"abcd\u00e9xy!");
  CString joined = L"<" + CString(L"m") + L">" + L'.';
  EXPECT_STREQ(joined, L"<m>.");
  EXPECT_STREQ(L'[' + CString(L"x"), L"[x");
  CStringA narrow("n");
  narrow += L"\u00e9";
  EXPECT_STREQ(narrow, "n\xC3\xA9");
}

// Each row gives the expected signs for the exact and the case-blind comparison. The collating
// variants are held to the same signs, so the rows suit both orders.
TEST(CString, ComparisonFamily) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int compare;
    int compareNoCase;
  } cases[] = {
      {L"abc", L"abc", 0, 0},  {L"abc", L"ABC", 1, 0}, {L"abc", L"abd", -1, -1},
      {L"ab", L"abc", -1, -1}, {L"", L"", 0, 0},       {L"\u00c9t\u00e9", L"\u00e9T\u00c9", -1, 0},
      {L"_", L"A", 1, -1},  // folding is to lower case, which puts '_' before
                            // letters
  };
  for (const auto& c : cases) {
    CString a(c.a);
    // Only the sign of a comparison is fixed, not its size.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    EXPECT_EQ(sign(a.Compare(c.b)), c.compare) << c.a << L" vs " << c.b;
    EXPECT_EQ(sign(a.CompareNoCase(c.b)), c.compareNoCase) << c.a;
    EXPECT_EQ(sign(a.Collate(c.b)), c.compare);
    EXPECT_EQ(sign(a.CollateNoCase(c.b)), c.compareNoCase);
    EXPECT_EQ(a == c.b, c.compare == 0);
    EXPECT_EQ(c.b != a, c.compare != 0);
    EXPECT_EQ(a < CString(c.b), c.compare < 0);
  }
  EXPECT_TRUE(CString(L"x") == L'x');
  EXPECT_TRUE(CString() == static_cast<const wchar_t*>(nullptr));
}

// Out-of-range positions and counts are clamped, not rejected. Mid(-3, 2) starts at 0 and keeps
// its count of 2, giving "ab". The Span arguments are sets of characters, so "bac" matches the
// leading "abc".
TEST(CString, Extraction) {
  CString s(L"abcdef");
  struct Case {
    CString got;
    const wchar_t* expected;
  } cases[] = {
      {s.Left(2), L"ab"},
      {s.Left(-1), L""},
      {s.Left(99), L"abcdef"},
      {s.Right(2), L"ef"},
      {s.Right(99), L"abcdef"},
      {s.Mid(2), L"cdef"},
      {s.Mid(2, 2), L"cd"},
      {s.Mid(-3, 2), L"ab"},
      {s.Mid(9), L""},
      {s.Mid(4, 99), L"ef"},
      {s.SpanIncluding(L"bac"), L"abc"},
      {s.SpanIncluding(L"x"), L""},
      {s.SpanExcluding(L"dx"), L"abc"},
      {s.SpanExcluding(L""), L"abcdef"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.expected);
}

TEST(CString, Searching) {
  CString s(L"a.b.c");
  EXPECT_EQ(s.Find(L'.'), 1);
  EXPECT_EQ(s.Find(L'.', 2), 3);
  // The start index is inclusive: index 4 is 'c', with no dot from there on.
  EXPECT_EQ(s.Find(L'.', 4), -1);
  EXPECT_EQ(s.Find(L'.', 99), -1);
  EXPECT_EQ(s.Find(L"b.c"), 2);
  EXPECT_EQ(s.Find(L"b.c", 3), -1);
  // An empty pattern matches at the start position itself.
  EXPECT_EQ(s.Find(L"", 2), 2);
  EXPECT_EQ(s.Find(L"zz"), -1);
  EXPECT_EQ(s.ReverseFind(L'.'), 3);
  EXPECT_EQ(s.ReverseFind(L'z'), -1);
  // The earliest position in the text wins, not the first character of the set: 'b' is at 2, 'c'
  // at 4.
  EXPECT_EQ(s.FindOneOf(L"cb"), 2);
  EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
}

// Replace and Remove return how many matches they handled, while Insert and Delete return the new
// length. The calls build on each other, so changing one shifts the expectations below it.
TEST(CString, EditingReturnsDocumentedCounts) {
  CString s(L"one two one");
  EXPECT_EQ(s.Replace(L"one", L"1"), 2);
  EXPECT_STREQ(s, L"1 two 1");
  EXPECT_EQ(s.Replace(L"", L"x"), 0);
  EXPECT_EQ(s.Replace(L"two", L""), 1);
  EXPECT_STREQ(s, L"1  1");
  EXPECT_EQ(s.Replace(L' ', L'_'), 2);
  EXPECT_STREQ(s, L"1__1");
  EXPECT_EQ(s.Remove(L'_'), 2);
  EXPECT_STREQ(s, L"11");
  EXPECT_EQ(s.Insert(1, L'-'), 3);
  // A position past the end appends, and the negative one below inserts at the front.
  EXPECT_EQ(s.Insert(99, L"end"), 6);
  EXPECT_EQ(s.Insert(-4, L"<"), 7);
  EXPECT_STREQ(s, L"<1-1end");
  // Removes "-1" from "<1-1end", leaving five characters.
  EXPECT_EQ(s.Delete(2, 2), 5);
  EXPECT_STREQ(s, L"<1end");
  EXPECT_EQ(s.Delete(3, 99), 3);
  EXPECT_EQ(s.Delete(99), 3);
  EXPECT_STREQ(s, L"<1e");
  CString self(L"aa");
  // Inserted text is not searched again; otherwise replacing "a" with "aa" would never finish.
  EXPECT_EQ(self.Replace(L"a", L"aa"), 2);
  EXPECT_STREQ(self, L"aaaa");
}

TEST(CString, CaseAndReverse) {
  CString s(L"Stra\u00dfe \u00c9T\u00c9 i");
  s.MakeUpper();
  EXPECT_STREQ(s, L"STRA\u00dfE \u00c9T\u00c9 I");  // simple mapping keeps the sharp s
  s.MakeLower();
  EXPECT_STREQ(s, L"stra\u00dfe \u00e9t\u00e9 i");
  CStringA a("Caf\xC3\xA9");
  a.MakeUpper();
  // Narrow text is mapped by character, not by byte: C3 A9 becomes C3 89.
  EXPECT_STREQ(a, "CAF\xC3\x89");
  EXPECT_STREQ(CString(L"abc").MakeReverse(), L"cba");
}

TEST(CString, Trimming) {
  struct Case {
    CString got;
    const wchar_t* expected;
  } cases[] = {
      {CString(L" \t a b \r\n").Trim(), L"a b"},
      {CString(L"  a ").TrimLeft(), L"a "},
      {CString(L"  a ").TrimRight(), L"  a"},
      {CString(L"xxaxx").Trim(L'x'), L"a"},
      {CString(L"-=a=-").Trim(L"=-"), L"a"},
      {CString(L"-=a=-").TrimLeft(L"-"), L"=a=-"},
      {CString(L"   ").Trim(), L""},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.expected);
}

TEST(CString, TokenizeWalksTokensAndEndsWithMinusOne) {
  CString s(L";;a;bb;;c;");
  int pos = 0;
  std::vector<std::wstring> tokens;
  // pos carries the state between calls and turns -1 only on the call that finds no further token,
  // so "c" is still collected. Runs of delimiters yield no empty tokens.
  for (CString t = s.Tokenize(L";", pos); pos != -1; t = s.Tokenize(L";", pos)) tokens.emplace_back(t.GetString());
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"bb", L"c"}));
  pos = 0;
  EXPECT_STREQ(CString(L";;;").Tokenize(L";", pos), L"");
  EXPECT_EQ(pos, -1);
  pos = 1;
  // With no delimiters the rest of the text from pos is one token.
  EXPECT_STREQ(CString(L"abc").Tokenize(L"", pos), L"bc");
}

// In a wide format %s takes wide text and %S narrow text; in a narrow format the two swap, as the
// CStringA case shows.
TEST(CString, FormatUsesWindowsRules) {
  CString s;
  s.Format(L"%s|%S|%d|%5.2f|%I64u|%c", L"wide", "narrow", -7, 3.14159, 12345678901234ULL, L'z');
  EXPECT_STREQ(s, L"wide|narrow|-7| 3.14|12345678901234|z");
  CString name(L"track");
  s.Format(L"[%s]", name);  // a CString passes as its text, as on Windows
  EXPECT_STREQ(s, L"[track]");
  s.AppendFormat(L"%03d", 5);
  EXPECT_STREQ(s, L"[track]005");
  // The %n conversion is refused. AppendFormat then keeps the existing text, while Format leaves
  // the string empty.
  s.AppendFormat(L"%n", nullptr);
  EXPECT_STREQ(s, L"[track]005");
  s.Format(L"%n", nullptr);
  EXPECT_TRUE(s.IsEmpty());
  CStringA a;
  a.Format("%s=%S", "k", L"\u00e9");
  EXPECT_STREQ(a, "k=\xC3\xA9");
}

// Equal text must reach the same entry whether the key is a CString or a literal: 1 plus 10 gives
// 11 under "a", with two entries in all.
TEST(CString, KeysUnorderedMaps) {
  std::unordered_map<CString, int> map;
  map[CString(L"a")] = 1;
  map[L"b"] = 2;
  map[CString(L"a")] += 10;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map[L"a"], 11);
  EXPECT_NE(std::hash<CString>()(CString(L"xyz")), std::hash<CString>()(CString(L"xyw")));
}

}  // namespace
