// VobSub: subpicture units written by the test decoded against libavcodec's
// dvdsub decoder, the index format read and written, the file provider over
// a pair written by the test, and the stream provider fed unit by unit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "platform/base/utf.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/bitmap/VobSubStream.h"
#include "subtitles/bitmap/tests/VobSubSpu.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

// The tests write subpicture units, indexes and packet files themselves, feed them to the image
// decoder, the file provider or the stream provider, and check positions, times and pixels. Where
// a whole picture matters, the same unit also goes through libavcodec and the two frames are
// compared pixel by pixel. This palette is shared by both sides: it goes to our decoder as an
// array and to libav as the text line built from it, so the two must stay in step.
const uint32_t kPalette[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x102030, 0x405060,
                               0x708090, 0xA0B0C0, 0xD0E0F0, 0x123456, 0x654321, 0xABCDEF, 0xFEDCBA, 0x0F0F0F};

std::string PaletteLine() {
  std::string line = "palette: ";
  char item[16];
  for (int i = 0; i < 16; ++i) {
    // The first colour has no comma before it; each item needs at most nine bytes with its
    // terminator.
    std::snprintf(item, sizeof item, i ? ", %06x" : "%06x", kPalette[i]);
    line += item;
  }
  return line;
}

// A picture exercising every run length form, odd height and a transparent
// margin that the decoder trims.
SpuPicture Stripes(int x, int y, int w, int h) {
  SpuPicture p = MakePicture(x, y, w, h);
  // Two rows above, one below, three columns on the left and two on the right stay in slot 0.
  for (int row = 2; row < h - 1; ++row) {
    int col = 3;
    // The lengths 1 to 3 take one nibble, 5 and 9 two, 17 three and 70 four.
    const int lengths[] = {1, 2, 3, 5, 17, 70, 9};
    for (int i = 0; col < w - 2; ++i) {
      const int len = lengths[(i + row) % 7];
      // The slot is 1 to 3 and changes with each i, so neighbouring runs cannot merge into one
      // longer run. Adding the row shifts the pattern from line to line.
      for (int k = 0; k < len && col < w - 2; ++k, ++col) p.At(col, row) = static_cast<uint8_t>(1 + (i + row) % 3);
    }
  }
  return p;
}

// Lays the trimmed picture back into a full frame so it can be compared with libav's. The right
// and bottom of the rectangle lie one past the last pixel, and pixels that fall outside the frame
// are dropped.
std::vector<uint32_t> OurFrame(const CVobSubImage& image, int width, int height) {
  std::vector<uint32_t> frame(static_cast<size_t>(width) * height, 0);
  const CRect& r = image.rect;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t v = image.Pixels()[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)];
      if (x >= 0 && y >= 0 && x < width && y < height) frame[static_cast<size_t>(y) * width + x] = v;
    }
  return frame;
}

// Makes all fully transparent pixels equal, since the colour left under zero alpha is not seen and
// may differ between decoders.
uint32_t Visible(uint32_t v) { return v >> 24 ? v : 0; }

TEST(VobSubImageTest, PicturesMatchLibavcodec) {
  struct Case {
    const char* name;
    SpuPicture picture;
    SpuOptions options;
  } cases[] = {
      {"stripes", Stripes(30, 400, 200, 41), {}},
      {"full width", Stripes(0, 0, 720, 12), {0x1234, 0xF8F0, false, -1, -1}},
      {"half transparent", Stripes(100, 100, 64, 20), {0x3210, 0x8A40, false, -1, -1}},
  };
  // The libav decoder takes its palette from this text, in the form an index file has.
  const std::string header = "size: 720x480\n" + PaletteLine() + "\n";
  for (auto& c : cases) {
    const Bytes unit = EncodeSpu(c.picture, c.options);
    CVobSubImage image;
    // The custom palette is switched off in this call, so these zeros only fill the argument.
    const uint32_t custom[4] = {};
    ASSERT_TRUE(image.Decode(unit.data(), unit.size(), (unit[2] << 8) | unit[3], CVobSubImage::kAllTimes, false, 0,
                             kPalette, custom))
        << c.name;
    const auto ours = OurFrame(image, 720, 480);
    const auto theirs = DecodeSpuWithLibav(unit, header, 720, 480);
    size_t painted = 0, differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Counting painted pixels keeps two empty frames from passing as a match, as would happen if
      // neither decoder drew anything.
      painted += Visible(ours[i]) != 0;
      differ += Visible(ours[i]) != Visible(theirs[i]);
    }
    EXPECT_GT(painted, 0u) << c.name;
    EXPECT_EQ(0u, differ) << c.name;
  }
}

TEST(VobSubImageTest, ControlSequence) {
  // A full PAL frame makes the last column 719 and the last row 575, so all 12 bits of the packed
  // coordinates are needed.
  SpuPicture p = MakePicture(0, 0, 720, 576);
  p.At(5, 5) = 1;
  SpuOptions o;
  // The top nibble belongs to slot 3, so slot 0 gets palette entry 3 and slot 3 entry 0. The
  // contrast word below gives slot 3 full contrast and the others none.
  o.colorWord = 0x0123;
  o.contrastWord = 0xF000;
  o.stopDate = 90;
  const Bytes unit = EncodeSpu(p, o);
  const size_t control = (unit[2] << 8) | unit[3];
  CVobSubImage image;
  ASSERT_TRUE(image.ParseControlSequence(unit.data(), unit.size(), control, CVobSubImage::kAllTimes));
  EXPECT_EQ(CRect(0, 0, 720, 576), image.rect);
  EXPECT_EQ(0x03, image.colorSlots[0]);  // palette 3, contrast 0
  EXPECT_EQ(0xF0, image.colorSlots[3]);  // palette 0, contrast 15
  // Date 90 times 1024 ticks at 90 kHz is 1024 ms.
  EXPECT_EQ(1024, image.delay);
  EXPECT_FALSE(image.animated);
  EXPECT_FALSE(image.forced);

  // A block later than t does not count.
  CVobSubImage early;
  // The stop block is due at 1024 ms, after the 1000 asked for, so no delay is taken from it.
  ASSERT_TRUE(early.ParseControlSequence(unit.data(), unit.size(), control, 1000));
  EXPECT_EQ(0, early.delay);

  SpuOptions twice;
  twice.secondColorDate = 10;
  twice.forced = true;
  const Bytes animated = EncodeSpu(p, twice);
  CVobSubImage a;
  ASSERT_TRUE(a.ParseControlSequence(animated.data(), animated.size(), (animated[2] << 8) | animated[3],
                                     CVobSubImage::kAllTimes));
  // A second block with a colour command makes the unit animated, while the stop block above did
  // not.
  EXPECT_TRUE(a.animated);
  EXPECT_TRUE(a.forced);
}

