/*
 * Paints progress bars, sliders and spin buttons in the theme's colours, while values and input
 * stay with the native controls through Default(). The paint handlers hand over to the native
 * drawing when IsThemedDrawingOn() is false. The slider is drawn through custom draw
 * notifications: its mouse handlers keep m_thumbHot and m_pressed, and RepaintAll makes the
 * control draw again with them. The spin button keeps m_pressedPoint instead, which its OnPaint
 * tests against the two button rectangles it has just computed.
 */
#include "theme/ThemeRange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/base/winbase.h"
#include "platform/gdiplus/gdiplus.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CQMVThemeProgressCtrl, CProgressCtrl)
IMPLEMENT_DYNAMIC(CQMVThemeSliderCtrl, CSliderCtrl)
IMPLEMENT_DYNAMIC(CQMVThemeSpinButtonCtrl, CSpinButtonCtrl)

BEGIN_MESSAGE_MAP(CQMVThemeProgressCtrl, CProgressCtrl)
ON_WM_PAINT()
ON_MESSAGE(PBM_SETPOS, &CQMVThemeProgressCtrl::OnPositionChange)
ON_MESSAGE(PBM_STEPIT, &CQMVThemeProgressCtrl::OnPositionChange)
ON_MESSAGE(WM_DPICHANGED, &CQMVThemeProgressCtrl::OnDpiChanged)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeSliderCtrl, CSliderCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CQMVThemeSliderCtrl::OnCustomDraw)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_MOUSELEAVE()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeSpinButtonCtrl, CSpinButtonCtrl)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

Gdiplus::Color Opaque(COLORREF c) { return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

// The window's own DPI wins; the device context's value for the given index is used only when
// there is no window or its DPI comes back as 0.
int DpiOr(HWND window, CDC* dc, int index) {
  const int dpi = window ? GetWindowDpi(window) : 0;
  return dpi ? dpi : dc->GetDeviceCaps(index);
}

CRect ThumbRect(CWnd* slider) {
  CRect thumb;
  slider->SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&thumb)));
  return thumb;
}

// The channel rectangle in the slider's own orientation.
CRect ChannelRect(CWnd* slider) {
  CRect channel;
  slider->SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&channel)));
  if (slider->GetStyle() & TBS_VERT) {
    // The trackbar reports its channel as if it lay horizontally, even with TBS_VERT, so the axes
    // are swapped here. A reported (8, 10, 100, 14) becomes (10, 8, 14, 100), a tall, narrow
    // channel.
    channel = CRect(channel.top, channel.left, channel.bottom, channel.right);
    channel.NormalizeRect();
  }
  return channel;
}

// Fills a bar with semicircular ends from a to b along the slider, centred on centre across it and
// t thick. The two arcs are the end caps; the path joins them with straight edges and CloseFigure
// adds the last one.
void FillRoundedTrack(Gdiplus::Graphics& graphics, bool horizontal, float a, float b, float centre, float t,
                      COLORREF color) {
  // The caps need a length of at least t, or they would cross. With a channel starting at 8, a
  // thumb centre at 10 and t = 4, the length is 2 and nothing is drawn.
  if (t > b - a) return;
  Gdiplus::GraphicsPath path;
  if (horizontal) {
    path.AddArc(a, centre - t / 2, t, t, 90, 180);
    path.AddArc(b - t, centre - t / 2, t, t, 270, 180);
  } else {
    path.AddArc(centre - t / 2, a, t, t, 180, 180);
    path.AddArc(centre - t / 2, b - t, t, t, 0, 180);
  }
  path.CloseFigure();
  Gdiplus::SolidBrush brush(Opaque(color));
  graphics.FillPath(&brush, &path);
}

}  // namespace

// ---- Progress bar ----

