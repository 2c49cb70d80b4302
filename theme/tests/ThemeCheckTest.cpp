// Check boxes and radio buttons: the colour conversions and greyed images
// behind their disabled glyphs, the glyph painters of both styles, and the
// themed control in its states, palettes and DPIs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/base/winbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeImage.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class ThemeCheckTest : public ThemeTest {};

TEST_F(ThemeCheckTest, HueLightnessAndSaturation) {
  struct Case {
    std::uint32_t pixel;
    double hue, lightness, saturation;
    std::uint32_t back;  // HslToRgb of the result
  } cases[] = {
      {0xFFFF0000, 0.0, 0.5, 1.0, 0xFFFF0000},
      {0xFF00FF00, 1.0 / 3, 0.5, 1.0, 0xFF00FF00},
      {0xFF0000FF, 2.0 / 3, 0.5, 1.0, 0xFF0000FF},
      {0xFFFFFFFF, 0.0, 1.0, 0.0, 0xFFFFFFFF},
      {0x00000000, 0.0, 0.0, 0.0, 0xFF000000},  // alpha comes back 255
      {0xFF808080, 0.0, 128 / 255.0, 0.0, 0xFF808080},
      {0xFFFF00FF, 5.0 / 6, 0.5, 1.0, 0xFFFF00FF},  // magenta: a negative hue wrapped
      {0xFF336699, 7.0 / 12, 0.4, 0.5, 0xFF336699},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.pixel);
    const HslColor hsl = RgbToHsl(c.pixel);
    EXPECT_NEAR(c.hue, hsl.hue, 1e-9);
    EXPECT_NEAR(c.lightness, hsl.lightness, 1e-9);
    EXPECT_NEAR(c.saturation, hsl.saturation, 1e-9);
    // Channels are truncated on the way back: within one step of the pixel.
    const std::uint32_t back = HslToRgb(hsl);
    EXPECT_EQ(c.back >> 24, back >> 24);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((c.back >> shift) & 0xFF), static_cast<int>((back >> shift) & 0xFF), 1);
  }
}

// A 3x1 image of the pixels.
void Fill(ThemeImage& image, std::initializer_list<std::uint32_t> pixels, int bpp = 32) {
  ASSERT_TRUE(image.Create(static_cast<int>(pixels.size()), 1, bpp));
  if (bpp != 32) return;
  int x = 0;
  for (std::uint32_t p : pixels) image.Row(0)[x++] = p;
}

TEST_F(ThemeCheckTest, GreyedAndStateImages) {
  ThemeImage source;
  Fill(source, {0xFF000000, 0x00FFFFFF, 0x80FFFFFF, 0xFF336699});
  ThemeImage greyed;
  ASSERT_TRUE(MakeGreyedImage(source, greyed, 1.0));
  // Black becomes (1.5 - 1) x 255 = 127.5, rounded up; transparent stays 0;
  // white at half alpha is premultiplied; a colour is its lightness x 1.5.
  EXPECT_EQ(0xFF808080u, greyed.Row(0)[0]);
  EXPECT_EQ(0x00000000u, greyed.Row(0)[1]);
  EXPECT_EQ(0x80808080u, greyed.Row(0)[2]);
  EXPECT_EQ(0xFF999999u, greyed.Row(0)[3]);  // L = 0.4: 102 x 1.5 = 153
  ThemeImage half;
  ASSERT_TRUE(MakeGreyedImage(source, half, 0.5));
  EXPECT_EQ(0xFF000000u, half.Row(0)[0]);  // e = 0.75: black stays black
  EXPECT_EQ(0xFF4D4D4Du, half.Row(0)[3]);  // 102 x 0.75 = 76.5 -> 77

  ThemeImage deep;
  Fill(deep, {0, 0, 0}, 24);
  EXPECT_FALSE(MakeGreyedImage(deep, greyed, 1.0));

  ApplyPalette(0, 2);
  ThemeImage silhouette;
  ASSERT_TRUE(MakeButtonStateImage(source, silhouette, true, 1));
  const COLORREF glyph = ThemeColors.DisabledGlyph;
  const std::uint32_t rgb = (GetRValue(glyph) << 16) | (GetGValue(glyph) << 8) | GetBValue(glyph);
  EXPECT_EQ(0xFF000000u | rgb, silhouette.Row(0)[0]);
  EXPECT_EQ(0x00FFFFFFu, silhouette.Row(0)[1]);  // transparent pixels keep their colour
  EXPECT_EQ(0x80000000u | rgb, silhouette.Row(0)[2]);
  ThemeImage copy;
  ASSERT_TRUE(MakeButtonStateImage(source, copy, false, 2));
  EXPECT_EQ(0xFF336699u, copy.Row(0)[3]);
  ASSERT_TRUE(MakeButtonStateImage(source, copy, true, 2));
  EXPECT_EQ(0xFF4D4D4Du, copy.Row(0)[3]);

  // The disabled glyph strip: opaque, 75% of the lightness grey.
  ThemeImage disabled;
  ASSERT_TRUE(CreateDisabledImage(source, disabled));
  EXPECT_EQ(0xFF000000u, disabled.Row(0)[0]);
  EXPECT_EQ(0xFFBFBFBFu, disabled.Row(0)[1]);  // 255 x 0.75 = 191.25
  EXPECT_EQ(0xFF4D4D4Du, disabled.Row(0)[3]);  // 102 x 0.75 = 76.5 -> 77
}

