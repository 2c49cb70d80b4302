/*
 * Paints group boxes, static texts, radio buttons and check boxes flat, in place of the system's
 * drawing. The handlers first ask whether the control is to be painted here and otherwise pass the
 * message to Default. Backgrounds come from the parent's answer to WM_CTLCOLORDLG or, for controls
 * marked m_forcedDark, from a fixed dark brush. Enabling and disabling go through
 * EnableWithoutRedraw, after which the handler has to request the repaint itself. The radio and
 * check box class composes its picture in a memory bitmap, while the other two draw straight to
 * the window.
 */
#include "theme/ThemeStatic.h"

#include "app/Edition.h"
#include "platform/gdi/wingdi.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CQMVThemeGroupBox, CButton)
IMPLEMENT_DYNAMIC(CQMVThemeStatic, CStatic)
IMPLEMENT_DYNAMIC(CQMVThemeRadioOrCheck, CButton)

const UINT ResizeSupportMessage = RegisterWindowMessageW(L"WMU_RESIZESUPPORT");

BEGIN_MESSAGE_MAP(CQMVThemeGroupBox, CButton)
ON_WM_PAINT()
ON_WM_ENABLE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeRadioOrCheck, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_PAINT()
ON_WM_ENABLE()
ON_WM_ERASEBKGND()
ON_WM_UPDATEUISTATE()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeStatic, CStatic)
ON_WM_PAINT()
ON_WM_NCPAINT()
ON_WM_ENABLE()
ON_WM_ERASEBKGND()
ON_REGISTERED_MESSAGE(ResizeSupportMessage, &CQMVThemeStatic::OnResizeSupport)
END_MESSAGE_MAP()

