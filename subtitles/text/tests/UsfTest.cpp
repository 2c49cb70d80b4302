#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/testing/MediaTimes.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/Usf.h"
#include "subtitles/text/UsfValues.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

class Usf : public SubtitleFileTest {
 protected:
  void SetUp() override {
    SubtitleFileTest::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  void TearDown() override {
    CoUninitialize();
    SubtitleFileTest::TearDown();
  }
};

TEST(UsfValues, TimesColoursAlignmentsMargins) {
  EXPECT_EQ(1500, TimeTextToMilliseconds(L"0:00:01.500"));
  EXPECT_EQ(1005, TimeTextToMilliseconds(L"1.5"));
  EXPECT_EQ(62500, TimeTextToMilliseconds(L"00:01:02.500"));
  EXPECT_EQ(-1, TimeTextToMilliseconds(L"1:2:3:4:5"));
  EXPECT_EQ(-1, TimeTextToMilliseconds(L"1:x"));
  EXPECT_EQ(0, TimeTextToMilliseconds(L""));
  EXPECT_EQ(0x0000FFu, ColorFromText(L"#FF0000"));
  EXPECT_EQ(0x80FF0000u, ColorFromText(L"##800000FF"));
  EXPECT_EQ(0x00FF00u, ColorFromText(L"lime"));
  EXPECT_EQ(0u, ColorFromText(L"Lime"));
  EXPECT_EQ(9, AlignmentFromName(L"topright"));
  EXPECT_EQ(2, AlignmentFromName(L""));
  EXPECT_EQ(72, MarginFromText(L"10%", 720));
  EXPECT_EQ(10, MarginFromText(L"10", 720));
}

TEST_F(Usf, ModelStylesAndEntries) {
  const std::string usf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wrapper>\n<USFSubtitles version=\"1.0\">\n"
      "<metadata><title>T</title><author><name>A</name></author><language code=\"eng\">English</language></metadata>\n"
      "<styles>\n"
      "  <style name=\"Default\"><fontstyle face=\"DejaVu Sans\" size=\"24\" color=\"#00FF00\" alpha=\"50\" "
      "wrap=\"no\"/><position alignment=\"BottomCenter\" horizontal-margin=\"10%\" vertical-margin=\"10\"/></style>\n"
      "  <Style Name=\"Plain\"><FontStyle weight=\"lighter\" alpha=\"150\" wrap=\"yes\"/></Style>\n"
      "</styles>\n"
      "<subtitles>\n"
      "  <Subtitle Start=\"00:00:01.000\" duration=\"00:00:02.000\"><text>Tom &amp; Jerry<br/>"
      "<b>b</b><k t=\"250\"/><font face=\"Serif\" color=\"red\">f</font></text>"
      "<text style=\"Plain\" alignment=\"TopCenter\" rotate-z=\"30\">second</text></Subtitle>\n"
      "  <subtitle start=\"5\"><text>dropped</text></subtitle>\n"
      "</subtitles>\n</USFSubtitles>\n<USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>second root"
      "</text></subtitle></subtitles></USFSubtitles>\n</wrapper>\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.usf", usf), L""));
  EXPECT_EQ(TYPE_USF, sts.subtitleType);
  EXPECT_EQ(640, sts.playRes.cx);
  EXPECT_EQ(2, sts.wrapStyle);
  EXPECT_EQ(0, sts.scaledBorderAndShadow);

  const STSStyle& def = *sts.styles.Lookup(CString(L"Default"))->m_value;
  EXPECT_EQ(CString(L"DejaVu Sans"), def.fontName);
  EXPECT_EQ(24.0, def.fontSize);
  EXPECT_EQ(0x00FF00u, def.colors[0]);
  EXPECT_EQ(127, def.alpha[0]);
  EXPECT_EQ(127, def.alpha[3]);
  EXPECT_EQ(0u, def.colors[3]);
  EXPECT_EQ(64, def.marginRect.left);
  EXPECT_EQ(10, def.marginRect.top);
  EXPECT_EQ(700, def.fontWeight);
  const STSStyle& plain = *sts.styles.Lookup(CString(L"Plain"))->m_value;
  EXPECT_EQ(CString(L"DejaVu Sans"), plain.fontName);  // inherited
  EXPECT_EQ(300, plain.fontWeight);
  EXPECT_EQ(255, plain.alpha[0]);
  EXPECT_EQ(64, plain.marginRect.right);

  ASSERT_EQ(2u, sts.GetCount());
  EXPECT_EQ(1000 * kMs, sts[0].start);
  EXPECT_EQ(3000 * kMs, sts[0].end);
  EXPECT_EQ(CString(L"Tom &amp; Jerry\\N{\\b1}b{\\b}{\\kf25}{\\fnSerif}{\\1c&H0000ff&}f{\\fn}{\\1c}"), sts[0].text);
  EXPECT_EQ(CString(L"Default"), sts[0].style);
  EXPECT_EQ(CString(L"{\\q1}{\\rz30}{\\an8}second"), sts[1].text);
  EXPECT_EQ(sts[0].start, sts[1].start);
}

