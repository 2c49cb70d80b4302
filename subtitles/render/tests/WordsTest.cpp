// The render caches and the words: eviction order, key tolerance, the mask
// buffer pool, word metrics, merging and repainting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "subtitles/render/RTS.h"
#include "subtitles/render/Words.h"

namespace {

struct IntKey {
  int value;
  std::uint32_t hash;
  explicit IntKey(int v) : value(v), hash(static_cast<std::uint32_t>(v)) {}
  bool operator==(const IntKey& o) const { return value == o.value; }
};

STSStyle DejaVu(double size) {
  STSStyle style;
  style.fontName = L"DejaVu Sans";
  style.fontSize = size;
  return style;
}

}  // namespace

// Filling in the order 0, 1, 2 makes 0 the oldest; the lookup then moves it behind 2, which leaves
// 1 first in line when key 3 arrives at the capacity of 3.
TEST(RenderCachesTest, LeastRecentlyUsedGoesFirst) {
  CRenderingCache<IntKey, int> cache(3);
  for (int i = 0; i < 3; ++i) cache.SetAt(IntKey(i), i * 10);
  int v = 0;
  ASSERT_TRUE(cache.Lookup(IntKey(0), v));  // 0 is now the most recent
  EXPECT_EQ(v, 0);
  cache.SetAt(IntKey(3), 30);  // evicts 1, the least recently used
  EXPECT_FALSE(cache.Lookup(IntKey(1), v));
  EXPECT_TRUE(cache.Lookup(IntKey(0), v));
  EXPECT_TRUE(cache.Lookup(IntKey(2), v));
  cache.SetAt(IntKey(2), 99);  // replacing keeps the count
  EXPECT_EQ(cache.Count(), 3u);
  ASSERT_TRUE(cache.Lookup(IntKey(2), v));
  EXPECT_EQ(v, 99);
}

