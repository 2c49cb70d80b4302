// The renderer's own layout painting real pixels: scripts rendered through
// Render and through libass (composited here) compared by what they paint,
// and colours, positions, clips, fades and karaoke read from the pixels.
#include <gtest/gtest.h>

extern "C" {
#include <ass/ass.h>
}

#include <cctype>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr std::uint32_t kClear = 0xFF000000u;  // transparent black: the top byte is transparency

using Frame = std::vector<std::uint32_t>;

// libass's images blended as the subpicture blend does.
void Composite(Frame& frame, const ASS_Image* images) {
  for (const ASS_Image* image = images; image; image = image->next) {
    const unsigned opacity = 255 - (image->color & 0xFF);
    const unsigned s[3] = {(image->color >> 8) & 0xFF, (image->color >> 16) & 0xFF, image->color >> 24};
    for (int y = 0; y < image->h; ++y) {
      for (int x = 0; x < image->w; ++x) {
        const int fx = image->dst_x + x, fy = image->dst_y + y;
        if (fx < 0 || fy < 0 || fx >= kWidth || fy >= kHeight) continue;
        const unsigned k = image->bitmap[y * image->stride + x];
        const unsigned a = (opacity * (k + 1)) >> 8;
        std::uint32_t& p = frame[static_cast<size_t>(fy) * kWidth + fx];
        std::uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
          const unsigned v = (p >> (8 * c)) & 0xFF;
          out |= ((v * (256 - a) + s[c] * (a + 1)) >> 8) << (8 * c);
        }
        out |= ((((p >> 24) + 1) * (256 - a) - 1) >> 8) << 24;
        p = out;
      }
    }
  }
}

