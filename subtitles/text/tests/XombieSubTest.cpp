#include <gtest/gtest.h>

#include <string>

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

class XombieSub : public SubtitleFileTest {};

TEST_F(XombieSub, ScreenStylesAndEvents) {
  const std::string xss =
      "; a comment\nScreenHorizontal=640\nScreenVertical=720\n"
      "Style=a,b,DejaVu Sans,24.5,&HFFFFFF,255,0,0,0,0,0,128,1,1,0,0,2,-5,110,1.5,0,0,10,3,2.5,-1,8,11,12,13,0\n"
      "Line=D,x,2,0:00:01.5,0:00:01.500,a,b,Ann,1,2,3,Hello, there\n"
      "Line=d,x,0,0:00:02.0,0:00:03.0,a,b,,0,0,0,ignored\n"
      "Line=D,x,0,0:00:04.0,0:00:05.0,FAULT,de,,0,0,0,{\\i1}plain\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.xss", xss), L""));
  EXPECT_EQ(TYPE_XSS, sts.subtitleType);
  EXPECT_EQ(640, sts.storageRes.cx);
  EXPECT_EQ(720, sts.storageRes.cy);
  auto* pair = sts.styles.Lookup(CString(L"b_a"));
  ASSERT_NE(nullptr, pair);
  const STSStyle& s = *pair->m_value;
  EXPECT_EQ(CString(L"DejaVu Sans"), s.fontName);
  EXPECT_EQ(24.5, s.fontSize);
  EXPECT_EQ(0xFFFFFFu, s.colors[0]);
  EXPECT_EQ(255u, s.colors[1]);
  EXPECT_EQ(128, s.alpha[3]);
  EXPECT_EQ(700, s.fontWeight);
  EXPECT_EQ(1, s.italic);
  EXPECT_EQ(2, s.blur);
  EXPECT_EQ(0.0, s.fontScaleX);
  EXPECT_EQ(110.0, s.fontScaleY);
  EXPECT_EQ(10.0, s.angleZ);
  EXPECT_EQ(1, s.borderStyle);
  EXPECT_EQ(2.5, s.outlineWidthX);
  EXPECT_EQ(0.0, s.shadowDepthY);
  EXPECT_EQ(8, s.alignment);
  EXPECT_EQ(CRect(11, 13, 12, 13), s.marginRect);

  ASSERT_EQ(2u, sts.GetCount());
  EXPECT_EQ(1005 * kMs, sts[0].start);
  EXPECT_EQ(1500 * kMs, sts[0].end);
  EXPECT_EQ(CString(L"b_a"), sts[0].style);
  EXPECT_EQ(CString(L"Ann"), sts[0].actor);
  EXPECT_EQ(CString(L"Hello, there"), sts[0].text);
  EXPECT_EQ(CRect(1, 3, 2, 3), sts[0].marginRect);
  EXPECT_EQ(2, sts[0].layer);
  EXPECT_EQ(CString(L"Default"), sts[1].style);  // "de_FAULT" in any case
}

TEST_F(XombieSub, Failures) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"bad size",
       "Style=a,b,F,big,0,0,0,0,0,0,0,0,0,0,0,0,0,100,100,0,0,0,0,1,2,2,2,10,10,10,0\n"
       "Line=D,x,0,0:00:01.0,0:00:02.0,a,b,,0,0,0,t\n"},
      {"bad screen", "ScreenHorizontal=wide\nLine=D,x,0,0:00:01.0,0:00:02.0,a,b,,0,0,0,t\n"},
      {"no events", "ScreenHorizontal=1280\n"},
  };
  for (const Case& c : cases) {
    CSimpleTextSubtitle sts;
    EXPECT_FALSE(sts.Open(Write("b.xss", c.text), L"")) << c.what;
  }
  CSimpleTextSubtitle sts;
  CTextFile file;
  ASSERT_TRUE(file.Open(Write("c.xss", "ScreenVertical=1024\n")));
  EXPECT_FALSE(ReadXombieSub(&file, sts, 1));
  EXPECT_EQ(1280, sts.storageRes.cx);
}

}  // namespace