// Each case spoils one thing in a fresh copy of a good unit. The spoiler may change the bytes, the
// control offset handed to Decode, or both.
TEST(VobSubImageTest, MalformedUnitsAnswerFalse) {
  const Bytes good = EncodeSpu(Stripes(10, 10, 40, 8));
  const size_t control = (good[2] << 8) | good[3];
  struct Case {
    const char* name;
    std::function<void(Bytes&, size_t&)> spoil;
  } cases[] = {
      {"control offset past the end", [](Bytes& u, size_t& c) { c = u.size() - 2; }},
      {"next block past the end", [](Bytes& u, size_t& c) { Put16(u, c + 2, static_cast<unsigned>(u.size())); }},
      {"next block before the control offset", [](Bytes& u, size_t& c) { Put16(u, c + 2, 2); }},
      {"fields out of order",
       [](Bytes& u, size_t& c) {
         // The scan starts behind the block's date and link. In this unit no operand before the
         // field-offset command equals 0x06, so the first hit is the command itself.
         for (size_t i = c + 4; i + 4 < u.size(); ++i)
           if (u[i] == 0x06) {
             // Offset 200 lies beyond the start of the bottom field, so the top field no longer
             // comes first.
             Put16(u, i + 1, 200);
             break;
           }
       }},
      {"no display command",
       [](Bytes& u, size_t& c) {
         // An end command straight after the header closes the block before any area or field
         // offset is read.
         u[c + 4] = 0xFF;
         for (size_t i = c + 4; i + 6 < u.size(); ++i)
           if (u[i] == 0x05) u[i] = 0xFF;
       }},
  };
  for (const auto& c : cases) {
    Bytes unit = good;
    size_t offset = control;
    c.spoil(unit, offset);
    CVobSubImage image;
    const uint32_t custom[4] = {};
    EXPECT_FALSE(image.Decode(unit.data(), unit.size(), offset, CVobSubImage::kAllTimes, false, 0, kPalette, custom))
        << c.name;
    // A failed decoding must leave no area behind, or a caller could draw from it.
    EXPECT_TRUE(image.rect.IsRectEmpty()) << c.name;
  }
  // Random damage never reads outside the unit (the address sanitizer and
  // the tsan builds watch this) and never fails to come back.
  std::mt19937 random(3);
  // The generator has a fixed seed, so a failing round comes back the same on the next run.
  for (int round = 0; round < 300; ++round) {
    Bytes unit = good;
    for (int k = 0; k < 6; ++k) unit[random() % unit.size()] = static_cast<uint8_t>(random());
    // The new length runs from 4 to the old size plus 3. At least four bytes are kept because the
    // call below reads the control offset from bytes 2 and 3.
    unit.resize(4 + random() % unit.size());
    CVobSubImage image;
    const uint32_t custom[4] = {};
    // The answer is ignored: damage may leave a unit that still decodes, and both outcomes are
    // fine.
    image.Decode(unit.data(), unit.size(), (unit[2] << 8) | unit[3], CVobSubImage::kAllTimes, false, 0, kPalette,
                 custom);
  }
}

TEST(VobSubImageTest, TrimKeepsThePlace) {
  SpuPicture p = MakePicture(20, 400, 200, 100);
  for (int row = 50; row < 54; ++row)
    for (int col = 80; col < 90; ++col) p.At(col, row) = 1;
  const Bytes unit = EncodeSpu(p);
  CVobSubImage image;
  const uint32_t custom[4] = {};
  ASSERT_TRUE(image.Decode(unit.data(), unit.size(), (unit[2] << 8) | unit[3], CVobSubImage::kAllTimes, false, 0,
                           kPalette, custom));
  // The painted columns 80 to 89 and rows 50 to 53 sit at 100 to 109 and 450 to 453 in the frame.
  // One transparent pixel is kept on each side, giving 99 to 111 and 449 to 455 with exclusive
  // ends.
  EXPECT_EQ(CRect(99, 449, 111, 455), image.rect);
  EXPECT_EQ(0u, image.Pixels()[0]);
  // The picture is 12 pixels wide, so index 13 is row 1, column 1, the first painted pixel inside
  // the border.
  EXPECT_EQ(0xFFFF0000u, image.Pixels()[13]);  // palette 1 (red), contrast 15
}

// A menu's highlight: inside its rectangle the pixels take its colour slots,
// outside they keep the unit's (here a pattern without contrast, unseen).
TEST(VobSubImageTest, AHighlightRecoloursThePixelsInsideIt) {
  SpuPicture p = MakePicture(100, 100, 200, 60);
  for (int row = 0; row < 60; ++row)
    for (int col = 0; col < 200; ++col) p.At(col, row) = 1;
  SpuOptions options;
  options.contrastWord = 0xFF00;  // the pattern (slot 1) transparent
  const Bytes unit = EncodeSpu(p, options);
  const uint32_t custom[4] = {};
  VobSubHighlight highlight;
  highlight.rect = CRect(150, 110, 170, 120);
  // The high nibble is the contrast and the low one the palette entry, as in the image's own
  // colour slots.
  highlight.colorSlots[1] = 0xF2;  // palette 2, opaque
  CVobSubImage image;
  // The image keeps only a pointer, so the highlight has to live until the decoding is done.
  image.highlight = &highlight;
  ASSERT_TRUE(image.Decode(unit.data(), unit.size(), (unit[2] << 8) | unit[3], CVobSubImage::kAllTimes, false, 0,
                           kPalette, custom));
  // Only the highlight is left after the trim, with its one-pixel border.
  EXPECT_EQ(CRect(149, 109, 171, 121), image.rect);
  const int w = image.rect.Width();
  EXPECT_EQ(0u, image.Pixels()[0]);
  // With the border, row 1 and column 1 are the highlight's first pixel, frame position (150,
  // 110).
  EXPECT_EQ(0xFF000000u | (kPalette[2] & 0xFFFFFF), image.Pixels()[1 * w + 1]);
  // Row 10 and column 20 are its last pixel, frame position (169, 119); one column further is
  // already the border.
  EXPECT_EQ(0xFF000000u | (kPalette[2] & 0xFFFFFF), image.Pixels()[10 * w + 20]);
  EXPECT_EQ(0u, image.Pixels()[10 * w + 21]);

  // Without it nothing of the unit shows.
  image.highlight = nullptr;
  // The unit and the arguments are the same as before and only the highlight has gone, so the
  // image is invalidated before it is decoded again.
  image.Invalidate();
  EXPECT_TRUE(image.Decode(unit.data(), unit.size(), (unit[2] << 8) | unit[3], CVobSubImage::kAllTimes, false, 0,
                           kPalette, custom));
  // Only the alpha is checked, so the test does not depend on what area is left when nothing is
  // visible.
  for (int i = 0; i < image.rect.Width() * image.rect.Height(); ++i) ASSERT_EQ(image.Pixels()[i] >> 24, 0u) << i;
}

