/*
 * Checks how SubStation Alpha scripts become styles, entries and script-wide settings. Most tests
 * write a script to a file and open it through CSimpleTextSubtitle, as a player would; those about
 * refusal and resolution limits call ReadSubStationAlpha on an opened file, so that the result is
 * that reader's alone. The last part encodes bytes as script attachments with a local encoder and
 * checks that the decoder restores them and that a real font can be registered.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

class SsaReader : public SubtitleFileTest {};

// Throws when the style is missing, so the test fails there instead of following a null pointer.
// The reference is to a style reached through sts, so keep sts alive while using it.
const STSStyle& StyleOf(const CSimpleTextSubtitle& sts, const wchar_t* name) {
  auto* pair = sts.styles.Lookup(CString(name));
  if (!pair) throw std::runtime_error("style missing");
  return *pair->m_value;
}

TEST_F(SsaReader, AdvancedScriptHeadersStylesAndEvents) {
  // The script mixes regular and awkward input: names with a leading star, a style with an
  // unreadable size, text with a comma in it, and a Comment line among the events.
  const std::string ass =
      "\xEF\xBB\xBF[Script Info]\r\n; comment\r\nScriptType: v4.00+\r\nPlayResX: 1280\r\nWrapStyle: 2\r\n"
      "Collisions: Reverse\r\nScaledBorderAndShadow: yes\r\nYCbCr Matrix: tv.709\r\nLanguage: pt\r\n"
      "LayoutResX: 1920\r\nLayoutResY: 1080\r\n\r\n[V4+ Styles]\r\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\r\n"
      "Style: *Top,DejaVu Sans,36.5,&H80FF0000,&H0000FFFF,&H00000000,&H40000000,0,1,1,0,-5,120,1.5,10,3,2.5,-1,8,"
      "11,12,13,0\r\n"
      "Style: Broken,DejaVu Sans,big,&H0,&H0,&H0,&H0,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\r\n"
      "\r\n[Events]\r\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
      "Dialogue: 3,0:00:01.50,0:00:04.00,Top,Ann,1,2,3,Banner;5,{\\b1}Hi, there\\Nyou\r\n"
      "Dialogue: 0,0:00:01.500,1:00:00.00,*default,,0,0,0,,plain\r\n"
      "Comment: 0,0:00:01.00,0:00:02.00,Top,,0,0,0,,not shown\r\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.ass", ass), L""));
  EXPECT_EQ(TYPE_SSA, sts.subtitleType);
  EXPECT_EQ(2043, sts.eventFormat);
  EXPECT_EQ(1280, sts.playRes.cx);
  // PlayResY is not given, so it is derived from the width. 1280 is paired with 1024, not with the
  // 960 that the 4:3 ratio used for other widths would give.
  EXPECT_EQ(1024, sts.playRes.cy);
  EXPECT_EQ(1920, sts.storageRes.cx);  // the layout resolution wins
  EXPECT_EQ(1080, sts.storageRes.cy);
  EXPECT_EQ(2, sts.wrapStyle);
  EXPECT_EQ(1, sts.collisions);
  EXPECT_EQ(1, sts.scaledBorderAndShadow);
  EXPECT_EQ(1, sts.scriptScaledBorderAndShadow);
  // The matrix name is stored in upper case, whatever the script has.
  EXPECT_EQ(CString(L"TV.709"), sts.yCbCrMatrix);
  EXPECT_EQ(CStringA("pt"), sts.languageCode);

  // The script calls this style "*Top"; the leading star is dropped from the stored name.
  const STSStyle& top = StyleOf(sts, L"Top");
  EXPECT_EQ(CString(L"DejaVu Sans"), top.fontName);
  EXPECT_EQ(36.5, top.fontSize);
  // &H80FF0000 is split: the top byte 0x80 goes to alpha and the lower 24 bits to the colour. The
  // index follows the order primary, secondary, outline, back, so alpha[3] comes from &H40000000.
  EXPECT_EQ(0xFF0000u, top.colors[0]);
  EXPECT_EQ(0x80, top.alpha[0]);
  EXPECT_EQ(0x40, top.alpha[3]);
  EXPECT_EQ(400, top.fontWeight);
  EXPECT_EQ(1, top.italic);
  EXPECT_EQ(1, top.underline);
  EXPECT_EQ(0.0, top.fontScaleX);  // negative scales become 0
  EXPECT_EQ(120.0, top.fontScaleY);
  EXPECT_EQ(1.5, top.fontSpacing);
  EXPECT_EQ(10.0, top.angleZ);
  EXPECT_EQ(1, top.borderStyle);
  EXPECT_EQ(2.5, top.outlineWidthY);
  // A negative shadow becomes 0, like the negative scale above.
  EXPECT_EQ(0.0, top.shadowDepthX);
  EXPECT_EQ(8, top.alignment);
  // CRect takes left, top, right, bottom. The single vertical margin 13 fills both top and bottom,
  // between left 11 and right 12.
  EXPECT_EQ(CRect(11, 13, 12, 13), top.marginRect);
  EXPECT_EQ(0, top.charSet);
  EXPECT_FALSE(top.isByteCodedStyle);
  // "big" is no font size, so this one style is dropped while the rest of the script still loads.
  EXPECT_EQ(nullptr, sts.styles.Lookup(CString(L"Broken")));

  // Three event lines are in the script, but the Comment line makes no entry.
  ASSERT_EQ(2u, sts.GetCount());
  // Text is the last field and takes the rest of the line, so its own comma does not split it.
  EXPECT_EQ(CString(L"{\\b1}Hi, there\\Nyou"), sts[0].text);
  EXPECT_EQ(CString(L"Ann"), sts[0].actor);
  EXPECT_EQ(CString(L"Banner;5"), sts[0].effect);
  EXPECT_EQ(CRect(1, 3, 2, 3), sts[0].marginRect);
  EXPECT_EQ(3, sts[0].layer);
  EXPECT_EQ(1500 * kMs, sts[0].start);
  EXPECT_EQ(4000 * kMs, sts[0].end);
  // Both the star and the lower case of "*default" are normalised, so the entry refers to the
  // usual Default style.
  EXPECT_EQ(CString(L"Default"), sts[1].style);
  EXPECT_EQ(6000 * kMs, sts[1].start);  // ".500" counts 500 hundredths
  EXPECT_EQ(3600000 * kMs, sts[1].end);
}

TEST_F(SsaReader, Version4StylesConvertAlignmentAlphaAndColours) {
  // Neither section has a Format line, so the fields are read in the fixed order of version 4. The
  // last two numbers of a style are its alpha level and its charset.
  const std::string ssa =
      "[Script Info]\nScriptType: v4.00\nPlayResY: 720\n[V4 Styles]\n"
      "Style: A,Arial,20,16777215,65535,255,8421504,-1,0,1,2,3,10,5,6,7,300,0\n"
      "Style: B,Arial,20,16777215,65535,255,8421504,-1,0,3,2,3,5,5,6,7,-4,-1\n"
      "[Events]\n"
      "Dialogue: Marked=0,0:00:00.00,0:00:01.00,A,,0,0,0,,text\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("b.ssa", ssa), L""));
  EXPECT_EQ(3067, sts.eventFormat);
  // Only the height is given, so the width is 720 * 4 / 3 = 960.
  EXPECT_EQ(960, sts.playRes.cx);
  EXPECT_EQ(720, sts.playRes.cy);
  const STSStyle& a = StyleOf(sts, L"A");
  EXPECT_EQ(5, a.alignment);  // 10: middle centre
  // The alpha level 300 is held to 255 and applies to the text and outline, while the back colour
  // has 128 regardless.
  EXPECT_EQ(255, a.alpha[0]);
  EXPECT_EQ(255, a.alpha[2]);
  EXPECT_EQ(128, a.alpha[3]);
  EXPECT_EQ(8421504u, a.colors[2]);  // the outline takes the back colour
  EXPECT_EQ(700, a.fontWeight);
  EXPECT_EQ(0, a.borderStyle);
  EXPECT_FALSE(a.isByteCodedStyle);  // read as UTF-8
  const STSStyle& b = StyleOf(sts, L"B");
  EXPECT_EQ(7, b.alignment);  // 5: top left
  // Border style 3 in the script is stored as 1, and 1 as 0.
  EXPECT_EQ(1, b.borderStyle);
  // The alpha level -4 is held to 0, and the charset -1 becomes 1.
  EXPECT_EQ(0, b.alpha[0]);
  EXPECT_EQ(1, b.charSet);
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_TRUE(sts[0].isUnicode);
}

TEST_F(SsaReader, RejectionsAndTolerance) {
  // A refused file may still leave entries: without a header, the Dialogue line is added before
  // the reader reports failure. So entries is checked separately from ok, and a caller must not
  // take a non-empty list for success.
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    size_t entries;
  };
  // Some pairs differ by little. "PlayResX: wide" fails on its value, but with a space before the
  // colon the line is not taken as that key and is passed over. Ten unknown lines make the reader
  // give up before it reaches the header that follows them.
  const Case cases[] = {
      {"SubRip", "1\n00:00:01,000 --> 00:00:02,000\nx\n", false, 0},
      {"WebVTT", "WEBVTT\n\n00:01.000 --> 00:02.000\nx\n", false, 0},
      {"no header", "Dialogue: Marked=0,0:00:00.00,0:00:01.00,Default,,0,0,0,,x\n", false, 1},
      {"bad start", "[Events]\nDialogue: 0,x:00:00.00,0:00:01.00,Default,,0,0,0,,x\n", false, 0},
      {"bad PlayResX", "[Script Info]\nPlayResX: wide\n", false, 0},
      {"space before colon", "[Script Info]\nPlayResX : wide\n", true, 0},
      {"ten unknown lines", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n[Script Info]\n", false, 0},
      {"missing trailing fields", "[Events]\nDialogue: 0,0:00:00.00,0:00:01.00,Default\n", false, 0},
      {"short line ending in a number", "[Events]\nDialogue: 0,0:00:00.00,0:00:01.00,Default,,5\n", true, 1},
      {"start beyond any time", "[Events]\nDialogue: 0,999999999:00:00.00,0:00:01.00,Default,,0,0,0,,x\n", false, 0},
      {"end beyond any time", "[Events]\nDialogue: 0,0:00:00.00,999999999:00:01.00,Default,,0,0,0,,x\n", false, 0},
  };
  for (const Case& c : cases) {
    CSimpleTextSubtitle sts;
    CTextFile file;
    ASSERT_TRUE(file.Open(Write("c.ass", c.text)));
    EXPECT_EQ(c.ok, ReadSubStationAlpha(&file, sts, 1)) << c.what;
    EXPECT_EQ(c.entries, sts.GetCount()) << c.what;
  }
}

TEST_F(SsaReader, HugeResolutionsAreHeldToWhatAnIntHolds) {
  struct Case {
    const char* header;
    int cx, cy;
  };
  // The given side is held to an int first and the other is derived from the held value: INT_MAX *
  // 3 / 4 is 1610612735, where 6400000000 * 3 / 4 would itself have ended at INT_MAX. In the
  // second case 2000000000 * 4 / 3 exceeds an int, so the width is held instead.
  const Case cases[] = {
      {"PlayResX: 6400000000,0,0", INT_MAX, 1610612735},
      {"PlayResY: 2000000000", INT_MAX, 2000000000},
      {"PlayResX: -6400000000", INT_MIN, -1610612736},
      {"PlayResX: 640", 640, 480},
  };
  for (const Case& c : cases) {
    CSimpleTextSubtitle sts;
    CTextFile file;
    ASSERT_TRUE(file.Open(Write("r.ass", std::string("[Script Info]\n") + c.header + "\n")));
    EXPECT_TRUE(ReadSubStationAlpha(&file, sts, 1)) << c.header;
    EXPECT_EQ(c.cx, sts.playRes.cx) << c.header;
    EXPECT_EQ(c.cy, sts.playRes.cy) << c.header;
  }
}

TEST_F(SsaReader, StyleFilesReplaceTheDefaultOfSubRip) {
  Write("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
  // The style file is found by the full subtitle name plus ".style", and must exist before Open is
  // called.
  Write("film.srt.style",
        "[V4+ Styles]\nStyle: Default,DejaVu Serif,30,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,"
        "0,0,1,2,2,2,10,10,10,1\n");
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Path("film.srt"), L""));
  EXPECT_EQ(CString(L"DejaVu Serif"), StyleOf(sts, L"Default").fontName);
  // A count of 1 shows that the file's Default took the place of the built-in one and was not
  // added beside it.
  EXPECT_EQ(1u, sts.styles.GetCount());
}

// The SSA attachment encoding: six bits per character, offset by 33.
std::string EncodeSsaAttachment(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // Up to three bytes are packed from the top of 24 bits, with zeros for missing ones.
    const unsigned v = (bytes[i] << 16) | (n > 1 ? bytes[i + 1] << 8 : 0) | (n > 2 ? bytes[i + 2] : 0);
    // n bytes give n + 1 characters. For 1, 2, 3 the six-bit groups are 0, 16, 8, 3, which plus 33
    // are the characters "!1)$".
    for (size_t k = 0; k <= n; ++k) out += static_cast<char>(((v >> (18 - 6 * k)) & 63) + 33);
  }
  return out;
}

TEST_F(SsaReader, EmbeddedFontsDecodeAndRegister) {
  // The lengths 6, 4 and 2 leave remainders of 0, 1 and 2 when divided by three, so full and both
  // kinds of partial group are decoded.
  for (const std::vector<unsigned char>& bytes :
       {std::vector<unsigned char>{1, 2, 3, 250, 251, 252}, std::vector<unsigned char>{7, 8, 9, 10},
        std::vector<unsigned char>{200, 100}}) {
    const std::string encoded = EncodeSsaAttachment(bytes);
    EXPECT_EQ(bytes, DecodeSsaAttachment(CString(encoded.c_str()))) << encoded;
  }
  EXPECT_TRUE(DecodeSsaAttachment(L"abcde").empty());  // a length of 4n+1 is no encoding

  // Registering needs a real font file, which made-up bytes could not replace.
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  ASSERT_TRUE(in) << "fonts-dejavu-core is missing";
  const std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)), {});
  std::string encoded = EncodeSsaAttachment(font);
  std::string lines;
  // The attachment is cut into lines of 80 characters for the script; the direct call further down
  // gets it unbroken.
  for (size_t i = 0; i < encoded.size(); i += 80) lines += encoded.substr(i, 80) + "\n";
  const std::string ass = "[Script Info]\nScriptType: v4.00+\n[Fonts]\nfontname: embedded_0.ttf\n" + lines +
                          "[Events]\nFormat: Layer, Start, End, Style, Text\n"
                          "Dialogue: 0,0:00:01.00,0:00:02.00,Default,after the fonts\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("f.ass", ass), L""));
  ASSERT_EQ(1u, sts.GetCount());
  // The event after the font data is still read, so the attachment lines end where the next
  // section begins.
  EXPECT_EQ(CString(L"after the fonts"), sts[0].text);
  HANDLE handle = LoadEmbeddedFont(CString(encoded.c_str()));
  EXPECT_NE(nullptr, handle);
  // A font registered from memory stays until it is removed or the process ends. The check is
  // needed because EXPECT_NE does not stop the test.
  if (handle) RemoveFontMemResourceEx(handle);
}

}  // namespace