TEST_F(ThemeCheckTest, TheStripsFollowTheDpiSteps) {
  struct Case {
    int dpi;
    UINT check, radio;
    int frame;
  } cases[] = {{96, 20050, 20054, 13}, {119, 20050, 20054, 13}, {120, 20051, 20055, 16}, {144, 20052, 20056, 19},
               {168, 20052, 20056, 19}, {191, 20052, 20056, 19}, {192, 20053, 20057, 25}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.check, static_cast<UINT>(DpiStepValueForDpi(c.dpi, kCheckBoxImages))) << c.dpi;
    EXPECT_EQ(c.radio, static_cast<UINT>(DpiStepValueForDpi(c.dpi, kRadioImages))) << c.dpi;
    ThemeImage check, radio;
    ASSERT_TRUE(LoadPngResource(c.check, check));
    ASSERT_TRUE(LoadPngResource(c.radio, radio));
    EXPECT_EQ(c.frame, check.Height());
    EXPECT_EQ(2 * c.frame, check.Width());
    EXPECT_EQ(4 * c.frame, radio.Width());
  }
}

// A memory DC of the size filled with a colour, for the painters.
struct Canvas {
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
  Canvas(int width, int height, COLORREF background) {
    CClientDC screen(nullptr);
    dc.CreateCompatibleDC(&screen);
    bitmap.CreateCompatibleBitmap(&screen, width, height);
    old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, width, height, background);
  }
  ~Canvas() { dc.SelectObject(old); }
  COLORREF At(int x, int y) { return dc.GetPixel(x, y); }
};