// The disc's palette entries (Y, Cr, Cb at video levels) as RGB.
TEST(VobSubImageTest, DiscPaletteEntriesBecomeRgb) {
  // Luma 16 is black and 235 white, with 128 as neutral chroma; a conversion for full-range values
  // would miss both ends.
  EXPECT_EQ(DvdYCrCbToRgb(16, 128, 128), 0x000000u);
  EXPECT_EQ(DvdYCrCbToRgb(235, 128, 128), 0xFFFFFFu);
  // The arguments are Y, Cr, Cb. This is pure red, and swapping the two chroma values would turn
  // it blue. The bounds are wide because rounding may move each channel a little.
  const uint32_t red = DvdYCrCbToRgb(81, 240, 90);
  EXPECT_GT(red >> 16 & 0xFF, 200u);
  EXPECT_LT(red >> 8 & 0xFF, 40u);
  EXPECT_LT(red & 0xFF, 40u);
}

// A subpicture target in memory. Its high byte works as transparency: 0xFF where nothing was
// drawn, 0 under an opaque pixel, as the expected values in the tests show.
struct Canvas {
  std::vector<uint32_t> pixels;
  int w, h;
  Canvas(int width, int height) : pixels(static_cast<size_t>(width) * height, 0xFF000000u), w(width), h(height) {}
  // Only the declared depth changes with the argument; the memory stays four bytes a pixel. The
  // description points into the canvas, which must outlive it.
  SubPicDesc Desc(int bpp = 32) {
    SubPicDesc d;
    d.w = w;
    d.h = h;
    d.bpp = bpp;
    d.pitch = w * 4;
    d.bits = reinterpret_cast<BYTE*>(pixels.data());
    return d;
  }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

TEST(VobSubSettingsTest, PlacementAndStretch) {
  SpuPicture p = MakePicture(100, 200, 40, 20);
  // A solid block in slot 1, 40 by 20 pixels, which the border makes 42 by 22.
  for (auto& s : p.slots) s = 1;
  const Bytes unit = EncodeSpu(p);
  struct Case {
    const char* name;
    int scaleX;
    bool align;
    int alignHor;
    CPoint org;
    CSize target;
    CRect box;
  } cases[] = {
      {"as placed", 100, false, 0, CPoint(0, 0), CSize(720, 480), CRect(99, 199, 141, 221)},
      {"scaled twice as wide", 200, false, 0, CPoint(0, 0), CSize(720, 480), CRect(198, 199, 282, 221)},
      {"centred on org", 100, true, 1, CPoint(360, 0), CSize(720, 480), CRect(339, 0, 381, 22)},
      {"to a larger subpicture", 100, false, 0, CPoint(0, 0), CSize(1440, 960), CRect(198, 398, 282, 442)},
      {"partly left of the picture", 100, false, 0, CPoint(-120, 0), CSize(720, 480), CRect(0, 199, 21, 221)},
  };
  for (const auto& c : cases) {
    CVobSubSettings settings;
    // Only the horizontal scale changes between cases, so 99 to 141 doubles to 198 to 282 while
    // the rows stay at 199 to 221.
    settings.scaleX = c.scaleX;
    settings.align = c.align;
    settings.alignHor = c.alignHor;
    settings.alignVer = 0;
    // When aligning, this is the anchor: centring the width of 42 on 360 gives 339 to 381.
    // Otherwise it shifts the picture: minus 120 gives -21 to 21, and the box reported is cut to 0
    // to 21.
    settings.org = c.org;
    std::copy(std::begin(kPalette), std::end(kPalette), settings.dvdPalette);
    // Decoding has to come first; RenderImage draws the picture held in settings.image.
    ASSERT_TRUE(settings.image.Decode(unit.data(), unit.size(), (unit[2] << 8) | unit[3], CVobSubImage::kAllTimes,
                                      false, 0, settings.dvdPalette, settings.customColors));
    Canvas canvas(c.target.cx, c.target.cy);
    SubPicDesc spd = canvas.Desc();
    RECT box{};
    EXPECT_EQ(S_OK, settings.RenderImage(spd, box)) << c.name;
    // The box is in target pixels: for a target of 1440 by 960 the 720 by 480 frame doubles, and
    // 99 to 141 becomes 198 to 282.
    EXPECT_EQ(c.box, CRect(box)) << c.name;
    // Inside, four samples of opaque red: 254 red, premultiplied to 253.
    const CPoint inside((c.box.left + c.box.right) / 2, (c.box.top + c.box.bottom) / 2);
    EXPECT_EQ(0x00FD0000u, canvas.At(inside.x, inside.y)) << c.name;
    // The lower left corner lies outside the box in each case, so it shows that nothing else was
    // drawn.
    EXPECT_EQ(0xFF000000u, canvas.At(0, c.target.cy - 1)) << c.name;
  }
}

// ---------------------------------------------------------------- files

class VobSubFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's files.
    dir = std::filesystem::temp_directory_path() / ("vobsub_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps line ends as given; the index tests depend on the exact bytes.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  CString Path(const std::string& name) const {
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }
  std::filesystem::path dir;
};

// The version in the first line decides how later lines are read, such as whether scale needs one
// value or two.
std::string IndexHeader(int version = 7) {
  return "# VobSub index file, v" + std::to_string(version) + " (do not modify this line!)\n";
}