Frame LibassFrame(const std::string& script, long long ms) {
  ASS_Library* library = ass_library_init();
  ass_set_message_cb(library, [](int, const char*, va_list, void*) {}, nullptr);
  ASS_Renderer* renderer = ass_renderer_init(library);
  std::string copy = script;
  ASS_Track* track = ass_read_memory(library, copy.data(), copy.size(), nullptr);
  ass_set_fonts(renderer, nullptr, "DejaVu Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  ass_set_frame_size(renderer, kWidth, kHeight);
  ass_set_storage_size(renderer, kWidth, kHeight);
  Frame frame(static_cast<size_t>(kWidth) * kHeight, kClear);
  Composite(frame, ass_render_frame(renderer, track, ms, nullptr));
  ass_free_track(track);
  ass_renderer_done(renderer);
  ass_library_done(library);
  return frame;
}

struct Rendered {
  Frame frame = Frame(static_cast<size_t>(kWidth) * kHeight, kClear);
  HRESULT hr = E_FAIL;
  CRect bbox{0, 0, 0, 0};
};

Rendered OwnFrame(CRenderedTextSubtitle& rts, long long ms) {
  Rendered out;
  SubPicDesc spd;
  spd.type = 0;
  spd.w = kWidth;
  spd.h = kHeight;
  spd.bpp = 32;
  spd.pitch = kWidth * 4;
  spd.bits = reinterpret_cast<BYTE*>(out.frame.data());
  spd.videoRect = CRect(0, 0, kWidth, kHeight);
  RECT box{0, 0, 0, 0};
  out.hr = rts.Render(spd, ms * 10000, 25.0, box);
  out.bbox = box;
  return out;
}

Rendered OwnFrame(const std::string& script, long long ms) {
  CCritSec lock;
  CRenderedTextSubtitle rts(&lock);
  EXPECT_TRUE(rts.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
  return OwnFrame(rts, ms);
}

unsigned Opacity(std::uint32_t p) { return 255 - (p >> 24); }

struct Coverage {
  CRect box{0, 0, 0, 0};
  double total = 0, cx = 0, cy = 0;
};

// Pixels at most `faint` opaque count in the totals but not in the box.
Coverage Measure(const Frame& frame, unsigned faint = 0) {
  Coverage c;
  CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned a = Opacity(frame[static_cast<size_t>(y) * kWidth + x]);
      if (a == 0) continue;
      c.total += a;
      c.cx += a * (x + 0.5);
      c.cy += a * (y + 0.5);
      if (a <= faint) continue;
      box.left = std::min<LONG>(box.left, x);
      box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  if (c.total > 0) {
    c.box = box;
    c.cx /= c.total;
    c.cy /= c.total;
  }
  return c;
}

std::string Script(int playX, int playY, const std::string& style, const std::string& events) {
  return "[Script Info]\nScriptType: v4.00+\nWrapStyle: 0\nKerning: no\nScaledBorderAndShadow: yes\nPlayResX: " +
         std::to_string(playX) + "\nPlayResY: " + std::to_string(playY) +
         "\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
         "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n" +
         style + "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
         events;
}

// White text without border or shadow, bottom centre.
const char* const kPlain =
    "Style: Default,DejaVu Sans,60,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,40,40,"
    "50,1\n";
// A red border of 3 and a blue shadow of 2 around white text.
const char* const kBordered =
    "Style: Default,DejaVu Sans,60,&H00FFFFFF,&H000000FF,&H000000FF,&H00FF0000,0,0,0,0,100,100,0,0,1,3,2,2,40,40,"
    "50,1\n";

// Sized for a 384 x 288 script.
const char* const kScriptSized =
    "Style: Default,DejaVu Sans,18,&H00FFFFFF,&H000000FF,&H000000FF,&H00FF0000,0,0,0,0,100,100,0,0,1,1,1,2,10,10,"
    "12,1\n";
// An opaque box (border style 3) in the outline colour, shadow 2.
const char* const kBoxed =
    "Style: Default,DejaVu Sans,60,&H00FFFFFF,&H000000FF,&H000000FF,&H00FF0000,0,0,0,0,100,100,0,0,3,4,2,2,40,40,"
    "50,1\n";

// One unit high in a script two units high.
const char* const kTiny =
    "Style: Default,DejaVu Sans,1,&H00FFFFFF,&H000000FF,&H000000FF,&H00FF0000,0,0,0,0,100,100,0,0,1,1,1,2,0,0,0,1\n";

// The style's own underline in a serif face; its own strikeout at a small size.
const char* const kUnderlinedSerif =
    "Style: Default,DejaVu Serif,72,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,-1,0,100,100,0,0,1,0,0,2,40,40,"
    "50,1\n";
const char* const kStruckSmall =
    "Style: Default,Liberation Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,-1,100,100,0,0,1,0,0,2,40,"
    "40,50,1\n";

std::string Event(const std::string& text, const std::string& start = "0:00:01.00",
                  const std::string& end = "0:00:03.00") {
  return "Dialogue: 0," + start + "," + end + ",Default,,0,0,0,," + text + "\n";
}

struct LibassCase {
  const char* name;
  const char* style;
  int playX, playY;
  std::string events;
  long long ms;
  unsigned faint = 0;
  bool sameBreaks = true;
};

const LibassCase kLibassCases[] = {
    {"plain bottom centre", kPlain, 1920, 1080, Event("Hello world"), 2000},
    {"border and shadow", kBordered, 1920, 1080, Event("Hello world"), 2000},
    {"top left", kPlain, 1920, 1080, Event("{\\an7}Top left"), 2000},
    {"middle right", kPlain, 1920, 1080, Event("{\\an6}Middle right"), 2000},
    {"two lines", kBordered, 1920, 1080, Event("First line\\NSecond"), 2000},
    {"pos", kPlain, 1920, 1080, Event("{\\pos(400,300)}At a point"), 2000},
    {"scaled script", kScriptSized, 384, 288, Event("Small script"), 2000},
    {"fscx", kPlain, 1920, 1080, Event("{\\fscx150}Wide"), 2000},
    {"alignments 1", kBordered, 1920, 1080, Event("{\\an1}Corner"), 2000},
    {"alignments 3", kBordered, 1920, 1080, Event("{\\an3}Corner"), 2000},
    {"alignments 4", kBordered, 1920, 1080, Event("{\\an4}Side"), 2000},
    {"alignments 5", kBordered, 1920, 1080, Event("{\\an5}Centre"), 2000},
    {"alignments 8", kBordered, 1920, 1080, Event("{\\an8}Top"), 2000},
    {"alignments 9", kBordered, 1920, 1080, Event("{\\an9}Corner"), 2000},
    {"move halfway", kPlain, 1920, 1080, Event("{\\move(100,200,900,600)}Moving"), 2000},
    {"fade in", kPlain, 1920, 1080, Event("{\\fad(1000,0)}Fading"), 1500},
    {"org and frz", kPlain, 1920, 1080, Event("{\\org(960,540)\\frz30}Turned"), 2000},
    {"thick border", kBordered, 1920, 1080, Event("{\\bord8\\shad5}Thick"), 2000},
    // Wide enough that the border's crossing memo keeps only recent pairs.
    {"wide border", kBordered, 1920, 1080, Event("{\\bord150}Wide"), 2000},
    // A script 2 high: its borders of 1 to 3 are 540 to 1620 pixels wide.
    {"tiny script height", kTiny, 3, 2,
     Event("{\\bord1\\pos(1,1)}One") + Event("{\\bord2\\pos(2,0)}Two") + Event("{\\bord3\\pos(0,2)}Three"), 2000},
    // libass's gaussian reaches two pixels further with opacities of
    // 1 and 2 in 255; the boxes of what is more opaque agree.
    {"blur", kBordered, 1920, 1080, Event("{\\blur2}Blurred"), 2000, 2},
    {"edge blur", kBordered, 1920, 1080, Event("{\\be1}Soft"), 2000},
    {"kf mid sweep", kPlain, 1920, 1080, Event("{\\kf100}Sweep"), 1500},
    {"rect clip", kPlain, 1920, 1080, Event("{\\clip(900,0,1000,1080)}Hello world"), 2000},
    {"rect iclip", kPlain, 1920, 1080, Event("{\\iclip(900,0,1000,1080)}Hello world"), 2000},
    {"drawing clip", kPlain, 1920, 1080, Event("{\\clip(m 900 900 l 1000 900 1000 1080 900 1080)}Hello world"), 2000},
    {"drawing", kPlain, 1920, 1080, Event("{\\pos(300,300)\\p1}m 0 0 l 200 0 200 100 0 100{\\p0}"), 2000},
    {"transform mid-way", kBordered, 1920, 1080, Event("{\\t(1000,2000,\\fscx200\\1c&H00FF00&)}Grows"), 2500},
    {"spacing", kPlain, 1920, 1080, Event("{\\fsp10}Spaced"), 2000},
    {"shear", kPlain, 1920, 1080, Event("{\\fax0.3}Sheared"), 2000},
    {"x and y rotation", kPlain, 1920, 1080, Event("{\\frx30\\fry20}Tilted"), 2000},
    // Both break the line in two, at different words: libass evens out the
    // line widths its own way. Only the rows and the coverage compare.
    {"long line wraps", kBordered, 1920, 1080,
     Event("A line long enough that it has to be broken into two lines on a full high definition picture"), 2000, 0,
     false},
    {"opaque box", kBoxed, 1920, 1080, Event("Boxed words"), 2000},
    {"colliding", kPlain, 1920, 1080, Event("First event") + Event("Second event"), 2000},
    // Lines under and through the text, asked by tag or by the style, in a few
    // fonts and sizes.
    {"underline", kPlain, 1920, 1080, Event("{\\u1}Underlined gyp"), 2000},
    {"strikeout", kPlain, 1920, 1080, Event("{\\s1}Struck out"), 2000},
    {"underline and strikeout bordered", kBordered, 1920, 1080, Event("{\\u1\\s1}Both lines"), 2000},
    {"underlined style", kUnderlinedSerif, 1920, 1080, Event("Serif underlined"), 2000},
    {"struck style small", kStruckSmall, 1920, 1080, Event("Small and struck"), 2000},
    {"underline part", kPlain, 1920, 1080, Event("Plain {\\u1}under{\\u0} plain"), 2000},
};
void PrintTo(const LibassCase& c, std::ostream* os) { *os << c.name; }

class RenderPixelsLibass : public ::testing::TestWithParam<LibassCase> {};

// Both renderers paint the same glyph outlines of the same font: what they
// paint agrees to a pixel at the edges, half a pixel in the centre of the
// coverage and 3 % in total coverage (the two scan converters and blurs
// round differently).

TEST_P(RenderPixelsLibass, Agrees) {
  const LibassCase& c = GetParam();
  SCOPED_TRACE(c.name);
  const std::string script = Script(c.playX, c.playY, c.style, c.events);
  const Rendered own = OwnFrame(script, c.ms);
  ASSERT_EQ(own.hr, S_OK);
  const Coverage ours = Measure(own.frame, c.faint), theirs = Measure(LibassFrame(script, c.ms), c.faint);
  ASSERT_GT(theirs.total, 0);
  if (getenv("RENDER_PIXELS_DEBUG")) {
    const CRect &a = ours.box, &b = theirs.box;
    printf("%s: ours %d %d %d %d %.2f %.2f %.0f theirs %d %d %d %d %.2f %.2f %.0f\n", c.name, int(a.left), int(a.top),
           int(a.right), int(a.bottom), ours.cx, ours.cy, ours.total, int(b.left), int(b.top), int(b.right),
           int(b.bottom), theirs.cx, theirs.cy, theirs.total);
  }
  EXPECT_NEAR(ours.box.top, theirs.box.top, 1);
  EXPECT_NEAR(ours.box.bottom, theirs.box.bottom, 1);
  if (c.sameBreaks) {
    EXPECT_NEAR(ours.box.left, theirs.box.left, 1);
    EXPECT_NEAR(ours.box.right, theirs.box.right, 1);
    EXPECT_NEAR(ours.cx, theirs.cx, 0.5);
    EXPECT_NEAR(ours.cy, theirs.cy, 0.5);
  }
  EXPECT_NEAR(ours.total, theirs.total, theirs.total * 0.03);
  // What Render reports holds everything it painted.
  EXPECT_TRUE(CRect().IntersectRect(own.bbox, ours.box) && CRect(own.bbox) == (CRect(own.bbox) | ours.box));
}

std::string CaseName(const ::testing::TestParamInfo<LibassCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Scripts, RenderPixelsLibass, ::testing::ValuesIn(kLibassCases), CaseName);

// Fully covered pixels take the exact colours of fill, border and shadow,
// as libass paints them.
// Words whose shape changes every frame (turning, growing, a bold one and
// an italic one of the same text): a renderer that drew the frames before
// draws each frame exactly as a renderer opened for that frame alone, so
// nothing it kept from earlier frames is taken for another shape.
TEST(RenderPixels, AWordChangingItsShapeDrawsEachFrameAfreshFromWhatItKeeps) {
  const std::string script =
      Script(1920, 1080, kBordered,
             Event("{\\pos(700,400)\\t(\\frz90)}Turning words") + Event("{\\pos(700,700)\\t(\\fscx150)}Turning words") +
                 Event("{\\pos(1300,400)\\b1\\t(\\frz-45)}Turning words") +
                 Event("{\\pos(1300,700)\\i1\\t(\\frz-45)}Turning words"));
  CCritSec lock;
  CRenderedTextSubtitle rts(&lock);
  ASSERT_TRUE(rts.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
  for (long long ms = 1000; ms <= 2800; ms += 450) {
    SCOPED_TRACE(ms);
    const Rendered kept = OwnFrame(rts, ms);
    const Rendered fresh = OwnFrame(script, ms);
    EXPECT_EQ(kept.hr, S_OK);
    EXPECT_GT(Measure(fresh.frame).total, 10000);
    EXPECT_TRUE(kept.frame == fresh.frame);
  }
}

TEST(RenderPixels, FillBorderAndShadowColours) {
  const std::string script = Script(1920, 1080, kBordered, Event("Hello world"));
  const Rendered own = OwnFrame(script, 2000);
  const Frame theirs = LibassFrame(script, 2000);
  struct ColourCase {
    const char* name;
    std::uint32_t pixel;
  };
  const ColourCase colours[] = {
      {"white fill", 0x00FFFFFFu},
      {"red border", 0x00FF0000u},
      {"blue shadow", 0x000000FFu},
  };
  for (const ColourCase& c : colours) {
    SCOPED_TRACE(c.name);
    const auto count = [&](const Frame& f) { return std::count(f.begin(), f.end(), c.pixel); };
    EXPECT_GT(count(theirs), 500);
    // Most of the shadow hides under the border: only the larger areas
    // are compared by size.
    EXPECT_GT(count(own.frame), 500);
    if (c.pixel != 0x000000FFu) {
      EXPECT_NEAR(static_cast<double>(count(own.frame)), static_cast<double>(count(theirs)), count(theirs) * 0.03);
    }
  }
}

// Borders far wider than the picture: a 384 x 288 script shown at 1080p with
// \bord2000 (7500 pixels), and an SSA 4 style line of four fields, whose
// missing fields read the last one again (an outline of 16777215). Drawn at
// once within the memory a border of the picture's size needs; the first
// covers the picture in the border's colour, as libass covers it (libass
// itself takes a quarter of a minute over that border, so its picture is not
// drawn here: subtitle_hostile_bench sets the two side by side).
TEST(RenderPixels, BordersWiderThanThePictureCoverItAndCostLittle) {
  const std::string bord = Script(384, 288, kScriptSized, Event("{\\bord2000}Hi"));
  const Rendered own = OwnFrame(bord, 2000);
  EXPECT_EQ(own.hr, S_OK);
  const auto red = std::count(own.frame.begin(), own.frame.end(), 0x00FF0000u);
  EXPECT_GT(red, static_cast<long>(own.frame.size() * 99 / 100));

  const std::string fourFields =
      "[Script Info]\nScriptType: v4.00\nPlayResX: 384\nPlayResY: 288\n\n[V4 Styles]\nFormat: Name, Fontname, "
      "Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, "
      "Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\nStyle: Default,DejaVu Sans,20,65280\n\n"
      "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: "
      "Marked=0,0:00:01.00,0:00:03.00,Default,,0000,0000,0000,,Hello world\n";
  const Rendered four = OwnFrame(fourFields, 2000);
  EXPECT_TRUE(SUCCEEDED(four.hr));
}

// Between entries nothing is drawn and the box is left as it was.
TEST(RenderPixels, NothingBetweenEntries) {
  const std::string script = Script(1920, 1080, kPlain, Event("Hello"));
  CCritSec lock;
  CRenderedTextSubtitle rts(&lock);
  ASSERT_TRUE(rts.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
  Rendered before = OwnFrame(rts, 500);
  EXPECT_EQ(before.hr, S_FALSE);
  EXPECT_EQ(Measure(before.frame).total, 0);
  EXPECT_EQ(OwnFrame(rts, 1500).hr, S_OK);
}

namespace {

unsigned MaxOpacity(const Frame& frame) {
  unsigned best = 0;
  for (std::uint32_t p : frame) best = std::max(best, Opacity(p));
  return best;
}

}  // namespace

// A fade in and out of 500 ms over a two-second entry: clear at both ends,
// opaque in the middle, half-way through the ramps half opaque.
TEST(RenderPixels, FadeOpacityOverTime) {
  const std::string script = Script(1920, 1080, kPlain, Event("{\\fad(500,500)}Fading"));
  CCritSec lock;
  CRenderedTextSubtitle rts(&lock);
  ASSERT_TRUE(rts.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
  struct FadeCase {
    long long ms;
    unsigned opacity;
  };
  const FadeCase cases[] = {{1000, 0}, {1250, 128}, {1500, 255}, {2000, 255}, {2750, 128}, {2999, 1}};
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_NEAR(MaxOpacity(OwnFrame(rts, c.ms).frame), c.opacity, 2.0);
  }
}

// An entry longer than 24.8 days (2^31 ms): its effects run on the time
// since it started, which no longer fits 32 bits.
TEST(RenderPixels, EffectsOfAnEntryLongerThanInt32MillisecondsKeepTheirTime) {
  const std::string script =
      Script(1920, 1080, kPlain, Event("{\\fad(500,500)}Fading", "0:00:01.00", "900:00:00.00"));
  CCritSec lock;
  CRenderedTextSubtitle rts(&lock);
  ASSERT_TRUE(rts.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
  struct FadeCase {
    long long ms;
    unsigned opacity;
  };
  const long long kEnd = 900LL * 3600 * 1000;
  const FadeCase cases[] = {{1250, 128}, {1000 + (1LL << 31) + 1000, 255}, {600LL * 3600 * 1000, 255},
                            {kEnd - 250, 128}};
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_NEAR(MaxOpacity(OwnFrame(rts, c.ms).frame), c.opacity, 2.0);
  }
}

// Karaoke: a sweep splits the fill between the first and the second colour
// at its progress; "k" switches the whole syllable at its start; "ko" shows
// no border before it.
TEST(RenderPixels, KaraokeProgress) {
  const char* const style =
      "Style: Default,DejaVu Sans,60,&H00FFFFFF,&H000000FF,&H0000FF00,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,40,40,"
      "50,1\n";
  constexpr std::uint32_t kWhite = 0x00FFFFFFu, kRed = 0x00FF0000u, kGreen = 0x0000FF00u;
  struct KaraokeCase {
    const char* name;
    const char* text;
    long long ms;
    double whiteShare;  // of the fully covered fill pixels, left to right
    bool green;         // a fully covered border pixel shows
  };
  const KaraokeCase cases[] = {
      {"sweep before", "{\\kf100}MMMMMMMM", 1000, 0.0, false},
      {"sweep quarter", "{\\kf100}MMMMMMMM", 1250, 0.25, false},
      {"sweep half", "{\\kf100}MMMMMMMM", 1500, 0.5, false},
      {"sweep done", "{\\kf100}MMMMMMMM", 2100, 1.0, false},
      {"k before", "{\\k50\\k100}MMMMMMMM", 1200, 0.0, false},
      {"k at start", "{\\k50\\k100}MMMMMMMM", 1500, 1.0, false},
      {"ko border before", "{\\bord4\\k50\\ko100}MMMMMMMM", 1100, 0.0, false},
      {"ko border after", "{\\bord4\\k50\\ko100}MMMMMMMM", 1600, 1.0, true},
  };
  for (const KaraokeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendered own = OwnFrame(Script(1920, 1080, style, Event(c.text)), c.ms);
    const Coverage cover = Measure(own.frame);
    ASSERT_GT(cover.total, 0);
    size_t white = 0, red = 0, green = 0;
    LONG lastWhite = -1, firstRed = kWidth;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t p = own.frame[static_cast<size_t>(y) * kWidth + x];
        if (p == kWhite) {
          ++white;
          lastWhite = std::max<LONG>(lastWhite, x);
        } else if (p == kRed) {
          ++red;
          firstRed = std::min<LONG>(firstRed, x);
        } else if (p == kGreen) {
          ++green;
        }
      }
    ASSERT_GT(white + red, 1000u);
    EXPECT_NEAR(static_cast<double>(white) / static_cast<double>(white + red), c.whiteShare, 0.08);
    if (white > 0 && red > 0) {
      EXPECT_LT(lastWhite, firstRed) << "the first colour is on the left";
    }
    EXPECT_EQ(green > 0, c.green);
  }
}

// Outlines from the font file's glyphs (with and without shaping by a
// language hint) paint what the GDI path of the same font paints.
TEST(RenderPixels, GlyphOutlinesMatchGdiOutlines) {
  struct GlyphCase {
    const char* name;
    const char* text;
    const char* language;
  };
  const GlyphCase cases[] = {
      {"plain", "Hello world", ""},
      {"shaped", "Hello world", "en"},
      {"spacing", "{\\fsp6}Spaced out", ""},
      {"rotated", "{\\frz20\\bord2}Turned", "en"},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = Script(1920, 1080, kBordered, Event(c.text));
    CCritSec lock;
    CRenderedTextSubtitle gdi(&lock), glyphs(&lock);
    ASSERT_TRUE(gdi.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
    ASSERT_TRUE(glyphs.OpenText(CString(script.c_str()), L"test", L"", L".ass"));
    glyphs.useFreetype = true;
    glyphs.languageCode = c.language;
    const Coverage a = Measure(OwnFrame(gdi, 2000).frame), b = Measure(OwnFrame(glyphs, 2000).frame);
    ASSERT_GT(a.total, 0);
    EXPECT_NEAR(b.box.left, a.box.left, 1);
    EXPECT_NEAR(b.box.top, a.box.top, 1);
    EXPECT_NEAR(b.box.right, a.box.right, 1);
    EXPECT_NEAR(b.box.bottom, a.box.bottom, 1);
    EXPECT_NEAR(b.total, a.total, a.total * 0.03);
  }
}