HBRUSH ParentDialogBrush(HWND control, HDC dc) {
  // The control's own DC goes with the message, so the parent may change its text and background
  // colours while answering. Code that needs particular colours sets them after this call. The
  // result can be null, which the callers here test before filling.
  HWND parent = ::GetParent(control);
  HWND asked = parent ? parent : control;
  return reinterpret_cast<HBRUSH>(
      ::SendMessageW(asked, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
}

// Call it from a WM_ENABLE handler, since Default passes on the message being handled. A hidden
// control skips both WM_SETREDRAW messages, because turning redraw on again gives a window the
// visible style and would show it.
void EnableWithoutRedraw(CWnd* control, BOOL) {
  const bool visible = (control->GetStyle() & WS_VISIBLE) != 0;
  if (visible) control->SendMessage(WM_SETREDRAW, FALSE);
  control->Default();
  if (visible) control->SendMessage(WM_SETREDRAW, TRUE);
}

void CQMVThemeGroupBox::OnEnable(BOOL enable) {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  EnableWithoutRedraw(this, enable);
  // Nothing was repainted while redraw was off, so the new text colour needs this immediate
  // repaint.
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CQMVThemeGroupBox::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CString text;
  GetWindowText(text);
  CFont* font = GetFont();
  int lineHeight = 0;
  {
    CClientDC screen(nullptr);
    // Measured on a fixed letter, so the frame keeps its place whatever the caption says, even
    // when it is empty.
    lineHeight = MeasureText(&screen, L"W", font).cy;
  }
  // The top edge runs through the middle of the caption line: with a line height of 16 it lies 8
  // pixels below the client's top.
  DrawFrameRect(&dc, CRect(client.left, client.top + lineHeight / 2, client.right, client.bottom),
                ThemeColors.GroupBoxBorder);
  if (text.IsEmpty()) return;
  dc.SetTextColor(IsWindowEnabled() ? ThemeColors.Text : ThemeColors.ContentDisabledText);
  // The opaque background wipes out the frame line behind the caption, and the added space leaves
  // a small gap after it.
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(ThemeColors.WindowBackground);
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  CRect textRect = client;
  textRect.left += 8;
  dc.DrawText(text + L" ", &textRect, DT_SINGLELINE | DT_EDITCONTROL);
  if (old) dc.SelectObject(old);
}

namespace {

// Compares whole type values, so the caller masks the style with SS_TYPEMASK first.
bool IsEtched(DWORD type) { return type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME; }

// An etched line becomes a flat line, an etched frame a flat frame, over the
// window's rectangle (origin at the DC's origin).
void DrawFlatEtch(CDC* dc, DWORD type, const CRect& rect) {
  if (type == SS_ETCHEDFRAME) {
    DrawFrameRect(dc, rect, ThemeColors.StaticBorder);
  } else {
    // One pixel less each way turns the two-pixel etched line into a single one: a 200 by 2 static
    // gives a line of 199 by 1.
    dc->FillSolidRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1, ThemeColors.StaticBorder);
  }
}

// Moves the window's rectangle to the origin, which is where a window DC has its zero point.
CRect WindowBox(CWnd* window) {
  CRect rect;
  window->GetWindowRect(&rect);
  rect.OffsetRect(-rect.left, -rect.top);
  return rect;
}

}  // namespace

bool CQMVThemeStatic::Painted() const { return m_forcedDark || IsThemedDrawingOn(); }

void CQMVThemeStatic::OnEnable(BOOL enable) {
  if (!Painted()) {
    Default();
    return;
  }
  EnableWithoutRedraw(this, enable);
  CWnd* parent = GetParent();
  if (!parent) {
    Invalidate(TRUE);
    return;
  }
  // The area is invalidated in the parent, hence the conversion from screen to the parent's client
  // coordinates. The text is drawn transparently, so the background has to be laid anew under the
  // changed colour.
  CRect rect;
  GetWindowRect(&rect);
  parent->ScreenToClient(&rect);
  parent->InvalidateRect(&rect, TRUE);
}

BOOL CQMVThemeStatic::OnEraseBkgnd(CDC* dc) {
  if (!Painted()) return static_cast<BOOL>(Default());
  CRect client;
  GetClientRect(&client);
  if (m_forcedDark) {
    // Comes before ThemeForcedDarkBrush is asked for its brush.
    InitThemeBrushes();
    dc->SetTextColor(ThemeColors.DialogChildText);
    dc->SetBkColor(ThemeColors.DialogChildBackground);
    ::FillRect(dc->GetSafeHdc(), &client, ThemeForcedDarkBrush());
  } else {
    HBRUSH brush = ParentDialogBrush(m_hWnd, dc->GetSafeHdc());
    if (brush) ::FillRect(dc->GetSafeHdc(), &client, brush);
  }
  return TRUE;
}

void CQMVThemeStatic::OnPaint() {
  if (!Painted()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  const DWORD style = GetStyle();
  // Where the etched edge has no frame of its own to live in, the client
  // area is the whole window and would hide it: draw it there too.
  CRect client;
  GetClientRect(&client);
  const CRect box = WindowBox(this);
  if (IsEtched(style & SS_TYPEMASK) && client.Size() == box.Size()) DrawFlatEtch(&dc, style & SS_TYPEMASK, box);
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  const bool oneLine = text.Find(L'\n') < 0;
  UINT format = 0;
  // Left, centre and right statics (types 0, 1 and 2) have neither of these bits and wrap at
  // words. SS_LEFTNOWORDWRAP (0x0C) and SS_SIMPLE (0x0B) do not wrap; if their text holds a line
  // feed, the format stays 0 and lines break just there.
  if ((style & 0x0C) == 0) {
    format = DT_WORDBREAK;
  } else if (oneLine) {
    format = DT_SINGLELINE;
  }
  // DrawText centres vertically for single-line output alone, so text with a line feed stays at
  // the top.
  if ((style & SS_CENTERIMAGE) && oneLine) format |= DT_SINGLELINE | DT_VCENTER;
  const DWORD type = style & SS_TYPEMASK;
  if (type == SS_CENTER) format |= DT_CENTER;
  if (type == SS_RIGHT) format |= DT_RIGHT;
  switch (style & SS_ELLIPSISMASK) {
    case SS_PATHELLIPSIS:
      format |= DT_PATH_ELLIPSIS;
      break;
    case SS_ENDELLIPSIS:
      format |= DT_END_ELLIPSIS;
      break;
    case SS_WORDELLIPSIS:
      format |= DT_WORD_ELLIPSIS;
      break;
    default:
      break;
  }
  // The ampersand is still taken out of the text; just the underline is left off until the
  // keyboard cues are shown.
  if (AcceleratorCuesHidden(m_hWnd)) format |= DT_HIDEPREFIX;
  dc.SetBkMode(TRANSPARENT);
  const bool enabled = IsWindowEnabled();
  if (m_forcedDark)
    dc.SetTextColor(enabled ? ThemeColors.DialogChildText : ThemeColors.ForcedDarkDisabledText);
  else
    dc.SetTextColor(enabled ? ThemeColors.Text : ThemeColors.DisabledText);
  CFont* font = GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  dc.DrawText(text, &client, format);
  if (old) dc.SelectObject(old);
}

void CQMVThemeStatic::OnNcPaint() {
  if (!Painted()) {
    Default();
    return;
  }
  const DWORD type = GetStyle() & SS_TYPEMASK;
  // Other types return without Default, so the standard border is not drawn for them either while
  // this class paints.
  if (!IsEtched(type)) return;
  CWindowDC dc(this);
  DrawFlatEtch(&dc, type, WindowBox(this));
}

LRESULT CQMVThemeStatic::OnResizeSupport(WPARAM wParam, LPARAM lParam) {
  // Zero leaves the query unanswered. When it is answered, two of the four fields are written, and
  // the caller's likesClipping and needsRefresh stay as they were.
  if (!IsThemedDrawingOn() || wParam != kResizeQueryProperties || !lParam) return 0;
  auto* properties = reinterpret_cast<ResizeProperties*>(lParam);
  properties->askClipping = FALSE;
  properties->askRefresh = FALSE;
  return 1;
}

// QMV-ZUreda draws a system dialog's check box itself only while the toolkit
// draws themed; the main player always paints it in the fixed dark colours.
bool CQMVThemeRadioOrCheck::Painted() const {
  // With themed drawing off, a forced dark box gives true in the main player and false in the
  // second edition, where OnEraseBkgnd still lays the dark colours under the system's drawing.
  return IsThemedDrawingOn() || (m_forcedDark && !IsSecondEdition());
}

// The kind is read once, when the window is attached. A button of another type keeps kUnread, for
// which OnPaint draws no glyph.
void CQMVThemeRadioOrCheck::PreSubclassWindow() {
  switch (GetStyle() & BS_TYPEMASK) {
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      m_kind = kRadio;
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      m_kind = kCheck;
      break;
    case BS_3STATE:
    case BS_AUTO3STATE:
      m_kind = kThreeState;
      break;
    default:
      break;
  }
  CButton::PreSubclassWindow();
}

void CQMVThemeRadioOrCheck::TrackHot(CPoint point) {
  CRect client;
  GetClientRect(&client);
  CPoint screen = point;
  ClientToScreen(&screen);
  // Lying inside the client area is not enough: another window may cover the button at that point,
  // and then it must not look hot.
  const bool hot = client.PtInRect(point) && ::WindowFromPoint(screen) == m_hWnd;
  if (hot != m_hot) {
    m_hot = hot;
    Invalidate(TRUE);
  }
}

void CQMVThemeRadioOrCheck::OnMouseMove(UINT, CPoint point) {
  TrackHot(point);
  Default();
}

void CQMVThemeRadioOrCheck::OnMouseLeave() {
  // A client rectangle starts at 0,0, so this point is outside it and the hot state goes off.
  TrackHot(CPoint(-1, -1));
  Default();
}

void CQMVThemeRadioOrCheck::OnUpdateUIState(UINT, UINT elements) {
  // The invalidation just marks the area; the paint comes later, when Default has already stored
  // the new cue state.
  if (elements & (UISF_HIDEFOCUS | UISF_HIDEACCEL)) Invalidate(TRUE);
  Default();
}

void CQMVThemeRadioOrCheck::OnEnable(BOOL enable) {
  if (!Painted()) {
    Default();
    return;
  }
  EnableWithoutRedraw(this, enable);
  Invalidate(TRUE);
}

BOOL CQMVThemeRadioOrCheck::OnEraseBkgnd(CDC* dc) {
  // OnPaint covers the whole client area from its bitmap, so erasing first would just add flicker.
  if (Painted()) return TRUE;
  if (!m_forcedDark) return static_cast<BOOL>(Default());
  // A system dialog's check box the system draws: behind it the dialog's
  // own colours.
  InitThemeBrushes();
  dc->SetTextColor(ThemeColors.DialogChildText);
  dc->SetBkColor(ThemeColors.DialogChildBackground);
  CRect client;
  GetClientRect(&client);
  ::FillRect(dc->GetSafeHdc(), &client, ThemeForcedDarkBrush());
  return TRUE;
}

void CQMVThemeRadioOrCheck::OnPaint() {
  if (!Painted()) {
    Default();
    return;
  }
  // Created before the empty-size return, so the update region is validated even when there is
  // nothing to draw.
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  if (client.IsRectEmpty()) return;
  CDC dc;
  CBitmap buffer;
  dc.CreateCompatibleDC(&paint);
  buffer.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
  CBitmap* oldBuffer = dc.SelectObject(&buffer);

  HBRUSH background = nullptr;
  if (m_forcedDark) {
    InitThemeBrushes();
    dc.SetTextColor(ThemeColors.DialogChildText);
    dc.SetBkColor(ThemeColors.DialogChildBackground);
    background = ThemeForcedDarkBrush();
  } else {
    background = ParentDialogBrush(m_hWnd, dc.GetSafeHdc());
  }
  if (background) ::FillRect(dc.GetSafeHdc(), &client, background);

  const bool enabled = IsWindowEnabled();
  const bool focusCue = ::GetFocus() == m_hWnd && !FocusCuesHidden(m_hWnd);
  const int state = static_cast<int>(SendMessage(BM_GETCHECK));
  CString text;
  GetWindowText(text);
  const DWORD style = GetStyle();
  CFont* font = GetFont();

  // A push-like box is drawn as a button: any nonzero check state gives the pressed look, and the
  // indeterminate state is passed on separately.
  if (style & BS_PUSHLIKE) {
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    CQMVThemeButton::DrawButton(&dc, client, text, state != 0, m_hot, focusCue, false, state == kIndeterminate, false,
                                false, this);
    if (old) dc.SelectObject(old);
  } else {
    const int dpi = GetWindowDpi(m_hWnd);
    const int glyphWidth = ThemeWindowsVersionAtLeast(6, 2, 0) ? GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi)
                                                               : GetSystemMetrics(SM_CXMENUCHECK);
    const int glyphHeight = ThemeWindowsVersionAtLeast(6, 2, 0) ? GetSystemMetricsForDpi(SM_CYMENUCHECK, dpi)
                                                                : GetSystemMetrics(SM_CYMENUCHECK);
    CRect glyph, textArea = client;
    // Centres the glyph: in a client 20 high, a glyph of 13 runs from 3 to 16.
    glyph.top = (client.Height() - glyphHeight) / 2;
    glyph.bottom = glyph.top + glyphHeight;
    // The rounded glyph fills its whole square, where the images leave a
    // clear edge inside theirs: the label keeps the images' distance from it.
    const int gap = ThemeStyleWindows11 ? MulDiv(4, dpi, 96) : 2;
    if (style & BS_LEFTTEXT) {
      glyph.left = client.right - glyphWidth;
      textArea.right = glyph.left - gap;
    } else {
      glyph.left = client.left;
      textArea.left = glyph.left + glyphWidth + gap;
    }
    glyph.right = glyph.left + glyphWidth;
    if (m_kind <= kThreeState) {
      CheckGlyphRecord record;
      record.disabled = !enabled;
      HWND parent = ::GetParent(m_hWnd);
      DrawCheckOrRadio(parent ? parent : m_hWnd, state, m_hot, true, glyph, &dc, m_kind == kRadio, record);
    }
    if (!text.IsEmpty()) {
      CFont* old = font ? dc.SelectObject(font) : nullptr;
      UINT format;
      if (style & (BS_TOP | BS_BOTTOM | BS_VCENTER))
        format = (style & BS_MULTILINE) ? DT_VCENTER | DT_WORDBREAK : DT_VCENTER | DT_SINGLELINE;
      else
        format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
      // BS_CENTER is the left and right bits together, so it serves as the mask and must be
      // compared as a whole before BS_RIGHT.
      const DWORD horizontal = style & BS_CENTER;
      if (horizontal == BS_CENTER)
        format |= DT_CENTER;
      else if (horizontal == BS_RIGHT)
        format |= DT_RIGHT;
      CRect measured = textArea;
      dc.DrawText(text, &measured, format | DT_CALCRECT);
      // DT_CALCRECT shrinks the rectangle to the text, which is then placed by hand. With 100
      // pixels of room and a label 60 wide, centring shifts it by 20 and right alignment by 40.
      // Vertically the label is centred whatever the style says: 13 in 20 starts at 3.
      const int spareWidth = textArea.Width() - measured.Width();
      const int dx = horizontal == BS_CENTER ? spareWidth / 2 : horizontal == BS_RIGHT ? spareWidth : 0;
      measured.OffsetRect(textArea.left - measured.left + dx,
                          textArea.top - measured.top + (textArea.Height() - measured.Height()) / 2);
      if (m_forcedDark) {
        ::FillRect(dc.GetSafeHdc(), &measured, ThemeForcedDarkBrush());
      } else {
        HBRUSH brush = ParentDialogBrush(m_hWnd, dc.GetSafeHdc());
        // Set after the parent has been asked, since its answer may have changed this colour.
        dc.SetBkColor(ThemeColors.WindowBackground);
        if (brush) ::FillRect(dc.GetSafeHdc(), &measured, brush);
      }
      if (focusCue) {
        const COLORREF oldText = dc.SetTextColor(ThemeColors.ButtonFocusCue);
        ::FrameRect(dc.GetSafeHdc(), &measured, ThemeHalftoneBrush());
        dc.SetTextColor(oldText);
      }
      // QMV-ZUreda writes a system dialog's labels in the theme's own text colours.
      const bool dialogColours = m_forcedDark && !IsSecondEdition();
      const COLORREF oldText =
          dc.SetTextColor(enabled ? (dialogColours ? ThemeColors.DialogChildText : ThemeColors.Text)
                                  : (dialogColours ? ThemeColors.ForcedDarkDisabledText : ThemeColors.DisabledText));
      const int oldMode = dc.SetBkMode(TRANSPARENT);
      dc.DrawText(text, &measured, format);
      dc.SetBkMode(oldMode);
      dc.SetTextColor(oldText);
      if (old) dc.SelectObject(old);
    }
  }
  paint.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  // The bitmap is destroyed before the memory DC, being declared after it, and GDI does not delete
  // a bitmap that is still selected.
  dc.SelectObject(oldBuffer);
}