// Each case is a whole index text with the expected answer and, where useful, a look at the fields
// it set. Indexes are read directly by ReadIndexFile, so no packet file is needed beside them.
TEST_F(VobSubFileTest, IndexLines) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::function<void(const CVobSubFile&)> check;
  } cases[] = {
      {"version 8", IndexHeader(8), false, nullptr},
      {"version 4 scale", IndexHeader(4) + "scale: 80%\n", true,
       [](const CVobSubFile& f) {
         // Version 4 has a single scale, which counts for both directions.
         EXPECT_EQ(80, f.scaleX);
         EXPECT_EQ(80, f.scaleY);
       }},
      {"version 7 needs two scales", IndexHeader() + "scale: 80%\n", false, nullptr},
      {"names ignore case", IndexHeader() + "Size: 1920x1080\nORG: 10,20\n", true,
       [](const CVobSubFile& f) {
         EXPECT_EQ(CSize(1920, 1080), f.size);
         EXPECT_EQ(CPoint(10, 20), f.org);
       }},
      {"unknown name", IndexHeader() + "colour: 1\n", false, nullptr},
      {"unknown name, empty value", IndexHeader() + "colour:\n", true, nullptr},
      {"alt before id", IndexHeader() + "alt: x\n", false, nullptr},
      {"timestamp before id", IndexHeader() + "timestamp: 00:00:01:000, filepos: 000000000\n", false, nullptr},
      {"smooth", IndexHeader() + "smooth: OLD\n", true, [](const CVobSubFile& f) { EXPECT_EQ(2, f.smooth); }},
      {"smooth on", IndexHeader() + "smooth: on\n", true, [](const CVobSubFile& f) { EXPECT_EQ(1, f.smooth); }},
      {"smooth nothing", IndexHeader() + "smooth: maybe\n", false, nullptr},
      {"align at right bottom", IndexHeader() + "align: ON at RIGHT BOTTOM\n", true,
       [](const CVobSubFile& f) {
         EXPECT_TRUE(f.align);
         // Alignment is stored as 0 for left or top, 1 for centre and 2 for right or bottom.
         EXPECT_EQ(2, f.alignHor);
         EXPECT_EQ(2, f.alignVer);
       }},
      {"align two tokens", IndexHeader() + "align: on center\n", true,
       [](const CVobSubFile& f) {
         // The word "at" may be missing, and so may the vertical part, which then stays at top.
         EXPECT_EQ(1, f.alignHor);
         EXPECT_EQ(0, f.alignVer);
       }},
      {"align bad token", IndexHeader() + "align: on sideways\n", false, nullptr},
      {"time offset number", IndexHeader() + "time offset: -1500\n", true,
       [](const CVobSubFile& f) { EXPECT_EQ(-1500, f.timeOffset); }},
      {"time offset time", IndexHeader() + "time offset: 00:00:01:500\n", true,
       [](const CVobSubFile& f) { EXPECT_EQ(1500, f.timeOffset); }},
      {"time offset written unsigned", IndexHeader() + "time offset: 4294967196\n", true,
       [](const CVobSubFile& f) { EXPECT_EQ(-100, f.timeOffset); }},
      {"time offset two numbers", IndexHeader() + "time offset: 1 2\n", false, nullptr},
      {"custom colors", IndexHeader() + "custom colors: ON, tridx: 1000, colors: 000000, ffffff, 808080, 0000ff\n",
       true,
       [](const CVobSubFile& f) {
         EXPECT_TRUE(f.customPalette);
         // The flags read from the left, one digit for each slot, so 1000 sets bit 0. That slot's
         // colour gets alpha 0 and the others alpha 255.
         EXPECT_EQ(1, f.transparentIndexes);
         EXPECT_EQ(0x00000000u, f.customColors[0]);
         EXPECT_EQ(0xFFFFFFFFu, f.customColors[1]);
         EXPECT_EQ(0xFF0000FFu, f.customColors[3]);
       }},
      {"id", IndexHeader() + "id: en, index: 0\n", true,
       [](const CVobSubFile& f) {
         // The code holds the two letters as bytes: 0x65 is e and 0x6E is n.
         EXPECT_EQ(0x656E, f.languages[0].code);
         EXPECT_EQ(CString(L"English"), f.languages[0].name);
         EXPECT_EQ(0u, f.currentLanguage);
       }},
      {"id cc and unknown", IndexHeader() + "id: cc, index: 1\nid: qq, index: 2\n", true,
       [](const CVobSubFile& f) {
         EXPECT_EQ(CString(L"Closed Caption"), f.languages[1].name);
         EXPECT_EQ(CString(L"(Not detected)"), f.languages[2].name);
       }},
      {"id index 32", IndexHeader() + "id: en, index: 32\n", false, nullptr},
      {"langidx out of range", IndexHeader() + "langidx: 40\nid: de, index: 3\n", true,
       [](const CVobSubFile& f) { EXPECT_EQ(3u, f.currentLanguage); }},
      {"langidx written as all bits", IndexHeader() + "langidx: 18446744073709551615\n", true,
       [](const CVobSubFile& f) { EXPECT_EQ(CVobSubFile::kNoLanguage, f.currentLanguage); }},
      {"negative delay keeps the order",
       IndexHeader() + "id: en, index: 0\ntimestamp: 00:00:10:000, filepos: 000000000\ndelay: -00:00:02:000\n"
                       "timestamp: 00:00:11:000, filepos: 000000800\ntimestamp: 00:00:20:000, filepos: 000001000\n",
       true,
       [](const CVobSubFile& f) {
         ASSERT_EQ(3u, f.languages[0].entries.size());
         // With the delay of minus two seconds this entry would land at 9000, before the one at
         // 10000, so it is moved up to 10000.
         EXPECT_EQ(10000, f.languages[0].entries[1].start);
         // File positions are written in hexadecimal without a prefix.
         EXPECT_EQ(0x800, f.languages[0].entries[1].filePos);
         // The shortened delay of one second stays in force, so 20000 becomes 19000 and not 18000.
         EXPECT_EQ(19000, f.languages[0].entries[2].start);
       }},
      {"vob cell comment",
       IndexHeader() + "id: en, index: 0\n# Vob/Cell ID: 3, 4 (PTS: 12345)\ntimestamp: 00:00:01:000, filepos: 0\n",
       true,
       [](const CVobSubFile& f) {
         // The numbers in the comment line belong to the timestamp that follows it.
         EXPECT_EQ(3, f.languages[0].entries[0].vobId);
         EXPECT_EQ(4, f.languages[0].entries[0].cellId);
         EXPECT_EQ(12345, f.languages[0].entries[0].cellTimestamp);
       }},
  };
  for (const auto& c : cases) {
    Write("case.idx", c.text);
    CVobSubFile file(nullptr);
    file.Close();
    int version = 0;
    EXPECT_EQ(c.ok, file.ReadIndexFile(Path("case.idx"), version)) << c.name;
    // The fields are looked at only after a successful read, and some cases test the answer alone.
    if (c.ok && c.check) c.check(file);
  }
}

