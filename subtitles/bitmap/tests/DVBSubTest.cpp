#include <gtest/gtest.h>

#include "platform/dshow/vfwmsgs.h"
#include "platform/testing/MediaTimes.h"
#include "subtitles/bitmap/DVBSub.h"
#include "subtitles/bitmap/tests/ColourTolerance.h"
#include "subtitles/bitmap/tests/DvbOracle.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

using qmv::testing::kSecond;
using bitmap_subtitle_test::kColourTolerance;

IndexImage Pattern(int w, int h, int colours, uint32_t seed) {
  IndexImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w;) {
      seed = seed * 1664525u + 1013904223u;
      const int length = (seed >> 28) == 0 ? 30 + (seed >> 8) % 200 : 1 + (seed >> 8) % 5;
      const auto colour = static_cast<uint8_t>((seed >> 16) % colours);
      for (int i = 0; i < length && x < w; ++i) image.pixels[static_cast<size_t>(y) * w + x++] = colour;
    }
  return image;
}

std::vector<uint32_t> Colours(int count, uint32_t seed) {
  std::vector<uint32_t> palette;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t alpha = i == 0 ? 0 : 0x40 + (seed >> 24) % 0xC0;
    palette.push_back(alpha << 24 | (seed & 0xFFFFFF));
  }
  return palette;
}

Bytes Seg(uint8_t type, const Bytes& body) {
  Bytes s{0x0F, type, 0, 1};
  Put16(s, static_cast<unsigned>(body.size()));
  return Cat(s, body);
}

// A page composition: time-out, state (0 normal, 1 acquisition, 2 mode change)
// and region placements (id, x, y).
Bytes PageSeg(int timeOut, int state, const std::vector<std::array<int, 3>>& regions = {}) {
  Bytes b{static_cast<uint8_t>(timeOut), static_cast<uint8_t>(state << 2)};
  for (const auto& r : regions) {
    b.push_back(static_cast<uint8_t>(r[0]));
    b.push_back(0);
    Put16(b, r[1]);
    Put16(b, r[2]);
  }
  return Seg(0x10, b);
}

// Region `id` of w x h using colour table `clut`, placing object `object` at (ox, oy).
Bytes RegionSeg(int id, int w, int h, int clut, int object, int ox, int oy) {
  Bytes b{static_cast<uint8_t>(id), 0};
  Put16(b, w);
  Put16(b, h);
  b.push_back(0x2C);  // compatibility 1, depth 3
  b.push_back(static_cast<uint8_t>(clut));
  b.push_back(0);
  b.push_back(0);
  Put16(b, object);
  Put16(b, ox & 0xFFF);
  Put16(b, (oy & 0xFFF) << 4);
  return Seg(0x11, b);
}

// Full-range entries: id, Y, Cr, Cb, T.
Bytes ClutSeg(int id, const std::vector<std::array<uint8_t, 5>>& entries) {
  Bytes b{static_cast<uint8_t>(id), 0};
  for (const auto& e : entries) b.insert(b.end(), {e[0], 0xE1, e[1], e[2], e[3], e[4]});
  return Seg(0x12, b);
}

// An object drawn as 8-bit pixel strings: one line per field.
Bytes ObjectSeg(int id, const Bytes& top, const Bytes& bottom, int coding = 0) {
  Bytes b;
  Put16(b, id);
  b.push_back(static_cast<uint8_t>(coding << 2));
  Put16(b, static_cast<unsigned>(top.size()));
  Put16(b, static_cast<unsigned>(bottom.size()));
  return Seg(0x13, Cat(b, top, bottom));
}

// A line of `count` pixels of `colour` as an 8-bit string, with its end code.
Bytes Line(int colour, int count) {
  return {0x12, 0x00, static_cast<uint8_t>(0x80 | count), static_cast<uint8_t>(colour), 0x00, 0x00};
}

Bytes DisplaySeg(int w, int h) {
  Bytes b{0};
  Put16(b, w - 1);
  Put16(b, h - 1);
  return Seg(0x14, b);
}

