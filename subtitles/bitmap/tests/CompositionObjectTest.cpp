/*
 * Checks how colour-info text sets the shared conversion state, how a palette and run-length bytes
 * are stored, and how Blu-ray and DVB pixel codes are drawn. The drawing tests give an object a
 * palette and coded bytes, render onto a small canvas, and turn the painted pixels back into
 * palette entry characters, so the expected results read as text pictures. The same object must
 * serve for drawing and for reading back, since its converted colours are the lookup key. The
 * levels live in state reached through GetSubtitleColorConversion, which the first two tests
 * write.
 */
#include <gtest/gtest.h>

#include "subtitles/bitmap/CompositionObject.h"
#include "subtitles/bitmap/PGSSub.h"
#include "subtitles/bitmap/tests/PgsOracle.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

// Distinct opaque colours: entry i is 0xFF0000ii | i << 8.
CompositionObject Painter(int x, int y, int w, int h) {
  CompositionObject o;
  o.horizontalPosition = x;
  o.verticalPosition = y;
  o.width = w;
  o.height = h;
  return o;
}

// Which palette entry each pixel shows ('.' for untouched), row by row.
std::vector<std::string> Picture(const Canvas& c, const CompositionObject& o) {
  std::vector<std::string> rows;
  for (int y = 0; y < c.h; ++y) {
    std::string row;
    for (int x = 0; x < c.w; ++x) {
      const uint8_t* p = c.At(x, y);
      char ch = '.';
      // Canvas alpha is inverted: 0xFF means untouched and an opaque pixel leaves 0. A fully
      // transparent entry therefore reads as '.' too.
      if (p[3] != 0xFF) {
        for (int i = 0; i < 256; ++i) {
          const DWORD col = o.Color(i);
          if (p[0] == (col & 0xFF) && p[1] == ((col >> 8) & 0xFF) && p[2] == ((col >> 16) & 0xFF)) {
            // Entries from 10 up become letters, so entry 12 shows as 'c'. A blended colour would
            // match no entry and stay '.', which is why the test palette is opaque.
            ch = static_cast<char>(i < 10 ? '0' + i : 'a' + i - 10);
            break;
          }
        }
      }
      row += ch;
    }
    rows.push_back(row);
  }
  return rows;
}

// Opaque entries whose RGB values tell them apart: grey levels through the
// full-range BT.601 converter of the test's own choosing.
void SetDistinctPalette(CompositionObject& o, int count) {
  std::vector<uint8_t> entries;
  for (int i = 0; i < count; ++i) {
    const uint8_t id = static_cast<uint8_t>(i == count - 1 && count > 16 ? 255 : i);
    // The byte order is id, Y, Cr, Cb, alpha. Neutral chroma gives greys, and luma steps of 9
    // (entry 0 is 20, entry 15 is 155) keep them distinguishable after conversion.
    entries.insert(entries.end(), {id, static_cast<uint8_t>(20 + i * 9), 128, 128, 255});
  }
  o.SetPalette(count, entries.data(), 1);
}

}  // namespace

TEST(RLECodedSubtitle, ColourInfoPicksMatrixAndLevels) {
  const ColourStateGuard guard;
  struct Case {
    const wchar_t* text;
    int white;
    int matrix, range;
    bool tvOut;
  };
  // The prefix gives the range (TV 1, PC 2) and the suffix the matrix (601 is 1, 709 and 240M are
  // 2, 2020 is 3). Text lacking either part, or null, leaves matrix 0. White levels 235 and 244
  // select TV output, 255 does not.
  const Case cases[] = {
      {L"TV.709", 255, 2, 1, false},  {L"PC.601", 235, 1, 2, true}, {L"TV.240M", 255, 2, 1, false},
      {L"PC.2020", 255, 3, 2, false}, {L"PC", 244, 0, 2, true},     {L"709", 255, 0, 1, false},
      {nullptr, 255, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : L"(null)");
    CCritSec lock;
    CPGSSub sub(&lock, L"", 0);
    // Set again for each case so that the last check proves the call cleared it.
    GetSubtitleColorConversion()->convertMatrix = true;
    EXPECT_EQ(S_OK, sub.SetSourceTargetInfo(c.text, 16, c.white));
    EXPECT_EQ(c.matrix, sub.SourceMatrix());
    const SubtitleColorConversion* state = GetSubtitleColorConversion();
    EXPECT_EQ(c.matrix, state->matrix.load());
    EXPECT_EQ(c.range, state->range.load());
    EXPECT_EQ(c.tvOut, state->tvLevelsOut.load());
    EXPECT_FALSE(state->convertMatrix.load());
  }
}