TEST_F(Usf, RejectionsAndOutsideEntities) {
  CSimpleTextSubtitle lower;
  EXPECT_FALSE(lower.Open(Write("b.usf", "<usfsubtitles><subtitles/></usfsubtitles>\n"), L""));
  CSimpleTextSubtitle broken;
  EXPECT_FALSE(broken.Open(Write("c.usf", "<USFSubtitles><subtitles>\n"), L""));

  Write("secret.txt", "secret");
  const std::string usf = "<?xml version=\"1.0\"?>\n<!DOCTYPE USFSubtitles [<!ENTITY outer SYSTEM \"file://" +
                          (dir / "secret.txt").string() +
                          "\">]>\n<USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>x&outer;y</text>"
                          "</subtitle></subtitles></USFSubtitles>\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("d.usf", usf), L""));
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_EQ(-1, sts[0].text.Find(L"secret"));
}

// Times beyond an int of milliseconds are held at its ends; a duration that
// would pass the end stops there and a negative one gives no entry.
TEST(UsfValues, HugeTimesHoldAtTheEnds) {
  const struct {
    const wchar_t* text;
    int ms;
  } times[] = {
      {L"596:31:23.647", INT_MAX},
      {L"99999999999999999999", INT_MAX},
      {L"9999999999999999:0:0.0", INT_MAX},
      {L"-9999999999999999:0:0.0", INT_MIN},
      {L"0:0:0.-5", -5},
  };
  for (const auto& t : times) EXPECT_EQ(t.ms, TimeTextToMilliseconds(t.text)) << CStringA(t.text).GetString();
}

TEST_F(Usf, LateAndNegativeDurations) {
  const struct {
    const char* times;
    std::vector<std::pair<STSTime, STSTime>> entries;
  } cases[] = {
      {"start=\"596:31:22.647\" duration=\"00:00:02.000\"",
       {{static_cast<STSTime>(INT_MAX - 1000) * kMs, static_cast<STSTime>(INT_MAX) * kMs}}},
      {"start=\"596:31:22.647\" duration=\"99999999999999999999\"",
       {{static_cast<STSTime>(INT_MAX - 1000) * kMs, static_cast<STSTime>(INT_MAX) * kMs}}},
      {"start=\"00:00:05.000\" duration=\"-500\"", {}},
      {"start=\"00:00:05.000\" stop=\"00:00:04.000\"", {}},
      {"start=\"00:00:05.000\" duration=\"500\"", {{5000 * kMs, 5500 * kMs}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times);
    const std::string usf = std::string("<?xml version=\"1.0\"?>\n<USFSubtitles version=\"1.0\"><subtitles>"
                                        "<subtitle ") +
                            c.times + "><text>t</text></subtitle></subtitles></USFSubtitles>\n";
    CSimpleTextSubtitle sts;
    sts.Open(Write("t" + std::to_string(n++) + ".usf", usf), L"");
    std::vector<std::pair<STSTime, STSTime>> entries;
    for (size_t i = 0; i < sts.GetCount(); ++i) entries.emplace_back(sts[i].start, sts[i].end);
    EXPECT_EQ(c.entries, entries);
  }
}

}  // namespace