TEST_F(ThemeCheckTest, Style1GlyphsWithAndWithoutImages) {
  ApplyPalette(0, 1);
  ThemeImage strip;
  ASSERT_TRUE(LoadPngResource(20050, strip));
  const ThemeColorTable& c = ThemeColors;
  struct Case {
    int state;
    bool hot, images, disabled;
    COLORREF edge, inside, centre;
  } cases[] = {
      // With images: unchecked and indeterminate check boxes are flat.
      {0, false, true, false, c.CheckBorder, c.CheckFill, c.CheckFill},
      {0, true, true, false, c.CheckBorderHot, c.CheckFillHot, c.CheckFillHot},
      {0, true, true, true, c.CheckBorderDisabled, c.CheckFill, c.CheckFill},
      {2, false, true, false, c.CheckBorder, c.CheckFill, c.CheckMark},
      // A checked box is the strip's frame: its own border and fill.
      {1, false, true, false, c.CheckBorder, c.CheckFill, c.CheckMark},
      {1, true, true, false, c.CheckBorderHot, c.CheckFillHot, c.CheckMark},
      // Without images the 7x7 mark in the middle.
      {1, false, false, false, c.CheckBorder, c.CheckFill, c.CheckMark},
      {2, false, false, true, c.CheckBorderDisabled, c.CheckFill, c.CheckMarkDisabled},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << k.state << " hot " << k.hot << " images " << k.images
                                      << " disabled " << k.disabled);
    Canvas canvas(40, 40, RGB(1, 2, 3));
    canvas.dc.SetTextColor(RGB(4, 5, 6));
    canvas.dc.SetBkColor(RGB(7, 8, 9));
    // A 13-pixel frame in a 15-pixel glyph rectangle: at its left,
    // vertically centred (one pixel down).
    const CRect rect = k.images ? CRect(10, 10, 25, 25) : CRect(10, 10, 23, 23);
    DrawCheckGlyph(k.state, k.hot, k.images, rect, &canvas.dc, false, &strip, 13, k.disabled);
    const int top = k.images ? 11 : 10;
    EXPECT_EQ(k.edge, canvas.At(10, top + 6));
    EXPECT_EQ(k.edge, canvas.At(22, top + 6));
    EXPECT_EQ(k.edge, canvas.At(16, top));
    EXPECT_EQ(k.inside, canvas.At(11, top + 1));
    if (k.state == 1 && k.images) {
      // The strip's mark crosses the lower middle.
      bool mark = false;
      for (int y = top + 1; y < top + 12; ++y) mark = mark || canvas.At(16, y) == k.centre;
      EXPECT_TRUE(mark);
    } else {
      EXPECT_EQ(k.centre, canvas.At(16, top + 6));
    }
    EXPECT_EQ(RGB(1, 2, 3), canvas.At(9, top + 6));  // nothing outside the glyph
    EXPECT_EQ(RGB(4, 5, 6), canvas.dc.GetTextColor());
    EXPECT_EQ(RGB(7, 8, 9), canvas.dc.GetBkColor());
  }
  // The 7x7 mark without images: its set bits in the mark colour, the rest fill.
  Canvas canvas(40, 40, RGB(1, 2, 3));
  DrawCheckGlyph(1, false, false, CRect(0, 0, 13, 13), &canvas.dc, false, nullptr, 0, false);
  const BYTE rows[7] = {0x02, 0x06, 0x8E, 0xDC, 0xF8, 0x70, 0x20};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ((rows[y] & (0x80 >> x)) ? c.CheckMark : c.CheckFill, canvas.At(3 + x, 3 + y)) << x << "," << y;
}

TEST_F(ThemeCheckTest, Style2GlyphsAreAntiAliasedShapesInTheAccentColours) {
  for (int mode : {0, 1}) {
    ApplyPalette(mode, 2);
    const ThemeColorTable& c = ThemeColors;
    struct Case {
      int state;
      bool hot, disabled, radio;
      COLORREF fill, mark;
    } cases[] = {
        {0, false, false, false, c.CheckFill, c.CheckFill},
        {0, true, false, false, c.CheckFillHot, c.CheckFillHot},
        {1, false, false, false, c.CheckAccentFill, c.CheckMarkOnAccent},
        {2, false, false, false, c.CheckAccentFill, c.CheckMarkOnAccent},
        {1, false, true, false, c.CheckDisabledFill, c.CheckMarkDisabled},
        {0, false, true, false, c.WindowBackground, c.WindowBackground},
        {0, false, false, true, c.CheckFill, c.CheckFill},
        {1, false, false, true, c.CheckAccentFill, c.CheckMarkOnAccent},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " state " << k.state << " hot " << k.hot
                                        << " disabled " << k.disabled << " radio " << k.radio);
      // A size limit beyond the rectangle: the glyph takes its smaller side.
      Canvas canvas(60, 60, RGB(1, 2, 3));
      DrawCheckGlyphModern(k.state, k.hot, CRect(10, 5, 50, 45), &canvas.dc, k.radio, 100, k.disabled);
      const int g = 40, x = 10, y = 5;
      // Flat fill away from mark and edge.
      EXPECT_EQ(k.fill, canvas.At(x + g / 2, y + g / 4));
      // Mark ink: the indeterminate bar, the radio dot, the check's lower arm.
      if (k.state == 2) { EXPECT_EQ(k.mark, canvas.At(x + g / 2, y + g / 2)); }
      if (k.state == 1 && k.radio) { EXPECT_EQ(k.mark, canvas.At(x + g / 2, y + g / 2)); }
      if (k.state == 1 && !k.radio) { EXPECT_EQ(k.mark, canvas.At(x + 17, y + 28)); }
      // Rounded corners: the square's corner pixel keeps the cleared colour
      // (what was under the square's top-left corner).
      EXPECT_EQ(RGB(1, 2, 3), canvas.At(x, y));
      EXPECT_EQ(RGB(1, 2, 3), canvas.At(x + g + 1, y + g / 2));
    }
  }
}

