/*
 * Pins down the style values and lookup tables that the subtitle readers build on. It covers the
 * defaults of a new STSStyle, which fields count when two styles are compared, and the conversion
 * of a style to a GDI font description. It also checks which HTML colour names are known and the
 * order of the subtitle extension table.
 */
#include <gtest/gtest.h>

#include "platform/gdi/surface.h"
#include "subtitles/text/HtmlColorNames.h"
#include "subtitles/text/STS.h"

namespace {

TEST(Style, NewStyleHasThePlayersDefaults) {
  STSStyle s;
  EXPECT_EQ(0x00FFFFFFu, s.colors[0]);
  EXPECT_EQ(0x0000FFFFu, s.colors[1]);
  EXPECT_EQ(0u, s.colors[2]);
  EXPECT_EQ(0u, s.colors[3]);
  // Only the shadow starts half transparent; the alpha of the text, index 0, is 0.
  EXPECT_EQ(0x80, s.alpha[3]);
  EXPECT_EQ(0, s.alpha[0]);
  EXPECT_EQ(CString(L"Calibri"), s.fontName);
  EXPECT_EQ(18.0, s.fontSize);
  EXPECT_EQ(700, s.fontWeight);
  EXPECT_EQ(2.0, s.outlineWidthX);
  EXPECT_EQ(3.0, s.shadowDepthY);
  EXPECT_EQ(20, s.marginRect.left);
  EXPECT_EQ(20, s.marginRect.bottom);
  EXPECT_EQ(2, s.alignment);
  EXPECT_EQ(2, s.relativeTo);
  EXPECT_EQ(1, s.charSet);
}

TEST(Style, EqualityToleratesOnlyTheDoublesThatMayRoundTrip) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*change)(STSStyle&);
    bool equal;
  };
  // The font size is compared exactly, so even 1e-12 counts, while scale and outline accept a
  // difference of 1e-9 but the outline not one of 1e-6. The byte-coded flag and the libass prefix
  // play no part in equality, so two styles that compare equal may still differ in them.
  const Case cases[] = {
      {"size by 1e-12", [](STSStyle& s) { s.fontSize += 1e-12; }, false},
      {"scale x by 1e-9", [](STSStyle& s) { s.fontScaleX += 1e-9; }, true},
      {"outline by 1e-9", [](STSStyle& s) { s.outlineWidthY += 1e-9; }, true},
      {"outline by 1e-6", [](STSStyle& s) { s.outlineWidthY += 1e-6; }, false},
      {"face case", [](STSStyle& s) { s.fontName = L"calibri"; }, false},
      {"alpha", [](STSStyle& s) { s.alpha[2] = 1; }, false},
      {"byte-coded flag", [](STSStyle& s) { s.isByteCodedStyle = true; }, true},
      {"libass prefix", [](STSStyle& s) { s.libassLinePrefix = L"{\\be1}"; }, true},
      {"shear", [](STSStyle& s) { s.shiftY = 0.5; }, false},
      {"margin", [](STSStyle& s) { s.marginRect.top = 21; }, false},
  };
  for (const Case& c : cases) {
    STSStyle a, b;
    c.change(b);
    EXPECT_EQ(c.equal, a == b) << c.what;
  }
}

TEST(Style, LogFontHeightFollowsTheScreenDpi) {
  STSStyle s;
  s.fontSize = 17.5;
  s.italic = 1;
  s.fontName = L"A face name of forty characters, far too";
  // lfCharSet is one byte wide, so only the low byte 0x80 of this value arrives there.
  s.charSet = 0x180;
  LOGFONTW lf{};
  // Set beforehand to show that the conversion leaves the width as the caller had it.
  lf.lfWidth = 7;
  // Both heights are those of size 18: 18 * 96 / 72 = 24 and 18 * 120 / 72 = 30. Unrounded, 17.5
  // would give about 23.3 and 29.2. A negative height asks GDI for the character height, not the
  // cell height.
  for (auto [dpi, height] : {std::pair{96, -24}, std::pair{120, -30}}) {
    // The DPI comes from shared display settings, not from an argument, so it must be set before
    // each conversion. Reading them first keeps the other fields.
    auto info = qmv::platform::gdi::GetDisplayInfo();
    info.dpi = dpi;
    qmv::platform::gdi::SetDisplayInfo(info);
    StyleToLogFont(lf, s);
    EXPECT_EQ(height, lf.lfHeight) << dpi;
  }
  // The name is cut to 31 characters, which leaves room for the terminating zero in the 32 of
  // lfFaceName.
  EXPECT_EQ(std::wstring(L"A face name of forty characters"), std::wstring(lf.lfFaceName));
  EXPECT_EQ(0x80, lf.lfCharSet);
  EXPECT_EQ(700, lf.lfWeight);
  EXPECT_EQ(0xFF, lf.lfItalic);
  EXPECT_EQ(0, lf.lfUnderline);
  EXPECT_EQ(7, lf.lfWidth);
}

TEST(HtmlColorNames, CssValuesAndOnlyTheKeptKeywords) {
  struct Case {
    const wchar_t* name;
    DWORD value;
  };
  // Values that older tables had wrong, and two spellings they missed.
  const Case present[] = {{L"purple", 0x800080},         {L"aqua", 0x00FFFF},      {L"fuchsia", 0xFF00FF},
                          {L"lime", 0x00FF00},           {L"green", 0x008000},     {L"gray", 0x808080},
                          {L"maroon", 0x800000},         {L"olive", 0x808000},     {L"paleturquoise", 0xAFEEEE},
                          {L"cornflowerblue", 0x6495ED}, {L"lightgrey", 0xD3D3D3}, {L"yellowgreen", 0x9ACD32}};
  for (const Case& c : present) {
    auto v = LookupHtmlColorName(c.name);
    // Stops the test here, because reading an empty optional below would be undefined.
    ASSERT_TRUE(v.has_value()) << c.name;
    EXPECT_EQ(c.value, *v);
  }
  // The lookup is exact and case-sensitive: "lightgrey" is known but "lightgray" is not, and "Red"
  // fails for its capital.
  for (const wchar_t* absent : {L"grey", L"indigo", L"darkmagenta", L"lightgray", L"slategrey", L"Red", L""}) {
    EXPECT_FALSE(LookupHtmlColorName(absent).has_value());
  }
}

TEST(SubtitleExtensions, TypesInOrder) {
  const wchar_t* expected[] = {L"srt", L"sub", L"smi", L"psb", L"ssa", L"ass", L"idx",
                               L"usf", L"xss", L"txt", L"rt",  L"sup", L"vtt"};
  for (int i = 0; i < 13; ++i) {
    // An entry's position equals its type number, so a new type has to go in at the matching
    // place.
    EXPECT_EQ(i, SubtitleExtensions[i].type);
    EXPECT_EQ(std::wstring(expected[i]), SubtitleExtensions[i].extension);
  }
}

}  // namespace