TEST(CompositionObject, PaletteConvertsThroughTheChosenConverter) {
  const ColourStateGuard guard;
  const uint8_t entries[] = {3, 100, 200, 50, 128, 9, 60, 90, 170, 255};
  struct Case {
    int matrix, range;
    bool tvOut;
    DWORD (*convert)(int, int, int);
  };
  // Matrix 0 is expected to convert like 601.
  const Case cases[] = {{1, 1, false, YCbCr601TvToRgbPc},
                        {2, 1, false, YCbCr709TvToRgbPc},
                        {3, 2, false, YCbCr2020PcToRgbPc},
                        {2, 2, true, YCbCr709PcToRgbTv},
                        {0, 1, true, YCbCr601TvToRgbTv}};
  for (const Case& c : cases) {
    // SetPalette receives only the matrix, so the levels must be in the shared state before it
    // runs.
    GetSubtitleColorConversion()->range = c.range;
    GetSubtitleColorConversion()->tvLevelsOut = c.tvOut;
    CompositionObject o;
    o.SetPalette(2, entries, c.matrix);
    EXPECT_EQ(2, o.ColorCount());
    // The entry stores Cr before Cb (200, 50) while the converters take Cb first, hence the
    // swapped arguments.
    EXPECT_EQ((DWORD{128} << 24) | c.convert(100, 50, 200), o.Color(3));
    EXPECT_EQ((DWORD{255} << 24) | c.convert(60, 170, 90), o.Color(9));
    EXPECT_EQ(0u, o.Color(4));
  }
}

TEST(CompositionObject, RleDataBuffers) {
  CompositionObject o;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  o.SetRleData(bytes, 3, 5);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 0, 0}), o.RleData());
  // Three more bytes after three would make 6 of 5. The append is refused whole, not cut short, so
  // the next one still lands at offset 3.
  o.AppendRleData(bytes, 3);  // would pass the end
  EXPECT_EQ(3u, o.RleDataFilled());
  o.AppendRleData(bytes + 3, 2);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), o.RleData());
  // Taken before the buffer is replaced, to show that a copy keeps its own bytes.
  const CompositionObject copy = o;
  o.SetRleData(bytes, 6, 5);  // more filled than room: no pixels
  EXPECT_FALSE(o.HasRleData());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), copy.RleData());
  o.SetRleData(bytes, 0, 0);
  EXPECT_FALSE(o.HasRleData());
}