void CQMVThemeProgressCtrl::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  int low = 0, high = 0;
  GetRange(low, high);
  const int position = GetPos();
  CBrush frame(ThemeColors.BlackFrame);
  dc.FrameRect(&client, &frame);
  CRect inside = client;
  inside.DeflateRect(1, 1);
  dc.FillSolidRect(&inside, ThemeColors.ProgressBackground);
  // Both tests are needed: low < high keeps the divisor above zero, and low < position leaves the
  // bar empty at its minimum. With a range of 0 to 200, position 50 and 100 pixels inside the
  // frame, MulDiv gives a fill 25 pixels wide.
  if (low < high && low < position) {
    const int width = MulDiv(inside.Width(), position - low, high - low);
    dc.FillSolidRect(inside.left, inside.top, width, inside.Height(), ThemeColors.ProgressFill);
  }
}

// Default() runs first so that the control has stored the new position before the repaint reads it
// with GetPos. No erase is requested, because OnPaint covers the whole client area itself. The
// control's own result goes back to the sender.
LRESULT CQMVThemeProgressCtrl::OnPositionChange(WPARAM, LPARAM) {
  const LRESULT result = Default();
  if (IsThemedDrawingOn()) Invalidate(FALSE);
  return result;
}

LRESULT CQMVThemeProgressCtrl::OnDpiChanged(WPARAM, LPARAM) {
  const LRESULT result = Default();
  if (IsThemedDrawingOn()) RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
  return result;
}

// ---- Slider ----

void CQMVThemeSliderCtrl::PreSubclassWindow() {
  CSliderCtrl::PreSubclassWindow();
  if (!IsThemedDrawingOn()) return;
  HWND tip = reinterpret_cast<HWND>(SendMessage(TBM_GETTOOLTIPS));
  // A tooltip already in the permanent handle map belongs to another CWnd object, and MFC does not
  // allow a second one to be attached to the same window.
  if (tip && !CWnd::FromHandlePermanent(tip)) m_toolTip.SubclassWindow(tip);
}

// Draws one custom draw item in the Windows 11 look. The channel item also clears the whole client
// area, so it has to be drawn before the thumb or it would wipe it out.
void CQMVThemeSliderCtrl::DrawModern(const NMCUSTOMDRAW& draw) {
  CDC* dc = CDC::FromHandle(draw.hdc);
  Gdiplus::Graphics graphics(draw.hdc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias8x8);
  // Half-pixel offset makes whole coordinates fall on pixel edges, which keeps the curved shapes
  // centred where the float arithmetic puts them.
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  const CRect thumb = ThumbRect(this);
  const bool horizontal = !(GetStyle() & TBS_VERT);
  if (draw.dwItemSpec == TBCD_CHANNEL) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, ThemeColors.WindowBackground);
    const CRect channel = ChannelRect(this);
    // Track thickness grows with the DPI: 4 pixels at 96, 6 at 144.
    int t = MulDiv(4, DpiOr(m_hWnd, dc, LOGPIXELSY), 96);
    if (t < 3) t = 2;
    const float thickness = static_cast<float>(t);
    if (horizontal) {
      const float centre = (thumb.top + thumb.bottom) / 2.0f;
      FillRoundedTrack(graphics, true, static_cast<float>(channel.left), static_cast<float>(channel.right), centre,
                       thickness, ThemeColors.SliderChannel);
      // The accent part runs from the channel's start to the middle of the thumb, over the track
      // just drawn. A centred slider has no such filled side.
      if (!m_centred)
        FillRoundedTrack(graphics, true, static_cast<float>(channel.left), (thumb.left + thumb.right) / 2.0f, centre,
                         thickness, ThemeColors.CheckAccentFill);
    } else {
      const float centre = (thumb.left + thumb.right) / 2.0f;
      FillRoundedTrack(graphics, false, static_cast<float>(channel.top), static_cast<float>(channel.bottom), centre,
                       thickness, ThemeColors.SliderChannel);
    }
    return;
  }
  // The thumb is a circle as wide as the shorter side of its rectangle; the 1 taken off leaves
  // room for the border line. An 11 by 21 thumb gives a diameter of 10, with an inner dot of 5.2
  // at rest and 6.2 when hot.
  const float w = static_cast<float>(std::min(thumb.Width(), thumb.Height()) - 1);
  const float cx = (thumb.left + thumb.right) / 2.0f, cy = (thumb.top + thumb.bottom) / 2.0f;
  Gdiplus::SolidBrush fill(Opaque(ThemeColors.SliderThumbFill));
  Gdiplus::Pen border(Opaque(ThemeColors.SliderThumbBorder), 1.0f);
  graphics.FillEllipse(&fill, cx - w / 2, cy - w / 2, w, w);
  graphics.DrawEllipse(&border, cx - w / 2, cy - w / 2, w, w);
  const float dot = w * (m_pressed ? 0.42f : m_thumbHot ? 0.62f : 0.52f);
  Gdiplus::SolidBrush accent(Opaque(ThemeColors.CheckAccentFill));
  graphics.FillEllipse(&accent, cx - dot / 2, cy - dot / 2, dot, dot);
}

