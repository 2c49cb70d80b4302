#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/WebVtt.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

TEST(WebVttCueText, MarkupClassesEntitiesAndAlignment) {
  struct Case {
    const wchar_t* in;
    const wchar_t* settings;
    const wchar_t* out;
  };
  const Case cases[] = {
      {L"<c.yellow>Hi</c>", L"", L"{\\c&H00ffff&}Hi"},
      {L"<c.yellow.bg_blue>A</c> B", L"", L"{\\c&H00ffff&}{\\3c&Hff0000&}A{\\r} B"},
      {L"<i>x</i> &lt;3 &amp; &nbsp;", L"", L"{\\i1}x{\\i}{\\r} <3 & \\h"},
      {L"<v Bob>Hi</v>", L"", L"Hi"},
      {L"<v Bob>Hi</v> there", L"", L"Hi{\\r} there"},
      {L"Hello", L"align:start line:0", L"{\\an1}Hello"},
      {L"Hello", L"size:50% align:right", L"{\\an3}Hello"},
      {L"<00:00:01.000>a<c.red.unknown>b</c><ruby>c</ruby>", L"", L"a{\\c&H0000ff&}b<ruby>c</ruby>"},
      {L"a < b", L"", L"a < b"},
      {L"<lang en>x</lang><B>y</B>", L"", L"x{\\r}<B>y</B>"},
  };
  for (const Case& c : cases) {
    CString text = c.in;
    ConvertWebVttCueText(text, c.settings, WebVttBuiltInClasses());
    EXPECT_EQ(CString(c.out), text) << CStringA(c.in).GetString();
  }
}

TEST(WebVttCueText, CssColourProperties) {
  struct Case {
    const wchar_t* block;
    const wchar_t* name;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L" color: lime; ", L"color", L"lime"},
      {L"background-color: #ff8000; ", L"color", L""},
      {L"background-color: #ff8000;", L"background-color", L"ff8000"},
      {L"font-size: 2em; color : rgb( 0 , 0 , 255 ) ;", L"color", L"ff"},
      {L"color: rgb(255,0,0);", L"color", L"ff0000"},
      {L"color: red", L"color", L""},  // the last declaration needs its ";"
  };
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.value), FindCssColorProperty(c.block, c.name)) << c.block;
}

TEST(WebVttCueText, EmbeddedCueSettings) {
  CString text = L"12\nalign:end\nText";
  EXPECT_EQ(CString(L"align:end"), ExtractWebVttCueSettings(text));
  EXPECT_EQ(CString(L"Text"), text);
  CSimpleTextSubtitle sts;
  sts.subtitleType = TYPE_VTT;
  sts.Add(L"12\r\nalign:end\r\n<i>Text</i>", true, 0, 10);
  sts.Add(L"<c.red></c>", true, 20, 30);  // nothing left: no entry
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_EQ(CString(L"{\\an3}{\\i1}Text{\\i}"), sts[0].text);
}

class WebVttReader : public SubtitleFileTest {};

TEST_F(WebVttReader, CuesStylesAndRepeats) {
  const std::string vtt =
      "\xEF\xBB\xBFWEBVTT - title\nKind: captions\n\n"
      "STYLE\n::cue { color: lime; }\n/* ::cue(.yellow) { color: red; } */\n"
      "::cue(.yellow) { color: #ff8000; }\n"
      "1\n00:00:01.000 --> 00:00:02.500 align:start\nHello\n\n"
      "01:02.500 --> 01:03.000\n<c.yellow>Hi</c>\nsecond line\n\n"
      "01:02.500 --> 01:03.000\n<c.yellow>Hi</c>\nsecond line\n\n"
      "NOTE a note\n\n"
      "STYLE\n::cue { color: red; }\n\n"
      "01:04.000 --> 01:05.000\n<c.yellow>Hi</c>\nsecond line\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.vtt", vtt), L""));
  EXPECT_EQ(TYPE_VTT, sts.subtitleType);
  ASSERT_EQ(3u, sts.GetCount());
  EXPECT_EQ(10000000, sts[0].start);
  EXPECT_EQ(25000000, sts[0].end);
  EXPECT_EQ(CString(L"{\\an1}{\\c&H00ff00&}Hello"), sts[0].text);
  EXPECT_EQ(62500 * kMs, sts[1].start);
  EXPECT_EQ(CString(L"{\\c&H00ff00&}{\\c&H0080ff&}Hi{\\c&H00ff00&}\\N{\\c&H00ff00&}second line"), sts[1].text);
  EXPECT_EQ(64000 * kMs, sts[2].start);

  CSimpleTextSubtitle no;
  EXPECT_FALSE(no.Open(Write("b.vtt", "WEBVT\n\n00:01.000 --> 00:02.000\nx\n"), L""));
}

TEST_F(WebVttReader, AStyleBlockEndedByATimingLineKeepsTheCue) {
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("c.vtt",
                             "WEBVTT\n\nSTYLE\n::cue(.x) { color: red; }\n00:01.000 --> 00:02.000\n"
                             "<c.x>text</c>\n\n00:03.000 --> 00:04.000\n"),
                       L""));
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_EQ(CString(L"{\\c&H0000ff&}text"), sts[0].text);
}

TEST_F(WebVttReader, ACueTimeBeyondAnyTimeIsAMalformedCue) {
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("t.vtt",
                             "WEBVTT\n\n00:01.000 --> 00:02.000\nfirst\n\n"
                             "999999999:00:01.000 --> 00:00:02.000\nhuge start\n\n"
                             "00:00:03.000 --> 999999999:00:04.000\nhuge end\n\n"
                             "00:05.000 --> 00:06.000\nlast\n"),
                       L""));
  ASSERT_EQ(2u, sts.GetCount());
  EXPECT_EQ(1000 * kMs, sts[0].start);
  EXPECT_EQ(CString(L"first"), sts[0].text);
  EXPECT_EQ(5000 * kMs, sts[1].start);
  EXPECT_EQ(6000 * kMs, sts[1].end);
  EXPECT_EQ(CString(L"last"), sts[1].text);
}

TEST_F(WebVttReader, LongLinesDoNotExhaustTheStack) {
  // A megabyte of one tag and of one style rule.
  const std::string tag = "<c" + std::string(1 << 20, '.') + "x>y";
  const std::string css = "::cue(" + std::string(1 << 20, 'a') + ") { color: " + std::string(1 << 20, 'f') + "; }";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("d.vtt", "WEBVTT\n\nSTYLE\n" + css + "\n\n00:01.000 --> 00:02.000\n" + tag + "\n"), L""));
  EXPECT_EQ(1u, sts.GetCount());
}

}  // namespace
