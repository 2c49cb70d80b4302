// Complex scripts drawn and measured by GDI as a shaping engine places them:
// Arabic joining, Hebrew points, Devanagari reordering and conjuncts, Thai
// marks. The expected picture is made here from HarfBuzz's own glyphs and
// positions for the same font file and size, rendered with FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/tests/FontTestSupport.h"
#include "platform/gdi/tests/GdiTestSupport.h"

namespace {

using qmv::gdi_test::DibCanvas;
using qmv::gdi_test::FontFile;

struct Shaped {
  std::vector<unsigned> glyphs;
  std::vector<int> x, y;  // pixel position of each glyph's origin, y up
  int width = 0;
  bool marksPlaced = false;  // some glyph sits off its pen (a mark)
};

int Pixels(hb_position_t v) { return static_cast<int>(std::floor((v + 32) / 64.0)); }

Shaped ShapeWithHarfBuzz(FT_Face ft, const std::wstring& text) {
  hb_font_t* font = hb_ft_font_create_referenced(ft);
  hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT);
  hb_buffer_t* buffer = hb_buffer_create();
  std::vector<std::uint32_t> utf32(text.begin(), text.end());
  hb_buffer_add_utf32(buffer, utf32.data(), static_cast<int>(utf32.size()), 0, static_cast<int>(utf32.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  Shaped out;
  hb_position_t pen = 0;
  for (unsigned i = 0; i < n; ++i) {
    out.glyphs.push_back(info[i].codepoint);
    out.x.push_back(Pixels(pen + pos[i].x_offset));
    out.y.push_back(Pixels(pos[i].y_offset));
    out.marksPlaced = out.marksPlaced || pos[i].x_offset != 0 || pos[i].y_offset != 0;
    pen += pos[i].x_advance;
  }
  out.width = Pixels(pen);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  return out;
}

struct Case {
  const char* family;
  const wchar_t* face;
  int ppem;
  std::wstring text;
};

const Case kCases[] = {
    // Initial, medial and final forms, and the lam-alef ligature.
    {"DejaVu Sans", L"DejaVu Sans", 28, L"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
    // Points placed on their letters.
    {"DejaVu Sans", L"DejaVu Sans", 30, L"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"},
    // The short i drawn before its consonant; a conjunct through the virama.
    {"Lohit Devanagari", L"Lohit Devanagari", 26, L"\u0939\u093F\u0928\u094D\u0926\u0940"},
    // Vowels and tone marks above their consonants; sara am split in two,
    // its nikhahit before the tone mark.
    {"Garuda", L"Garuda", 26, L"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E19\u0E49\u0E33\u0E43\u0E08"},
};

TEST(ShapingTest, ComplexScriptsAreDrawnWhereHarfBuzzPlacesTheirGlyphs) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.family);
    std::string path = FontFile(c.family);
    FT_Face ft;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &ft), 0) << path;
    ASSERT_EQ(std::string(ft->family_name), c.family) << "the font is not installed";
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(c.ppem));
    Shaped expect = ShapeWithHarfBuzz(ft, c.text);
    // The shaper did more than map characters one to one and set them side
    // by side: the test would not tell shaped from unshaped text otherwise.
    std::vector<unsigned> nominal;
    for (wchar_t ch : c.text) nominal.push_back(FT_Get_Char_Index(ft, ch));
    EXPECT_TRUE(expect.glyphs != nominal || expect.marksPlaced);

    const int width = expect.width + 4 * c.ppem, height = 3 * c.ppem, penX = 2 * c.ppem, baseline = 2 * c.ppem;
    std::vector<int> picture(static_cast<std::size_t>(width) * height, 0);
    for (std::size_t i = 0; i < expect.glyphs.size(); ++i) {
      ASSERT_EQ(FT_Load_Glyph(ft, expect.glyphs[i], FT_LOAD_DEFAULT), 0);
      ASSERT_EQ(FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL), 0);
      const FT_Bitmap& b = ft->glyph->bitmap;
      for (int y = 0; y < static_cast<int>(b.rows); ++y) {
        for (int x = 0; x < static_cast<int>(b.width); ++x) {
          int px = penX + expect.x[i] + ft->glyph->bitmap_left + x;
          int py = baseline - expect.y[i] - ft->glyph->bitmap_top + y;
          ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height);
          int a = b.buffer[static_cast<std::ptrdiff_t>(y) * b.pitch + x];
          int& d = picture[static_cast<std::size_t>(py) * width + px];
          d = (255 * a + d * (255 - a) + 127) / 255;  // white over what is there
        }
      }
    }

    HFONT font = CreateFontW(-c.ppem, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, 0, c.face);
    DibCanvas canvas(width, height, 0);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    SetTextAlign(canvas.dc, TA_LEFT | TA_BASELINE);
    ASSERT_TRUE(TextOutW(canvas.dc, penX, baseline, c.text.c_str(), static_cast<int>(c.text.size())));
    int wrong = 0, inked = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int want = picture[static_cast<std::size_t>(y) * width + x];
        int got = static_cast<int>(canvas.At(x, y) & 0xFF);
        inked += want > 0;
        if (std::abs(got - want) > 1) ++wrong;
      }
    }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(wrong, 0);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, c.text.c_str(), static_cast<int>(c.text.size()), &size));
    EXPECT_EQ(size.cx, expect.width);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
}

// Right-to-left runs inside left-to-right text keep their own order, and a
// character the chosen font lacks comes from a font that has it, shaped there.
TEST(ShapingTest, MixedRunsAndFallbackGlyphsAreShaped) {
  // Latin, then Arabic (right to left), then Latin again, in a font without
  // Arabic: the Arabic run comes from a fallback, joined.
  const std::wstring text = L"ab \u0645\u0631\u062D\u0628\u0627 cd";
  HFONT font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, 0, L"Liberation Sans");
  DibCanvas canvas(400, 60, 0);
  HGDIOBJ old = SelectObject(canvas.dc, font);
  SetBkMode(canvas.dc, TRANSPARENT);
  SetTextColor(canvas.dc, RGB(255, 255, 255));
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, text.c_str(), static_cast<int>(text.size()), &whole));
  SIZE latin{}, arabic{};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, L"ab ", 3, &latin));
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, text.c_str() + 3, 5, &arabic));
  // Each part measures as it does alone: runs are shaped apart where the
  // face changes.
  SIZE tail{};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, L" cd", 3, &tail));
  EXPECT_EQ(whole.cx, latin.cx + arabic.cx + tail.cx);
  // The joined word is narrower than its letters' isolated forms side by side.
  int isolated = 0;
  for (int i = 3; i < 8; ++i) {
    SIZE one{};
    ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, text.c_str() + i, 1, &one));
    isolated += one.cx;
  }
  EXPECT_NE(arabic.cx, isolated);
  // Ink of the Arabic word lies between the two Latin parts.
  ASSERT_TRUE(TextOutW(canvas.dc, 10, 10, text.c_str(), static_cast<int>(text.size())));
  int firstInk = -1, lastInk = -1;
  for (int x = 10 + latin.cx; x < 10 + latin.cx + arabic.cx; ++x) {
    for (int y = 0; y < 60; ++y) {
      if (canvas.At(x, y)) {
        if (firstInk < 0) firstInk = x;
        lastInk = x;
      }
    }
  }
  EXPECT_GE(firstInk, 10 + latin.cx);
  EXPECT_GT(lastInk - firstInk, arabic.cx / 2);
  SelectObject(canvas.dc, old);
  DeleteObject(font);
}

}  // namespace