struct CheckCase {
  const wchar_t* text;
  DWORD style;
  int check;
  bool disabled;
};

TEST_F(ThemeCheckTest, ThemedChecksAndRadiosInEveryPaletteAndDpi) {
  const CheckCase cases[] = {
      {L"Loop", BS_AUTOCHECKBOX, BST_UNCHECKED, false},
      {L"Shuffle", BS_AUTOCHECKBOX, BST_CHECKED, false},
      {L"Mixed", BS_AUTO3STATE, BST_INDETERMINATE, false},
      {L"Greyed", BS_AUTOCHECKBOX, BST_CHECKED, true},
      {L"Left text", BS_AUTOCHECKBOX | BS_LEFTTEXT, BST_CHECKED, false},
      {L"Stereo", BS_AUTORADIOBUTTON | WS_GROUP, BST_CHECKED, false},
      {L"Mono", BS_AUTORADIOBUTTON, BST_UNCHECKED, false},
      {L"Pushed", BS_AUTOCHECKBOX | BS_PUSHLIKE, BST_CHECKED, false},
      {L"Half", BS_AUTO3STATE | BS_PUSHLIKE, BST_INDETERMINATE, false},
  };
  ForEachLook([&](int dpi, const Palette& palette) {
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(150), S(30) * 9 + S(10));
    std::vector<HWND> children;
    int i = 0;
    for (const CheckCase& c : cases) {
      children.push_back(host.Add(L"Button", c.text, c.style | WS_TABSTOP, S(5), S(5) + i * S(30), S(140), S(24),
                                  10 + i));
      ++i;
    }
    host.ThemeChildControls(&host, 0);
    for (size_t k = 0; k < children.size(); ++k) {
      SendMessageW(children[k], BM_SETCHECK, cases[k].check, 0);
      if (cases[k].disabled) EnableWindow(children[k], FALSE);
    }
    auto picture = host.Capture();
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("check-") + palette.name + "-" + std::to_string(dpi) + ".png");
    const int glyph = GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi);
    const ThemeColorTable& t = ThemeColors;
    for (size_t k = 0; k < children.size(); ++k) {
      const CheckCase& c = cases[k];
      SCOPED_TRACE(c.text);
      const CRect rect = host.ChildRect(children[k]);
      const bool radio = (c.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
      if (c.style & BS_PUSHLIKE) {
        // A checked push-like box is a pressed button; indeterminate looks disabled.
        CRect face = rect;
        face.DeflateRect(2, 2);
        const bool pressed = c.check != BST_UNCHECKED;
        EXPECT_EQ(Px(pressed ? t.ButtonFillPressed : t.ButtonFill), Pixel(*picture, face.left, face.top));
        EXPECT_EQ(Px(t.ButtonOuterBorder), Pixel(*picture, rect.left, rect.CenterPoint().y));
        EXPECT_TRUE(HasInk(*picture, face, c.check == BST_INDETERMINATE ? t.DisabledText : t.Text));
        continue;
      }
      const bool leftText = (c.style & BS_LEFTTEXT) != 0;
      const int glyphLeft = leftText ? rect.right - glyph : rect.left;
      const int glyphTop = rect.top + (rect.Height() - glyph) / 2;
      // Text beside the glyph, 2 pixels away, in the text colour.
      const CRect textArea = leftText ? CRect(rect.left, rect.top, glyphLeft - 2, rect.bottom)
                                      : CRect(glyphLeft + glyph + 2, rect.top, rect.right, rect.bottom);
      EXPECT_TRUE(HasInk(*picture, textArea, c.disabled ? t.DisabledText : t.Text));
      // Between the glyph's ink and the label's, a clear gap of the width
      // the images leave at this DPI (the label's side bearing included).
      {
        const auto inked = [&](int x) {
          for (int y = rect.top; y < rect.bottom; ++y)
            if (Pixel(*picture, x, y) != Px(t.WindowBackground)) return true;
          return false;
        };
        const int step = leftText ? -1 : 1;
        int x = leftText ? rect.right - 1 : rect.left;
        while (x != (leftText ? rect.left : rect.right) && !inked(x)) x += step;
        while (x != (leftText ? rect.left : rect.right) && inked(x)) x += step;  // the glyph
        int clear = 0;
        while (x != (leftText ? rect.left : rect.right) && !inked(x)) x += step, ++clear;
        EXPECT_GE(clear, MulDiv(4, dpi, 96));
      }
      EXPECT_FALSE(HasInk(*picture, CRect(glyphLeft, rect.top, glyphLeft + glyph, rect.bottom),
                          c.disabled ? t.DisabledText : t.Text) &&
                   t.Text != t.CheckMarkOnAccent && t.Text != t.CheckMark);
      // The background around the glyph is the window colour.
      EXPECT_EQ(Px(t.WindowBackground), Pixel(*picture, glyphLeft + glyph / 2, rect.top));
      if (ThemeStyleWindows11) {
        // The fill a sixth down the glyph's middle, clear of border, dot and mark.
        const COLORREF fill = c.disabled ? (c.check ? t.CheckDisabledFill : t.WindowBackground)
                                         : (c.check ? t.CheckAccentFill : t.CheckFill);
        EXPECT_EQ(Px(fill), Pixel(*picture, glyphLeft + glyph / 2, glyphTop + glyph / 6 + 1));
      } else {
        // Style 1: the strip's frame size for this DPI, vertically centred.
        const int frame = DpiStepValueForDpi(dpi, {13, 16, 19, 19, 25});
        const int top = glyphTop + (glyph - frame) / 2;
        const COLORREF edge = c.disabled ? Px(0) : t.CheckBorder;
        if (!c.disabled) { EXPECT_EQ(Px(edge), Pixel(*picture, glyphLeft + frame / 2, top)); }
        if (!radio && c.check == BST_INDETERMINATE) {
          EXPECT_EQ(Px(t.CheckMark), Pixel(*picture, glyphLeft + frame / 2, top + frame / 2));
        }
        if (radio && c.check == BST_CHECKED) {
          EXPECT_EQ(Px(t.CheckMark), Pixel(*picture, glyphLeft + frame / 2, top + frame / 2));
        }
      }
    }
  });
}