void CQMVThemeSliderCtrl::OnCustomDraw(tagNMHDR* header, LRESULT* result) {
  *result = 0;
  if (!IsThemedDrawingOn()) return;
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
  // Item stages arrive only if the first stage asks for them. Items other than channel and thumb,
  // such as the tick marks, keep a result of 0 and are drawn by the control.
  if (draw->dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
    return;
  }
  if (draw->dwDrawStage != CDDS_ITEMPREPAINT) return;
  if (draw->dwItemSpec != TBCD_CHANNEL && draw->dwItemSpec != TBCD_THUMB) return;
  if (ThemeStyleWindows11) {
    DrawModern(*draw);
    *result = CDRF_SKIPDEFAULT;
    return;
  }
  CDC* dc = CDC::FromHandle(draw->hdc);
  CBrush frame(ThemeColors.BlackFrame);
  const CRect thumb = ThumbRect(this);
  if (draw->dwItemSpec == TBCD_CHANNEL) {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, ThemeColors.WindowBackground);
    const CRect channel = ChannelRect(this);
    CRect bar;
    if (GetStyle() & TBS_VERT) {
      // The bar takes its length from the channel but its cross position from the thumb, so the
      // two stay centred on each other. For a horizontal thumb from 2 to 23, the edges 4 and 20
      // shrink by 6 each and leave a bar from 10 to 14.
      bar = CRect(thumb.left + 2, channel.top, thumb.right - 3, channel.bottom - 2);
      bar.DeflateRect(6, 0);
    } else {
      bar = CRect(channel.left, thumb.top + 2, channel.right - 2, thumb.bottom - 3);
      bar.DeflateRect(0, 6);
    }
    dc->FillSolidRect(&bar, ThemeColors.SliderChannel);
    dc->FrameRect(&bar, &frame);
  } else {
    CRect face = thumb;
    face.right -= 1;
    face.bottom -= 1;
    dc->FillSolidRect(&face, m_pressed ? ThemeColors.ScrollThumbHot
                             : m_thumbHot ? ThemeColors.ScrollThumbPressed
                                          : ThemeColors.ScrollThumb);
    dc->FrameRect(&face, &frame);
  }
  *result = CDRF_SKIPDEFAULT;
}

// Sets the maximum to the value it already has. The range stays the same, but the redraw flag
// makes the control draw itself again, which leads back to OnCustomDraw.
void CQMVThemeSliderCtrl::RepaintAll() { SendMessage(TBM_SETRANGEMAX, TRUE, SendMessage(TBM_GETRANGEMAX)); }

void CQMVThemeSliderCtrl::UpdateThumbHot(CPoint point) {
  const CRect thumb = ThumbRect(this);
  const bool hot = thumb.PtInRect(point) != FALSE;
  // Mouse moves come in quick succession, so a repaint is made only when the hot state really
  // changes.
  if (hot == m_thumbHot) return;
  m_thumbHot = hot;
  RepaintAll();
}

void CQMVThemeSliderCtrl::OnMouseMove(UINT, CPoint point) {
  // The hot thumb goes cold when the mouse leaves: ask to be told.
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
  ::TrackMouseEvent(&track);
  UpdateThumbHot(point);
  Default();
}

void CQMVThemeSliderCtrl::OnMouseLeave() {
  // The point (-1, -1) lies outside the thumb, so this clears the hot state through the usual
  // path.
  UpdateThumbHot(CPoint(-1, -1));
  Default();
}

