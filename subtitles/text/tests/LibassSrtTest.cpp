// SubRip for libass: the generated header, the markup conversion and whole
// SubRip texts read into a libass track.
#include <gtest/gtest.h>

extern "C" {
#include <ass/ass.h>
}

#include <string>

#include "subtitles/text/LibassSrt.h"
#include "subtitles/text/STS.h"

namespace {

// The name and size are set here because the converter writes them back when a font tag closes:
// the first Markup case ends in {\fnCalibri}{\fs18}.
STSStyle CalibriStyle() {
  STSStyle style;
  style.fontName = L"Calibri";
  style.fontSize = 18;
  return style;
}

TEST(ConvertSrtTagsToAssTest, Markup) {
  // Markup gives colors as RRGGBB and the override tag wants BBGGRR, so 123456 turns into
  // &H563412&. The {c:$...} code already has blue first, so $0000FF keeps its digits. Color names
  // are matched by case: red is known, while Red falls back to white, FFFFFF. A size is rounded,
  // 20.6 to 21, and one that is zero or not a number gives no tag.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<i>a</i><br><font color='red'>b</font>", "{\\i1}a{\\i0}\\N{\\c&H0000FF&}b{\\c}{\\fnCalibri}{\\fs18}"},
      {"<font color=#00ff00>x", "{\\c&H00ff00&}x"},
      {"<font color=Red>x", "{\\c&HFFFFFF&}x"},
      {"<font color=\"000000\">x", "{\\c&H000000&}x"},
      {"<font color=123456>x", "{\\c&H563412&}x"},
      {"<font size='20.6'>x", "{\\fs21}x"},
      {"<font size=big>x", "x"},
      {"<font face=\"DejaVu Sans\" size=30>x", "{\\fnDejaVu Sans}{\\fs30}x"},
      {"{y:ib}x", "{\\i1}{\\b1}x"},
      {"{y:bi}x", "{\\b1}x"},
      {"{Y:ibu}x", "{\\i1}{\\b1}{\\u1}x"},
      {"{c:$0000FF}x", "{\\c&H0000FF&}x"},
      {"{c:$00FF}x", "x"},
      {"{f:Arial}x", "{\\fnArial}x"},
      {"{s:24}x", "{\\fs24}x"},
      {"{s:0}x", "x"},
      {"{q:zz}x", "x"},
      {"5 < 6", "5 < 6"},
      {"a\\nb\\Nc\nd", "a\\Nb\\Nc\\Nd"},
      {"a\r\nb", "a\\Nb"},
      {"{\\i1}kept{\\i0}", "{\\i1}kept{\\i0}"},
      {"<b>bold</b> <u>u</u> <s>s</s>", "{\\b1}bold{\\b0} {\\u1}u{\\u0} {\\s1}s{\\s0}"},
      {"< B >x</ b >", "{\\b1}x{\\b0}"},
      {"<unknown attr=1>x</unknown>", "x"},
      {"</b extra>x", "{\\b0}extra>x"},
      {"<font color", ""},
      {"<font color=", "{\\c&HFFFFFF&}"},
      {"<font color='abc", "{\\c&Habc&}"},
  };
  for (const auto& c : cases) {
    // The conversion rewrites the string it is given, so each case works on its own copy of the
    // input.
    std::string text = c.in;
    ConvertSrtTagsToAss(text, CalibriStyle());
    EXPECT_EQ(c.out, text) << c.in;
  }
}

TEST(ParseFontAttributeTest, StopsAtTheEnd) {
  struct Case {
    const char* in;
    const char* name;
    const char* value;
    // Bytes the cursor has moved when the call returns. In the first case that is a space, color,
    // = and the quoted 'red', 1 + 5 + 1 + 5 = 12, so the closing quote is consumed too. An
    // unquoted value stops in front of the >, which gives 13 of the 14 bytes of color=#ff00ff>.
    size_t consumed;
  } cases[] = {
      {" color='red' size=2", "color", "red", 12},
      {"size = \" 20 \"", "size", "20 ", 13},
      {"color=#ff00ff>", "color", "ff00ff", 13},
      {">", "", "", 0},
      {"color", "", "", 5},
      {"color x", "color", "", 7},
  };
  for (const auto& c : cases) {
    const std::string in = c.in;
    const char* cursor = in.data();
    std::string value;
    // The call moves the cursor and fills value through its arguments, so those two are checked in
    // the statements after it.
    EXPECT_EQ(c.name, ParseFontAttribute(cursor, in.data() + in.size(), value)) << c.in;
    EXPECT_EQ(c.value, value) << c.in;
    EXPECT_EQ(c.consumed, static_cast<size_t>(cursor - in.data())) << c.in;
  }
}