TEST_F(ThemeCheckTest, HoverMakesTheGlyphHotUntilTheMouseLeaves) {
  UseMonitorDpi(96);
  ApplyPalette(0, 1);
  Host host(200, 80);
  HWND check = host.Add(L"Button", L"Loop", BS_AUTOCHECKBOX, 10, 10, 150, 24, 1);
  host.ThemeChildControls(&host, 0);
  auto* wrapper = static_cast<CQMVThemeRadioOrCheck*>(CWnd::FromHandlePermanent(check));
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(CQMVThemeRadioOrCheck::kCheck, wrapper->m_kind);
  const int glyph = GetSystemMetricsForDpi(SM_CXMENUCHECK, 96);
  const int top = 10 + (24 - glyph) / 2 + (glyph - 13) / 2;
  for (bool over : {true, false, true}) {
    qmv::platform::user::MoveMouseTo(qmv::platform::user::ClientPointToScreen(host.m_hWnd, over ? 40 : 190, over ? 20 : 60));
    auto picture = host.Capture();
    EXPECT_EQ(over, wrapper->m_hot);
    EXPECT_EQ(Px(over ? ThemeColors.CheckBorderHot : ThemeColors.CheckBorder), Pixel(*picture, 10, top + 6));
    EXPECT_EQ(Px(over ? ThemeColors.CheckFillHot : ThemeColors.CheckFill), Pixel(*picture, 11, top + 2));
  }
}

