// Override blocks parsed into tags: names by longest prefix, values from the
// name or from parenthesised arguments, nested "t" blocks, the cache, and
// the interpolation inside a "t" window.
#include <gtest/gtest.h>

#include <functional>

#include "subtitles/render/RTS.h"
#include "subtitles/render/SSATag.h"

namespace {

// Checks the path from override text to tags and from tags to values. ParseSSATagBlock sorts a
// tag's arguments into separate integer, real and string lists, which Expected mirrors, and hands
// back a shared list that the cache returns again for the same text. The later tests drive a
// CRenderedTextSubtitle directly. They set its timing fields before AnimateValue reads them, and
// pass markup to ParseHtmlTag, which edits a style but keeps karaoke times in the object, so those
// calls depend on their order.
struct Expected {
  int id;
  std::vector<int> ints;
  std::vector<double> reals;
  std::vector<const wchar_t*> strings;
};

TEST(SSATagTest, Blocks) {
  struct Case {
    const wchar_t* block;
    // Arguments that fit no known form stay as strings: "org" with one argument gives "5" and
    // "fade" with three gives "1", "2", "3", while seven arguments become integers under SSA_fad.
    // A signed "fs" also keeps its sign as a string, which tells "+2" (a step) from "20" (a size).
    // An unknown name such as "zz9" yields no tag.
    std::vector<Expected> tags;
  } cases[] = {
      {L"\\bord2.5\\1c&H0000FF&\\fscx150",
       {{SSA_bord, {}, {2.5}, {}}, {SSA_1c, {0xFF}, {}, {}}, {SSA_fscx, {}, {150}, {}}}},
      {L"\\fs+2\\fs-3\\fs20\\fs",
       {{SSA_fs, {2}, {}, {L"+"}}, {SSA_fs, {-3}, {}, {L"-"}}, {SSA_fs, {20}, {}, {}}, {SSA_fs, {}, {}, {}}}},
      {L"\\fnDejaVu Sans\\r\\rSign",
       {{SSA_fn, {}, {}, {L"DejaVu Sans"}}, {SSA_r, {}, {}, {L""}}, {SSA_r, {}, {}, {L"Sign"}}}},
      {L"\\pos(10.5, 20)\\move(1,2,3,4,100,200)\\org(5)",
       {{SSA_pos, {}, {10.5, 20}, {}}, {SSA_move, {100, 200}, {1, 2, 3, 4}, {}}, {SSA_org, {}, {}, {L"5"}}}},
      {L"\\fad(200,300)\\fade(255,0,255,0,1,2,3)\\fade(1,2,3)",
       {{SSA_fad, {200, 300}, {}, {}},
        {SSA_fad, {255, 0, 255, 0, 1, 2, 3}, {}, {}},
        {SSA_fad, {}, {}, {L"1", L"2", L"3"}}}},
      {L"\\clip(1,2,3,4)\\iclip(2,m 0 0 l 10 0 10 10)\\clip(m 0 0 l 5 5)",
       {{SSA_clip, {1, 2, 3, 4}, {}, {}},
        {SSA_iclip, {2}, {}, {L"m 0 0 l 10 0 10 10"}},
        {SSA_clip, {}, {}, {L"m 0 0 l 5 5"}}}},
      {L"\\an8\\a5\\b700\\i1\\kf50\\K20\\ko3\\kt4\\k\\p1\\pbo-5\\q2",
       {{SSA_an, {8}, {}, {}},
        {SSA_a, {5}, {}, {}},
        {SSA_b, {700}, {}, {}},
        {SSA_i, {1}, {}, {}},
        {SSA_kf, {50}, {}, {}},
        {SSA_K, {20}, {}, {}},
        {SSA_ko, {3}, {}, {}},
        {SSA_kt, {4}, {}, {}},
        {SSA_k, {}, {}, {}},
        {SSA_p, {1}, {}, {}},
        {SSA_pbo, {-5}, {}, {}},
        {SSA_q, {2}, {}, {}}}},
      {L"\\alpha&H80&\\3a&HFF\\c&HFFFFFF&\\frz-30\\fr12\\xbord3\\yshad-2",
       {{SSA_alpha, {0x80}, {}, {}},
        {SSA_3a, {0xFF}, {}, {}},
        {SSA_c, {0xFFFFFF}, {}, {}},
        {SSA_frz, {}, {-30}, {}},
        {SSA_fr, {}, {12}, {}},
        {SSA_xbord, {}, {3}, {}},
        {SSA_yshad, {}, {-2}, {}}}},
      {L"\\zz9\\ \\bord 4 ", {{SSA_bord, {}, {4}, {}}}},
      {L"no tags at all", {}},
  };
  SSATagCache cache;
  for (const auto& c : cases) {
    const SSATagsPtr tags = ParseSSATagBlock(c.block, cache);
    // Must stop the test on a mismatch, because the loop below indexes the parsed list by the
    // expected count.
    ASSERT_EQ(c.tags.size(), tags->size()) << c.block;
    for (size_t i = 0; i < c.tags.size(); ++i) {
      const SSATag& tag = (*tags)[i];
      const Expected& e = c.tags[i];
      EXPECT_EQ(e.id, tag.id) << c.block << " #" << i;
      EXPECT_EQ(e.ints, tag.intArgs) << c.block << " #" << i;
      EXPECT_EQ(e.reals, tag.realArgs) << c.block << " #" << i;
      // Stops here for the same reason: the next loop reads stringArgs by the expected count.
      ASSERT_EQ(e.strings.size(), tag.stringArgs.size()) << c.block << " #" << i;
      for (size_t k = 0; k < e.strings.size(); ++k) EXPECT_EQ(CString(e.strings[k]), tag.stringArgs[k]);
    }
  }
}

TEST(SSATagTest, TransformBlocks) {
  SSATagCache cache;
  const SSATagsPtr tags = ParseSSATagBlock(L"\\t(0,500,0.5,\\frz360\\1c&HFF0000&)\\t(\\bord4)", cache);
  ASSERT_EQ(2u, tags->size());
  const SSATag& first = (*tags)[0];
  EXPECT_EQ(SSA_t, first.id);
  // Times land in the integers and the acceleration in the reals. The rest of the argument is
  // parsed into subTags, so no string is left over.
  EXPECT_EQ((std::vector<int>{0, 500}), first.intArgs);
  EXPECT_EQ((std::vector<double>{0.5}), first.realArgs);
  EXPECT_TRUE(first.stringArgs.empty());
  ASSERT_TRUE(first.subTags);
  ASSERT_EQ(2u, first.subTags->size());
  EXPECT_EQ(SSA_frz, (*first.subTags)[0].id);
  EXPECT_EQ(SSA_1c, (*first.subTags)[1].id);
  // Without times or acceleration the block still has its nested tags.
  ASSERT_TRUE((*tags)[1].subTags);
  EXPECT_EQ(SSA_bord, (*(*tags)[1].subTags)[0].id);

  // Deep nesting stops at a fixed depth instead of recursing without end.
  std::wstring deep;
  // None of these parentheses is ever closed, so the parser also has to accept arguments that run
  // to the end of the text.
  for (int i = 0; i < 20000; ++i) deep += L"\\t(";
  deep += L"\\bord1";
  const SSATagsPtr nested = ParseSSATagBlock(deep.c_str(), cache);
  int depth = 0;
  // Follows the first tag of each level, and ends on a null list, an empty one or a different tag,
  // so it holds however the parser marks the level where it gave up.
  for (SSATagsPtr level = nested; level && !level->empty() && (*level)[0].id == SSA_t; level = (*level)[0].subTags)
    ++depth;
  EXPECT_EQ(kMaxTransformDepth, depth);
}

TEST(SSATagTest, CacheKeepsTheMostRecent) {
  SSATagCache cache(2);
  const SSATagsPtr a = ParseSSATagBlock(L"\\b1", cache);
  const SSATagsPtr b = ParseSSATagBlock(L"\\i1", cache);
  // Equal pointers show that the stored list came back, not a second parse with the same content.
  EXPECT_EQ(a, ParseSSATagBlock(L"\\b1", cache));  // a is now the most recent
  ParseSSATagBlock(L"\\u1", cache);                // drops b
  EXPECT_EQ(2u, cache.Count());
  EXPECT_EQ(a, cache.Lookup(L"\\b1"));
  // The local b still holds its list, so null here means the cache dropped its entry.
  EXPECT_EQ(nullptr, cache.Lookup(L"\\i1"));
}

TEST(SSATagTest, AnimateValue) {
  CCritSec lock;
  auto* rts = new CRenderedTextSubtitle(&lock);
  rts->AddRef();
  // Stands in as the window's end when transformEnd is 0: 500 of 2000 ms is a quarter, so 10 moves
  // to 12.5.
  rts->entryDuration = 2000;
  struct Case {
    int now, start, end;
    double accel;
    bool animate;
    double expected;
  } cases[] = {
      {500, 0, 1000, 1.0, true, 15.0},  {500, 0, 1000, 2.0, true, 12.5}, {100, 200, 1000, 1.0, true, 10.0},
      {1500, 0, 1000, 1.0, true, 20.0}, {500, 0, 0, 1.0, true, 12.5},    {500, 0, 1000, 1.0, false, 20.0},
  };
  for (const auto& c : cases) {
    rts->entryTime = c.now;
    rts->transformStart = c.start;
    rts->transformEnd = c.end;
    rts->transformAccel = c.accel;
    // Moves from 10 towards 20 by the elapsed share raised to the acceleration: half-way with 2.0
    // gives 0.25, so 12.5. Before the window the result is 10, after it 20, and without animation
    // it is the target at once.
    EXPECT_DOUBLE_EQ(c.expected, rts->AnimateValue(20.0, 10.0, c.animate)) << c.now << " " << c.end;
  }
  SSATagsPtr tags;
  ASSERT_TRUE(rts->ParseSSATag(tags, L"\\bord3"));
  SSATagsPtr again;
  rts->ParseSSATag(again, L"\\bord3");
  // The subtitle object keeps a cache of its own, so the same text gives the same list.
  EXPECT_EQ(tags, again);
  rts->Release();
}

}  // namespace

