// Building entries into subtitles and the render steps around them: scale
// factors, placement, text runs and their words, rebuilding, clips, layers
// and the render state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "subtitles/render/RTS.h"
#include "subtitles/render/Words.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr std::uint32_t kClear = 0xFF000000u;

std::string Script(const std::string& info, const std::string& style, const std::string& events) {
  return "[Script Info]\nScriptType: v4.00+\nScaledBorderAndShadow: yes\n" + info +
         "\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
         "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n" +
         style + "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
         events;
}

const char* const kStyle =
    "Style: Default,DejaVu Sans,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,20,20,"
    "20,1\n";

// Small text: the hostile cases are about the tags, not the glyphs.
const char* const kSmallStyle =
    "Style: Default,DejaVu Sans,10,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,20,20,"
    "20,1\n";

std::string Event(const std::string& text, int layer = 0, const std::string& style = "Default") {
  return "Dialogue: " + std::to_string(layer) + ",0:00:01.00,0:00:03.00," + style + ",,0,0,0,," + text + "\n";
}

struct Picture {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<size_t>(kWidth) * kHeight, kClear);
  HRESULT hr = E_FAIL;
  CRect box{0, 0, 0, 0};
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }
  size_t Painted() const { return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != kClear; })); }
};

Picture Draw(CRenderedTextSubtitle& rts, long long ms, const CRect& video = CRect(0, 0, kWidth, kHeight)) {
  Picture out;
  SubPicDesc spd;
  spd.type = 0;
  spd.w = kWidth;
  spd.h = kHeight;
  spd.bpp = 32;
  spd.pitch = kWidth * 4;
  spd.bits = reinterpret_cast<BYTE*>(out.pixels.data());
  spd.videoRect = video;
  RECT box{0, 0, 0, 0};
  out.hr = rts.Render(spd, ms * 10000, 25.0, box);
  out.box = box;
  return out;
}

class RenderBuildTest : public ::testing::Test {
 protected:
  void Open(const std::string& script) {
    ASSERT_TRUE(rts.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
  }
  CCritSec lock;
  CRenderedTextSubtitle rts{&lock};
};

std::wstring WordsOf(const CSubtitle& sub) {
  std::wstring out;
  for (const auto& w : sub.words) out += w->isLineBreak ? std::wstring(L"|") : L"[" + std::wstring(w->text.GetString()) + L"]";
  return out;
}

}  // namespace

