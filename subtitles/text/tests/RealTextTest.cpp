/*
 * Checks RealText subtitles at two levels. The parser tests feed wide strings to CRealTextParser
 * and compare its map from start and end in milliseconds to marked-up text. The reader tests write
 * files, open them through CSimpleTextSubtitle and check the entries, whose times are in units of
 * 100 ns and whose markup has become override blocks. Odd times are followed through both levels,
 * since the parser keeps some lines that the reader drops.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "subtitles/text/Readers.h"
#include "subtitles/text/RealText.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using Lines = std::map<std::pair<int, int>, std::wstring>;

// Runs a fresh parser on each call, so no text or time carries over between cases. The lines come
// back even when the parse fails; pass ok to tell the two outcomes apart.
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
    // An empty text in the table marks a line that the parser must leave out, so it is erased
    // before comparing. Taking the iterator from erase keeps the loop valid.
    for (auto it = expected.begin(); it != expected.end();) it = it->second.empty() ? expected.erase(it) : ++it;
    bool ok = false;
    EXPECT_EQ(expected, ParseLines(c.text, &ok)) << CStringA(c.text).GetString();
    EXPECT_TRUE(ok);
  }
}

TEST(RealTextParser, UnreadableInputFailsTheWholeParse) {
  // Each input stops in the middle of something: text with no tag after it, an open comment, a
  // bare bracket, an unfinished tag. A missing closing window tag alone is no failure, as the case
  // above that ends in a clear tag shows.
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
  // With colons but no point, the last field is a decimal fraction of a second: "02" is 0.02 s, or
  // 20 ms.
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
  // The line break before the next time tag is gone from the entry, and the HTML bold pair has
  // become override blocks.
  EXPECT_EQ(CString(L"{\\b1}Hello{\\b}"), sts[0].text);
  EXPECT_EQ(10000000, sts[0].start);
  EXPECT_EQ(30000000, sts[0].end);
  EXPECT_EQ(CString(L"World"), sts[1].text);
  // No end is given, so 3 s plus the default 4 s makes 7 s, or 70000000 units.
  EXPECT_EQ(70000000, sts[1].end);
  CSimpleTextSubtitle refused;
  EXPECT_FALSE(refused.Open(Write("b.rt", "<time begin=1/>x\n</window>\n"), L""));
}

// Times beyond an int of milliseconds are held at its ends, however many
// digits or fields they have; a line's default end stops at the last time.
TEST(RealTextParser, HugeTimesHoldAtTheEnds) {
  // INT_MAX milliseconds is 596:31:23.647: 2147483 seconds and 647 ms. One millisecond more must
  // hold there instead of wrapping to a negative time.
  const struct {
    const wchar_t* text;
    int ms;
  } times[] = {
      {L"596:31:23.647", INT_MAX},
      {L"596:31:23.648", INT_MAX},
      {L"99999999999999999999", INT_MAX},
      {L"-99999999999999999999", INT_MIN},
      {L"9223372036854775807:0:0.0", INT_MAX},
      {L"1:1:1:1:1:1:1:1:1:1:1:1:1:1:1", INT_MAX},
      {L"0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:5", 500},
  };
  for (const auto& t : times) EXPECT_EQ(t.ms, CRealTextParser::TimeFromString(t.text)) << CStringA(t.text).GetString();

  // 596:31:22.647 is INT_MAX - 1000, so the default 4 seconds would overflow and the line gets
  // only 1 second. An end before its start is kept here as written.
  const struct {
    const wchar_t* text;
    Lines lines;
  } cases[] = {
      {L"<window><time begin=\"596:31:22.647\"/>late</window>", {{{INT_MAX - 1000, INT_MAX}, L"late"}}},
      {L"<window><time begin=\"1\"/>a<time begin=\"596:31:22.647\"/><clear/>b</window>",
       {{{1000, INT_MAX - 1000}, L"a"}, {{INT_MAX - 1000, INT_MAX}, L"b"}}},
      {L"<window><time begin=\"5\" end=\"2\"/>backwards</window>", {{{5000, 2000}, L"backwards"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, ParseLines(c.text)) << CStringA(c.text).GetString();
}

TEST_F(RealTextReader, LateAndBackwardLinesBecomeNoWrongEntries) {
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("late.rt",
                             "<window>\n<time begin=\"5\" end=\"2\"/>backwards\n"
                             "<time begin=\"596:31:22.647\"/><clear/>late\n</window>\n"),
                       L""));
  // The backwards line, which the parser keeps, yields no entry.
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_EQ(CString(L"late"), sts[0].text);
  // The cast comes before the multiplication because the product does not fit an int.
  EXPECT_EQ(static_cast<STSTime>(INT_MAX - 1000) * 10000, sts[0].start);
  EXPECT_EQ(static_cast<STSTime>(INT_MAX) * 10000, sts[0].end);
}

}  // namespace