TEST(RenderCachesTest, TextDimsKeyTolerance) {
  struct Case {
    double delta;
    bool equal;
  };
  // The tolerance on the font size lies between the two deltas: 20 and 20.0000005 must count as
  // one size, 20 and 20.001 as two.
  const Case cases[] = {{0.0, true}, {0.0000005, true}, {0.001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    const TextDimsCacheKey a(L"word", DejaVu(20)), b(L"word", DejaVu(20 + c.delta));
    EXPECT_EQ(a == b, c.equal);
  }
  EXPECT_FALSE(TextDimsCacheKey(L"word", DejaVu(20)) == TextDimsCacheKey(L"Word", DejaVu(20)));
}

TEST(RenderCachesTest, MaskPoolKeepsTenBuffers) {
  RenderCaches caches;
  std::vector<AlphaMaskPtr> masks;
  // All eleven masks are held at once, so the pool can't reuse one and has to make eleven buffers,
  // for at least 100 to 110 bytes.
  for (int i = 0; i < 11; ++i) masks.push_back(caches.maskPool->Take(100 + i));
  BYTE* first = masks[0]->buffer;
  masks.clear();
  EXPECT_EQ(caches.maskPool->FreeCount(), 10u);
  // A buffer large enough is reused rather than allocated.
  AlphaMaskPtr again = caches.maskPool->Take(100);
  EXPECT_EQ(caches.maskPool->FreeCount(), 9u);
  EXPECT_GE(again->capacity, 100u);
  (void)first;
}

class WordsTest : public ::testing::Test {
 protected:
  // Order matters: rts is built with a pointer to lock and caches refers into rts, and the reverse
  // order of destruction ends rts before the lock it points to.
  CCritSec lock;
  CRenderedTextSubtitle rts{&lock};
  RenderCaches& caches = rts.Caches();
};

TEST_F(WordsTest, SpacesLineBreaksAndHugeFonts) {
  CText space(DejaVu(64 * 20), L" ", 0, 0, 0, 1, 1, caches);
  EXPECT_TRUE(space.isWhiteSpace);
  EXPECT_FALSE(space.isLineBreak);
  // An empty text stands for a line break: it counts as white space too, and it has no outline, so
  // CreatePath reports false.
  CText lineBreak(DejaVu(64 * 20), L"", 0, 0, 0, 1, 1, caches);
  EXPECT_TRUE(lineBreak.isWhiteSpace);
  EXPECT_TRUE(lineBreak.isLineBreak);
  EXPECT_FALSE(lineBreak.CreatePath());
  // A font size of 72000 is held as 36000 with both scales at 200, so the halved size is made good
  // by the scale.
  CText huge(DejaVu(72000), L"A", 0, 0, 0, 1, 1, caches);
  EXPECT_DOUBLE_EQ(huge.style.fontSize, 36000);
  EXPECT_DOUBLE_EQ(huge.style.fontScaleX, 200);
  EXPECT_DOUBLE_EQ(huge.style.fontScaleY, 200);
}

// Compares the spaced word with the sum of its letters' unspaced widths. Constructing a CText
// fills the cache, so every Lookup follows a construction with the same text and style.
TEST_F(WordsTest, SpacingAddsToEveryCharacter) {
  STSStyle spaced = DejaVu(64 * 20);
  const CText plain(spaced, L"abc", 0, 0, 0, 1, 1, caches);
  int sum = 0;
  for (const wchar_t* ch : {L"a", L"b", L"c"}) {
    const CText one(spaced, ch, 0, 0, 0, 1, 1, caches);
    const TextDimsCacheKey key(ch, spaced);
    TextDims dims;
    ASSERT_TRUE(caches.textDims.Lookup(key, dims));
    sum += dims.width;
  }
  spaced.fontSpacing = 2.7;
  const CText wide(spaced, L"abc", 0, 0, 0, 1, 1, caches);
  TextDims dims;
  ASSERT_TRUE(caches.textDims.Lookup(TextDimsCacheKey(L"abc", spaced), dims));
  // The spacing of 2.7 is cut to 2 for each of the three letters, which adds 6; cutting the total
  // of 8.1 would add 8. The key must include the spacing, as the unspaced "abc" is already cached.
  EXPECT_EQ(dims.width, sum + 6);
  EXPECT_GT(plain.width, 0);
}

TEST_F(WordsTest, MergingNeedsEqualStylesAndNoKaraokeSpan) {
  const STSStyle style = DejaVu(64 * 20);
  struct Case {
    const char* name;
    int kindA, kindB, fromB, toB;
    bool merges;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, true},
      {"other kinds", 0, 1, 0, 0, false},
      {"second has a span", 0, 0, 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CText a(style, L"ab", c.kindA, 0, 0, 1, 1, caches);
    const CText b(style, L"cd", c.kindB, c.fromB, c.toB, 1, 1, caches);
    const int widths = a.width + b.width;
    EXPECT_EQ(a.Append(b), c.merges);
    EXPECT_EQ(a.text == L"abcd", c.merges);
    if (c.merges) {
      EXPECT_EQ(a.width, widths);
    }
  }
  STSStyle bold = style;
  // Picks whichever weight the default style doesn't have, so that the styles differ in weight
  // alone.
  bold.fontWeight = style.fontWeight == FW_BOLD ? FW_NORMAL : FW_BOLD;
  CText a(style, L"ab", 0, 0, 0, 1, 1, caches);
  EXPECT_FALSE(a.Append(CText(bold, L"cd", 0, 0, 0, 1, 1, caches)));
  CPolygon drawing(style, L"m 0 0 l 10 0 10 10", 0, 0, 0, 1, 1, 0, caches);
  EXPECT_FALSE(a.Append(drawing));
}

TEST_F(WordsTest, OpaqueBoxKeepsScalesOfShortWordsOnly) {
  STSStyle style = DejaVu(64 * 20);
  style.borderStyle = 1;
  style.outlineWidthX = style.outlineWidthY = 16;
  style.fontScaleX = 150;
  // Two letters keep the box at the word's 150 percent, three reset it to 100. The box is filled
  // with the word's colors[2].
  for (const wchar_t* text : {L"ab", L"abc"}) {
    SCOPED_TRACE(CStringA(text).GetString());
    CText word(style, text, 0, 0, 0, 1, 1, caches);
    ASSERT_TRUE(word.BuildOpaqueBox());
    ASSERT_TRUE(word.opaqueBox);
    EXPECT_DOUBLE_EQ(word.opaqueBox->style.fontScaleX, CString(text).GetLength() > 2 ? 100 : 150);
    EXPECT_EQ(word.opaqueBox->style.colors[0], style.colors[2]);
  }
}

// A repaint at the same sub-pixel phase reuses the overlay; another phase
// rasterizes anew.
TEST_F(WordsTest, RepaintsOnlyForANewPhase) {
  CText word(DejaVu(64 * 20), L"Word", 0, 0, 0, 1, 1, caches);
  // Positions are in 1/8 pixel, so the phase is the remainder by 8: 80 and 160 both give 0, while
  // 163 gives 3.
  word.Paint(POINT{80, 80}, POINT{80, 80});
  ASSERT_TRUE(word.overlayData);
  const COverlayData* first = word.overlayData.get();
  word.Paint(POINT{160, 80}, POINT{160, 80});
  EXPECT_EQ(word.overlayData.get(), first);
  word.Paint(POINT{163, 80}, POINT{163, 80});
  // Comparing with the old pointer works because the cache keeps the first overlay alive after
  // word has moved on; the twin below gets the very same object.
  EXPECT_NE(word.overlayData.get(), first);
  // A second word of the same text and style at the first phase finds it.
  CText twin(DejaVu(64 * 20), L"Word", 0, 0, 0, 1, 1, caches);
  twin.Paint(POINT{80, 80}, POINT{80, 80});
  EXPECT_EQ(twin.overlayData.get(), first);
}

TEST_F(WordsTest, DrawingMetrics) {
  STSStyle style = DejaVu(64 * 20);
  style.fontScaleX = 150;
  const CPolygon square(style, L"m 0 0 l 10 0 10 10 0 10", 0, 0, 0, 1, 1, 0, caches);
  ASSERT_TRUE(square.path);
  EXPECT_EQ(square.path->points.size(), 4u);
  // Ten drawing units are 640 in path units of 1/64; at 150 percent that is 960, and (960 + 4) >>
  // 3 rounds to 120 in units of 1/8.
  EXPECT_EQ(square.width, (static_cast<int>(640 * 1.5) + 4) >> 3);
  EXPECT_EQ(square.ascent, (640 + 4) >> 3);
  EXPECT_EQ(square.descent, 0);
  const CPolygon broken(style, L"n 1 1 m 0 0", 0, 0, 0, 1, 1, 0, caches);
  EXPECT_FALSE(broken.path);
  EXPECT_EQ(broken.width, 0);
}

// A clip drawing wholly outside the picture gives no mask, inverse or not;
// one inside gives 64 where it covers and 0 elsewhere (inverted for iclip).
TEST_F(WordsTest, ClipMasks) {
  struct Case {
    const char* name;
    const wchar_t* drawing;
    bool inverse;
    bool mask;
    BYTE inside, outside;
  };
  const Case cases[] = {
      {"clip", L"m 10 10 l 30 10 30 30 10 30", false, true, 64, 0},
      {"iclip", L"m 10 10 l 30 10 30 30 10 30", true, true, 0, 64},
      {"outside", L"m 500 500 l 600 500 600 600 500 600", false, false, 0, 0},
      {"outside inverse", L"m 500 500 l 600 500 600 600 500 600", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clipper = std::make_shared<CClipper>(c.drawing, CSize(100, 50), 1.0, 1.0, c.inverse, POINT{0, 0}, caches);
    const AlphaMaskPtr mask = CClipper::BuildAlphaMask(clipper);
    ASSERT_EQ(mask != nullptr, c.mask);
    if (!mask) continue;
    // The mask spans the whole picture in rows of 100 bytes: this is pixel (20, 20), within the
    // square from 10 to 30, and the next is (60, 40), outside it.
    EXPECT_EQ(mask->buffer[20 * 100 + 20], c.inside);
    EXPECT_EQ(mask->buffer[40 * 100 + 60], c.outside);
    // A clipper made again from the same drawing finds the mask in the cache.
    auto twin = std::make_shared<CClipper>(c.drawing, CSize(100, 50), 1.0, 1.0, c.inverse, POINT{0, 0}, caches);
    EXPECT_EQ(CClipper::BuildAlphaMask(twin), mask);
  }
}

// A word far larger than the picture, painted for the picture, gives the
// picture the pixels of the word painted whole, from planes and outline rows
// bounded by the picture and its margins rather than by the word.
TEST_F(WordsTest, HugeWordsAreWorkedOutOnlyWhereThePictureShows) {
  struct Case {
    const char* name;
    const wchar_t* text;
    POINT position;  // 1/8 pixel
    double outline;  // outline units
    int boxBlur;
    double gaussian;
  };
  const Case cases[] = {
      {"a bordered, edge-blurred W over the picture", L"W", {-1500, -1500}, 96, 2, 0},
      {"a gaussian-blurred g reaching in from the left", L"g", {-1000, -2500}, 0, 0, 2.0},
      {"an O whose ring crosses the picture", L"O", {-200, -1000}, 40, 1, 0.7},
  };
  constexpr int kWidth = 192, kHeight = 108;
  struct Drawn {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kWidth * kHeight, 0xFF000000u);
    int planeWidth = 0, planeHeight = 0, outlineRows = 0;
  };
  const RECT picture{0, 0, kWidth, kHeight};
  for (const Case& c : cases) {
    STSStyle style = DejaVu(64 * 20 * 54);
    style.outlineWidthX = style.outlineWidthY = c.outline;
    style.blur = c.boxBlur;
    style.gaussianBlur = c.gaussian;
    // Paints the word in a fresh renderer and draws it onto a black picture, border first and body
    // over it. A null rectangle means the word is painted whole.
    const auto paint = [&](const RECT* visible) {
      // Words of their own renderer each, so that neither finds the other's planes.
      CCritSec ownLock;
      CRenderedTextSubtitle own(&ownLock);
      CText word(style, c.text, 0, 0, 0, 1, 1, own.Caches());
      word.Paint(c.position, c.position, visible);
      Drawn d;
      // An early return leaves the picture black, which the count of black pixels below turns into
      // a failure.
      if (!word.overlayData || !word.outlineData) return d;
      d.planeWidth = word.overlayData->overlayWidth;
      d.planeHeight = word.overlayData->overlayHeight;
      d.outlineRows = word.outlineData->height;
      SubPicDesc spd;
      spd.w = kWidth;
      spd.h = kHeight;
      spd.bpp = 32;
      spd.pitch = kWidth * 4;
      spd.bits = reinterpret_cast<BYTE*>(d.pixels.data());
      const DWORD border[6] = {0xFF00FF00u, 0xFFFFFFFFu, 0, 0, 0, 0};
      if (c.outline > 0) word.Draw(spd, picture, nullptr, c.position.x, c.position.y, border, false, true);
      // The body changes colour halfway along the sweep, so planes cut at a wrong offset would
      // show as differing pixels.
      const DWORD column = static_cast<DWORD>(word.overlayData->sweepWidth / 2);
      const DWORD body[6] = {0xFF2040C0u, 0, 0xFFC04020u, column, 0xFFC04020u, 16777215u};
      word.Draw(spd, picture, nullptr, c.position.x, c.position.y, body, true, false);
      return d;
    };
    const Drawn cut = paint(&picture);
    const Drawn whole = paint(nullptr);
    EXPECT_TRUE(cut.pixels == whole.pixels) << c.name;
    // Two blank pictures would be equal too, so something must have been drawn.
    EXPECT_NE(std::count(cut.pixels.begin(), cut.pixels.end(), 0xFF000000u), kWidth * kHeight) << c.name;
    // Room for outline and blur on each side, in pixels. For the W, with an outline of 96 and a
    // box blur of 2: 2 * (103 / 8 + 1) = 26, 2 * (2 + 0 + 2) = 8 and 8 more make 42, so its plane
    // may be 192 + 84 = 276 wide.
    const int margin =
        2 * (static_cast<int>(c.outline + 7) / 8 + 1) + 2 * (c.boxBlur + static_cast<int>(c.gaussian * 3) + 2) + 8;
    EXPECT_LE(cut.planeWidth, kWidth + 2 * margin) << c.name;
    EXPECT_LE(cut.planeHeight, kHeight + 2 * margin) << c.name;
    EXPECT_LE(cut.outlineRows, 8 * (kHeight + 2 * margin)) << c.name;
    // A small word would meet the bounds uncut, so the cut plane must also be under half the whole
    // one's area.
    EXPECT_GT(whole.planeWidth * whole.planeHeight, 2 * cut.planeWidth * cut.planeHeight) << c.name;
  }
}