TEST(CompositionObject, BluRayRunsDrawTheirColours) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int width, height;
    std::vector<std::string> picture;
  };
  // A non-zero byte is one pixel. After a zero, bit 0x80 says a colour byte follows and bit 0x40
  // that the length takes 14 bits: 0, 0xC0, 0x03, 1 is three pixels of colour 1. A length of zero
  // ends the line.
  const Case cases[] = {
      {"single pixel", {5}, 4, 1, {"5...", "...."}},
      {"short run", {0, 0x83, 7}, 4, 1, {"777.", "...."}},
      {"run of colour 0", {0, 0x02, 3}, 4, 1, {"003.", "...."}},
      {"long runs", {0, 0x40, 0x02, 0, 0xC0, 0x03, 1}, 5, 1, {"00111", "....."}},
      {"line ends", {2, 0, 0, 3, 0, 0x80, 4}, 4, 2, {"2...", "3..."}},
      {"zero-length run ends the line", {2, 0, 0x80, 9, 3}, 4, 2, {"2...", "3..."}},
      {"colour 255 is transparent", {0, 0x82, 255, 1}, 4, 1, {"..1.", "...."}},
      {"end-of-line codes only", {0, 0, 0, 0}, 4, 2, {"....", "...."}},
      {"clipped at the right edge", {0, 0x86, 6}, 4, 1, {"6666", "...."}},
      {"stops after its height", {1, 0, 0, 2}, 4, 1, {"1...", "...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompositionObject o = Painter(0, 0, c.width, c.height);
    SetDistinctPalette(o, 16);
    o.SetRleData(c.data.data(), c.data.size(), c.data.size());
    // The canvas has two rows even for one-line objects, so drawing below the object's height
    // would show.
    Canvas canvas(4 + (c.width > 4 ? 1 : 0), 2);
    SubPicDesc d = canvas.Desc();
    o.RenderPgs(d);
    EXPECT_EQ(c.picture, Picture(canvas, o));
  }
  // Without colours nothing is drawn.
  CompositionObject o = Painter(0, 0, 1, 1);
  const uint8_t one[] = {5};
  o.SetRleData(one, 1, 1);
  Canvas canvas(2, 1);
  SubPicDesc d = canvas.Desc();
  o.RenderPgs(d);
  EXPECT_EQ(Canvas(2, 1).bits, canvas.bits);
}

TEST(CompositionObject, DvbFieldsDrawEveryOtherLine) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::vector<std::string> picture;
  };
  // Short runs store their length less a base: 000 in the 2-bit code means 3, and 01 in the 4-bit
  // code means 1 + 4 = 5.
  const Case cases[] = {
      // 2-bit: 11 (3), 01 (1), 00 1 000 11 (run of 3 of colour 3), 00 0 0 00 (end).
      {"2-bit codes index the table", {0x10, 0xD2, 0x30, 0x00}, {"31333...", "........", "........"}},
      {"map table skipped", {0x20, 0xAA, 0xBB, 0x10, 0xD2, 0x30, 0x00}, {"31333...", "........", "........"}},
      // 4-bit: 0101 (5), 0000 1 0 01 1100 (5 of c), 0000 0 000 (end).
      {"4-bit runs", {0x11, 0x50, 0x9C, 0x00}, {"5ccccc..", "........", "........"}},
      // 8-bit: 07, 00 1 0000011 00001001 (3 of 9), 00 0 0000010 (2 of 0), 00 00 (end).
      {"8-bit runs", {0x12, 0x07, 0x00, 0x83, 0x09, 0x00, 0x02, 0x00, 0x00}, {"799900..", "........", "........"}},
      {"end of line moves down two",
       {0x12, 0x07, 0x00, 0x00, 0xF0, 0x12, 0x08, 0x00, 0x00},
       {"7.......", "........", "8......."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompositionObject o;
    SetDistinctPalette(o, 16);
    Canvas canvas(8, 3);
    SubPicDesc d = canvas.Desc();
    CBitReader reader(c.data.data(), c.data.size());
    o.RenderDvbField(d, reader, 0, 0, static_cast<int16_t>(c.data.size()));
    EXPECT_EQ(c.picture, Picture(canvas, o));
  }
  // An 8-bit line ended by a single zero byte, as libavcodec writes them:
  // the line is full after three pixels of a 3-wide object.
  {
    CompositionObject o;
    // The width is what ends this line. Without it, 0x00 0xF0 0x12 would read as a run of 112
    // pixels of entry 0x12, swallowing the end-of-line code and the next string's type byte.
    o.width = 3;
    SetDistinctPalette(o, 16);
    Canvas canvas(8, 3);
    SubPicDesc d = canvas.Desc();
    const uint8_t data[] = {0x12, 0x07, 0x07, 0x07, 0x00, 0xF0, 0x12, 0x08, 0x00, 0x00};
    CBitReader reader(data, sizeof(data));
    o.RenderDvbField(d, reader, 0, 0, sizeof(data));
    EXPECT_EQ((std::vector<std::string>{"777.....", "........", "8......."}), Picture(canvas, o));
  }
  CompositionObject o;
  SetDistinctPalette(o, 16);
  Canvas canvas(8, 3);
  SubPicDesc d = canvas.Desc();
  const uint8_t data[] = {0x12, 0x07, 0x00, 0x00};
  CBitReader reader(data, sizeof(data));
  // The length argument bounds the field, not the reader: with 0 nothing is drawn although the
  // reader still holds a pixel.
  o.RenderDvbField(d, reader, 0, 0, 0);
  EXPECT_EQ(Canvas(8, 3).bits, canvas.bits);
}