// Fills the fields by hand, saves them, compares the text line by line and then reads it back.
// Values with an odd written form are chosen on purpose: negative times, a missing language code
// and no current language.
TEST_F(VobSubFileTest, IndexWrittenAndReadBack) {
  CVobSubFile file(nullptr);
  file.Close();
  // Written as an unsigned 32-bit number, 4294967196, and read back as -100.
  file.timeOffset = -100;
  file.customPalette = true;
  const uint32_t colours[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  // The 1 is a bit mask with slot 0 transparent, which the file shows as 1000.
  file.SetCustomPalette(colours, 1);
  std::copy(std::begin(kPalette), std::end(kPalette), file.dvdPalette);
  file.languages[0].code = 0x656E;
  file.languages[0].name = file.languages[0].altName = L"English";
  VobSubEntry e;
  e.valid = true;
  // Sixty hours in milliseconds: the hours go past 24 without turning into days.
  e.start = 216000000;
  e.filePos = 0x800;
  file.languages[0].entries.push_back(e);
  // The same entry is reused, so the second one keeps the file position 0x800 and changes only its
  // time and vob number.
  e.start = -1000;
  e.vobId = 2;
  file.languages[0].entries.push_back(e);
  file.languages[1].entries.push_back(e);  // code 0: written as --
  file.languages[1].altName = L"Other";
  // The delay is written as a line of its own and the timestamps stay as they are; it takes effect
  // when the file is read.
  ASSERT_TRUE(file.WriteIndexFile(Path("out.idx"), -1500));
  const std::string text = Read("out.idx");
  for (const char* line :
       {"# VobSub index file, v7 (do not modify this line!)\r\n", "\r\ntime offset: 4294967196\r\n",
        "\r\ncustom colors: ON, tridx: 1000, colors: 102030, 405060, 708090, a0b0c0\r\n",
        "\r\nlangidx: 18446744073709551615\r\n", "\r\ndelay: -00:00:01:500\r\n",
        "\r\n# English\r\nid: en, index: 0\r\n"
        "# Uncomment next line to activate alternative name in Subweave / Windows Media Player 6.x\r\n"
        "# alt: English\r\ndelay: -00:00:01:500\r\n# Vob/Cell ID: 0, 0 (PTS: 0)\r\ntimestamp: 60:00:00:000, filepos: "
        "000000800\r\n"
        "# Vob/Cell ID: 2, 0 (PTS: 0)\r\ntimestamp: -00:00:01:000, filepos: 000000800\r\n",
        "\r\nid: --, index: 1\r\n", "\r\nalt: Other\r\n", "\r\nscale: 100%, 100%\r\n",
        "\r\nalign: OFF at LEFT TOP\r\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line;

  CVobSubFile back(nullptr);
  back.Close();
  int version = 0;
  ASSERT_TRUE(back.ReadIndexFile(Path("out.idx"), version));
  EXPECT_EQ(7, version);
  EXPECT_EQ(-100, back.timeOffset);
  EXPECT_EQ(CVobSubFile::kNoLanguage, file.currentLanguage);
  // The missing code was written as two hyphens, and it comes back as those two characters rather
  // than as zero.
  EXPECT_EQ(0x2D2D, back.languages[1].code);
  EXPECT_EQ(0, std::memcmp(kPalette, back.dvdPalette, sizeof kPalette));
  // The negative delay is applied to every entry after it.
  ASSERT_EQ(2u, back.languages[0].entries.size());
  // Sixty hours less the delay of 1.5 seconds.
  EXPECT_EQ(216000000 - 1500, back.languages[0].entries[0].start);
}

// A pair with slot 0 ("en", three entries, the second forced and spanning
// packs) and slot 3 ("de", one entry).
struct Pair {
  std::string index;
  Bytes packets;
};

Pair MakePair() {
  Pair pair;
  // Appends the unit's packs and returns the index line that points at them. The line is formatted
  // first, because the file position is the size of the packets before this unit is added.
  auto add = [&](int slot, int64_t ms, const Bytes& unit) {
    char line[128];
    std::snprintf(line, sizeof line, "timestamp: %02lld:%02lld:%02lld:%03lld, filepos: %09zx\n",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000), pair.packets.size());
    const Bytes packs = PackUnit(unit, slot, ms);
    pair.packets.insert(pair.packets.end(), packs.begin(), packs.end());
    return std::string(line);
  };
  SpuPicture small = MakePicture(100, 300, 50, 20);
  for (auto& s : small.slots) s = 1;
  SpuOptions stop;
  stop.stopDate = 176;  // 2002 ms
  SpuOptions forced;
  forced.forced = true;
  std::string en = "id: en, index: 0\n";
  en += add(0, 1000, EncodeSpu(small, stop));
  // The striped picture is too large for one 2048-byte pack, which makes this the entry to use for
  // joining packs.
  en += add(0, 3500, EncodeSpu(Stripes(0, 0, 720, 60), forced));  // several packs
  std::string de = "id: de, index: 3\nalt: Deutsch (forced)\n";
  // The German unit is packed before the last English one, so the slots are mixed in the packet
  // file while the index lists them one language after the other.
  de += add(3, 2000, EncodeSpu(small));
  en += add(0, 5000, EncodeSpu(small));
  pair.index = IndexHeader() + "size: 720x480\n" + PaletteLine() + "\n" + en + de;
  return pair;
}

TEST_F(VobSubFileTest, OpensThePairByAnyName) {
  const Pair pair = MakePair();
  Write("movie.idx", pair.index);
  Write("movie.sub", pair.packets);
  Write("other.txt.idx", pair.index);
  Write("other.txt.sub", pair.packets);
  // Either file of the pair, another letter case or the bare name will do. In the last name .txt
  // belongs to the name and is not an extension to replace.
  for (const char* name : {"movie.idx", "movie.sub", "movie.IDX", "movie", "other.txt"}) {
    CVobSubFile file(nullptr);
    EXPECT_TRUE(file.Open(Path(name))) << name;
    // Counts the slots that hold entries, 0 and 3, not all 32.
    EXPECT_EQ(2, file.GetStreamCount()) << name;
  }
  CVobSubFile none(nullptr);
  EXPECT_FALSE(none.Open(Path("missing.idx")));
}

TEST_F(VobSubFileTest, EntriesAndPositions) {
  const Pair pair = MakePair();
  Write("m.idx", pair.index);
  Write("m.sub", pair.packets);
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("m.idx")));
  const auto& en = file.languages[0].entries;
  ASSERT_EQ(3u, en.size());
  EXPECT_TRUE(en[0].valid && en[1].valid && en[2].valid);
  // Date 176 in the stop block is 176 times 1024 / 90, rounded down to 2002 ms after the start.
  EXPECT_EQ(1000 + 2002, en[0].stop);  // its stop command
  EXPECT_EQ(5000, en[1].stop);         // the next start
  EXPECT_TRUE(en[1].forced);
  EXPECT_EQ(5000 + 3000, en[2].stop);  // the last lasts three seconds

  // Between the first entry's stop and the next start: the next entry.
  EXPECT_EQ(2, reinterpret_cast<intptr_t>(file.GetStartPosition(32000000, 25)));
  EXPECT_EQ(1, reinterpret_cast<intptr_t>(file.GetStartPosition(15000000, 25)));
  // Half a second is before the first entry, and the answer is the null position.
  EXPECT_EQ(0, reinterpret_cast<intptr_t>(file.GetStartPosition(5000000, 25)));
  EXPECT_EQ(35000000, file.GetStart(file.GetStartPosition(32000000, 25), 25));
  file.onlyForced = true;
  // At 4 seconds the forced entry is showing; the one after it is not forced, so there is no next
  // position.
  EXPECT_EQ(nullptr, file.GetNext(file.GetStartPosition(40000000, 25)));

  EXPECT_EQ(S_OK, file.SetStream(1));
  // Streams number only the used slots, so stream 1 is language slot 3.
  EXPECT_EQ(3u, file.currentLanguage);
  EXPECT_EQ(1, file.GetStream());
  EXPECT_EQ(E_FAIL, file.SetStream(2));
  WCHAR* name = nullptr;
  // Starts at a value other than the expected one, so that a call which leaves it alone is
  // noticed.
  LCID lcid = 1;
  ASSERT_EQ(S_OK, file.GetStreamInfo(0, &name, &lcid));
  EXPECT_STREQ(L"English", name);
  EXPECT_EQ(0x0409u, lcid);
  // The name is allocated for the caller, who has to free it with CoTaskMemFree.
  CoTaskMemFree(name);
  // A null pointer is accepted for a value the caller does not want.
  ASSERT_EQ(S_OK, file.GetStreamInfo(1, &name, nullptr));
  // The alternative name of the index wins over the name that belongs to the language code.
  EXPECT_STREQ(L"Deutsch (forced)", name);
  CoTaskMemFree(name);
}