TEST(BuildAssScriptHeaderTest, StyleLineAndLanguage) {
  STSStyle style = CalibriStyle();
  // Comes out as 19 in the style line: the header holds a whole font size, rounded to the nearest.
  style.fontSize = 18.6;
  style.colors[0] = 0x00FFFFFF;
  style.colors[1] = 0x0000FFFF;
  style.colors[2] = 0x00102030;
  style.colors[3] = 0;
  style.fontWeight = 700;
  style.italic = 1;
  style.borderStyle = 1;
  // The outline and the shadow are written as a fifth of these numbers: 10 gives 2.000000 and 5
  // gives 1.000000.
  style.outlineWidthX = 10;
  style.shadowDepthX = 5;
  style.alignment = 8;
  // Four different sides show which ones are used and where. The style line ends in 11,33,22,
  // which is left, right and top; the bottom, 44, is not written.
  style.marginRect = CRect(11, 22, 33, 44);
  style.libassKerning = true;
  // The space in the language must be dropped, so the header says en.
  const std::string header = BuildAssScriptHeader(style, "e n");
  EXPECT_NE(std::string::npos, header.find("\nLanguage: en\n"));
  EXPECT_NE(std::string::npos, header.find("\nKerning: yes\n"));
  EXPECT_NE(std::string::npos, header.find("\nScaledBorderAndShadow: no\n"));
  // Colors are written in hexadecimal without leading zeros, so 0x0000FFFF is &HFFFF. Weight 700
  // becomes the bold flag 1, and border style 1 is written as 4.
  EXPECT_NE(std::string::npos,
            header.find("\nStyle: Default,Calibri,19,&HFFFFFF,&HFFFF,&H102030,&H0,1,1,0,0,100.000000,100.000000,"
                        "0.000000,0,4,2.000000,1.000000,8,11,33,22,0\n"))
      << header;
  EXPECT_EQ(0u, header.find("[Script Info]\nTitle: QMV-KX generated file\nScriptType: v4.00+\n"));
  const std::string tail =
      "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\n\n";
  // The last occurrence of the tail starts exactly its own length before the end, so nothing may
  // follow the empty line after the Format line.
  EXPECT_EQ(header.size() - tail.size(), header.rfind(tail));
  EXPECT_EQ(std::string::npos, BuildAssScriptHeader(style, "").find("Language:"));
}

// Times are in milliseconds, as libass keeps them, with a duration in place of an end.
struct TrackEvent {
  long long start, duration;
  std::string text;
  bool operator==(const TrackEvent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TrackEvent& e) {
  return os << e.start << "+" << e.duration << " " << e.text;
}

// Runs a whole SubRip text through ReadSrtTrack with an empty last argument and copies the events
// out. The texts must be copied before ass_free_track, which releases them, and the track is freed
// before the library it was made with.
std::vector<TrackEvent> ReadEvents(const std::string& srt, const STSStyle& style) {
  ASS_Library* library = ass_library_init();
  ASS_Track* track = ass_new_track(library);
  ReadSrtTrack(track, srt, style, "");
  std::vector<TrackEvent> events;
  for (int i = 0; i < track->n_events; ++i)
    events.push_back({track->events[i].Start, track->events[i].Duration, track->events[i].Text});
  ass_free_track(track);
  ass_library_done(library);
  return events;
}

TEST(ReadSrtTrackTest, CuesBecomeEvents) {
  struct Case {
    const char* name;
    std::string srt;
    std::vector<TrackEvent> events;
  } cases[] = {
      {"one cue", "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n", {{1000, 1500, "{\\blur0}Hello"}}},
      {"centiseconds round down", "1\n00:00:01,999 --> 00:00:02,005\nx\n", {{1990, 10, "{\\blur0}x"}}},
      {"two lines, CR LF",
       "1\r\n0:01:00.5 --> 0:01:01,250\r\nA\r\nB\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nC\r\n",
       {{60000, 1250, "{\\blur0}A\\NB"}, {3000, 1000, "{\\blur0}C"}}},
      {"bad timing loses the cue",
       "1\n00:00:01 --> 00:00:02\nlost\n\n2\n00:00:05,000 --> 00:00:06,000\nkept\n",
       {{5000, 1000, "{\\blur0}kept"}}},
      {"markup", "1\n00:00:00,000 --> 00:00:01,000\n<i>it</i>\n", {{0, 1000, "{\\blur0}{\\i1}it{\\i0}"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.events, ReadEvents(c.srt, CalibriStyle())) << c.name;
}

TEST(ReadSrtTrackTest, BlurAndPrefixComeFirst) {
  STSStyle style = CalibriStyle();
  style.blur = 3;
  // The prefix is put behind the blur tag and in front of the cue's own text.
  style.libassLinePrefix = L"{\\be1}";
  EXPECT_EQ((std::vector<TrackEvent>{{0, 1000, "{\\blur3}{\\be1}x"}}),
            ReadEvents("1\n00:00:00,000 --> 00:00:01,000\nx\n", style));
}

TEST(ReadSrtTrackTest, LegacyCodePageByCharset) {
  // "Привет" in Windows-1251, which is not UTF-8.
  const std::string cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";
  STSStyle style = CalibriStyle();
  // The charset of the style selects the code page for bytes that are not UTF-8; here each byte
  // becomes a two-byte UTF-8 character, CF becoming D0 9F.
  style.charSet = 204;  // RUSSIAN_CHARSET
  EXPECT_EQ((std::vector<TrackEvent>{{0, 1000, "{\\blur0}\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}}),
            ReadEvents("1\n00:00:00,000 --> 00:00:01,000\n" + cyrillic + "\n", style));
}

TEST(ReadSrtTrackTest, LongCueIsWhole) {
  // Dialogue lines are as long as their text: nothing is cut, not even in the
  // middle of a character.
  std::string text;
  // Each character takes two bytes, so the text is 1400 bytes long.
  for (int i = 0; i < 700; ++i) text += "\xC3\xA9";  // é
  const auto events = ReadEvents("1\n00:00:00,000 --> 00:00:01,000\n" + text + "\n", CalibriStyle());
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("{\\blur0}" + text, events[0].text);
}

}  // namespace
