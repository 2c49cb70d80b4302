/*
 * Builds PGS segments in memory, feeds them to the stream provider and the file provider, and
 * checks the timing, the pictures and the handling of bad input. The main stream is made of
 * pseudo-random images and palettes; its segments go to the provider in pieces of various sizes
 * and, joined into one packet per display set, to libavcodec, whose canvases are the reference.
 * Display sets are fed in time order before anything is rendered, because a set's end is known
 * only once the next one arrives. The file tests write the same segments as timed records and wait
 * for the reader before asking for anything.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "platform/dshow/vfwmsgs.h"
#include "platform/testing/MediaTimes.h"
#include "platform/testing/TestEnvironment.h"
#include "subtitles/bitmap/PGSSub.h"
#include "subtitles/bitmap/tests/ColourTolerance.h"
#include "subtitles/bitmap/tests/PgsOracle.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

using qmv::testing::kSecond;
using bitmap_subtitle_test::kColourTolerance;

// Runs of random colours and lengths (some past 63 and 255, to reach every
// run form), with transparent and untouched stretches.
IndexImage TestImage(int w, int h, uint32_t seed) {
  IndexImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w;) {
      // A fixed linear generator on unsigned arithmetic, where overflow simply wraps; the same
      // seed gives the same picture on each run, so a failure can be repeated.
      seed = seed * 1664525u + 1013904223u;
      // Of the eight kinds, 0 makes a long run of 70 to 369 pixels and the others 1 to 6. Kind 1
      // uses index 0, which the palette makes transparent, and kind 2 uses index 255, for which
      // the test palettes have no entry; the rest take 1 to 15.
      const int kind = (seed >> 24) % 8;
      const int length = kind == 0 ? 70 + (seed >> 8) % 300 : 1 + (seed >> 8) % 6;
      const uint8_t colour = kind == 1 ? 0 : kind == 2 ? 255 : static_cast<uint8_t>(1 + (seed >> 16) % 15);
      // A run stops at the right edge and does not carry over, so each row begins with a new one.
      for (int i = 0; i < length && x < w; ++i) image.pixels[static_cast<size_t>(y) * w + x++] = colour;
    }
  }
  return image;
}

// Gives 16 entries in the order index, Y, Cr, Cb, alpha. Luma stays within 16 to 234, chroma
// within 16 to 239, and alpha within 40 to 255 except for entry 0, which is transparent. With seed
// 5, entry 1 has v = 42 and becomes 1, 58, 86, 114, 70.
std::vector<std::array<uint8_t, 5>> TestPalette(uint8_t seed) {
  std::vector<std::array<uint8_t, 5>> entries;
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<uint8_t>(seed + i * 37);
    entries.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(16 + v % 219),
                       static_cast<uint8_t>(16 + (v * 7) % 224), static_cast<uint8_t>(16 + (v * 13) % 224),
                       static_cast<uint8_t>(i == 0 ? 0 : 40 + (v * 11) % 216)});
  }
  return entries;
}

// Three display sets at 1 s, 3 s (no objects: clears the screen) and 5 s,
// each a list of segments.
struct Stream {
  // One element can hold several segments back to back, as an object may be split into fragments;
  // the file test splits them again.
  std::vector<std::vector<Bytes>> displaySets;
  // Paired with the display sets by index, so a set added to the stream needs its start here too.
  std::vector<REFERENCE_TIME> starts{1 * kSecond, 3 * kSecond, 5 * kSecond};
};

// The first set has two objects, the second of them cropped, and splits object 0 into fragments;
// the last uses another palette and object id, so what is left from the first set cannot stand in
// for it.
Stream TestStream() {
  const IndexImage a = TestImage(300, 90, 1), b = TestImage(200, 40, 2), c = TestImage(500, 120, 3);
  Stream s;
  s.displaySets.push_back({Presentation(1920, 1080, 1, 0, {{0, 100, 800}, {1, 1200, 900, true, 10, 5, 150, 30}}),
                           Window(100, 800, 1300, 200), PaletteSegment(0, TestPalette(5)), ObjectSegments(0, a, 3),
                           ObjectSegments(1, b), EndSegment()});
  s.displaySets.push_back({Presentation(1920, 1080, 2, 0, {}), Window(0, 0, 0, 0), EndSegment()});
  s.displaySets.push_back({Presentation(1920, 1080, 3, 1, {{2, 700, 100}}), Window(700, 100, 500, 120),
                           PaletteSegment(1, TestPalette(77)), ObjectSegments(2, c, 2), EndSegment()});
  return s;
}

// Feeds each display set cut into samples of `chunk` bytes (0: one sample
// per segment), every sample stamped with the display set's start.
void Feed(CPGSSub& sub, const Stream& s, size_t chunk) {
  // The stop passed along is just one unit after the start. The timing test still finds the first
  // set ending at 3 s, so the end comes from the next set and not from the sample.
  for (size_t i = 0; i < s.displaySets.size(); ++i) {
    if (chunk == 0) {
      for (const Bytes& segment : s.displaySets[i])
        ASSERT_EQ(S_OK,
                  sub.ParseSample(s.starts[i], s.starts[i] + 1, segment.data(), static_cast<int>(segment.size())));
      continue;
    }
    Bytes all;
    for (const Bytes& segment : s.displaySets[i]) all = Cat(all, segment);
    // The last piece is whatever remains. With a chunk of 1 every segment header is spread over
    // several samples, so the parser has to keep its partial state between calls.
    for (size_t at = 0; at < all.size(); at += chunk) {
      const int n = static_cast<int>(std::min(chunk, all.size() - at));
      ASSERT_EQ(S_OK, sub.ParseSample(s.starts[i], s.starts[i] + 1, all.data() + at, n));
    }
  }
}

// Joins a display set into one packet for the reference decoder, which therefore does not depend
// on how the samples were cut.
std::vector<Bytes> Packets(const Stream& s) {
  std::vector<Bytes> packets;
  for (const auto& set : s.displaySets) {
    Bytes all;
    for (const Bytes& segment : set) all = Cat(all, segment);
    packets.push_back(all);
  }
  return packets;
}

// Draws on a fresh full-size canvas and returns it, leaving the painted rectangle in box. S_OK is
// expected even when nothing is on screen; an empty box tells that case.
Canvas RenderAt(ISubPicProvider& sub, REFERENCE_TIME rt, RECT& box) {
  Canvas c(1920, 1080);
  SubPicDesc d = c.Desc();
  EXPECT_EQ(S_OK, sub.Render(d, rt, 25, box));
  return c;
}

}  // namespace

// Segments whole, one per sample, and cut anywhere (headers included) give
// the pictures libavcodec decodes from the same display sets.
TEST(PGSSub, MatchesLibavcodecHowEverTheSegmentsAreCut) {
  const Stream s = TestStream();
  const std::vector<Canvas> reference = DecodeWithLibav(Packets(s), 1920, 1080);
  // Three display sets give two canvases, because the empty one yields no picture: reference 0 is
  // the set at 1 s and reference 1 the one at 5 s.
  ASSERT_EQ(2u, reference.size());
  for (size_t chunk : {size_t{0}, size_t{100000}, size_t{7}, size_t{2}, size_t{1}}) {
    SCOPED_TRACE(chunk);
    CCritSec lock;
    CPGSSub sub(&lock, L"", 0);
    Feed(sub, s, chunk);
    RECT box;
    const Canvas first = RenderAt(sub, 2 * kSecond, box);
    // The box is the union of whole objects: object 1 is 200 by 40 at (1200, 900), so the right
    // edge is 1400 and the bottom 940, although its composition asks for a crop of 150 by 30.
    EXPECT_EQ((RECT{100, 800, 1400, 940}), box);
    CanvasDiff d = Compare(first, reference[0]);
    // Colours may differ by the rounding of two conversions, while alpha has to match exactly.
    EXPECT_LE(d.maxColour, kColourTolerance);
    EXPECT_EQ(0, d.alphaMismatches);
    RenderAt(sub, 4 * kSecond, box);
    EXPECT_EQ((RECT{0, 0, 0, 0}), box);
    const Canvas third = RenderAt(sub, 6 * kSecond, box);
    EXPECT_EQ((RECT{700, 100, 1200, 220}), box);
    d = Compare(third, reference[1]);
    EXPECT_LE(d.maxColour, kColourTolerance);
    EXPECT_EQ(0, d.alphaMismatches);
  }
}

TEST(PGSSub, DisplaySetTimesAndPositions) {
  const Stream s = TestStream();
  CCritSec lock;
  CPGSSub sub(&lock, L"Unknown", 0x409);
  Feed(sub, s, 0);
  // The empty display set closes the first and adds nothing.
  POSITION pos = sub.GetStartPosition(0, 25);
  ASSERT_NE(nullptr, pos);
  EXPECT_EQ(1 * kSecond, sub.GetStart(pos, 25));
  // The end is the start of the empty set at 3 s.
  EXPECT_EQ(3 * kSecond, sub.GetStop(pos, 25));
  EXPECT_FALSE(sub.IsAnimated(pos));
  pos = sub.GetNext(pos);
  ASSERT_NE(nullptr, pos);
  EXPECT_EQ(5 * kSecond, sub.GetStart(pos, 25));
  // No later set has arrived, so the stop is still open, and an open set is reported as animated.
  EXPECT_EQ(kOpenStop, sub.GetStop(pos, 25));
  EXPECT_TRUE(sub.IsAnimated(pos));
  EXPECT_EQ(nullptr, sub.GetNext(pos));
  // At 4 s nothing is showing, and the position returned is that of the next set to come.
  EXPECT_EQ(pos, sub.GetStartPosition(4 * kSecond, 25));
  SIZE texture{}, virtualSize{};
  // Starts at 1 so that the zero checked below must have been written by the call; the WINDOW
  // value further down serves the same purpose.
  POINT topLeft{1, 1};
  EXPECT_EQ(S_OK, sub.GetTextureSize(pos, texture, virtualSize, topLeft));
  EXPECT_EQ(1920, texture.cx);
  EXPECT_EQ(1080, virtualSize.cy);
  EXPECT_EQ(0, topLeft.x);
  RelativeTo relative = WINDOW;
  EXPECT_EQ(S_OK, sub.GetRelativeTo(pos, relative));
  EXPECT_EQ(BEST_FIT, relative);
  // Null positions are answered, never followed.
  EXPECT_EQ(nullptr, sub.GetNext(nullptr));
  EXPECT_EQ(kInvalidTime, sub.GetStart(nullptr, 25));
  EXPECT_EQ(kInvalidTime, sub.GetStop(nullptr, 25));
  EXPECT_FALSE(sub.IsAnimated(nullptr));
  EXPECT_EQ(E_INVALIDARG, sub.GetTextureSize(nullptr, texture, virtualSize, topLeft));

  // A presentation without a valid time neither starts nor closes anything.
  const Bytes late = Presentation(1920, 1080, 4, 0, {{0, 0, 0}});
  sub.ParseSample(kInvalidTime, 0, late.data(), static_cast<int>(late.size()));
  // Still animated means the set at 5 s is still open; had the late presentation closed it, this
  // would be false.
  EXPECT_TRUE(sub.IsAnimated(pos));

  sub.Reset();
  // Reset drops the decoded objects as well as the display sets, so a later composition cannot
  // draw old ones.
  EXPECT_EQ(nullptr, sub.GetStartPosition(0, 25));
  EXPECT_FALSE(sub.ObjectDefinition(0).HasRleData());
}

TEST(PGSSub, StreamIdentity) {
  CCritSec lock;
  CPGSSub* sub = new CPGSSub(&lock, L"Unknown", 0x407);
  // The test takes its own reference here and gives it back in the last line; the interfaces
  // obtained by the queries are released separately before that.
  sub->NonDelegatingAddRef();
  ISubStream* stream = nullptr;
  ASSERT_EQ(S_OK, sub->NonDelegatingQueryInterface(__uuidof(ISubStream), reinterpret_cast<void**>(&stream)));
  WCHAR* name = nullptr;
  LCID lcid = 0;
  EXPECT_EQ(S_OK, stream->GetStreamInfo(0, &name, &lcid));
  // A stream named Unknown is listed under the generic name instead.
  EXPECT_STREQ(L"PGS Embedded Subtitle", name);
  EXPECT_EQ(0x407u, lcid);
  // The name is allocated for the caller, who has to free it.
  CoTaskMemFree(name);
  EXPECT_EQ(E_INVALIDARG, stream->GetStreamInfo(1, &name, &lcid));
  EXPECT_EQ(1, stream->GetStreamCount());
  EXPECT_EQ(E_FAIL, stream->SetStream(1));
  CLSID clsid{};
  EXPECT_EQ(S_OK, stream->GetClassID(&clsid));
  EXPECT_EQ(CLSID_RLECodedSubtitle, clsid);
  ISubPicProvider* provider = nullptr;
  EXPECT_EQ(S_OK, stream->QueryInterface(__uuidof(ISubPicProvider), reinterpret_cast<void**>(&provider)));
  // Compared after a cast because, with several interface bases, the interface pointer can differ
  // from the object's own address.
  EXPECT_EQ(static_cast<ISubPicProvider*>(sub), provider);
  void* other = nullptr;
  EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(__uuidof(ISubPicQueue), &other));
  provider->Release();
  stream->Release();
  sub->NonDelegatingRelease();
}

// A segment type outside the table rejects the sample; what came before it
// in the sample stays read.
TEST(PGSSub, UnknownSegmentRejectsTheSample) {
  CCritSec lock;
  CPGSSub sub(&lock, L"", 0);
  const Bytes sample = Cat(Window(0, 0, 10, 10), PaletteSegment(3, TestPalette(1)), Segment(0x33, {1, 2, 3}));
  EXPECT_EQ(VFW_E_SAMPLE_REJECTED, sub.ParseSample(0, 1, sample.data(), static_cast<int>(sample.size())));
  EXPECT_EQ(E_POINTER, sub.ParseSample(0, 1, nullptr, 4));
  // The palette was read: a display set using palette 3 draws its colours.
  IndexImage dot{1, 1, {5}};
  // This set brings no palette segment of its own; it names palette 3, which can come only from
  // the rejected sample.
  const Bytes set = Cat(Presentation(720, 576, 1, 3, {{0, 4, 4}}), ObjectSegments(0, dot), EndSegment());
  ASSERT_EQ(S_OK, sub.ParseSample(kSecond, 0, set.data(), static_cast<int>(set.size())));
  Canvas c(20, 20);
  SubPicDesc d = c.Desc();
  RECT box;
  sub.Render(d, kSecond, 25, box);
  const auto e = TestPalette(1)[5];  // a copy: the palette is a temporary
  // The entry stores Cr before Cb and the conversion takes Cb first, hence the order 1, 3, 2.
  const DWORD rgb = YCbCr601TvToRgbPc(e[1], e[3], e[2]);
  Canvas expected(20, 20);
  expected.Blend(4, 4, (DWORD{e[4]} << 24) | rgb);
  EXPECT_EQ(expected.bits, c.bits);
  // The value 1 goes with the BT.601 conversion used above for the expected colour.
  EXPECT_EQ(1, sub.SourceMatrix());  // a 720-wide video
}

// Object ids past 63, short first fragments and data lengths that cannot hold
// width and height leave the definitions alone; fragments that overflow the
// announced length are dropped.
TEST(PGSSub, MalformedObjectDefinitionsAreIgnored) {
  CCritSec lock;
  CPGSSub sub(&lock, L"", 0);
  IndexImage image{4, 2, {1, 1, 1, 1, 2, 2, 2, 2}};
  Bytes good = ObjectSegments(7, image);
  sub.ParseSample(0, 1, good.data(), static_cast<int>(good.size()));
  ASSERT_TRUE(sub.ObjectDefinition(7).HasRleData());
  // A copy, because the definition it is compared with may be rewritten by each of the cases
  // below.
  const std::vector<uint8_t> before = sub.ObjectDefinition(7).RleData();

  struct Case {
    const char* what;
    Bytes body;
  };
  // A body is the object id in two bytes, a version, flags, a data length in three bytes, then
  // width and height in two bytes each, 11 bytes before the first run. The length includes the 4
  // bytes of width and height, so 2 and 0 are too small, and the fragments of 9 and 10 bytes end
  // before the height is complete.
  const Case cases[] = {
      {"id 64", {0, 64, 0, 0xC0, 0, 0, 8, 0, 1, 0, 1, 5, 0, 0}},
      {"first fragment of 9 bytes", {0, 7, 0, 0xC0, 0, 0, 8, 0, 9}},
      {"first fragment of 10 bytes", {0, 7, 0, 0xC0, 0, 0, 8, 0, 9, 0}},
      {"data length 2", {0, 7, 0, 0xC0, 0, 0, 2, 0, 9, 0, 9}},
      {"data length 0", {0, 7, 0, 0xC0, 0, 0, 0, 0, 9, 0, 9, 1, 2}},
      {"four bytes", {0, 7, 0, 0xC0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes segment = Segment(0x15, c.body);
    // A malformed object is passed over with S_OK, unlike an unknown segment type, which rejects
    // its sample.
    EXPECT_EQ(S_OK, sub.ParseSample(0, 1, segment.data(), static_cast<int>(segment.size())));
    EXPECT_EQ(4, sub.ObjectDefinition(7).width);
    EXPECT_EQ(2, sub.ObjectDefinition(7).height);
    EXPECT_EQ(before, sub.ObjectDefinition(7).RleData());
  }
  // A first fragment announcing 6 bytes of runs, then a fragment of 4 more
  // (dropped) and one of 4 that fits.
  const Bytes first = Segment(0x15, {0, 9, 0, 0x80, 0, 0, 10, 0, 3, 0, 1, 0, 3});
  const Bytes tooLong = Segment(0x15, {0, 9, 0, 0x00, 1, 1, 1, 1, 1, 1});
  const Bytes fits = Segment(0x15, {0, 9, 0, 0x40, 1, 0, 0});
  // The announced length 10 less 4 leaves room for 6 bytes of runs. The first fragment fills 2;
  // the second carries 6 and would reach 8, so it is dropped whole; the third adds 3 and brings
  // the total to 5.
  for (const Bytes* b : {&first, &tooLong, &fits}) sub.ParseSample(0, 1, b->data(), static_cast<int>(b->size()));
  // The buffer has the announced size from the start, so the sixth byte, which no fragment
  // supplied, reads as 0.
  EXPECT_EQ((std::vector<uint8_t>{0, 3, 1, 0, 0, 0}), sub.ObjectDefinition(9).RleData());
  EXPECT_EQ(5u, sub.ObjectDefinition(9).RleDataFilled());

  // A composition naming object 64 adds only the objects it may.
  const Bytes set = Cat(Presentation(1920, 1080, 1, 0, {{64, 0, 0}, {7, 2, 2}}), EndSegment());
  sub.ParseSample(kSecond, 0, set.data(), static_cast<int>(set.size()));
  Canvas c(10, 10);
  SubPicDesc d = c.Desc();
  RECT box;
  sub.Render(d, kSecond, 25, box);
  // Object 7 alone makes the box: 4 by 2 pixels at (2, 2) end at (6, 4).
  EXPECT_EQ((RECT{2, 2, 6, 4}), box);
}

// The matrix is chosen from the video width once, unless the video's colour
// information named one; objects crossing the target's edge are not drawn.
TEST(PGSSub, MatrixChoiceAndObjectsPastTheEdge) {
  struct Case {
    int videoWidth;
    const wchar_t* colourInfo;
    int matrix;
  };
  for (const Case& c : {Case{720, nullptr, 1}, Case{1920, nullptr, 2}, Case{720, L"TV.709", 2}}) {
    const ColourStateGuard guard;
    CCritSec lock;
    CPGSSub sub(&lock, L"", 0);
    // Given before the first render, because that is where the matrix would otherwise be settled
    // from the width.
    if (c.colourInfo) sub.SetSourceTargetInfo(c.colourInfo, 16, 255);
    IndexImage dot{2, 1, {1, 1}};
    const Bytes set =
        Cat(Presentation(c.videoWidth, 480, 1, 0, {{0, 3, 3}, {1, 9, 3}}), PaletteSegment(0, {{1, 120, 200, 60, 255}}),
            ObjectSegments(0, dot), ObjectSegments(1, dot), EndSegment());
    sub.ParseSample(0, 1, set.data(), static_cast<int>(set.size()));
    Canvas canvas(10, 8);
    SubPicDesc d = canvas.Desc();
    RECT box;
    sub.Render(d, 0, 25, box);
    EXPECT_EQ(c.matrix, sub.SourceMatrix());
    EXPECT_EQ((RECT{3, 3, 5, 4}), box);  // the second object would end at x 11
    // The palette entry holds Y 120, Cr 200 and Cb 60; the arguments are Y, Cb, Cr.
    const DWORD rgb = c.matrix == 2 ? YCbCr709TvToRgbPc(120, 60, 200) : YCbCr601TvToRgbPc(120, 60, 200);
    const uint8_t* p = canvas.At(3, 3);
    EXPECT_EQ(rgb & 0xFF, p[0]);
    EXPECT_EQ((rgb >> 16) & 0xFF, p[2]);
    // Alpha on the canvas is inverted: an opaque pixel brings it to 0, and an untouched one keeps
    // 0xFF.
    EXPECT_EQ(0, p[3]);
    // Column 9 is still on the canvas, so this shows that the second object was left out whole and
    // not clipped.
    EXPECT_EQ(0xFF, canvas.At(9, 3)[3]);
  }
}

// An embedded stream forgets display sets two minutes after they ended; the
// file form keeps them.
TEST(PGSSub, OldDisplaySetsAreDroppedWhileRendering) {
  CCritSec lock;
  CPGSSub sub(&lock, L"", 0);
  IndexImage dot{1, 1, {1}};
  const Bytes first = Cat(Presentation(1920, 1080, 1, 0, {{0, 0, 0}}), ObjectSegments(0, dot), EndSegment());
  // Has no object segment: it reuses object 0 from the first set, and its start ends that set at 2
  // s.
  const Bytes second = Cat(Presentation(1920, 1080, 2, 0, {{0, 0, 0}}), EndSegment());
  sub.ParseSample(kSecond, 0, first.data(), static_cast<int>(first.size()));
  sub.ParseSample(2 * kSecond, 0, second.data(), static_cast<int>(second.size()));
  Canvas c(4, 4);
  SubPicDesc d = c.Desc();
  RECT box;
  // At 120 s the first set has been over for 118 s, short of the limit; at 123 s it is 121 s and
  // the set goes.
  sub.Render(d, 120 * kSecond, 25, box);
  EXPECT_NE(nullptr, sub.GetStartPosition(0, 25));
  sub.Render(d, 123 * kSecond, 25, box);
  const POSITION pos = sub.GetStartPosition(0, 25);
  ASSERT_NE(nullptr, pos);
  // The second set is now the first in the list; it has no end yet, so its age does not count.
  EXPECT_EQ(2 * kSecond, sub.GetStart(pos, 25));
}

namespace {

// Writes the records one after another into a test directory. The stream is closed on return, so
// the file is complete when a provider opens it; the path is widened character by character, which
// suits ASCII names.
std::wstring WriteSup(const std::string& name, const std::vector<Bytes>& records) {
  const std::string path = (qmv::testing::MakeTestDir("sup") / name).string();
  std::ofstream f(path, std::ios::binary);
  for (const Bytes& r : records)
    f.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  return std::wstring(path.begin(), path.end());
}

}  // namespace

TEST(PGSSubFile, ReadsTheDisplaySetsOfASupFile) {
  const Stream s = TestStream();
  std::vector<Bytes> records;
  // Each segment gets a record of its own. Times go from 100 ns units to the 90 kHz clock by 9 /
  // 1000, so 1 s is 10000000 * 9 / 1000 = 90000.
  for (size_t i = 0; i < s.displaySets.size(); ++i)
    for (const Bytes& segments : s.displaySets[i])
      for (const Bytes& segment : SplitSegments(segments))
        records.push_back(SupRecord(static_cast<uint32_t>(s.starts[i] * 9 / 1000), segment));
  const std::wstring path = WriteSup("movie.en.sup", records);
  CCritSec lock;
  CPGSSubFile file(&lock);
  ASSERT_TRUE(file.Open(path, L"", L"movie.mkv"));
  // Open returns while the file is still being read; queries made before the reader is done could
  // miss display sets.
  file.WaitForReader();
  EXPECT_EQ(path, file.GetPath());
  RECT box;
  const std::vector<Canvas> reference = DecodeWithLibav(Packets(s), 1920, 1080);
  ASSERT_EQ(2u, reference.size());
  const Canvas third = RenderAt(file, 6 * kSecond, box);
  EXPECT_LE(Compare(third, reference[1]).maxColour, kColourTolerance);
  EXPECT_EQ(0, Compare(third, reference[1]).alphaMismatches);
  // Files keep every display set.
  RenderAt(file, 1000 * kSecond, box);
  // The first set ended at 3 s, so an embedded stream would have dropped it by 1000 s.
  EXPECT_EQ(1 * kSecond, file.GetStart(file.GetStartPosition(0, 25), 25));

  // Cut inside the last display set's object: the complete ones remain.
  const Bytes all = [&] {
    Bytes b;
    for (const Bytes& r : records) b = Cat(b, r);
    return b;
  }();
  // Taking away the last two records, the end segment and the final object fragment, gives the
  // offset where that fragment's record starts; 40 bytes more land inside it.
  const size_t lastObject = all.size() - records.back().size() - records[records.size() - 2].size() + 40;
  const std::wstring cut = WriteSup("cut.sup", {Bytes(all.begin(), all.begin() + lastObject)});
  CPGSSubFile truncated(&lock);
  ASSERT_TRUE(truncated.Open(cut, L"Named", L"movie.mkv"));
  truncated.WaitForReader();
  WCHAR* name = nullptr;
  truncated.GetStreamInfo(0, &name, nullptr);
  EXPECT_STREQ(L"Named", name);
  CoTaskMemFree(name);
  POSITION pos = truncated.GetStartPosition(0, 25);
  ASSERT_NE(nullptr, pos);
  // The empty set at 3 s was read whole and still closes the first one, while the set at 5 s lacks
  // its end segment and is not listed.
  EXPECT_EQ(3 * kSecond, truncated.GetStop(pos, 25));
  EXPECT_EQ(nullptr, truncated.GetNext(pos));

  CPGSSubFile wrong(&lock);
  // Wrong leading bytes and a missing file are both reported by Open itself, so there is no reader
  // to wait for.
  EXPECT_FALSE(wrong.Open(WriteSup("wrong.sup", {{'P', 'X', 0, 0}}), L"", L"movie.mkv"));
  EXPECT_FALSE(wrong.Open(L"/nonexistent/none.sup", L"", L"movie.mkv"));
}