TEST_F(ThemeCheckTest, SystemDialogCheckBoxesArePaintedDarkWhateverThePalette) {
  UseMonitorDpi(96);
  ApplyPalette(1, 2);
  HWND dialog = CreateWindowExW(0, L"#32770", L"Open", WS_POPUP | WS_VISIBLE, 40, 40, 300, 80, nullptr, nullptr,
                                nullptr, nullptr);
  HWND check = CreateWindowExW(0, L"Button", L"Read only", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 200, 24,
                               dialog, nullptr, nullptr, nullptr);
  HWND radio = CreateWindowExW(0, L"Button", L"Other", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 10, 40, 200, 24,
                               dialog, nullptr, nullptr, nullptr);
  CQMVThemeUtil util;
  util.ThemeDialogChildren(dialog);
  EXPECT_TRUE(CWnd::FromHandlePermanent(check));
  EXPECT_FALSE(CWnd::FromHandlePermanent(radio));  // only check boxes
  Pump();
  auto picture = qmv::platform::user::CaptureWindow(check, true);
  ASSERT_TRUE(picture);
  EXPECT_EQ(0x383838u, Pixel(*picture, picture->Width() - 2, 1));
  EXPECT_TRUE(HasInk(*picture, CRect(20, 0, picture->Width(), picture->Height()), RGB(0xFF, 0xFF, 0xFF)));
  DestroyWindow(dialog);
}

}  // namespace

namespace {

using namespace qmv::theme_test;

class ThemeGripperTest : public ThemeTest {};

TEST_F(ThemeGripperTest, GrippersTileTheirDotsAndClipTheLastTile) {
  ApplyPalette(0, 2);
  Host host(100, 100);
  CClientDC screen(&host);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&screen, 40, 40);
  CBitmap* old = dc.SelectObject(&bitmap);
  dc.FillSolidRect(0, 0, 40, 40, RGB(1, 2, 3));
  // At 96 DPI the tile is 4 x 5 with its dot in the top-left pixel.
  DrawGripper(host.m_hWnd, CRect(0, 0, 10, 5), &dc, false);
  for (int x : {0, 4, 8}) EXPECT_EQ(ThemeColors.Gripper, dc.GetPixel(x, 0)) << x;
  for (int x : {1, 3, 5, 9}) EXPECT_EQ(ThemeColors.WindowBackground, dc.GetPixel(x, 0)) << x;
  EXPECT_EQ(RGB(1, 2, 3), dc.GetPixel(10, 0));  // the last tile is cut at the edge
  // Vertical: the tile turned a quarter (5 x 4), one column downwards.
  DrawGripper(host.m_hWnd, CRect(20, 0, 25, 12), &dc, true);
  for (int y : {0, 4, 8}) EXPECT_EQ(ThemeColors.Gripper, dc.GetPixel(24, y)) << y;
  EXPECT_EQ(ThemeColors.WindowBackground, dc.GetPixel(20, 0));
  EXPECT_EQ(RGB(1, 2, 3), dc.GetPixel(24, 12));
  dc.SelectObject(old);
}

TEST_F(ThemeGripperTest, CaptionGlyphsAreStrokedInTheirColour) {
  ApplyPalette(0, 2);
  Host host(100, 100);
  for (bool hot : {false, true}) {
    CClientDC screen(&host);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, 30, 30);
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 30, 30, RGB(0x40, 0x20, 0x10));
    DrawGlyphPath(&dc, host.m_hWnd, CRect(0, 0, 30, 30), CaptionCloseGlyphPoints(96), hot);
    const COLORREF want = hot ? ThemeColors.CaptionGlyphHot : ThemeColors.Text;
    bool ink = false, outside = false;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        const COLORREF c = dc.GetPixel(x, y);
        const bool near = std::abs(GetRValue(c) - GetRValue(want)) < 48 && std::abs(GetGValue(c) - GetGValue(want)) < 48 &&
                          std::abs(GetBValue(c) - GetBValue(want)) < 48;
        if (!near) continue;
        ink = true;
        // The 7-pixel glyph box is centred: nothing far outside it.
        if (x < 10 || x > 20 || y < 10 || y > 20) outside = true;
      }
    EXPECT_TRUE(ink) << hot;
    EXPECT_FALSE(outside) << hot;
    dc.SelectObject(old);
  }
}

}  // namespace
