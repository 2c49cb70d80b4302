// The libass bridge against libass called directly with the same settings
// and composited by this test: the same pixels, bit for bit; loading, samples
// and style overrides seen in the libass track.
#include <gtest/gtest.h>

extern "C" {
#include <ass/ass.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/text/LibassBridge.h"
#include "subtitles/text/LibassSrt.h"
#include "subtitles/text/STS.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The top byte holds transparency, not opacity, so 0xFF there with black colour is an unpainted
// pixel.
constexpr std::uint32_t kClear = 0xFF000000u;

// The subpicture blend written out pixel by pixel.
void ReferenceComposite(std::vector<std::uint32_t>& frame, int width, int height, const ASS_Image* images, int offsetX,
                        int offsetY) {
  for (const ASS_Image* image = images; image; image = image->next) {
    // The low byte of a libass colour is transparency: 0 is opaque and gives 255 here.
    const unsigned opacity = 255 - (image->color & 0xFF);
    // Blue, green, red: the order of the bytes in a frame pixel from the lowest up, so channel c
    // below can index both.
    const unsigned s[3] = {(image->color >> 8) & 0xFF, (image->color >> 16) & 0xFF, image->color >> 24};
    for (int y = 0; y < image->h; ++y) {
      for (int x = 0; x < image->w; ++x) {
        const int fx = image->dst_x + x + offsetX, fy = image->dst_y + y + offsetY;
        // libass positions count from the layout area. After the offset is added, anything outside
        // the frame is clipped pixel by pixel.
        if (fx < 0 || fy < 0 || fx >= width || fy >= height) continue;
        const unsigned k = image->bitmap[y * image->stride + x];
        // The +1 lets full coverage keep the opacity unchanged: 255 * 256 >> 8 is 255. No coverage
        // gives 255 * 1 >> 8, which is 0.
        const unsigned a = (opacity * (k + 1)) >> 8;
        std::uint32_t& p = frame[static_cast<size_t>(fy) * width + fx];
        std::uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
          const unsigned v = (p >> (8 * c)) & 0xFF;
          // At a = 0 the old value survives, because s[c] alone is below 256 and shifts out. At a
          // = 255 the result is the source colour, since v alone is shifted out in the same way.
          out |= ((v * (256 - a) + s[c] * (a + 1)) >> 8) << (8 * c);
        }
        // Transparency shrinks as paint is added. From 255, a = 128 gives (256 * 128 - 1) >> 8 =
        // 127, a = 255 gives 0, and a = 0 leaves it at 255.
        out |= ((((p >> 24) + 1) * (256 - a) - 1) >> 8) << 24;
        p = out;
      }
    }
  }
}

// Where libass lays out inside the subpicture, and its margins.
struct View {
  const char* name;
  // Copied into the default style's setting of the same name; it selects which of the two
  // rectangles the bridge lays out in.
  int relativeTo;
  CRect videoRect;
  // Its size becomes the libass frame size, and its corner is the offset added to each picture.
  CRect area;
  int marginTop, marginBottom;
  bool useMargins;
};

// The video is 960 rows high with 60 free rows above and below. The first view lays out inside the
// video only. The second uses the whole window and declares those rows as margins: 60 + 960 + 60 =
// 1080.
const View kViews[] = {
    {"video", 1, CRect(0, 60, 1920, 1020), CRect(0, 60, 1920, 1020), 0, 0, false},
    {"window", 0, CRect(0, 60, 1920, 1020), CRect(0, 0, 1920, 1080), 60, 60, true},
};

