/*
 * Checks how MicroDVD, MPL2 and SAMI captions turn into entries with times, override tags and a
 * style. The translators are called directly on strings, while the fixture tests write a small
 * document to disk, open it with CSimpleTextSubtitle and compare the flattened entries with a
 * list. Entry times are frame numbers when timingMode is 1 and units of 100 ns when it is 0, so
 * expected values are written either as bare frames or as milliseconds times kMs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

struct StyledCue {
  STSTime start, end;
  std::wstring text;
  std::wstring style;
  bool operator==(const StyledCue&) const = default;
};

// Lets a failed comparison print readable cues. The style takes part in the comparison but is not
// printed, so cues that look alike in the output may differ in it.
std::ostream& operator<<(std::ostream& os, const StyledCue& c) {
  return os << "[" << c.start << "," << c.end << ") " << CStringA(c.text.c_str()).GetString();
}

std::vector<StyledCue> StyledCues(const CSimpleTextSubtitle& sts) {
  std::vector<StyledCue> cues;
  for (size_t i = 0; i < sts.GetCount(); ++i)
    cues.push_back({sts[i].start, sts[i].end, sts[i].text.GetString(), sts[i].style.GetString()});
  return cues;
}

TEST(MicroDvdCodes, ReachAndTranslation) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // A capital code letter carries on past the |, a small one ends there: {Y:i}one|two has no
  // closing tag, while {y:i}one|two gets {\i} in front of \N. The case of the letters after the
  // colon does not matter, so {y:bU} sets and closes both bold and underline. {p:0} and {x:1} stay
  // in the text as they are.
  const Case cases[] = {
      {L"{Y:i}one|two", L"{\\i1}one\\Ntwo"},
      {L"{y:i}one|two", L"{\\i1}one{\\i}\\Ntwo"},
      {L"{h:128}a|b", L"{\\fe128}a{\\fe}\\Nb"},
      {L"{c:$0000FF}red", L"{\\c&Hff&}red"},
      {L"{f:DejaVu Sans}{s:20}x", L"{\\fnDejaVu Sans}{\\fs20.000000}x"},
      {L"{y:bU}x|y", L"{\\b1\\u1}x{\\b}{\\u}\\Ny"},
      {L"{o:10,20}{p:0}{x:1}t", L"{\\move(10,20,0,0,0,0)}{p:0}{x:1}t"},
      {L"open {brace", L"open {brace"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CString(c.out), MicroDvdToSsa(c.in, true, 1)) << CStringA(c.in).GetString();
  }
  // A slash counts for its own line only, so italics are closed before \N and opened again for the
  // second line.
  EXPECT_EQ(CString(L"{\\i1}a{\\i}\\N{\\i1}b"), Mpl2ToSsa(L"/a|/b", true, 1));
}

class TextReaders : public SubtitleFileTest {};

TEST_F(TextReaders, MicroDvdFramesStylesAndOpenEnds) {
  // The {DEFAULT} line gives no cue; its codes go into the Default style, where {p:0} becomes
  // alignment 8, the top center.
  const std::string sub =
      "{DEFAULT}{f:DejaVu Serif}{y:b}{p:0}{c:$00FF00}\n"
      "{10}{}first\n"
      "{40}{100}{y:i}second|line\n"
      "{200}{}last\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("m.txt", sub), L""));
  EXPECT_EQ(TYPE_SUB, sts.subtitleType);
  EXPECT_EQ(1, sts.timingMode);
  // With no later start to cut it, the last open-ended cue runs for 60 frames, from 200 to 260.
  const std::vector<StyledCue> expected = {
      {10, 40, L"first", L"Default"},  // open-ended, cut by the next start
      {40, 100, L"{\\i1}second{\\i}\\Nline", L"Default"},
      {200, 260, L"last", L"Default"},
  };
  EXPECT_EQ(expected, StyledCues(sts));
  const STSStyle& style = *sts.styles.Lookup(CString(L"Default"))->m_value;
  EXPECT_EQ(CString(L"DejaVu Serif"), style.fontName);
  EXPECT_EQ(8, style.alignment);
  EXPECT_EQ(0x00FF00u, style.colors[0]);
  EXPECT_FALSE(sts.defaultStyleGenerated);
  // Times come with the frame rate.
  int index = -2;
  // Two seconds at 25 frames a second is frame 50, which lies in the second cue, 40 to 100. The
  // index starts at -2 so that a call that leaves it untouched cannot pass.
  EXPECT_NE(nullptr, sts.SearchSegment(2 * 10000000LL, 25.0, &index));
  EXPECT_EQ(1, index);
}

TEST_F(TextReaders, Mpl2TenthsAndItalicLines) {
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("m.txt", "[10][25]/one|/two\n[30][40]plain\n"), L""));
  EXPECT_EQ(TYPE_SRT, sts.subtitleType);
  EXPECT_EQ(0, sts.timingMode);
  // MPL2 counts in tenths of a second: [10][25] is 1000 to 2500 ms.
  const std::vector<StyledCue> expected = {
      {1000 * kMs, 2500 * kMs, L"{\\i1}one{\\i}\\N{\\i1}two", L"Default"},
      {3000 * kMs, 4000 * kMs, L"plain", L"Default"},
  };
  EXPECT_EQ(expected, StyledCues(sts));
}

TEST_F(TextReaders, SamiCaptionsRunToTheNextMark) {
  // A caption holding only &nbsp; gives no entry but still ends the one before it, so Red stops at
  // 3000 and nothing is shown until 4000. The start may carry the unit ms. Line feeds in the
  // source are not line breaks; the <BR> is what becomes \N.
  const std::string smi =
      "<SAMI>\n<HEAD>\n<TITLE>A title</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\nP { margin: 0 }\n"
      ".ENCC { Name: English; }\n-->\n</STYLE>\n</HEAD>\n<BODY>\n"
      "<SYNC Start=1000><P Class=ENCC>\n<font color=\"#ff0000\">Red</font> and\n<i>more</i><BR>two<br/>three\n"
      "<SYNC Start=3000><P Class=ENCC>&nbsp;\n"
      "<SYNC START=4000ms><P>Caf&quot;e <font color=red size=2>x</font>\n"
      "<SYNC START=6000><P>&nbsp;\n</BODY>\n</SAMI>\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.smi", smi), L""));
  EXPECT_EQ(TYPE_SMI, sts.subtitleType);
  const std::vector<StyledCue> expected = {
      {1000 * kMs, 3000 * kMs, L"{\\c&H0000ff&}Red{\\c} and{\\i1}more{\\i}\\Ntwothree", L"Default"},
      {4000 * kMs, 6000 * kMs, L"Caf\"e {\\c&H0000ff&}x{\\c}", L"Default"},
  };
  EXPECT_EQ(expected, StyledCues(sts));

  CSimpleTextSubtitle none;
  EXPECT_FALSE(none.Open(Write("b.smi", "<html>no marker</html>\n"), L""));
}

// A mark too late to hold is the latest time the document holds; marks that
// go back give no entry for the caption before them.
TEST_F(TextReaders, SamiLateAndBackwardMarks) {
  // The last whole millisecond that fits, 922337203685477. The cue starting there ends at
  // LLONG_MAX, 5807 units of 100 ns later, so it is not empty.
  constexpr STSTime kLatest = LLONG_MAX / kMs;
  const struct {
    const char* marks;
    std::vector<StyledCue> cues;
  } cases[] = {
      {"<SYNC Start=1000><P>a\n<SYNC Start=99999999999999999999999><P>b\n",
       {{1000 * kMs, kLatest * kMs, L"a", L"Default"}, {kLatest * kMs, LLONG_MAX, L"b", L"Default"}}},
      {"<SYNC Start=1000><P>a\n<SYNC Start=922337203685477><P>b\n",
       {{1000 * kMs, kLatest * kMs, L"a", L"Default"}, {kLatest * kMs, LLONG_MAX, L"b", L"Default"}}},
      {"<SYNC Start=5000><P>a\n<SYNC Start=2000><P>b\n<SYNC Start=3000><P>&nbsp;\n",
       {{2000 * kMs, 3000 * kMs, L"b", L"Default"}}},
  };
  // Gives each case a file name of its own.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks);
    CSimpleTextSubtitle sts;
    ASSERT_TRUE(sts.Open(Write("t" + std::to_string(n++) + ".smi",
                               std::string("<SAMI>\n<BODY>\n") + c.marks + "</BODY>\n</SAMI>\n"),
                         L""));
    EXPECT_EQ(c.cues, StyledCues(sts));
  }
}

TEST(SamiText, ReplaceNoCaseGoesOnAfterTheReplacement) {
  CString text = L"A<BR>b<br>C";
  // The replacement contains the searched text, so a search that started again from the beginning
  // would never finish.
  ReplaceNoCase(text, L"<br>", L"<br><br>");
  EXPECT_EQ(CString(L"A<br><br>b<br><br>C"), text);
}

}  // namespace