TEST_F(VobSubFileTest, RenderDrawsTheDueEntry) {
  const Pair pair = MakePair();
  Write("m.idx", pair.index);
  Write("m.sub", pair.packets);
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("m.idx")));
  Canvas canvas(720, 480);
  SubPicDesc spd = canvas.Desc();
  RECT box{};
  EXPECT_EQ(S_OK, file.Render(spd, 15000000, 25, box));
  EXPECT_EQ(CRect(99, 299, 151, 321), CRect(box));
  EXPECT_EQ(0x00FD0000u, canvas.At(120, 310));
  // At 3.2 seconds GetStartPosition gives the next entry, but that one is not due yet, so nothing
  // is drawn.
  EXPECT_EQ(E_FAIL, file.Render(spd, 32000000, 25, box));  // past its stop command
  SubPicDesc wrong = canvas.Desc(24);
  EXPECT_EQ(E_INVALIDARG, file.Render(wrong, 15000000, 25, box));
  // The entry spanning several packs decodes like libavcodec decodes it.
  Canvas big(720, 480);
  SubPicDesc bigDesc = big.Desc();
  EXPECT_EQ(S_OK, file.Render(bigDesc, 40000000, 25, box));
  // The options are repeated with forced set, so this unit has the same bytes as the one in the
  // pair.
  const Bytes unit = EncodeSpu(Stripes(0, 0, 720, 60), SpuOptions{0x3210, 0xFFF0, true, -1, -1});
  const auto theirs = DecodeSpuWithLibav(unit, "size: 720x480\n" + PaletteLine() + "\n", 720, 480);
  // The comparison uses the decoded picture left in the file object by the last Render, since the
  // canvas holds filtered and premultiplied pixels.
  const auto ours = OurFrame(file.image, 720, 480);
  size_t differ = 0;
  for (size_t i = 0; i < ours.size(); ++i) differ += Visible(ours[i]) != Visible(theirs[i]);
  EXPECT_EQ(0u, differ);
}

TEST_F(VobSubFileTest, SavedPairReadsTheSame) {
  const Pair pair = MakePair();
  Write("m.idx", pair.index);
  Write("m.sub", pair.packets);
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("m.idx")));
  // Given either name, both files are written; the index is opened by its own name below.
  ASSERT_TRUE(file.Save(Path("saved.sub"), 0));
  CVobSubFile saved(nullptr);
  ASSERT_TRUE(saved.Open(Path("saved.idx")));
  // The unit bytes are compared and the file positions are not, because saving groups the packs by
  // slot and so moves them.
  for (size_t slot : {0u, 3u}) {
    const auto& a = file.languages[slot].entries;
    const auto& b = saved.languages[slot].entries;
    ASSERT_EQ(a.size(), b.size());
    for (size_t j = 0; j < a.size(); ++j) {
      EXPECT_EQ(a[j].start, b[j].start);
      EXPECT_EQ(a[j].stop, b[j].stop);
      EXPECT_TRUE(b[j].valid);
      size_t sizeA = 0, sizeB = 0, ctrlA = 0, ctrlB = 0;
      file.currentLanguage = saved.currentLanguage = slot;
      const auto ua = file.ReadSubpictureUnit(j, slot, sizeA, ctrlA);
      const auto ub = saved.ReadSubpictureUnit(j, slot, sizeB, ctrlB);
      // Both reads must have succeeded before their sizes and bytes mean anything.
      ASSERT_TRUE(ua && ub);
      ASSERT_EQ(sizeA, sizeB);
      EXPECT_EQ(0, std::memcmp(ua.get(), ub.get(), sizeA));
    }
  }
  // Slot 0's packs come first.
  EXPECT_LT(saved.languages[0].entries.back().filePos, saved.languages[3].entries.front().filePos);
}

TEST_F(VobSubFileTest, UnitCutByTheEndOfThePacketsIsInvalid) {
  // The multi-pack entry loses its last pack: it turns invalid, and a copy
  // of the provider ends.
  const Pair pair = MakePair();
  Bytes packets = pair.packets;
  // Entries in file order: en 1000 (1 pack), en 3500 (several), de 2000, en 5000.
  // Keep the first pack of the multi-pack unit only.
  packets.resize(2048 * 2);
  Write("cut.idx", pair.index);
  Write("cut.sub", packets);
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("cut.idx")));
  EXPECT_TRUE(file.languages[0].entries[0].valid);
  EXPECT_FALSE(file.languages[0].entries[1].valid);
  EXPECT_FALSE(file.languages[0].entries[2].valid);
  file.languages[0].entries[1].valid = true;  // as a resync panel could mark it
  CVobSubFile copy(nullptr);
  EXPECT_TRUE(copy.CopyFrom(file));
  // The first entry is copied; the second is marked valid but its unit cannot be read whole, and
  // copying stops there. CopyFrom still answers true.
  EXPECT_EQ(1u, copy.languages[0].entries.size());
}

TEST_F(VobSubFileTest, OldIndexNeedsAWholeIfo) {
  const Pair pair = MakePair();
  std::string v5 = pair.index;
  // Only the version changes. The palette line stays in the text, yet the older version takes its
  // colours from the IFO beside it.
  v5.replace(0, IndexHeader().size(), IndexHeader(5));
  Write("old.idx", v5);
  Write("old.sub", pair.packets);
  CVobSubFile file(nullptr);
  EXPECT_FALSE(file.Open(Path("old.idx")));

  // A title-set IFO: the program-chain table at sector 1, its first chain
  // at offset 16, the palette 0xA4 bytes into it.
  Bytes ifo(2048 * 2, 0);
  // The last byte of a four-byte big-endian sector number at 0xCC; sector 1 starts at byte 2048.
  ifo[0xCF] = 1;
  // Also the low byte of a big-endian number, at 12 to 15 of the table, and counted from the start
  // of the table.
  ifo[2048 + 15] = 16;
  const size_t palette = 2048 + 16 + 0xA4;
  // Each entry is an unused byte followed by Y, Cr and Cb.
  const uint8_t black[4] = {0, 16, 128, 128}, white[4] = {0, 235, 128, 128};
  for (int i = 0; i < 4; ++i) {
    ifo[palette + i] = black[i];
    ifo[palette + 4 + i] = white[i];
  }
  Write("old.ifo", ifo);
  ASSERT_TRUE(file.Open(Path("old.idx")));
  EXPECT_EQ(0x000000u, file.dvdPalette[0] & 0xFFFFFF);
  EXPECT_EQ(0xFFFFFFu, file.dvdPalette[1] & 0xFFFFFF);

  // The same IFO cut before its palette is no palette: the open fails.
  ifo.resize(2048 + 16 + 0xA4 + 10);
  Write("old.ifo", ifo);
  EXPECT_FALSE(file.Open(Path("old.idx")));
  // A table sector far past the file's end is refused too.
  ifo.assign(0x100, 0);
  // A sector number with all bits set; multiplied by 2048 it no longer fits in 32 bits, so the
  // bounds check has to be done in a wider type.
  ifo[0xCC] = 0xFF, ifo[0xCD] = 0xFF, ifo[0xCE] = 0xFF, ifo[0xCF] = 0xFF;
  Write("old.ifo", ifo);
  EXPECT_FALSE(file.Open(Path("old.idx")));
}