Bytes EndSeg() { return Seg(0x80, {}); }

HRESULT Feed(CDVBSub& sub, REFERENCE_TIME rt, const Bytes& payload) {
  return sub.ParseSample(rt, rt + 1, payload.data(), static_cast<int>(payload.size()));
}

// One acquisition page at `rt` with a 2 x 2 object of entry 1 (Y 82, Cr 90,
// Cb 240, opaque) at (4, 6), its end of display set in the same sample.
Bytes SimplePage(int timeOut = 10) {
  return DvbPayload(Cat(PageSeg(timeOut, 1, {{0, 4, 6}}), RegionSeg(0, 2, 2, 0, 3, 0, 0),
                        ClutSeg(0, {{1, 82, 90, 240, 0}}), ObjectSeg(3, Line(1, 2), Line(1, 2)), EndSeg()));
}

}  // namespace

// Display sets of 2-, 4- and 8-bit objects encoded by libavcodec, in PES
// packets, give the pictures libavcodec decodes from them.
TEST(DVBSub, MatchesLibavcodec) {
  const std::vector<std::vector<DvbTestRect>> sets = {
      {{40, 400, Pattern(300, 60, 4, 1), Colours(4, 11)}, {400, 450, Pattern(200, 50, 16, 2), Colours(16, 12)}},
      {},
      {{100, 100, Pattern(500, 90, 200, 3), Colours(200, 13)}},
  };
  std::vector<Bytes> segments;
  for (const auto& rects : sets) segments.push_back(EncodeDvb(rects, 720, 576));
  ASSERT_FALSE(segments[0].empty());
  const std::vector<Canvas> reference = DecodeDvbWithLibav(segments, 720, 576);
  ASSERT_EQ(3u, reference.size());

  const ColourStateGuard guard;
  CCritSec lock;
  CDVBSub sub(&lock, L"DVB", 0);
  for (size_t i = 0; i < segments.size(); ++i) {
    const Bytes pes = PesPacket(90000 * (1 + 2 * i), DvbPayload(segments[i]));
    EXPECT_EQ(S_OK, sub.ParseSample(0, 0, pes.data(), static_cast<int>(pes.size())));
  }
  sub.EndOfStream();
  for (size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    Canvas c(720, 576);
    SubPicDesc d = c.Desc();
    RECT box{};
    ASSERT_EQ(S_OK, sub.Render(d, static_cast<REFERENCE_TIME>(2 + 2 * i) * kSecond, 25, box));
    EXPECT_EQ((RECT{0, 0, 720, 576}), box);
    const CanvasDiff diff = Compare(c, reference[i]);
    EXPECT_LE(diff.maxColour, kColourTolerance);
    EXPECT_EQ(0, diff.alphaMismatches);
  }
  EXPECT_EQ(1, sub.SourceMatrix());
}