namespace {

TEST(HtmlTagTest, MarkupChangesTheStyle) {
  CCritSec lock;
  auto* rts = new CRenderedTextSubtitle(&lock);
  rts->AddRef();
  // Serves both as each row's starting style and as the style that closing tags go back to.
  STSStyle base;
  base.fontName = L"Base";
  base.fontSize = 20;
  base.fontWeight = 400;
  base.colors[0] = 0x00FFFFFF;
  struct Case {
    const wchar_t* tag;
    bool recognised;
    std::function<void(const STSStyle&)> check;
  } cases[] = {
      {L"b", true, [](const STSStyle& s) { EXPECT_EQ(700, s.fontWeight); }},
      {L"/b", true, [](const STSStyle& s) { EXPECT_EQ(400, s.fontWeight); }},
      {L" /b", true, [](const STSStyle& s) { EXPECT_EQ(700, s.fontWeight); }},  // a space first: opening
      {L"font color=#000000", true, [](const STSStyle& s) { EXPECT_EQ(0xFFFFFFu, s.colors[0]); }},
      {L"i", true, [](const STSStyle& s) { EXPECT_TRUE(s.italic); }},
      {L"del", true, [](const STSStyle& s) { EXPECT_TRUE(s.strikeOut); }},
      {L"!-- a comment --", true, [](const STSStyle& s) { EXPECT_EQ(CString(L"Base"), s.fontName); }},
      {L"font color=red size=+2 face=\"DejaVu Sans\" outline-level=3", true,
       [](const STSStyle& s) {
         // Colours hold red in the low byte, and "+2" adds to the current size of 20.
         EXPECT_EQ(0x0000FFu, s.colors[0]);
         EXPECT_EQ(22, s.fontSize);
         EXPECT_EQ(CString(L"DejaVu Sans"), s.fontName);
         EXPECT_EQ(3, s.outlineWidthX);
       }},
      {L"font color=#00ff80 outline-color=\"#102030\" size=-5", true,
       [](const STSStyle& s) {
         // The bytes swap ends: #00ff80 becomes 0x80FF00 and #102030 becomes 0x302010.
         EXPECT_EQ(0x80FF00u, s.colors[0]);
         EXPECT_EQ(0x302010u, s.colors[2]);
         EXPECT_EQ(15, s.fontSize);
       }},
      {L"font color=Red", true, [](const STSStyle& s) { EXPECT_EQ(0xFFFFFFu, s.colors[0]); }},
      {L"font size=", true, [](const STSStyle& s) { EXPECT_EQ(20, s.fontSize); }},
      {L"/font", true,
       [](const STSStyle& s) {
         EXPECT_EQ(CString(L"Base"), s.fontName);
         EXPECT_EQ(0x00FFFFFFu, s.colors[0]);
       }},
      {L"span class=x", true, [](const STSStyle& s) { EXPECT_EQ(400, s.fontWeight); }},
      {L"blink", false, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so no row sees the changes of another.
    STSStyle style = base;
    EXPECT_EQ(c.recognised, rts->ParseHtmlTag(c.tag, style, base)) << c.tag;
    // The unrecognised row has no check, and calling an empty std::function would throw.
    if (c.check) c.check(style);
  }
  // Karaoke spans in milliseconds, one after the other.
  STSStyle style = base;
  // The first span runs from 0 to 250 and the second starts where it ended, giving 250 to 350.
  rts->ParseHtmlTag(L"k t=250", style, base);
  rts->ParseHtmlTag(L"k t=\"100\"", style, base);
  EXPECT_EQ(1, rts->karaokeKind);
  EXPECT_EQ(250, rts->karaokeFrom);
  EXPECT_EQ(350, rts->karaokeTo);
  // With a second attribute the tag does not advance the span, so the end stays at 350.
  rts->ParseHtmlTag(L"k t=1 x=2", style, base);
  EXPECT_EQ(350, rts->karaokeTo);
  rts->Release();
}

}  // namespace