// ---------------------------------------------------------------- streams

TEST(VobSubStreamTest, HeaderValues) {
  struct Case {
    const char* header;
    std::function<void(const CVobSubStream&)> check;
  } cases[] = {
      {"size: 1920x 1080\norg: 10, 20\n",
       [](const CVobSubStream& s) {
         EXPECT_EQ(CSize(1920, 1080), s.size);
         EXPECT_EQ(CPoint(10, 20), s.org);
         EXPECT_EQ(0, s.x);
       }},
      {"Size: 1920x 1080\n", [](const CVobSubStream& s) { EXPECT_EQ(CSize(720, 480), s.size); }},
      {"smooth: OLD\r\n", [](const CVobSubStream& s) { EXPECT_EQ(2, s.smooth); }},
      {"smooth: ON", [](const CVobSubStream& s) { EXPECT_EQ(1, s.smooth); }},
      {"smooth: off", [](const CVobSubStream& s) { EXPECT_EQ(0, s.smooth); }},
      {"align: ON at LEFT TOP",
       [](const CVobSubStream& s) {
         EXPECT_TRUE(s.align);
         EXPECT_EQ(0, s.alignHor);
         EXPECT_EQ(0, s.alignVer);
       }},
      {"align: ON CENTER BOTTOM", [](const CVobSubStream& s) { EXPECT_EQ(2, s.alignVer); }},
      {"align: ON CENTER", [](const CVobSubStream& s) { EXPECT_FALSE(s.align); }},
      {"custom colors: ON, tridx: 0111, colors: 000000, ffffff, 808080, 0000ff",
       [](const CVobSubStream& s) {
         EXPECT_TRUE(s.customPalette);
         EXPECT_EQ(15, s.transparentIndexes);
         for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, s.customColors[i] >> 24);
       }},
      {"custom colors: ON, tridx: 0000, colors: 000000, ffffff, 808080, 0000ff",
       [](const CVobSubStream& s) {
         EXPECT_EQ(1, s.transparentIndexes);
         EXPECT_EQ(0xFFFFFFFFu, s.customColors[1]);
       }},
      {"forced subs: on", [](const CVobSubStream& s) { EXPECT_FALSE(s.onlyForced); }},
      {"forced subs: ON", [](const CVobSubStream& s) { EXPECT_TRUE(s.onlyForced); }},
      {"palette: ff0000, 00ff00",
       [](const CVobSubStream& s) {
         EXPECT_EQ(0xFF0000u, s.dvdPalette[0]);
         EXPECT_EQ(0x00FF00u, s.dvdPalette[1]);
         // A short palette fills the first entries and leaves the rest at zero.
         EXPECT_EQ(0u, s.dvdPalette[2]);
       }},
  };
  for (const auto& c : cases) {
    CVobSubStream stream(nullptr);
    // The length leaves out the terminating zero, so the parser has to stop by the length alone.
    stream.Open(L"s", reinterpret_cast<const BYTE*>(c.header), std::strlen(c.header));
    c.check(stream);
  }
}

TEST(VobSubStreamTest, PacketsInTimeOrder) {
  SpuPicture small = MakePicture(100, 300, 50, 20);
  for (auto& s : small.slots) s = 1;
  const Bytes unit = EncodeSpu(small);
  SpuOptions stop;
  stop.stopDate = 176;
  const Bytes stopping = EncodeSpu(small, stop);
  CVobSubStream stream(nullptr);
  const std::string header = "size: 720x480\n" + PaletteLine();
  stream.Open(L"s", reinterpret_cast<const BYTE*>(header.data()), header.size());
  // Times are in units of 100 ns: this sample lasts from 10 to 11 seconds, the next from 20 to 25.
  stream.Add(100000000, 110000000, unit.data(), unit.size());
  stream.Add(200000000, 250000000, unit.data(), unit.size());
  // Twelve seconds falls in the gap, and the answer is the packet that comes next.
  EXPECT_EQ(200000000, stream.GetStart(stream.GetStartPosition(120000000, 25), 25));
  // Nine seconds is before the first packet, for which there is no position.
  EXPECT_EQ(nullptr, stream.GetStartPosition(90000000, 25));
  stream.Add(150000000, 300000000, stopping.data(), stopping.size());  // after a seek
  // The sample at 15 seconds came after the one at 20, which gives way to it; the packets left
  // start at 10 and 15 seconds.
  ASSERT_EQ(2u, stream.PacketCount());
  POSITION pos = stream.GetStartPosition(100000000, 25);
  EXPECT_EQ(110000000, stream.GetStop(pos, 25));
  pos = stream.GetNext(pos);
  EXPECT_EQ(150000000, stream.GetStart(pos, 25));
  // The unit's stop command ends it after 2.002 seconds, well before the sample's own end at 30
  // seconds.
  EXPECT_EQ(150000000 + 20020000, stream.GetStop(pos, 25));  // its stop command

  // A unit whose size is not the sample's is dropped.
  stream.Add(400000000, 410000000, unit.data(), unit.size() - 1);
  EXPECT_EQ(2u, stream.PacketCount());

  // Null positions answer nothing rather than failing.
  EXPECT_EQ(nullptr, stream.GetNext(nullptr));
  // The lowest value a reference time can have serves as the answer for no time.
  EXPECT_EQ(static_cast<REFERENCE_TIME>(0x8000000000000000ULL), stream.GetStart(nullptr, 25));
  EXPECT_EQ(static_cast<REFERENCE_TIME>(0x8000000000000000ULL), stream.GetStop(nullptr, 25));
  EXPECT_FALSE(stream.IsAnimated(nullptr));

  Canvas canvas(720, 480);
  SubPicDesc spd = canvas.Desc();
  RECT box{};
  EXPECT_EQ(S_OK, stream.Render(spd, 105000000, 25, box));
  EXPECT_EQ(CRect(99, 299, 151, 321), CRect(box));
  EXPECT_EQ(0x00FD0000u, canvas.At(120, 310));
  // Twelve seconds is in the gap again: the packet found for it starts later, so there is nothing
  // to draw.
  EXPECT_EQ(E_FAIL, stream.Render(spd, 120000000, 25, box));
  stream.RemoveAll();
  EXPECT_EQ(0u, stream.PacketCount());
}

}  // namespace

