#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subtitles/text/Readers.h"
#include "subtitles/text/RealText.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using Lines = std::map<std::pair<int, int>, std::wstring>;

Lines ParseLines(const std::wstring& text, bool* ok = nullptr) {
  CRealTextParser parser;
  const bool parsed = parser.Parse(text);
  if (ok) *ok = parsed;
  return parser.document.lines;
}

TEST(RealTextParser, TimeTagsCutTheRunningText) {
  struct Case {
    const wchar_t* text;
    Lines lines;
  };
  const Case cases[] = {
      {L"\n<window>\n<time begin=1/>Hello<time begin=3/><clear/>World\n</window>",
       {{{1000, 3000}, L"Hello"}, {{3000, 7000}, L"World\n"}}},
      {L"\n<window>\n<time begin=1/>Hello<time begin=3/>World\n</window>",
       {{{1000, 3000}, L"Hello"}, {{3000, 7000}, L"HelloWorld\n"}}},
      {L"<window>Intro<time begin=2/>x<clear/>", {{{0, 2000}, L"Intro"}, {{2000, 6000}, L""}}},
      {L"<window><time begin=5/>a<time begin=3/><clear/>b</window>", {{{5000, 9000}, L"a"}, {{3000, 7000}, L"b"}}},
      {L"<window><time begin=1 end=2/>a<time begin=1 end=2/><clear/>b</window>", {{{1000, 2000}, L"b"}}},
      {L"<window><time begin='0:00:02.5' end=\"0:02\"/>t</window>", {{{2500, 20}, L"t"}}},
      {L"<WINDOW><Time Begin=1/><B>bold</B><br/><i>x<FONT size=10 color=Red face=\"A B\">y</font><font size=+2>z</font>"
       L"<font size=30>w</font></WINDOW>",
       {{{1000, 5000},
         L"<b>bold</b>\n<i>x<font color=\"Red\" face=\"A B\">y</font><font size=\"+2\">z</font><font>w"
         L"</font>"}}},
  };
  for (const Case& c : cases) {
    Lines expected = c.lines;
    for (auto it = expected.begin(); it != expected.end();) it = it->second.empty() ? expected.erase(it) : ++it;
    bool ok = false;
    EXPECT_EQ(expected, ParseLines(c.text, &ok)) << CStringA(c.text).GetString();
    EXPECT_TRUE(ok);
  }
}

TEST(RealTextParser, UnreadableInputFailsTheWholeParse) {
  for (const wchar_t* text :
       {L"<window><time begin=1/>text at the end", L"<window><!-- comment>", L"<window><", L"<window><time begin=1"}) {
    bool ok = true;
    ParseLines(text, &ok);
    EXPECT_FALSE(ok) << CStringA(text).GetString();
  }
  // A quoted value stops at "/", which then closes the tag.
  bool ok = false;
  EXPECT_EQ((Lines{{{1000, 5000}, L"a"}}), ParseLines(L"<window><time begin=\"1/>a</window>", &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(2500, CRealTextParser::TimeFromString(L"0:00:02.5"));
  EXPECT_EQ(1250, CRealTextParser::TimeFromString(L"1.25"));
  EXPECT_EQ(2000, CRealTextParser::TimeFromString(L"2"));
  EXPECT_EQ(20, CRealTextParser::TimeFromString(L"0:02"));
  EXPECT_EQ(3723004, CRealTextParser::TimeFromString(L"1:02:03.004"));
}

class RealTextReader : public SubtitleFileTest {};

TEST_F(RealTextReader, OpensIntoEntries) {
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.rt",
                             "<window type=generic>\n<time begin=1/><b>Hello</b>\n<time begin=3/><clear/>"
                             "World\n</window>\n"),
                       L""));
  EXPECT_EQ(TYPE_RT, sts.subtitleType);
  ASSERT_EQ(2u, sts.GetCount());
  EXPECT_EQ(CString(L"{\\b1}Hello{\\b}"), sts[0].text);
  EXPECT_EQ(10000000, sts[0].start);
  EXPECT_EQ(30000000, sts[0].end);
  EXPECT_EQ(CString(L"World"), sts[1].text);
  EXPECT_EQ(70000000, sts[1].end);
  CSimpleTextSubtitle refused;
  EXPECT_FALSE(refused.Open(Write("b.rt", "<time begin=1/>x\n</window>\n"), L""));
}

}  // namespace
