/*
 * Draws the theme's small shared pieces with GDI and GDI+: frames, flicker-free text, check boxes
 * and radio buttons, caption glyphs and grippers. Check and radio drawing starts in
 * DrawCheckOrRadio, which picks an image strip by DPI, takes it from a process-wide cache and
 * passes it to DrawCheckGlyph; that in turn hands over to DrawCheckGlyphModern when the Windows 11
 * style is on. The drawing reads its colours from ThemeColors at each call, so it follows a
 * palette change without being told.
 */
#include "theme/ThemeDraw.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/gdi/wingdi.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeImage.h"

// Tables indexed by DPI step. The check, radio and gripper tables hold image resource IDs, where
// two steps may share one image; kCaptionGlyphBox holds a box size in pixels instead.
const DpiStepTable kCheckBoxImages = {20050, 20051, 20052, 20052, 20053};
const DpiStepTable kRadioImages = {20054, 20055, 20056, 20056, 20057};
const DpiStepTable kCaptionGlyphBox = {7, 9, 11, 12, 14};
const DpiStepTable kGripperTiles = {20074, 20075, 20071, 20070, 20073};

namespace {

// One strip with its greyed copy. The copy is made when a disabled glyph is first drawn, and
// greyedTried keeps a failed attempt from being repeated at every paint. frameSize stays 0 when
// the strip could not be loaded.
struct CachedGlyphs {
  ThemeImage image;
  ThemeImage greyed;
  bool greyedTried = false;
  int frameSize = 0;
};

// The glyph strips, loaded on first use and kept for the process.
std::map<UINT, std::unique_ptr<CachedGlyphs>>& GlyphCache() {
  // Allocated and never freed, so no image destructors run during process shutdown.
  static auto* cache = new std::map<UINT, std::unique_ptr<CachedGlyphs>>();
  return *cache;
}

// The 7x7 check mark of style 1 without images, leftmost pixel in the high bit.
constexpr BYTE kCheckMarkRows[7] = {0x02, 0x06, 0x8E, 0xDC, 0xF8, 0x70, 0x20};

Gdiplus::Color Opaque(COLORREF c) { return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// The four edges lie inside the rectangle, whose right and bottom are exclusive: for left 10 and
// right 20, the vertical lines fall on columns 10 and 19.
void DrawFrameRect(CDC* dc, const CRect& rect, COLORREF color) {
  if (rect.IsRectEmpty()) return;
  dc->FillSolidRect(rect.left, rect.top, rect.Width(), 1, color);
  dc->FillSolidRect(rect.left, rect.bottom - 1, rect.Width(), 1, color);
  dc->FillSolidRect(rect.left, rect.top, 1, rect.Height(), color);
  dc->FillSolidRect(rect.right - 1, rect.top, 1, rect.Height(), color);
}

HBRUSH ThemeHalftoneBrush() {
  static HBRUSH brush = [] {
    // Rows are word-aligned in a monochrome bitmap.
    static const WORD rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    // The low byte of each WORD comes first in memory and holds the row's eight pixels: 0x55 is
    // 01010101 and 0xAA is 10101010, so the rows alternate into a checkerboard. The brush keeps
    // its own copy of the pattern, which is why the bitmap can be deleted right after.
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH made = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    return made;
  }();
  return brush;
}

// A monochrome pattern brush takes its colours from the DC: clear bits use the text colour (ink),
// set bits the background colour (paper). The one cached brush therefore serves any pair of
// colours.
void DrawCheckerFrame(CDC* dc, const CRect& rect, COLORREF ink, COLORREF paper) {
  const COLORREF oldText = dc->SetTextColor(ink);
  const COLORREF oldBack = dc->SetBkColor(paper);
  ::FrameRect(dc->GetSafeHdc(), rect, ThemeHalftoneBrush());
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

// DT_CALCRECT only widens the rectangle and draws nothing. A null font measures with the one
// already selected in the DC.
CSize MeasureText(CDC* dc, const CString& text, CFont* font) {
  CFont* old = font ? dc->SelectObject(font) : nullptr;
  CRect rect(0, 0, 0, 0);
  dc->DrawText(text, &rect, DT_CALCRECT | DT_SINGLELINE);
  if (old) dc->SelectObject(old);
  return rect.Size();
}

// Composes the text off screen and copies it back in one step, which avoids flicker. If the memory
// DC or bitmap cannot be made, the text is drawn straight to the target with the same layout
// flags.
void DrawTextBuffered(CDC* dc, const CString& text, const CRect& rect) {
  if (rect.IsRectEmpty()) return;
  CDC memory;
  CBitmap bitmap;
  if (!memory.CreateCompatibleDC(dc) || !bitmap.CreateCompatibleBitmap(dc, rect.Width(), rect.Height())) {
    CRect direct = rect;
    dc->DrawText(text, &direct, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    return;
  }
  CBitmap* oldBitmap = memory.SelectObject(&bitmap);
  // The existing pixels are copied in first, so that text in transparent mode blends over the real
  // background rather than over an uninitialised bitmap.
  memory.BitBlt(0, 0, rect.Width(), rect.Height(), dc, rect.left, rect.top, SRCCOPY);
  memory.SetBkColor(dc->GetBkColor());
  memory.SetTextColor(dc->GetTextColor());
  memory.SetBkMode(dc->GetBkMode());
  HGDIOBJ font = ::GetCurrentObject(dc->GetSafeHdc(), OBJ_FONT);
  HGDIOBJ oldFont = font ? ::SelectObject(memory.GetSafeHdc(), font) : nullptr;
  CRect local(0, 0, rect.Width(), rect.Height());
  memory.DrawText(text, &local, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  dc->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memory, 0, 0, SRCCOPY);
  if (oldFont) ::SelectObject(memory.GetSafeHdc(), oldFont);
  // The bitmap is declared after the memory DC and so is destroyed before it; it must be
  // deselected by then.
  memory.SelectObject(oldBitmap);
}

// The window answers with flags whose set bits mean "hide", so a zero reply means the cues are
// shown.
bool FocusCuesHidden(HWND window) {
  return (::SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
}

bool AcceleratorCuesHidden(HWND window) {
  return (::SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0;
}

void DrawCheckOrRadio(HWND window, int state, bool hot, bool useImages, const CRect& rect, CDC* dc, bool radio,
                      CheckGlyphRecord& record) {
  // The image is chosen once and remembered in the caller's record. After a DPI change the caller
  // has to reset imageId to 0, or the old size stays in use.
  if (record.imageId == 0) record.imageId = DpiStepValueForWindow(window, radio ? kRadioImages : kCheckBoxImages);
  // A missing entry is created empty here. If its image fails to load, the entry still stays in
  // the map, so the load is not tried again on later paints.
  auto& slot = GlyphCache()[record.imageId];
  if (!slot) {
    slot = std::make_unique<CachedGlyphs>();
    // Frames are square and sit side by side, so the strip's height is also the width of one
    // frame.
    if (LoadPngResource(record.imageId, slot->image)) slot->frameSize = slot->image.Height();
  }
  const ThemeImage* image = &slot->image;
  if (record.disabled) {
    if (!slot->greyedTried) {
      slot->greyedTried = true;
      if (!slot->image.IsNull()) CreateDisabledImage(slot->image, slot->greyed);
    }
    if (!slot->greyed.IsNull()) image = &slot->greyed;
  }
  DrawCheckGlyph(state, hot, useImages, rect, dc, radio, image->IsNull() ? nullptr : image, slot->frameSize,
                 record.disabled);
}

void DrawCheckGlyph(int state, bool hot, bool useImages, const CRect& rect, CDC* dc, bool radio,
                    const ThemeImage* image, int frameSize, bool disabled) {
  if (ThemeStyleWindows11) {
    DrawCheckGlyphModern(state, hot, rect, dc, radio, 0, disabled);
    return;
  }
  const COLORREF oldBack = dc->GetBkColor();
  const COLORREF oldText = dc->GetTextColor();
  // A disabled glyph ignores the mouse and keeps its plain fill.
  const bool plain = !hot || disabled;
  const COLORREF fill = plain ? ThemeColors.CheckFill : ThemeColors.CheckFillHot;
  const COLORREF border = disabled ? ThemeColors.CheckBorderDisabled
                                   : (plain ? ThemeColors.CheckBorder : ThemeColors.CheckBorderHot);
  const COLORREF mark = disabled ? ThemeColors.CheckMarkDisabled : ThemeColors.CheckMark;
  if (useImages) {
    const int size = frameSize;
    // Aligned left and centred vertically: a 13-pixel frame in a 20-pixel-high rectangle starts 3
    // pixels down.
    const CRect glyph(rect.left, rect.top + (rect.Height() - size) / 2, rect.left + size,
                      rect.top + (rect.Height() - size) / 2 + size);
    if (image && size > 0 && (radio || state == kChecked)) {
      // Radio strips hold four frames: clear, selected, hot clear, hot selected. Check strips hold
      // two, plain and hot, as only the checked state comes from an image. A hot selected radio is
      // 1 + 2 = frame 3, which at size 13 is copied from x = 39.
      const int frame = radio ? (state != kUnchecked) + 2 * hot : static_cast<int>(hot);
      CDC memory;
      memory.CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), image->Handle());
      dc->BitBlt(glyph.left, glyph.top, size, size, &memory, size * frame, 0, SRCCOPY);
      ::SelectObject(memory.GetSafeHdc(), old);
    } else {
      DrawFrameRect(dc, glyph, border);
      CRect inside = glyph;
      inside.DeflateRect(1, 1);
      dc->FillSolidRect(&inside, fill);
      if (state == kIndeterminate) {
        inside.DeflateRect(2, 2);
        dc->FillSolidRect(&inside, mark);
      }
    }
  } else {
    DrawFrameRect(dc, rect, border);
    CRect inside = rect;
    inside.DeflateRect(1, 1);
    dc->FillSolidRect(&inside, fill);
    if (state == kChecked) {
      CBitmap bitmap;
      // Monochrome rows are padded to 16 bits.
      WORD rows[7];
      for (int i = 0; i < 7; ++i) rows[i] = kCheckMarkRows[i];
      bitmap.CreateBitmap(7, 7, 1, 1, rows);
      CDC memory;
      memory.CreateCompatibleDC(dc);
      CBitmap* old = memory.SelectObject(&bitmap);
      // Set bits come out in the background colour, clear ones in the text colour.
      dc->SetTextColor(fill);
      dc->SetBkColor(mark);
      dc->BitBlt(rect.left + (rect.Width() - 7) / 2, rect.top + (rect.Height() - 7) / 2, 7, 7, &memory, 0, 0,
                 SRCCOPY);
      memory.SelectObject(old);
    } else if (state == kIndeterminate) {
      inside.DeflateRect(2, 2);
      dc->FillSolidRect(&inside, mark);
    }
  }
  // The monochrome copy above changes both colours, and the caller's DC must come back as it was.
  dc->SetBkColor(oldBack);
  dc->SetTextColor(oldText);
}

// The glyph is a square as large as the rectangle's shorter side allows, further capped by
// sizeLimit when that is above zero. It is aligned left and centred vertically.
void DrawCheckGlyphModern(int state, bool hot, const CRect& rect, CDC* dc, bool radio, int sizeLimit, bool disabled) {
  int g = std::min(rect.Width(), rect.Height());
  if (sizeLimit > 0) g = std::min(g, sizeLimit);
  if (g <= 0) return;
  const int x = rect.left, y = rect.top + (rect.Height() - g) / 2;
  // Takes the corner pixel as the background and fills the square with it, wiping the previous
  // state. Without this, anti-aliased edges would blend over the old ones at each repaint and grow
  // heavier. GetPixel gives CLR_INVALID when the point is clipped away, and then nothing is
  // filled.
  const COLORREF under = dc->GetPixel(x, y);
  if (under != CLR_INVALID) dc->FillSolidRect(x, y, g, g, under);
  COLORREF border, fill, mark;
  if (disabled) {
    border = state != kUnchecked ? ThemeColors.CheckDisabledFill : ThemeColors.CheckBorderDisabled;
    fill = state != kUnchecked ? ThemeColors.CheckDisabledFill : ThemeColors.WindowBackground;
    mark = ThemeColors.CheckMarkDisabled;
  } else if (state != kUnchecked) {
    border = fill = ThemeColors.CheckAccentFill;
    mark = ThemeColors.CheckMarkOnAccent;
  } else {
    border = hot ? ThemeColors.CheckBorderHot : ThemeColors.CheckBorder;
    fill = hot ? ThemeColors.CheckFillHot : ThemeColors.CheckFill;
    mark = ThemeColors.CheckMarkOnAccent;
  }
  Gdiplus::Graphics graphics(dc->GetSafeHdc());
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias8x8);
  // With this mode, whole coordinates lie on pixel edges, so the half-pixel offsets below centre
  // the one-pixel border on pixels. A 16-pixel glyph at x = 10 has its outline from 10.5 to 25.5,
  // and the pen covers exactly 10 to 26.
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::Pen borderPen(Opaque(border), 1.0f);
  Gdiplus::SolidBrush fillBrush(Opaque(fill));
  const float size = static_cast<float>(g);
  // The stroke grows with the glyph, 2.2 pixels at size 20, and the 1.3 minimum takes over below
  // size 12 to keep small marks legible.
  Gdiplus::Pen markPen(Opaque(mark), std::max(0.11f * size, 1.3f));
  markPen.SetStartCap(Gdiplus::LineCapRound);
  markPen.SetEndCap(Gdiplus::LineCapRound);
  markPen.SetDashCap(Gdiplus::DashCapRound);
  markPen.SetLineJoin(Gdiplus::LineJoinRound);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  if (radio) {
    graphics.FillEllipse(&fillBrush, left + 0.5f, top + 0.5f, size - 1, size - 1);
    graphics.DrawEllipse(&borderPen, left + 0.5f, top + 0.5f, size - 1, size - 1);
    if (state != kUnchecked) {
      const float dot = 0.42f * size;
      Gdiplus::SolidBrush markBrush(Opaque(mark));
      graphics.FillEllipse(&markBrush, left + (size - dot) / 2, top + (size - dot) / 2, dot, dot);
    }
    return;
  }
  const float side = size - 1;
  // Diameter of the corner arcs. The radius is a fifth of the size but at least 2: size 20 gives
  // radius 4 and d = 8, while size 8 gives radius 2 and d = 4.
  const float d = 2 * std::max(0.2f * size, 2.0f);
  const float ox = left + 0.5f, oy = top + 0.5f;
  Gdiplus::GraphicsPath path;
  // The quarter arcs run clockwise from the top left. GDI+ joins the end of each to the start of
  // the next with a straight line, and CloseFigure adds the left side, so changing their order
  // would cross the outline.
  path.AddArc(ox, oy, d, d, 180, 90);
  path.AddArc(ox + side - d, oy, d, d, 270, 90);
  path.AddArc(ox + side - d, oy + side - d, d, d, 0, 90);
  path.AddArc(ox, oy + side - d, d, d, 90, 90);
  path.CloseFigure();
  graphics.FillPath(&fillBrush, &path);
  graphics.DrawPath(&borderPen, &path);
  if (state == kChecked) {
    // The tick's points are fractions of the size: at 20 pixels they are (5, 10.4), (8.6, 14) and
    // (15.2, 6.6) from the glyph's corner.
    const Gdiplus::PointF points[] = {{left + 0.25f * size, top + 0.52f * size},
                                      {left + 0.43f * size, top + 0.70f * size},
                                      {left + 0.76f * size, top + 0.33f * size}};
    graphics.DrawLines(&markPen, points, 3);
  } else if (state == kIndeterminate) {
    graphics.DrawLine(&markPen, left + 0.3f * size, top + 0.5f * size, left + 0.7f * size, top + 0.5f * size);
  }
}

// Point coordinates are pixels from the corner of a box centred in the rectangle and are not
// scaled, so the caller must supply points that suit the box size for this window's DPI. Kind 1
// moves the pen, kinds 0 and 2 draw a line to the point, and points before the first move are
// skipped.
void DrawGlyphPath(CDC* dc, HWND window, const CRect& rect, std::span<const GlyphPoint> points, bool hot) {
  const int g = DpiStepValueForWindow(window, kCaptionGlyphBox);
  const float x0 = static_cast<float>(rect.left + (rect.Width() - g) / 2);
  const float y0 = static_cast<float>(rect.top + (rect.Height() - g) / 2);
  Gdiplus::Graphics graphics(dc->GetSafeHdc());
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias8x8);
  Gdiplus::Pen pen(Opaque(hot ? ThemeColors.CaptionGlyphHot : ThemeColors.Text), 1.0f);
  bool started = false;
  Gdiplus::PointF current;
  for (const GlyphPoint& p : points) {
    const Gdiplus::PointF next(x0 + p.x, y0 + p.y);
    if (p.kind == 1) {
      current = next;
      started = true;
    } else if ((p.kind == 0 || p.kind == 2) && started) {
      // Drawn twice on purpose: the second pass blends again, making the partly covered pixels of
      // a thin anti-aliased line stronger.
      graphics.DrawLine(&pen, current, next);
      graphics.DrawLine(&pen, current, next);
      current = next;
    }
  }
}

void DrawGripper(HWND window, const CRect& rect, CDC* dc, bool vertical) {
  if (rect.IsRectEmpty()) return;
  ThemeImage tile;
  if (!LoadPngResource(static_cast<UINT>(DpiStepValueForWindow(window, kGripperTiles)), tile)) return;
  const COLORREF back = ThemeColors.WindowBackground, ink = ThemeColors.Gripper;
  // Blends one channel by alpha, from pure background at 0 to pure ink at 255. Each term is
  // rounded down by itself: 30 and 130 at alpha 128 give 14 + 65 = 79.
  auto mix = [](int b, int i, int a) { return b * (255 - a) / 255 + i * a / 255; };
  // Recoloured (and turned for a vertical gripper) into an opaque tile.
  const int w = vertical ? tile.Height() : tile.Width(), h = vertical ? tile.Width() : tile.Height();
  ThemeImage colored;
  if (!colored.Create(w, h, 32)) return;
  for (int y = 0; y < tile.Height(); ++y) {
    for (int x = 0; x < tile.Width(); ++x) {
      // Only the tile's alpha is used; its own colours are dropped in favour of the theme's, which
      // lets one image serve every palette.
      const int a = static_cast<int>(tile.Row(y)[x] >> 24);
      const std::uint32_t pixel = 0xFF000000u | (static_cast<std::uint32_t>(mix(GetRValue(back), GetRValue(ink), a)) << 16) |
                                  (static_cast<std::uint32_t>(mix(GetGValue(back), GetGValue(ink), a)) << 8) |
                                  static_cast<std::uint32_t>(mix(GetBValue(back), GetBValue(ink), a));
      // Rotate90FlipNone: (x, y) goes to (h_src - 1 - y, x).
      if (vertical)
        colored.Row(x)[tile.Height() - 1 - y] = pixel;
      else
        colored.Row(y)[x] = pixel;
    }
  }
  CDC memory;
  memory.CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), colored.Handle());
  // The clip cuts off the last tile where it overhangs: across 50 pixels, 16-pixel tiles start at
  // 0, 16, 32 and 48, and only 2 columns of the last are shown. Restoring the DC afterwards
  // removes the clip for the caller's further drawing.
  const int saved = dc->SaveDC();
  dc->IntersectClipRect(&rect);
  if (vertical) {
    for (int y = rect.top; y < rect.bottom; y += h) dc->BitBlt(rect.left, y, w, h, &memory, 0, 0, SRCCOPY);
  } else {
    for (int x = rect.left; x < rect.right; x += w) dc->BitBlt(x, rect.top, w, h, &memory, 0, 0, SRCCOPY);
  }
  dc->RestoreDC(saved);
  ::SelectObject(memory.GetSafeHdc(), old);
}