namespace {

// The CRC-32 of ZIP and RAR, worked out bit by bit with the reflected polynomial. The mask is all
// ones when the low bit is set and zero otherwise, which saves a branch.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Little-endian, the order RAR uses, unlike Put16 for the DVD structures.
void PutLe(Bytes& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RAR 4 block: its CRC (the low half of the CRC-32 of the rest) first.
Bytes RarBlock(const Bytes& rest) {
  Bytes block;
  PutLe(block, Crc32(rest.data(), rest.size()) & 0xFFFF, 2);
  block.insert(block.end(), rest.begin(), rest.end());
  return block;
}

// A RAR 4 archive whose members are stored as they are; each member's header
// gives `declared` as its unpacked size when that is not negative.
Bytes Rar4(const std::vector<std::pair<std::string, Bytes>>& members, int64_t declared = -1) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Bytes main = {0x73};
  PutLe(main, 0, 2);
  // The block's full size with its two CRC bytes: 2 + 1 + 2 + 2 + 6 = 13.
  PutLe(main, 13, 2);
  PutLe(main, 0, 6);
  const Bytes mainBlock = RarBlock(main);
  out.insert(out.end(), mainBlock.begin(), mainBlock.end());
  for (const auto& [name, data] : members) {
    Bytes head = {0x74};
    // This flag tells the reader that data follows the header, as long as the packed size says.
    PutLe(head, 0x8000, 2);
    // The fixed fields take 32 bytes with the CRC, and the name follows them.
    PutLe(head, 32 + name.size(), 2);
    PutLe(head, data.size(), 4);  // packed
    // Only this field follows the claim; the packed size and the CRC go on describing the real
    // data.
    PutLe(head, declared >= 0 ? static_cast<uint64_t>(declared) : data.size(), 4);  // unpacked
    head.push_back(2);            // made on Windows
    PutLe(head, Crc32(data.data(), data.size()), 4);
    PutLe(head, 0x5A8E3100, 4);  // a DOS date and time
    head.push_back(29);
    head.push_back(0x30);  // stored
    PutLe(head, name.size(), 2);
    PutLe(head, 0x20, 4);
    head.insert(head.end(), name.begin(), name.end());
    const Bytes block = RarBlock(head);
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  Bytes end = {0x7B};
  PutLe(end, 0x4000, 2);
  // The end block is nothing but the common header of seven bytes.
  PutLe(end, 7, 2);
  const Bytes endBlock = RarBlock(end);
  out.insert(out.end(), endBlock.begin(), endBlock.end());
  return out;
}

TEST_F(VobSubFileTest, PacketsFromARarArchive) {
  const Pair pair = MakePair();
  Write("packed.idx", pair.index);
  // The packet file is the second member and in capitals, so it must be found by name without
  // regard to case, not by its place.
  Write("packed.rar", Rar4({{"readme.txt", Bytes{'h', 'i'}}, {"PACKED.SUB", pair.packets}}));
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("packed.idx")));
  // The packets are unpacked whole, so the index positions apply to them as they do to a plain
  // .sub file.
  EXPECT_EQ(pair.packets.size(), file.packets.GetLength());
  for (const auto& entry : file.languages[0].entries) EXPECT_TRUE(entry.valid);
  Canvas canvas(720, 480);
  SubPicDesc spd = canvas.Desc();
  RECT box{};
  EXPECT_EQ(S_OK, file.Render(spd, 15000000, 25, box));
  EXPECT_EQ(0x00FD0000u, canvas.At(120, 310));

  // An archive without a packet file still opens; every entry is invalid.
  Write("packed.rar", Rar4({{"readme.txt", Bytes{'h', 'i'}}}));
  ASSERT_TRUE(file.Open(Path("packed.idx")));
  EXPECT_FALSE(file.languages[0].entries[0].valid);
  // Entries that are not valid give no position, so nothing would be drawn.
  EXPECT_EQ(nullptr, file.GetStartPosition(15000000, 25));
}

// A member whose header claims far more than the archive holds: what is
// there is read, and nothing is set aside for the rest.
TEST_F(VobSubFileTest, ARarMemberDeclaringMoreThanItHoldsGivesWhatItHolds) {
  const Pair pair = MakePair();
  Write("claims.idx", pair.index);
  // The header claims 1 GiB while the packed size and the data are those of the pair.
  Write("claims.rar", Rar4({{"CLAIMS.SUB", pair.packets}}, 0x40000000));
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("claims.idx")));
  EXPECT_EQ(pair.packets.size(), file.packets.GetLength());
  Canvas canvas(720, 480);
  SubPicDesc spd = canvas.Desc();
  RECT box{};
  EXPECT_EQ(S_OK, file.Render(spd, 15000000, 25, box));
  EXPECT_EQ(0x00FD0000u, canvas.At(120, 310));
}

// Checks the saved files with a reader other than our own: libavformat must find the same streams,
// start times and unit sizes.
TEST_F(VobSubFileTest, LibavformatReadsTheSavedPair) {
  const Pair pair = MakePair();
  Write("m.idx", pair.index);
  Write("m.sub", pair.packets);
  CVobSubFile file(nullptr);
  ASSERT_TRUE(file.Open(Path("m.idx")));
  // The name has no extension this time, and both files still get theirs.
  ASSERT_TRUE(file.Save(Path("saved"), 0));
  AVFormatContext* format = nullptr;
  ASSERT_EQ(0, avformat_open_input(&format, (dir / "saved.idx").string().c_str(), nullptr, nullptr));
  ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
  ASSERT_EQ(2u, format->nb_streams);
  std::vector<std::vector<std::pair<int64_t, int>>> seen(format->nb_streams);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    // The entries keep milliseconds, so the packet's time is converted from the stream's own time
    // base before it is noted.
    seen[packet->stream_index].push_back(
        {av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000}), packet->size});
    // Each packet read holds a reference to its data, which is dropped before the packet is used
    // again.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  // The streams come in the order of the index, so stream 0 is slot 0 and stream 1 is slot 3.
  const size_t slots[2] = {0, 3};
  for (int s = 0; s < 2; ++s) {
    const auto& entries = file.languages[slots[s]].entries;
    ASSERT_EQ(entries.size(), seen[s].size()) << s;
    file.currentLanguage = slots[s];
    for (size_t j = 0; j < entries.size(); ++j) {
      size_t unitSize = 0, control = 0;
      ASSERT_TRUE(file.ReadSubpictureUnit(j, slots[s], unitSize, control));
      EXPECT_EQ(entries[j].start, seen[s][j].first);
      // Equal sizes show that the packs of a long unit were joined and their headers left out.
      EXPECT_EQ(static_cast<int>(unitSize), seen[s][j].second);
    }
  }
}

}  // namespace