// libass on its own: the track made by `makeTrack`, then the frame.
template <typename MakeTrack>
std::vector<std::uint32_t> ReferenceRender(MakeTrack makeTrack, long long ms, const View& view, CSize storage) {
  ASS_Library* library = ass_library_init();
  ass_set_fonts_dir(library, nullptr);
  ass_set_extract_fonts(library, 1);
  ASS_Renderer* renderer = ass_renderer_init(library);
  ass_set_use_margins(renderer, 0);
  ass_set_font_scale(renderer, 1.0);
  // The track is built by the caller's function because scripts and SubRip cues reach libass by
  // different calls. It needs the library set up first.
  ASS_Track* track = makeTrack(library);
  ass_set_fonts(renderer, nullptr, "DejaVu Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  ass_set_margins(renderer, view.marginTop, view.marginBottom, 0, 0);
  ass_set_use_margins(renderer, view.useMargins ? 1 : 0);
  // Without a known storage size libass is left at its own default.
  if (storage.cx > 0) ass_set_storage_size(renderer, storage.cx, storage.cy);
  ass_set_frame_size(renderer, view.area.Width(), view.area.Height());
  std::vector<std::uint32_t> frame(static_cast<size_t>(kWidth) * kHeight, kClear);
  // The pictures belong to the renderer, so they must be composited before it is released below.
  ReferenceComposite(frame, kWidth, kHeight, ass_render_frame(renderer, track, ms, nullptr), view.area.left,
                     view.area.top);
  ass_free_track(track);
  ass_renderer_done(renderer);
  ass_library_done(library);
  return frame;
}

// A cleared frame buffer and the descriptor that points into it. The descriptor holds a raw
// pointer, so the Target must outlive it.
struct Target {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(static_cast<size_t>(kWidth) * kHeight, kClear);
  // `bpp` changes only what the descriptor claims; the buffer and the pitch stay at four bytes a
  // pixel.
  SubPicDesc desc(const CRect& videoRect, int bpp = 32) {
    SubPicDesc spd;
    spd.type = 0;
    spd.w = kWidth;
    spd.h = kHeight;
    spd.bpp = bpp;
    spd.pitch = kWidth * 4;
    spd.bits = reinterpret_cast<BYTE*>(pixels.data());
    spd.videoRect = videoRect;
    return spd;
  }
};

// Painted rows and columns of a frame; empty when nothing is painted.
CRect PaintedBox(const std::vector<std::uint32_t>& frame) {
  // Starts inside out, so the first painted pixel sets all four sides.
  CRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (frame[static_cast<size_t>(y) * kWidth + x] != kClear) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        // Right and bottom are exclusive: a single pixel at column 5 gives 5 to 6.
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box.left == INT_MAX ? CRect(0, 0, 0, 0) : box;
}

// Counts unequal pixels over the length of `a`; `b` must be at least as long.
size_t Differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// `styles` and `events` are inserted as they are, so each of their lines must bring its own line
// break. The order of the fields in them must follow the two Format lines here.
std::string AssScript(int playX, int playY, const std::string& styles, const std::string& events) {
  return "[Script Info]\nScriptType: v4.00+\nWrapStyle: 0\nKerning: no\nScaledBorderAndShadow: yes\nPlayResX: " +
         std::to_string(playX) + "\nPlayResY: " + std::to_string(playY) +
         "\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
         "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n" +
         styles + "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
         events;
}

// By the Format line of AssScript this is an outline of 3, a shadow of 2, alignment 2 (bottom
// centre), side margins of 40 and a vertical margin of 50.
const char* const kDefaultStyle =
    "Style: Default,DejaVu Sans,60,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,2,2,40,40,"
    "50,1\n";

struct ScriptCase {
  const char* name;
  int playX, playY;
  std::string events;
  long long ms;
};

// Each case is rendered at one chosen time, `ms`, which must lie inside its event and, for
// animated tags, at a point where the effect is partly done.
std::vector<ScriptCase> ScriptCases() {
  auto line = [](const std::string& text, const char* start = "0:00:00.00", const char* end = "0:00:10.00") {
    return std::string("Dialogue: 0,") + start + "," + end + ",Default,,0,0,0,," + text + "\n";
  };
  std::vector<ScriptCase> cases;
  for (int an = 1; an <= 9; ++an)
    cases.push_back({"alignment", 1920, 1080, line("{\\an" + std::to_string(an) + "}Aligned text"), 1000});
  cases.push_back({"pos", 1920, 1080, line("{\\pos(300,400)}Positioned"), 1000});
  // With no times of its own the move spans the whole 10 s event, so at 4 s it is 40% done: x =
  // 100 + 0.4 * 800 = 420 and y = 100 + 0.4 * 400 = 260.
  cases.push_back({"move", 1920, 1080, line("{\\move(100,100,900,500)}Moving"), 4000});
  // At 400 ms the one-second fade-in is under way, so the text is partly transparent.
  cases.push_back({"fad", 1920, 1080, line("{\\fad(1000,1000)}Fading"), 400});
  cases.push_back({"org frz", 1920, 1080, line("{\\org(960,540)\\frz30}Rotated"), 1000});
  cases.push_back({"fscx bord shad", 1920, 1080, line("{\\fscx150\\bord6\\shad4}Wide"), 1000});
  cases.push_back({"blur be", 1920, 1080, line("{\\blur3\\be2}Blurred"), 1000});
  // \kf counts in hundredths of a second. At 1500 ms the first syllable is filled and the second
  // is half swept.
  cases.push_back({"kf", 1920, 1080, line("{\\kf100}Kara{\\kf100}oke"), 1500});
  cases.push_back({"clip", 1920, 1080, line("{\\clip(0,0,960,1080)}Clipped in half"), 1000});
  cases.push_back(
      {"iclip drawing", 1920, 1080, line("{\\iclip(m 900 0 l 1100 0 1100 1080 900 1080)}Inverse clipped"), 1000});
  cases.push_back({"p1", 1920, 1080, line("{\\pos(500,500)\\p1}m 0 0 l 200 0 200 100 0 100{\\p0}"), 1000});
  cases.push_back({"two lines", 1920, 1080, line("Line one\\NLine two"), 1000});
  // Both lines want the same place at the same time, so libass has to move one out of the way.
  cases.push_back({"collision", 1920, 1080, line("First") + line("Second"), 1000});
  // A script size unlike the frame size makes every script coordinate go through scaling.
  cases.push_back({"scaled 384x288", 384, 288, line("{\\bord1}Small script"), 1000});
  return cases;
}

class LibassBridgeTest : public SubtitleFileTest {
 protected:
  // A document opened from `script` with libass in charge.
  void OpenAss(CSimpleTextSubtitle& doc, const std::string& script, int relativeTo = 2) {
    // The settings must be in place before Open, which decides there whether libass loads the
    // script.
    doc.rendererSettings.renderSSAUsingLibass = true;
    doc.rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
    doc.rendererSettings.defaultStyle.relativeTo = relativeTo;
    // ASSERT macros need a function returning void, so the document is passed in rather than
    // returned.
    ASSERT_TRUE(doc.Open(Write("script.ass", script), L"t"));
    ASSERT_TRUE(doc.libass.IsActive());
  }
};

TEST_F(LibassBridgeTest, ScriptsMatchLibass) {
  for (const auto& c : ScriptCases()) {
    const std::string script = AssScript(c.playX, c.playY, kDefaultStyle, c.events);
    for (const View& view : kViews) {
      CSimpleTextSubtitle doc;
      OpenAss(doc, script, view.relativeTo);
      Target target;
      RECT changed{};
      CSize layoutSize;
      CRect layoutRect;
      // Render takes time in units of 100 ns, hence 10000 to the millisecond.
      ASSERT_EQ(S_OK, doc.libass.Render(c.ms * 10000, target.desc(view.videoRect), changed, layoutSize, layoutRect))
          << c.name << " " << view.name;
      EXPECT_EQ(view.area, layoutRect);
      EXPECT_EQ(CSize(view.area.Width(), view.area.Height()), layoutSize);
      const auto reference = ReferenceRender(
          [&](ASS_Library* library) {
            // ass_read_memory takes a non-const buffer, so it gets a copy.
            std::string copy = script;
            return ass_read_memory(library, copy.data(), copy.size(), const_cast<char*>("UTF-8"));
          },
          c.ms, view, doc.storageRes);
      const CRect box = PaintedBox(reference);
      // Two blank frames would also compare equal, so the reference must show something first.
      ASSERT_FALSE(box.IsRectEmpty()) << c.name << " " << view.name;
      EXPECT_EQ(0u, Differences(reference, target.pixels)) << c.name << " " << view.name;
      // The changed area holds everything painted.
      CRect united;
      // The union equals `changed` only when the painted box lies wholly inside it. The changed
      // area may be larger than the box.
      united.UnionRect(box, CRect(changed));
      EXPECT_EQ(CRect(changed), united) << c.name << " " << view.name;
    }
  }
}

TEST_F(LibassBridgeTest, SubRipMatchesLibass) {
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:04,000\n<i>Hello</i> <font color=\"yellow\">world</font>\nsecond line\n\n"
      "2\n00:00:02,000 --> 00:00:03,000\n<b>Overlap</b>\n";
  for (const View& view : kViews) {
    CSimpleTextSubtitle doc;
    // SubRip has a switch of its own, apart from the one for scripts that OpenAss sets.
    doc.rendererSettings.renderSRTUsingLibass = true;
    doc.rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
    doc.rendererSettings.defaultStyle.relativeTo = view.relativeTo;
    ASSERT_TRUE(doc.Open(Write("cues.srt", srt), L"t"));
    ASSERT_TRUE(doc.libass.IsActive());
    Target target;
    RECT changed{};
    CSize layoutSize;
    CRect layoutRect;
    // 25000000 units are 2.5 s, when both cues, 1-4 s and 2-3 s, are on screen.
    ASSERT_EQ(S_OK, doc.libass.Render(25000000, target.desc(view.videoRect), changed, layoutSize, layoutRect));
    // The expected conversion, written by hand. Each cue starts with \blur0, yellow becomes 00FFFF
    // because the order is blue, green, red, and closing the font tag resets the colour and
    // restores font and size.
    const std::string script = BuildAssScriptHeader(doc.rendererSettings.defaultStyle, "") +
                               "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,{\\blur0}{\\i1}Hello{\\i0} "
                               "{\\c&H00FFFF&}world{\\c}{\\fnDejaVu Sans}{\\fs18}\\Nsecond line\n"
                               "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\blur0}{\\b1}Overlap{\\b0}\n";
    // The cues go in as script text with ass_process_data, at the same 2500 ms. No storage size is
    // given, since SubRip names none.
    const auto reference = ReferenceRender(
        [&](ASS_Library* library) {
          ASS_Track* track = ass_new_track(library);
          std::string copy = script;
          ass_process_data(track, copy.data(), static_cast<int>(copy.size()));
          ass_process_force_style(track);
          return track;
        },
        2500, view, CSize(0, 0));
    ASSERT_FALSE(PaintedBox(reference).IsRectEmpty());
    EXPECT_EQ(0u, Differences(reference, target.pixels)) << view.name;
  }
}

TEST_F(LibassBridgeTest, UnchangedFrameBlendsOnce) {
  CSimpleTextSubtitle doc;
  OpenAss(doc, AssScript(1920, 1080, kDefaultStyle, "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Still\n"));
  Target first, second;
  RECT changed{};
  CSize size;
  CRect rect;
  const CRect video(0, 0, kWidth, kHeight);
  ASSERT_EQ(S_OK, doc.libass.Render(10000000, first.desc(video), changed, size, rect));
  // One second later the still line looks the same, so the kept picture is reused: the blend count
  // stays at 1, yet the second target must receive all the pixels.
  ASSERT_EQ(S_OK, doc.libass.Render(20000000, second.desc(video), changed, size, rect));
  EXPECT_EQ(1u, doc.libass.BlendCount());
  EXPECT_EQ(0u, Differences(first.pixels, second.pixels));
  EXPECT_FALSE(PaintedBox(second.pixels).IsRectEmpty());
}

TEST_F(LibassBridgeTest, MovedVideoRectangleMovesThePictures) {
  // The same time, the same subpicture size and a video rectangle of the
  // same size 60 rows higher: the text moves with it.
  CSimpleTextSubtitle doc;
  // Placement 1 ties the layout to the video rectangle; laid out in the window, the text would not
  // have to follow it exactly.
  OpenAss(doc, AssScript(1920, 1080, kDefaultStyle, "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Moved\n"), 1);
  Target lower, upper;
  RECT changed{};
  CSize size;
  CRect rect;
  ASSERT_EQ(S_OK, doc.libass.Render(10000000, lower.desc(CRect(0, 60, 1920, 1020)), changed, size, rect));
  // Only the rectangle's position differs from the last call. Reuse keyed on time and size alone
  // would put the text 60 rows too low.
  ASSERT_EQ(S_OK, doc.libass.Render(10000000, upper.desc(CRect(0, 0, 1920, 960)), changed, size, rect));
  CRect expected = PaintedBox(lower.pixels);
  ASSERT_FALSE(expected.IsRectEmpty());
  expected.OffsetRect(0, -60);
  EXPECT_EQ(expected, PaintedBox(upper.pixels));
  EXPECT_EQ(expected.top, changed.top);
}

TEST_F(LibassBridgeTest, RenderResults) {
  CSimpleTextSubtitle doc;
  Target target;
  // Recognisable values, to show at the end that failed calls leave the rectangle alone.
  RECT changed{1, 2, 3, 4};
  CSize size;
  CRect rect;
  const CRect video(0, 0, kWidth, kHeight);
  // No track has been loaded yet.
  EXPECT_EQ(E_POINTER, doc.libass.Render(0, target.desc(video), changed, size, rect));
  OpenAss(doc, AssScript(1920, 1080, kDefaultStyle, "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Brief\n"));
  // 1.5 s is inside the event, so the 24-bit depth is the only ground for refusal.
  EXPECT_EQ(E_INVALIDARG, doc.libass.Render(15000000, target.desc(video, 24), changed, size, rect));
  // At 5 s the event, 1-2 s, is long over. Nothing to draw is reported as E_FAIL, and the target
  // stays unpainted.
  EXPECT_EQ(E_FAIL, doc.libass.Render(50000000, target.desc(video), changed, size, rect));
  EXPECT_TRUE(PaintedBox(target.pixels).IsRectEmpty());
  EXPECT_EQ(CRect(1, 2, 3, 4), CRect(changed));
}

TEST_F(LibassBridgeTest, LoadingFollowsTheSettings) {
  const std::string script =
      AssScript(1920, 1080, kDefaultStyle, "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n");
  CSimpleTextSubtitle off;
  // Both switches are at their defaults here. The document still reads the entry itself, without
  // libass.
  ASSERT_TRUE(off.Open(Write("a.ass", script), L"t"));
  EXPECT_FALSE(off.libass.IsActive());
  EXPECT_EQ(1u, off.GetCount());

  CSimpleTextSubtitle missing;
  missing.path = Path("missing.ass");
  // Called directly, without Open, so a path that cannot be read must leave the bridge inactive.
  EXPECT_FALSE(missing.libass.LoadFile(4));
  EXPECT_FALSE(missing.libass.IsActive());
}

TEST_F(LibassBridgeTest, LegacyCodePageScript) {
  // "Привет" in Windows-1251: not UTF-8, read again in the default style's
  // code page.
  CSimpleTextSubtitle doc;
  doc.rendererSettings.renderSSAUsingLibass = true;
  // Charset 204 is Cyrillic, which stands for Windows-1251.
  doc.rendererSettings.defaultStyle.charSet = 204;
  ASSERT_TRUE(doc.Open(Write("cp.ass", AssScript(1920, 1080, kDefaultStyle,
                                                 "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
                                                 "\xCF\xF0\xE8\xE2\xE5\xF2\n")),
                       L"t"));
  ASSERT_TRUE(doc.libass.IsActive());
  ASSERT_EQ(1, doc.libass.Track()->n_events);
  // libass works in UTF-8, so the six single bytes must have become six two-byte characters.
  EXPECT_STREQ("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", doc.libass.Track()->events[0].Text);
}

TEST_F(LibassBridgeTest, SubRipSamples) {
  CSimpleTextSubtitle doc;
  doc.subtitleType = TYPE_SRT;
  // The array holds a null in the middle. `sizeof(sample) - 1` leaves out only the final one, so
  // 14 bytes are fed and "junk" must be cut at the inner null.
  const char sample[] = "<i>Hi</i>\0junk";
  doc.libass.FeedSample(reinterpret_cast<const BYTE*>(sample), sizeof(sample) - 1, 10000000, 25000000);
  EXPECT_FALSE(doc.libass.IsActive()) << "not enabled";

  doc.libass.enabled = true;
  doc.libass.FeedSample(reinterpret_cast<const BYTE*>(sample), sizeof(sample) - 1, 10000000, 25000000);
  ASSERT_TRUE(doc.libass.IsActive());
  // A long cue ending in a two-byte character: 3002 bytes must arrive whole, with neither the
  // length nor the last character cut.
  std::string long_text(3000, 'a');
  long_text += "\xC3\xA9";
  doc.libass.FeedSample(reinterpret_cast<const BYTE*>(long_text.data()), long_text.size(), 30000000, 40000000);
  const ASS_Track* track = doc.libass.Track();
  // Two, not three: the sample fed while the bridge was off left nothing behind.
  ASSERT_EQ(2, track->n_events);
  EXPECT_EQ(1000, track->events[0].Start);
  // The end is turned into a length: 2500 ms - 1000 ms.
  EXPECT_EQ(1500, track->events[0].Duration);
  // For samples the read order equals the start in milliseconds.
  EXPECT_EQ(1000, track->events[0].ReadOrder);
  EXPECT_STREQ("{\\blur0}{\\i1}Hi{\\i0}", track->events[0].Text);
  EXPECT_EQ("{\\blur0}" + long_text, std::string(track->events[1].Text));

  CSimpleTextSubtitle ass;
  ass.subtitleType = TYPE_ASS;
  ass.libass.enabled = true;
  // Nine bytes are the markup before the null. Samples of this type do not start a track here,
  // even with the bridge enabled.
  ass.libass.FeedSample(reinterpret_cast<const BYTE*>(sample), 9, 0, 10000000);
  EXPECT_FALSE(ass.libass.IsActive());
}

TEST_F(LibassBridgeTest, CodecPrivateData) {
  CSimpleTextSubtitle doc;
  doc.subtitleType = TYPE_ASS;
  std::string header = AssScript(1920, 1080, kDefaultStyle, "");
  // The header ends at the first null; the word after it must not upset loading.
  header.push_back('\0');
  header += "ignored";
  ASSERT_TRUE(doc.libass.LoadData(reinterpret_cast<const BYTE*>(header.data()), header.size(), 5));
  EXPECT_TRUE(doc.libass.IsActive());
  // A chunk carries no times. They follow as separate arguments, start 1000 ms and duration 2000
  // ms, so the render at 2 s falls inside the event.
  char chunk[] = "0,0,Default,,0,0,0,,From a chunk";
  ass_process_chunk(doc.libass.Track(), chunk, sizeof(chunk) - 1, 1000, 2000);
  ASSERT_EQ(1, doc.libass.Track()->n_events);
  Target target;
  RECT changed{};
  CSize size;
  CRect rect;
  ASSERT_EQ(S_OK, doc.libass.Render(20000000, target.desc(CRect(0, 0, kWidth, kHeight)), changed, size, rect));
  EXPECT_FALSE(PaintedBox(target.pixels).IsRectEmpty());
}

// Returns null when no style has the name. The pointer leads into the track's own array, so look
// it up again after the overrides are applied, which can reload the track.
const ASS_Style* TrackStyle(const ASS_Track* track, const char* name) {
  for (int i = 0; i < track->n_styles; ++i)
    if (std::strcmp(track->styles[i].Name, name) == 0) return &track->styles[i];
  return nullptr;
}

TEST_F(LibassBridgeTest, EditedStylesReachTheTrack) {
  const std::string styles = std::string(kDefaultStyle) +
                             "Style: Sign,DejaVu Sans,30,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,"
                             "0,0,1,3,2,8,10,10,10,1\n"
                             "Style: Other,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,"
                             "0,0,1,3,2,2,10,10,10,1\n";
  CSimpleTextSubtitle doc;
  OpenAss(doc, AssScript(1920, 1080, styles, ""));
  STSStyle* sign = nullptr;
  ASSERT_TRUE(doc.styles.Lookup(CString(L"Sign"), sign));
  // A copy of the unedited style, because BuildStyleOverrides lists only the fields that differ
  // from it.
  const STSStyle before = *sign;

  std::vector<std::string> lines;
  const CString signName(L"Sign");
  sign->fontSize = 44;
  sign->colors[0] = 0x0000FF;
  BuildStyleOverrides(&before, *sign, &signName, lines);
  // Two edits give two lines. The colour is padded with blanks to eight places, so 0x0000FF
  // becomes six blanks and FF.
  EXPECT_EQ((std::vector<std::string>{"Sign.PrimaryColour=&H      FF", "Sign.FontSize=44.000000"}), lines);

  doc.libass.ApplyStyleOverrides();
  EXPECT_EQ(44, TrackStyle(doc.libass.Track(), "Sign")->FontSize);
  // The same red in libass order: red in the top byte and zero transparency in the lowest.
  EXPECT_EQ(0xFF000000u, TrackStyle(doc.libass.Track(), "Sign")->PrimaryColour);
  // A style that was not edited keeps the script's size.
  EXPECT_EQ(20, TrackStyle(doc.libass.Track(), "Other")->FontSize);

  // Every style takes the user's style while all are overridden; turning
  // that off reloads the script's own.
  doc.rendererSettings.overrideAllStyles = true;
  doc.rendererSettings.defaultStyle.fontSize = 77;
  doc.libass.ApplyStyleOverrides();
  EXPECT_EQ(77, TrackStyle(doc.libass.Track(), "Other")->FontSize);
  EXPECT_EQ(77, TrackStyle(doc.libass.Track(), "Sign")->FontSize);
  doc.rendererSettings.overrideAllStyles = false;
  doc.libass.ApplyStyleOverrides();
  // Back at the script's 20, which shows that the forced 77 does not linger once the override is
  // off.
  EXPECT_EQ(20, TrackStyle(doc.libass.Track(), "Other")->FontSize);
}

TEST_F(LibassBridgeTest, DefaultOverrideOfAlignmentEightPutsTextAtTheTop) {
  CSimpleTextSubtitle doc;
  doc.rendererSettings.renderSRTUsingLibass = true;
  doc.rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
  ASSERT_TRUE(doc.Open(Write("top.srt", "1\n00:00:00,000 --> 00:00:05,000\nWhere am I\n"), L"t"));
  ASSERT_TRUE(doc.libass.IsActive());
  const CRect video(0, 0, kWidth, kHeight);
  RECT changed{};
  CSize size;
  CRect rect;
  Target bottom;
  ASSERT_EQ(S_OK, doc.libass.Render(10000000, bottom.desc(video), changed, size, rect));
  // The bottom position comes first, as proof that the later move is caused by the new alignment.
  EXPECT_GT(PaintedBox(bottom.pixels).top, kHeight / 2);

  doc.rendererSettings.defaultStyle.alignment = 8;
  // Changes the loaded track without opening the file again.
  doc.libass.ApplyStyleOverrides();
  Target top;
  // The time and the rectangle are those of the first render, so the changed style alone must
  // cause a new picture.
  ASSERT_EQ(S_OK, doc.libass.Render(10000000, top.desc(video), changed, size, rect));
  const CRect box = PaintedBox(top.pixels);
  EXPECT_LT(box.bottom, kHeight / 2);
  // Alignment 8 is top centre: the middle of the box may be at most 4 pixels from column 960.
  EXPECT_NEAR((box.left + box.right) / 2, kWidth / 2, 4);
}

TEST(LibassBlendTest, Pixels) {
  // For white at coverage 128, a = 255 * 129 >> 8 = 128. Each channel becomes 255 * 129 >> 8 =
  // 0x80, and the transparency (256 * 128 - 1) >> 8 = 0x7F.
  struct Case {
    std::uint32_t color;
    BYTE coverage;
    std::uint32_t before, after;
  } cases[] = {
      {0xFFFFFF00, 255, kClear, 0x00FFFFFF},
      {0xFFFFFF00, 0, kClear, kClear},
      {0xFFFFFF00, 128, kClear, 0x7F808080},
      {0xFFFFFF80, 255, kClear, 0x80000000 | (((255u * 128) >> 8) * 0x010101u)},
      {0x0000FF00, 255, 0x00FFFFFF, 0x000000FF},  // opaque blue over opaque white
  };
  for (const auto& c : cases) {
    // A row of equal pixels shows whether the result depends on the position in the row.
    std::uint32_t scalar[20], vector[20];
    BYTE coverage[20];
    std::fill(std::begin(scalar), std::end(scalar), c.before);
    std::fill(std::begin(vector), std::end(vector), c.before);
    std::fill(std::begin(coverage), std::end(coverage), c.coverage);
    BlendLibassRowScalar(scalar, coverage, 20, c.color);
    BlendLibassRow(vector, coverage, 20, c.color);
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(c.after, scalar[i]) << std::hex << c.color;
      EXPECT_EQ(c.after, vector[i]) << std::hex << c.color;
    }
  }
}