TEST(DVBSub, PesHeadersAndPayloads) {
  CCritSec lock;
  CDVBSub sub(&lock, L"", 0);
  // A continuation with nothing held.
  EXPECT_EQ(S_FALSE, Feed(sub, kSecond, Bytes{0x0F, 0x10, 0, 1, 0, 2, 5, 4}));
  // The PTS replaces the sample's time; header bytes past the PTS (a DTS,
  // extensions) are passed over by the header data length.
  for (int extra : {0, 5, 9}) {
    SCOPED_TRACE(extra);
    sub.Reset();
    const Bytes pes = PesPacket(90000, SimplePage(), extra);
    EXPECT_EQ(S_OK, sub.ParseSample(7 * kSecond, 0, pes.data(), static_cast<int>(pes.size())));
    ASSERT_NE(nullptr, sub.CurrentPage());
    EXPECT_EQ(kSecond, sub.CurrentPage()->start);
  }
  struct Bad {
    const char* what;
    Bytes bytes;
  };
  const Bad bad[] = {
      {"short", {0, 0, 1, 0xBD, 0, 3, 0x80, 0x80}},
      {"first field", {0, 0, 1, 0xBD, 0, 8, 0x40, 0x80, 5, 0x21, 0, 1, 0, 1, 0x20}},
      {"PTS prefix", {0, 0, 1, 0xBD, 0, 8, 0x80, 0x80, 5, 0x31, 0, 1, 0, 1, 0x20}},
      {"marker", {0, 0, 1, 0xBD, 0, 8, 0x80, 0x80, 5, 0x21, 0, 0, 0, 1, 0x20}},
      {"header past the sample", {0, 0, 1, 0xBD, 0, 8, 0x80, 0x80, 40, 0x21, 0, 1, 0, 1, 0x20}},
      {"PTS flag without room", {0, 0, 1, 0xBD, 0, 8, 0x80, 0x80, 2, 0x21, 0, 0x20, 0, 0x0F}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(E_FAIL, Feed(sub, 0, b.bytes));
  }
  EXPECT_EQ(E_POINTER, sub.ParseSample(0, 0, nullptr, 3));
}

TEST(DVBSub, SegmentsAcrossSamples) {
  CCritSec lock;
  CDVBSub sub(&lock, L"", 0);
  const Bytes page = SimplePage();
  const Bytes first(page.begin(), page.begin() + 12), second(page.begin() + 12, page.end());
  EXPECT_EQ(S_FALSE, Feed(sub, kSecond, first));
  EXPECT_EQ(nullptr, sub.CurrentPage());
  EXPECT_EQ(S_OK, Feed(sub, kSecond, second));
  ASSERT_NE(nullptr, sub.CurrentPage());
  EXPECT_EQ(1u, sub.CurrentPage()->objects.size());
  // A new payload drops a segment left incomplete.
  sub.Reset();
  EXPECT_EQ(S_FALSE, Feed(sub, kSecond, first));
  EXPECT_EQ(S_OK, Feed(sub, 2 * kSecond, DvbPayload(PageSeg(3, 2))));
  EXPECT_EQ(S_OK, Feed(sub, 2 * kSecond, second));  // continues the new payload
  ASSERT_NE(nullptr, sub.CurrentPage());
  EXPECT_EQ(3, sub.CurrentPage()->pageTimeOut);
  EXPECT_EQ(1u, sub.CurrentPage()->regions.size());
  // A payload that would need more than 80 KiB resets the decoder.
  sub.Reset();
  EXPECT_EQ(S_OK, Feed(sub, kSecond, SimplePage()));
  const Bytes start = DvbPayload(Bytes(3, 0xFF));
  EXPECT_EQ(S_OK, Feed(sub, kSecond, start));
  const Bytes filler(81920, 0xFF);
  EXPECT_EQ(E_INVALIDARG, Feed(sub, kSecond, filler));
  EXPECT_EQ(nullptr, sub.CurrentPage());
  EXPECT_EQ(S_FALSE, Feed(sub, kSecond, Bytes{1, 2, 3}));
}

TEST(DVBSub, PageTimes) {
  CCritSec lock;
  CDVBSub sub(&lock, L"", 0);
  const REFERENCE_TIME t = 10 * kSecond;
  // A normal-case page before any committed page is dropped with what follows.
  Feed(sub, t - kSecond, DvbPayload(Cat(PageSeg(5, 0), ClutSeg(0, {{1, 82, 90, 240, 0}}))));
  EXPECT_EQ(nullptr, sub.CurrentPage());
  // The page and its end of display set in one sample: not visible yet.
  Feed(sub, t, SimplePage(5));
  EXPECT_EQ(nullptr, sub.GetStartPosition(0, 25));
  // The next page at t + 2 s commits it and shortens its stop.
  Feed(sub, t + 2 * kSecond, DvbPayload(Cat(PageSeg(5, 0, {{0, 4, 6}}), EndSeg())));
  POSITION pos = sub.GetStartPosition(0, 25);
  ASSERT_NE(nullptr, pos);
  EXPECT_EQ(t, sub.GetStart(pos, 25));
  EXPECT_EQ(t + 2 * kSecond, sub.GetStop(pos, 25));
  EXPECT_FALSE(sub.IsAnimated(pos));
  // The normal-case page copied the regions, objects and colours.
  ASSERT_NE(nullptr, sub.CurrentPage());
  EXPECT_EQ(1u, sub.CurrentPage()->objects.size());
  EXPECT_EQ(1u, sub.CurrentPage()->cluts.size());
  // An end of display set of a later sample commits it, ending at that time.
  Feed(sub, t + 3 * kSecond, DvbPayload(EndSeg()));
  pos = sub.GetNext(pos);
  ASSERT_NE(nullptr, pos);
  EXPECT_EQ(t + 2 * kSecond, sub.GetStart(pos, 25));
  EXPECT_EQ(t + 3 * kSecond, sub.GetStop(pos, 25));
  // Two pages at the same time: the first never shows.
  Feed(sub, t + 4 * kSecond, DvbPayload(PageSeg(5, 2)));
  Feed(sub, t + 4 * kSecond, DvbPayload(PageSeg(5, 2)));
  sub.EndOfStream();
  pos = sub.GetNext(pos);
  ASSERT_NE(nullptr, pos);
  EXPECT_EQ(sub.GetStart(pos, 25), sub.GetStop(pos, 25));
  // Only stops are compared.
  EXPECT_EQ(t + 4 * kSecond, sub.GetStart(sub.GetStartPosition(t + 5 * kSecond, 25), 25));
}

TEST(DVBSub, RenderingPagesAndBoxes) {
  const ColourStateGuard guard;
  CCritSec lock;
  CDVBSub sub(&lock, L"", 0);
  Feed(sub, kSecond, SimplePage(10));
  sub.EndOfStream();
  Canvas c(720, 576);
  SubPicDesc d = c.Desc();
  RECT box{1, 2, 3, 4};
  EXPECT_EQ(S_OK, sub.Render(d, 0, 25, box));
  EXPECT_EQ((RECT{1, 2, 3, 4}), box);  // nothing showing: untouched
  EXPECT_EQ(0, sub.SourceMatrix());
  sub.Render(d, 2 * kSecond, 25, box);
  EXPECT_EQ((RECT{0, 0, 720, 576}), box);
  EXPECT_EQ(1, sub.SourceMatrix());
  // Both fields: lines 6 and 7, columns 4 and 5.
  const DWORD rgb = YCbCr601TvToRgbPc(82, 240, 90);
  for (int y : {6, 7})
    for (int x : {4, 5}) {
      EXPECT_EQ(rgb & 0xFF, c.At(x, y)[0]);
      EXPECT_EQ(0, c.At(x, y)[3]);
    }
  EXPECT_EQ(0xFF, c.At(6, 6)[3]);
  EXPECT_EQ(0xFF, c.At(4, 8)[3]);

  // A display definition changes the box but not the matrix chosen.
  Feed(sub, 20 * kSecond, DvbPayload(Cat(DisplaySeg(1920, 1080), PageSeg(10, 1, {{0, 4, 6}}))));
  sub.EndOfStream();
  sub.Render(d, 21 * kSecond, 25, box);
  EXPECT_EQ((RECT{0, 0, 1920, 1080}), box);
  EXPECT_EQ(1, sub.SourceMatrix());
  SIZE size{}, virtualSize{};
  POINT topLeft{5, 5};
  sub.GetTextureSize(nullptr, size, virtualSize, topLeft);
  EXPECT_EQ(1920, size.cx);
  EXPECT_EQ(1080, virtualSize.cy);
  EXPECT_EQ(0, topLeft.y);
  RelativeTo relative = WINDOW;
  sub.GetRelativeTo(nullptr, relative);
  EXPECT_EQ(BEST_FIT, relative);

  // Pages stay until 120 s after their stop, not a unit longer.
  const REFERENCE_TIME stop = sub.GetStop(sub.GetStartPosition(0, 25), 25);
  EXPECT_EQ(11 * kSecond, stop);
  sub.Render(d, stop + 1200000000, 25, box);
  EXPECT_EQ(kSecond, sub.GetStart(sub.GetStartPosition(0, 25), 25));
  sub.Render(d, stop + 1200000001, 25, box);
  EXPECT_EQ(20 * kSecond, sub.GetStart(sub.GetStartPosition(0, 25), 25));
}

TEST(DVBSub, ColourTablesAndObjects) {
  const ColourStateGuard guard;
  CCritSec lock;
  CDVBSub sub(&lock, L"", 0);
  // Reduced-range entry 1 (Y 63, Cr 15, Cb 15, T 3), entry 2 with Y 0.
  const Bytes clut{0, 0, 1, 0xE0, 0xFF, 0xFF, 2, 0xE0, 0x00, 0xFF};
  Feed(sub, kSecond,
       DvbPayload(Cat(PageSeg(10, 1, {{0, 0, 0}}), RegionSeg(0, 4, 2, 0, 3, 0, 0), Seg(0x12, clut),
                      ObjectSeg(3, Cat(Bytes{0x12, 1, 2}, Bytes{0, 0}), Bytes{}))));
  sub.EndOfStream();
  Canvas c(8, 4);
  SubPicDesc d = c.Desc();
  RECT box;
  sub.Render(d, kSecond, 25, box);
  Canvas expected(8, 4);
  expected.Blend(0, 0, 63u << 24 | YCbCr601TvToRgbPc(252, 240, 240));
  expected.Blend(1, 0, 0);
  EXPECT_EQ(expected.bits, c.bits);

  // More than 256 entries: the first 256 are kept.
  Bytes many{1, 0};
  for (int i = 0; i < 300; ++i) many.insert(many.end(), {static_cast<uint8_t>(i), 0xE1, 100, 128, 128, 0});
  sub.Reset();
  Feed(sub, kSecond, DvbPayload(Cat(PageSeg(10, 1), Seg(0x12, many), ObjectSeg(9, Line(1, 1), {}, 1))));
  ASSERT_NE(nullptr, sub.CurrentPage());
  ASSERT_EQ(1u, sub.CurrentPage()->cluts.size());
  EXPECT_EQ(256, sub.CurrentPage()->cluts[0]->entryCount);
  // An object that is not pixel-coded is removed; the call still succeeds.
  EXPECT_TRUE(sub.CurrentPage()->objects.empty());
}

// Records cut by the end of their segment are not read from the bytes after it.
TEST(DVBSub, RecordsStayInsideTheirSegment) {
  CCritSec lock;
  CDVBSub sub(&lock, L"", 0);
  Bytes region = RegionSeg(0, 4, 2, 0, 3, 0, 0);
  region[5] = 13;  // 10 bytes of region and 3 of an object record
  region.resize(6 + 13);
  Bytes page = PageSeg(10, 1, {{0, 0, 0}});
  page[5] = 5;  // 2 bytes and 3 of a placement
  page.resize(6 + 5);
  Bytes clut = ClutSeg(0, {{1, 82, 90, 240, 0}});
  clut[5] = 5;  // 2 bytes and 3 of an entry
  clut.resize(6 + 5);
  EXPECT_EQ(S_OK, Feed(sub, kSecond, DvbPayload(Cat(PageSeg(10, 1), region, clut, ClutSeg(7, {{1, 82, 90, 240, 0}})))));
  const DvbPage* current = sub.CurrentPage();
  ASSERT_NE(nullptr, current);
  ASSERT_EQ(1u, current->regions.size());
  EXPECT_TRUE(current->regions[0].objects.empty());
  ASSERT_EQ(2u, current->cluts.size());
  EXPECT_EQ(0, current->cluts[0]->entryCount);
  EXPECT_EQ(7, current->cluts[1]->id);
  // A cut page composition fails and its page is dropped.
  EXPECT_EQ(E_UNEXPECTED, Feed(sub, 2 * kSecond, DvbPayload(page)));
  EXPECT_EQ(nullptr, sub.CurrentPage());
}
