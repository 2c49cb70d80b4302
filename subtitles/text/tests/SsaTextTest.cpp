#include <gtest/gtest.h>

#include "subtitles/text/SsaText.h"

namespace {

constexpr int kShiftJis = 128;
// "ボ" and "マ" in Shift-JIS: their trail bytes are "{" and "}".
const CString kBo = CString(L"\x83\x7B");
const CString kMa = CString(L"\x83\x7D");

TEST(SsaText, TrailBytesAreNeverBraces) {
  const CString text = kBo + L"{\\b1}" + kMa;
  EXPECT_EQ(2, FindSsaChar(text, L'{', 0, false, kShiftJis));
  EXPECT_EQ(6, FindSsaChar(text, L'}', 0, false, kShiftJis));
  EXPECT_EQ(-1, FindSsaChar(text, L'}', 7, false, kShiftJis));
  // Read as Windows-1252 the same units are plain braces.
  EXPECT_EQ(1, FindSsaChar(text, L'{', 0, false, 0));
  EXPECT_EQ(CString(L"\u30DC{\\b1}\u30DE"), SsaBytesToWide(text, kShiftJis));
  EXPECT_EQ(text, SsaWideToBytes(CString(L"\u30DC{\\b1}\u30DE"), kShiftJis));
  EXPECT_EQ(kBo + kMa, StripSsaTags(text, false, kShiftJis));
  // Unicode search: a plain search with the start checked.
  EXPECT_EQ(-1, FindSsaChar(L"{a}", L'{', 3, true, 0));
  EXPECT_EQ(2, FindSsaChar(L"{a}", L'}', 1, true, 0));
}

TEST(SsaText, CharsetSwitchesInOverrideBlocks) {
  // Base Windows-1252; "\fe128" switches what follows to Shift-JIS, "\fe"
  // without digits switches back. Blocks themselves stay in the base set.
  const CString bytes = CString(L"\xE9{\\fe128}") + kBo + L"{\\fe}\xE9";
  EXPECT_EQ(CString(L"\u00E9{\\fe128}\u30DC{\\fe}\u00E9"), SsaBytesToWide(bytes, 0));
  EXPECT_EQ(bytes, SsaWideToBytes(L"\u00E9{\\fe128}\u30DC{\\fe}\u00E9", 0));
  // Without a closing brace the rest is ordinary text in the current set.
  EXPECT_EQ(CString(L"\u00E9{\\b1"), SsaBytesToWide(L"\xE9{\\b1", 0));
  // The scan follows the switch: in Shift-JIS the brace after 0x83 is a trail byte.
  const CString switched = CString(L"{\\fe128}\x83}x");
  EXPECT_EQ(10, FindSsaChar(switched, L'x', 0, false, 0));
  EXPECT_EQ(7, FindSsaChar(switched, L'}', 0, false, 0));
  EXPECT_EQ(-1, FindSsaChar(switched, L'}', 8, false, 0));
}

TEST(SsaText, UnencodableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(CString(L"a?\xE9"), WideToCharsetBytes(L"a\u4E00\u00E9", 0));
  EXPECT_EQ(CString(L"\x88\xEA"), WideToCharsetBytes(L"\u4E00", kShiftJis));
}

TEST(SsaText, StripKeepsItalicsAndBreaks) {
  EXPECT_EQ(CString(L"<i>one</i>\ntwo three\nfour"),
            StripSsaTags(L"{\\i1}one{\\i}\\N{\\b1}two\\hthree\\nfour", true, 1));
  EXPECT_EQ(CString(L"a{b"), StripSsaTags(L"a{b", true, 1));
}

TEST(SsaText, HtmlTagsAndColours) {
  EXPECT_EQ(CString(L"{\\i1}a{\\i} {\\b1}b{\\b} {\\u1}c{\\u} <I>d</I> <s>e</s>"),
            HtmlTagsToSsa(L"<i>a</i> <b>b</b> <u>c</u> <I>d</I> <s>e</s>"));
  EXPECT_EQ(CString(L"plain {\\i1}"), HtmlTagsToSsa(L"plain {\\i1}"));
  struct Case {
    const wchar_t* colour;
    const wchar_t* block;
  };
  const Case cases[] = {{L"red", L"{\\c&H0000ff&}"},     {L"ff8000", L"{\\c&H0080ff&}"},
                        {L"purple", L"{\\c&H800080&}"},  {L"nonsense", L"{\\c&Hffffff&}"},
                        {L"#ff0000", L"{\\c&Hffffff&}"}, {L"Red", L"{\\c&Hffffff&}"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CString(c.block), HtmlColorToSsaTag(CString(c.colour), CString(L"c"))) << c.colour;
  }
  EXPECT_EQ(std::wstring(L"{\\3c&H00ff00&}"), HtmlColorToSsaTag(std::wstring(L"lime"), std::wstring(L"3c")));
}

}  // namespace