// Blended the other way round, the opaque outline would cover the body and leave the pixel black.
TEST(LibassBlendTest, OutlineThenBodyInListOrder) {
  std::uint32_t pixel = kClear;
  const BYTE full = 255;
  BlendLibassRow(&pixel, &full, 1, 0x00000000);  // black outline
  BlendLibassRow(&pixel, &full, 1, 0xFFFFFF00);  // white body
  EXPECT_EQ(0x00FFFFFFu, pixel);
}

TEST(LibassBlendTest, VectorEqualsScalar) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    // Counts of 0 to 69 take in the empty row and lengths that leave a remainder after whole
    // vector steps.
    const int count = static_cast<int>(random() % 70);
    const std::uint32_t color = static_cast<std::uint32_t>(random());
    // One element more than is blended: it keeps data() valid at count 0 and exposes a write past
    // the end in either version.
    std::vector<std::uint32_t> a(static_cast<size_t>(count) + 1), b;
    std::vector<BYTE> coverage(static_cast<size_t>(count) + 1);
    for (auto& p : a) p = static_cast<std::uint32_t>(random());
    // Pixels that obey the premultiplied convention: no channel above the opacity.
    for (auto& p : a) {
      const unsigned opacity = 255 - (p >> 24);
      unsigned out = p & 0xFF000000u;
      // The channel limit is the opacity: a top byte of 0xC0 leaves 255 - 192 = 63.
      for (int c = 0; c < 3; ++c) out |= std::min((p >> (8 * c)) & 0xFF, opacity) << (8 * c);
      p = out;
    }
    // About a quarter of the pixels get full coverage, which purely random bytes would seldom
    // give.
    for (auto& k : coverage) k = static_cast<BYTE>(random() % 4 == 0 ? 255 : random());
    // Copied only after the clamping, so both versions start from the same pixels.
    b = a;
    BlendLibassRowScalar(a.data(), coverage.data(), count, color);
    BlendLibassRow(b.data(), coverage.data(), count, color);
    ASSERT_EQ(a, b) << round;
  }
}

}  // namespace