void CQMVThemeSliderCtrl::OnLButtonUp(UINT, CPoint point) {
  m_pressed = false;
  // UpdateThumbHot repaints only on a hot change, so the released state needs a repaint of its
  // own.
  RepaintAll();
  UpdateThumbHot(point);
  Default();
}

// Moves a centred slider by a fiftieth of its range per wheel notch; other sliders keep the native
// wheel handling. The parent gets a line scroll message for each notch before the position is set,
// and one SB_ENDSCROLL after the last. Movements smaller than a full notch are swallowed and not
// added up.
BOOL CQMVThemeSliderCtrl::OnMouseWheel(UINT, short delta, CPoint) {
  if (!m_centred) return static_cast<BOOL>(Default());
  if (delta > -WHEEL_DELTA && delta < WHEEL_DELTA) return TRUE;
  const int step = (GetRangeMax() - GetRangeMin()) / 50;
  const UINT scroll = (GetStyle() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  CWnd* parent = GetParent();
  const LPARAM self = reinterpret_cast<LPARAM>(m_hWnd);
  auto sign = [](int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
  for (int notches = std::abs(delta) / WHEEL_DELTA; notches > 0; --notches) {
    if (parent) parent->SendMessage(scroll, delta > 0 ? SB_LINEUP : SB_LINEDOWN, self);
    const int p = GetPos();
    const int q = delta > 0 ? p + step : p - step;
    // A step that would jump across 0 stops there first. With a range of -100 to 100 the step is
    // 4: from 2 downwards, -2 is nearer to 0 than a step and has another sign, so 0 is set. The
    // next notch gives -4, which is a full step away and is kept.
    SendMessage(TBM_SETPOS, TRUE, (std::abs(q) < std::abs(step) && sign(q) != sign(p)) ? 0 : q);
  }
  if (parent) parent->SendMessage(scroll, SB_ENDSCROLL, self);
  return TRUE;
}

// ---- Spin button ----

void DrawSpinArrow(HWND window, CDC* dc, COLORREF color, const CRect& rect, int direction) {
  const int dpi = DpiOr(window, dc, LOGPIXELSX);
  // s is the arrow's depth, and its long side spans 2 * s. Only 4.5, used from 192 DPI, is not
  // whole, and that alone switches on anti-aliasing below.
  const float s = dpi < 120 ? 2.0f : dpi < 144 ? 3.0f : dpi < 192 ? 4.0f : 4.5f;
  const float left = static_cast<float>(rect.left), top = static_cast<float>(rect.top);
  const float right = static_cast<float>(rect.right), bottom = static_cast<float>(rect.bottom);
  Gdiplus::PointF points[3];
  switch (direction) {
    case 0: {
      // The left arrow is measured from the right edge so that it mirrors the right one. In a 20
      // by 20 rectangle with s = 2, its base is at x = 11 and its tip at 9, while the right arrow
      // has them at 8 and 10.
      const float x = std::trunc(right - (right - left - s) / 2), y = std::trunc((bottom - top - (2 * s + 1)) / 2 + top);
      points[0] = {x, y};
      points[1] = {x - s, y + s};
      points[2] = {x, y + 2 * s};
      break;
    }
    case 1: {
      const float x = std::trunc((right - left - (s + 1)) / 2 + left), y = std::trunc((bottom - top - (2 * s + 1)) / 2 + top);
      points[0] = {x, y};
      points[1] = {x + s, y + s};
      points[2] = {x, y + 2 * s};
      break;
    }
    case 2: {
      const float x = std::trunc((right - left - (2 * s + 1)) / 2 + left), y = std::trunc(bottom - (bottom - top - s) / 2);
      points[0] = {x, y};
      points[1] = {x + s, y - s};
      points[2] = {x + 2 * s, y};
      break;
    }
    default: {
      const float x = std::trunc((right - left - (2 * s + 1)) / 2 + left), y = std::trunc((bottom - top - (s + 1)) / 2 + top);
      points[0] = {x, y};
      points[1] = {x + s, y + s};
      points[2] = {x + 2 * s, y};
      break;
    }
  }
  Gdiplus::Graphics graphics(dc->GetSafeHdc());
  graphics.SetSmoothingMode(s != std::floor(s) ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone);
  Gdiplus::Pen pen(Opaque(color), 1.0f);
  Gdiplus::SolidBrush brush(Opaque(color));
  graphics.DrawPolygon(&pen, points, 3);
  graphics.FillPolygon(&brush, points, 3);
}

void CQMVThemeSpinButtonCtrl::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  bool themedBuddy = false;
  HWND buddyWindow = reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY));
  if (auto* buddy = dynamic_cast<CQMVThemeEdit*>(CWnd::FromHandlePermanent(buddyWindow))) {
    // The edit learns about its spin button here, on painting, so the pointer is not set before
    // the first themed paint.
    buddy->m_buddy = this;
    themedBuddy = true;
  }
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, ThemeColors.ContentBackground);
  const int k = themedBuddy ? 2 : 1;
  CRect first, second;
  int arrows[2];
  CBrush edge(ThemeColors.EditBorder);
  if (GetStyle() & UDS_HORZ) {
    if (themedBuddy) {
      // The edge that is clipped out gets no border line, so none is drawn on that side; here it
      // is the top, for a vertical spin button the left. The exclusion lasts for the rest of this
      // paint.
      dc.ExcludeClipRect(1, 0, r.Width() - 1, 1);
      dc.FrameRect(&r, &edge);
    }
    first = CRect(r.left + 1, r.top + 1, r.right - (r.right - r.left - 2) / 2 - 1, r.bottom - k);
    second = CRect(r.left + (r.right - r.left - 2) / 2 + 1, r.top + 1, r.right - 1, r.bottom - k);
    first.DeflateRect(1, 0);
    second.DeflateRect(1, 0);
    arrows[0] = 0;
    arrows[1] = 1;
  } else {
    if (themedBuddy) {
      dc.ExcludeClipRect(0, 1, 1, r.Height() - 1);
      dc.FrameRect(&r, &edge);
    }
    // Halves the height inside the border, then DeflateRect opens a gap between the buttons. A
    // height of 20 gives 1 to 10 and 10 to 19, which shrink to 2 to 9 and 11 to 18.
    first = CRect(r.left + 1, r.top + 1, r.right - k, r.bottom - (r.bottom - r.top - 2) / 2 - 1);
    second = CRect(r.left + 1, r.top + (r.bottom - r.top - 2) / 2 + 1, r.right - k, r.bottom - 1);
    first.DeflateRect(0, 1);
    second.DeflateRect(0, 1);
    arrows[0] = 2;
    arrows[1] = 3;
  }
  CBrush border(ThemeColors.ButtonBorder);
  const COLORREF ink = IsWindowEnabled() ? ThemeColors.Text : ThemeColors.DisabledText;
  const CRect* buttons[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    // The buttons start at least one pixel inside the client area, so neither (0, 0), the starting
    // value, nor (-1, -1) hits one of them.
    const bool pressed = buttons[i]->PtInRect(m_pressedPoint) != FALSE;
    dc.FillSolidRect(buttons[i], pressed ? ThemeColors.ButtonFillPressed : ThemeColors.ButtonFill);
    dc.FrameRect(buttons[i], &border);
    DrawSpinArrow(m_hWnd, &dc, ink, *buttons[i], arrows[i]);
  }
}

void CQMVThemeSpinButtonCtrl::OnMouseMove(UINT flags, CPoint point) {
  Default();
  // While the left button is held the point follows the mouse, so a button stops looking pressed
  // once the mouse has slid off it.
  m_pressedPoint = (flags & MK_LBUTTON) ? point : CPoint(-1, -1);
}

void CQMVThemeSpinButtonCtrl::OnLButtonDown(UINT, CPoint point) {
  Default();
  m_pressedPoint = point;
}

void CQMVThemeSpinButtonCtrl::OnLButtonUp(UINT, CPoint) {
  Default();
  m_pressedPoint = CPoint(-1, -1);
}

BOOL CQMVThemeSpinButtonCtrl::OnEraseBkgnd(CDC*) {
  if (!IsThemedDrawingOn()) return static_cast<BOOL>(Default());
  // OnPaint fills the whole client area, so erasing first would only cause flicker.
  return TRUE;
}