// Script pixels to target pixels: the storage (or play) resolution against
// the picture, and play against storage.
TEST_F(RenderBuildTest, ScaleFactors) {
  struct Case {
    const char* name;
    const char* info;
    double target, script;
  };
  const Case cases[] = {
      {"no resolution: 384 x 288", "", kWidth / 384.0, 1.0},
      {"play resolution", "PlayResX: 1920\nPlayResY: 1080\n", 0.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Script(c.info, kStyle, Event("Hello")));
    ASSERT_EQ(Draw(rts, 2000).hr, S_OK);
    const CSubtitle* sub = rts.GetSubtitle(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_DOUBLE_EQ(sub->targetScaleX, c.target);
    EXPECT_DOUBLE_EQ(sub->scriptScaleX, c.script);
    EXPECT_DOUBLE_EQ(sub->totalScaleX, c.target * c.script);
  }
}

// Text runs become words: spaces and line breaks are words of their own,
// "\n" follows the wrap style, "\h" is a hard space, a brace without its
// closing one is text, a lone direction mark is nothing.
TEST_F(RenderBuildTest, RunsToWords) {
  struct Case {
    const char* name;
    const char* info;
    const char* text;
    const wchar_t* words;
  };
  const Case cases[] = {
      {"spaces", "", "Two words", L"[Two][ ][words]"},
      {"forced break", "", "One\\NTwo", L"[One]|[Two]"},
      {"soft break, wrap 0", "WrapStyle: 0\n", "One\\nTwo", L"[One][ ][Two]"},
      {"soft break, wrap 2", "WrapStyle: 2\n", "One\\nTwo", L"[One]|[Two]"},
      {"hard space", "", "A\\hB", L"[A\u00A0B]"},
      {"open brace", "", "{Brace", L"[{Brace]"},
      {"override block", "", "{\\b1}Bold", L"[Bold]"},
      {"markup", "", "<i>Lean</i>", L"[Lean]"},
      {"direction mark", "", "\u202B", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Script(c.info, kStyle, Event(c.text)));
    Draw(rts, 2000);
    const CSubtitle* sub = rts.GetSubtitle(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(WordsOf(*sub), c.words);
  }
}

// An entry with an origin and a move is built anew at every render; a
// plain one once.
TEST_F(RenderBuildTest, RebuildOnlyWhatDependsOnTime) {
  Open(Script("", kStyle, Event("{\\org(10,10)\\move(0,0,100,100)}Moving") + Event("Still")));
  Draw(rts, 2000);
  const CSubtitle* still = rts.GetSubtitle(1);
  ASSERT_NE(still, nullptr);
  EXPECT_TRUE(rts.GetSubtitle(0)->rebuildEachTime);
  EXPECT_FALSE(still->rebuildEachTime);
  Draw(rts, 2100);
  EXPECT_EQ(rts.GetSubtitle(1), still);
}

// Tags change the working style of the words after them and the subtitle.
TEST_F(RenderBuildTest, TagsReachWordsAndSubtitle) {
  Open(Script("PlayResX: 960\nPlayResY: 540\n", kStyle,
              Event("{\\an7\\an3\\bord2\\1c&H0000FF&}Red{\\r}Plain{\\fs+2}Big{\\fnsplatter\\q2}X")));
  Draw(rts, 2000);
  const CSubtitle* sub = rts.GetSubtitle(0);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->words.size(), 4u);
  EXPECT_EQ(sub->alignment, 7);
  EXPECT_EQ(sub->wrapStyle, 2);
  EXPECT_EQ(sub->words[0]->style.colors[0], 0x0000FFu);
  EXPECT_DOUBLE_EQ(sub->words[0]->style.outlineWidthX, 2 * 8);  // layout units
  EXPECT_EQ(sub->words[1]->style.colors[0], 0xFFFFFFu);
  EXPECT_DOUBLE_EQ(sub->words[1]->style.outlineWidthX, 0);
  EXPECT_DOUBLE_EQ(sub->words[2]->style.fontSize, 48 * 64);  // 40 + 20 %, path units
  EXPECT_EQ(sub->words[3]->style.fontName, L"Arial");
}

// Placement override: bottom centre at the given share of the height.
TEST_F(RenderBuildTest, PlacementOverride) {
  rts.placementOverride = true;
  rts.placementX = 50;
  rts.placementY = 90;
  Open(Script("", kStyle, Event("Placed")));
  const Picture p = Draw(rts, 2000);
  ASSERT_EQ(p.hr, S_OK);
  // 10 % of 288 script pixels is 29 above the bottom (54 target pixels):
  // there the block of lines ends, descent included.
  const double scale = kHeight / 288.0;
  const CSubtitle* sub = rts.GetSubtitle(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_NEAR(sub->rect.bottom / 8.0, kHeight - 29 * scale, 0.2);
  EXPECT_LT(p.box.bottom, sub->rect.bottom / 8);
  EXPECT_NEAR((p.box.left + p.box.right) / 2.0, kWidth / 2.0, 3);
}

// Inverse clips: one covering the whole picture leaves nothing; a
// rectangle clip keeps every painted pixel inside it.
TEST_F(RenderBuildTest, Clips) {
  struct Case {
    const char* name;
    const char* text;
    CRect inside;
    bool painted;
  };
  const Case cases[] = {
      {"iclip everything", "{\\iclip(0,0,384,288)}Hidden", CRect(0, 0, kWidth, kHeight), false},
      {"clip left half", "{\\clip(0,0,192,288)}Hello world and more", CRect(0, 0, kWidth / 2, kHeight), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Script("", kStyle, Event(c.text)));
    const Picture p = Draw(rts, 2000);
    EXPECT_EQ(p.Painted() > 0, c.painted);
    EXPECT_EQ(p.hr, c.painted ? S_OK : S_FALSE);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (p.At(x, y) != kClear) {
          ASSERT_TRUE(c.inside.PtInRect(CPoint(x, y))) << x << "," << y;
        }
  }
}

// Layers: the higher layer is painted over the lower one whatever the order
// in the file; a positioned entry takes no part in collisions.
TEST_F(RenderBuildTest, LayersAndCollisions) {
  Open(Script("", kStyle,
              Event("{\\pos(192,200)\\1c&H0000FF&}MMMM", 1) + Event("{\\pos(192,200)\\1c&HFF0000&}MMMM", 0) +
                  Event("Bottom") + Event("Bottom")));
  const Picture p = Draw(rts, 2000);
  ASSERT_EQ(p.hr, S_OK);
  size_t red = 0, blue = 0;
  for (std::uint32_t px : p.pixels) {
    red += px == 0x00FF0000u;
    blue += px == 0x000000FFu;
  }
  EXPECT_GT(red, 500u) << "layer 1 (red) lies on top";
  EXPECT_EQ(blue, 0u);
  // The two bottom entries are stacked: rows painted at two heights apart
  // from the positioned ones.
  const CSubtitle* a = rts.GetSubtitle(2);
  const CSubtitle* b = rts.GetSubtitle(3);
  ASSERT_TRUE(a && b);
  int paintedRowsBelowMiddle = 0;
  for (int y = kHeight / 2; y < kHeight; ++y) {
    bool any = false;
    for (int x = 0; x < kWidth && !any; ++x) any = p.At(x, y) != kClear;
    paintedRowsBelowMiddle += any;
  }
  const int lineHeight = (a->rect.Height() + 7) / 8;
  EXPECT_GT(paintedRowsBelowMiddle, lineHeight * 3 / 2);
}

// A new video rectangle drops the built subtitles and the layout.
TEST_F(RenderBuildTest, NewVideoRectangleResetsTheRenderState) {
  Open(Script("", kStyle, Event("Hello")));
  Draw(rts, 2000);
  EXPECT_EQ(rts.VideoRect(), CRect(0, 0, kWidth * 8, kHeight * 8));
  const int before = rts.GetSubtitle(0)->rect.bottom;
  Draw(rts, 2000, CRect(0, 40, kWidth, kHeight - 40));
  EXPECT_EQ(rts.VideoRect(), CRect(0, 40 * 8, kWidth * 8, (kHeight - 40) * 8));
  // Laid out anew inside the smaller video: its bottom margin moved up.
  EXPECT_LT(rts.GetSubtitle(0)->rect.bottom, before);
}

// Renderers of two tracks paint on two threads at once through the one
// device context they share: each paints what it paints alone.
TEST(RenderThreads, TwoRenderersAtOnce) {
  const std::string scripts[2] = {
      Script("", kStyle, Event("{\\fs30}First renderer's words, many of them")),
      Script("", kStyle, Event("{\\fnDejaVu Serif\\fs50\\fsp3}Second renderer, other words")),
  };
  std::vector<std::uint32_t> alone[2];
  for (int i = 0; i < 2; ++i) {
    CCritSec lock;
    CRenderedTextSubtitle rts(&lock);
    ASSERT_TRUE(rts.OpenText(CString(scripts[i].c_str()), L"test", L"", L".ass"));
    alone[i] = Draw(rts, 2000).pixels;
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 2; ++round) {
        CCritSec lock;
        CRenderedTextSubtitle rts(&lock);
        if (!rts.OpenText(CString(scripts[i].c_str()), L"test", L"", L".ass")) {
          ++mismatches;
          continue;
        }
        // Fresh renderers measure and trace every word anew.
        if (Draw(rts, 2000).pixels != alone[i]) ++mismatches;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Hostile and broken tags draw nothing outside the picture and never crash;
// the box Render reports holds every painted pixel.
TEST_F(RenderBuildTest, HostileTagsStayInsideThePicture) {
  const char* const texts[] = {
      "{\\fs-5\\fscx0\\fscy0}Flat",
      "{\\bord40\\shad-400}Wide",
      "{\\blur1000\\be100}Soft",
      "{\\fsp-100000}Squeezed",
      "{\\frx89.9\\fry90\\frz1e30}Turned",
      "{\\fax1e9\\fay-1e9}Sheared",
      "{\\pos(1e12,-1e12)}Far",
      "{\\move(0,0,100,100,500,500)\\move(1,1,2,2)}Twice",
      "{\\fad(0,0)\\fade(255,0,255,0,0,0,0)}Zero fades",
      "{\\clip(1,m 0 0 l)}{\\iclip(0,0,0,0)}Clips",
      "{\\clip(40,m 0 0 l 100 0 100 100)}Deep scale",
      "{\\p1}m 0 0 l 100000000 0 0 100000000{\\p0}",
      "{\\p30\\pbo-1000000}m 0 0 s 1 1 2 2 3 3 c{\\p0}",
      "{\\t(0,0,\\fs60)\\t(\\t(\\t(\\bord5)))}Nested",
      "{\\kf-100\\k-5\\ko}Karaoke",
      "{\\org(1e12,1e12)\\frz45}Origin",
      "{\\an0\\a99\\q9}Align",
      "{\\r\\rNoSuchStyle\\fn\\fe-3}Reset",
      "<font size=\"-50\" color=\"zz\">Markup</font>",
      "Banner effect",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Open(Script("", kSmallStyle, Event(text)));
    const Picture p = Draw(rts, 2000);
    ASSERT_TRUE(p.hr == S_OK || p.hr == S_FALSE);
    if (p.hr != S_OK) continue;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (p.At(x, y) != kClear) {
          ASSERT_TRUE(p.box.PtInRect(CPoint(x, y))) << x << "," << y;
        }
  }
}

// A position far outside the picture stays outside: 214748444.8 script
// pixels at 2.5 target pixels each are 2^32 + 1600 layout units, which would
// wrap to 200 pixels if it were cut to an int instead of held at its bound.
TEST_F(RenderBuildTest, FarPositionsStayFar) {
  struct Case {
    const char* text;
    bool painted;
  };
  const Case cases[] = {
      {"{\\an7\\pos(100,100)}Near", true},
      {"{\\an7\\pos(214748444.8,100)}Far", false},
      {"{\\an7\\move(214748444.8,100,214748444.8,100)}Far", false},
      {"{\\an7\\pos(100,100)\\clip(0,0,214748444.8,288)}Wide clip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Open(Script("", kSmallStyle, Event(c.text)));
    EXPECT_EQ(Draw(rts, 2000).Painted() > 0, c.painted);
  }
}

// Only 32-bit subpictures are painted; another depth is refused untouched.
TEST_F(RenderBuildTest, OnlyThirtyTwoBitPictures) {
  Open(Script("", kSmallStyle, Event("Text")));
  std::vector<std::uint16_t> shallow(static_cast<size_t>(kWidth) * kHeight, 0x1234);
  SubPicDesc spd;
  spd.w = kWidth;
  spd.h = kHeight;
  spd.bpp = 16;
  spd.pitch = kWidth * 2;
  spd.bits = reinterpret_cast<BYTE*>(shallow.data());
  spd.videoRect = CRect(0, 0, kWidth, kHeight);
  RECT box{1, 2, 3, 4};
  EXPECT_EQ(E_INVALIDARG, rts.Render(spd, 20000000, 25.0, box));
  EXPECT_EQ(static_cast<size_t>(std::count(shallow.begin(), shallow.end(), 0x1234)), shallow.size());
  EXPECT_EQ(S_OK, Draw(rts, 2000).hr);
}
