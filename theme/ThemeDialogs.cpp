/*
 * Paints and lays out dialogs, property pages and sheets, dock bars and floating frames in the
 * theme's colours by answering their window messages. The dock bar's handlers check the modern
 * theme flag on every call and give way to the framework when it is off. EnableThemedDocking ties
 * the docking classes together: it names the floating frame class on the main window and creates
 * the dock bars for its sides. The options page frame shares one cached border brush with whoever
 * calls ThemeControlBorderBrush, and draws its border both when erasing and after painting.
 */
#include "theme/ThemeDialogs.h"

#include <cwchar>

#include "common/WindowHelpers.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/mfc/afxcmn.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeTabs.h"

IMPLEMENT_DYNAMIC(CQMVThemeDialog, CDialog)
IMPLEMENT_DYNCREATE(CQMVThemeResizablePropertyPage, CResizablePage)
IMPLEMENT_DYNAMIC(CQMVThemeResizablePropertySheet, CResizableSheet)
IMPLEMENT_DYNAMIC(CQMVThemeDockBar, CDockBar)
IMPLEMENT_DYNCREATE(CQMVThemeMiniDockFrameWnd, CMiniDockFrameWnd)

BEGIN_MESSAGE_MAP(CQMVThemeDialog, CDialog)
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeResizablePropertyPage, CResizablePage)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeResizablePropertySheet, CResizableSheet)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeDockBar, CDockBar)
ON_WM_ERASEBKGND()
ON_WM_NCPAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeMiniDockFrameWnd, CMiniDockFrameWnd)
ON_WM_CREATE()
ON_MESSAGE(WM_DPICHANGED, &CQMVThemeMiniDockFrameWnd::OnDpiChanged)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemePropPageFrame, CPropPageFrameDefault)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

// Null until first asked for, and again after a null is set; the next request then makes a brush
// from the palette as it stands at that moment.
HBRUSH g_controlBorderBrush = nullptr;

}  // namespace

// The handle stays owned by this cache. A caller that deleted it would leave the global pointing
// at a dead brush, which later calls would keep returning.
HBRUSH ThemeControlBorderBrush() {
  // Made with the toolkit's brushes, so that a theme change renews it too.
  InitThemeBrushes();
  if (!g_controlBorderBrush) g_controlBorderBrush = CreateSolidBrush(ThemeColors.ControlBorder);
  return g_controlBorderBrush;
}

// Takes ownership of the new brush and deletes the one held before. Setting the brush already held
// deletes nothing, as that would destroy the very handle being kept. Setting null empties the
// cache.
void SetThemeControlBorderBrush(HBRUSH brush) {
  if (g_controlBorderBrush && g_controlBorderBrush != brush) DeleteObject(g_controlBorderBrush);
  g_controlBorderBrush = brush;
}

// ---- Dialog ----

BOOL CQMVThemeDialog::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  EnableDarkFrame(this);
  return result;
}

// Returning FALSE leaves the message unconsumed, so MFC goes on to offer it to the parent windows.
// CDialog's version would instead treat Tab, arrows and Enter as navigation inside this embedded
// dialog.
BOOL CQMVThemeDialog::PreTranslateMessage(MSG* message) {
  if (m_passThrough) return FALSE;
  return CDialog::PreTranslateMessage(message);
}

HBRUSH CQMVThemeDialog::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (IsThemedDrawingOn()) return GetControlColorBrush(dc, child, type);
  return CDialog::OnCtlColor(dc, child, type);
}

void CQMVThemeDialog::OnHScroll(UINT code, UINT, CScrollBar* bar) {
  Default();
  // Sliders of these pages run with TBS_DOWNISLEFT; a key-up makes the
  // trackbar report the end of the scroll that the thumb's release did not.
  if (m_themeMode != kThemeAdjustedPage || code != SB_THUMBPOSITION || !bar) return;
  // The permanent lookup finds only controls that have a lasting CWnd object, so a slider without
  // one gets no key-up. The end-of-scroll notice that the key-up causes comes back here with a
  // different code and fails the test above, so this cannot loop.
  CWnd* sender = CWnd::FromHandlePermanent(bar->GetSafeHwnd());
  if (sender && sender->IsKindOf(RUNTIME_CLASS(CSliderCtrl))) sender->SendMessage(WM_KEYUP, VK_LEFT, 1);
}

// ---- Resizable page and sheet ----

BOOL CQMVThemeResizablePropertyPage::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect window;
  GetWindowRect(&window);
  // The size the page has at this point becomes its minimum: it can grow from there but not be
  // made smaller.
  SetMinTrackSize(window.Size());
  ThemeChildControls(this, kThemeOrdinary);
  return FALSE;
}

HBRUSH CQMVThemeResizablePropertyPage::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return CResizablePage::OnCtlColor(dc, child, type);
}

BOOL CQMVThemeResizablePropertySheet::OnInitDialog() {
  const BOOL result = CResizableSheet::OnInitDialog();
  m_bLayoutDone = TRUE;
  EnableDarkFrame(this);
  if (ThemeApp().modernTheme && GetSizeGripWnd()) SetSizeGripBkMode(TRANSPARENT);
  ThemeChildControls(this, kThemeOrdinary);
  return result;
}

INT_PTR CQMVThemeResizablePropertySheet::DoModal() {
  // The common controls library ignores pfnCallback unless this flag is set, and both must be in
  // the header before the base call creates the sheet.
  m_psh.dwFlags |= PSH_USECALLBACK;
  m_psh.pfnCallback = ThemedSheetCallback;
  return CResizableSheet::DoModal();
}

HBRUSH CQMVThemeResizablePropertySheet::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (!IsThemedDrawingOn()) return CResizableSheet::OnCtlColor(dc, child, type);
  return ThemedSheetCtlColor(dc, child);
}

// ---- Dock bar and floating frame ----

BOOL CQMVThemeDockBar::OnEraseBkgnd(CDC* dc) {
  if (!dc) return TRUE;
  if (!ThemeApp().modernTheme) return CDockBar::OnEraseBkgnd(dc);
  CRect clip;
  dc->GetClipBox(&clip);
  CBrush brush(ThemeColors.WindowBackground);
  CBrush* old = dc->SelectObject(&brush);
  dc->PatBlt(clip.left, clip.top, clip.Width(), clip.Height(), PATCOPY);
  // The brush has to leave the DC before its destructor runs, since GDI does not delete an object
  // properly while it is selected.
  dc->SelectObject(old);
  return TRUE;
}

void CQMVThemeDockBar::DoPaint(CDC* dc) {
  // The framework's bars fill their face while painting, not while erasing.
  if (!ThemeApp().modernTheme) {
    CDockBar::DoPaint(dc);
    return;
  }
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ThemeColors.WindowBackground);
}

void CQMVThemeDockBar::OnNcPaint() {
  if (!ThemeApp().modernTheme) {
    Default();
    return;
  }
  CWindowDC dc(this);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  // Converts screen coordinates to window ones, which the window DC uses. The client rectangle
  // must be moved first, because the next line zeroes window.left and window.top. With the window
  // at (100, 50) and the client at (102, 52), the client becomes (2, 2); in the other order it
  // would stay at (102, 52).
  client.OffsetRect(-window.left, -window.top);
  window.OffsetRect(-window.left, -window.top);
  // With the client area clipped out, the fill reaches just the border and does not wipe what the
  // client has painted.
  dc.ExcludeClipRect(&client);
  dc.FillSolidRect(&window, ThemeColors.WindowBackground);
}

bool EnableThemedDocking(CFrameWnd* frame, DWORD dockStyle) {
  if (!frame) return false;
  static constexpr struct {
    UINT id;
    DWORD style;
  } kSides[] = {{AFX_IDW_DOCKBAR_TOP, CBRS_TOP},
                {AFX_IDW_DOCKBAR_BOTTOM, CBRS_BOTTOM},
                {AFX_IDW_DOCKBAR_LEFT, CBRS_LEFT},
                {AFX_IDW_DOCKBAR_RIGHT, CBRS_RIGHT}};
  frame->m_pFloatingFrameClass = RUNTIME_CLASS(CQMVThemeMiniDockFrameWnd);
  for (const auto& side : kSides) {
    // Skips sides that were not asked for and sides that already have a bar, which makes repeated
    // calls harmless. For CBRS_TOP | CBRS_LEFT on a new frame, the top and left bars are made.
    if (!(side.style & dockStyle & CBRS_ALIGN_ANY) || frame->GetControlBar(side.id)) continue;
    auto* bar = new CQMVThemeDockBar;
    bar->m_bAutoDelete = TRUE;
    if (!bar->Create(frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | side.style, side.id)) {
      delete bar;
      return false;
    }
  }
  return true;
}

int CQMVThemeMiniDockFrameWnd::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  CQMVThemeUtil::EnableDarkFrame(this);
  return 0;
}

LRESULT CQMVThemeMiniDockFrameWnd::OnDpiChanged(WPARAM, LPARAM) {
  const LRESULT result = Default();
  RecalcLayout(TRUE);
  return result;
}

// Sizes the frame by the borders and caption of the window's own DPI. The base calculation is used
// when the DPI is unknown (zero) or the DPI-aware call fails. As in MFC, an adjustType of zero
// leaves the client edge out of the sum.
void CQMVThemeMiniDockFrameWnd::CalcWindowRect(LPRECT clientRect, UINT adjustType) {
  const int dpi = GetWindowDpi(m_hWnd);
  if (dpi) {
    DWORD exStyle = GetExStyle();
    if (adjustType == 0) exStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    if (DpiAdjustWindowRectEx(clientRect, GetStyle(), exStyle, static_cast<UINT>(dpi))) return;
  }
  CMiniDockFrameWnd::CalcWindowRect(clientRect, adjustType);
}

// ---- Options page frame ----

BOOL CQMVThemePropPageFrame::CreateFrameWindow(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // No background brush is registered, so erasing is left to OnEraseBkgnd. The two redraw styles
  // repaint the whole window on resizing; without them the old border line would remain inside an
  // enlarged frame.
  LPCTSTR className = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  return CWnd::Create(className, L"QMVTheme Page Frame", style, rect, parent, id);
}

void CQMVThemePropPageFrame::OnPaint() {
  CPaintDC dc(this);
  DrawFrame(&dc);
  // The frame drawing borders the client area in the system's shadow colour;
  // the border the erase drew is the one to keep.
  if (ThemeApp().modernTheme) {
    CRect client;
    GetClientRect(&client);
    ::FrameRect(dc.GetSafeHdc(), &client, ThemeControlBorderBrush());
  }
}

BOOL CQMVThemePropPageFrame::OnEraseBkgnd(CDC* dc) {
  BOOL result = TRUE;
  if (!CQMVThemeUtil::EraseThemedBackground(dc, this)) result = CPropPageFrameDefault::OnEraseBkgnd(dc);
  if (ThemeApp().modernTheme) {
    CRect client;
    GetClientRect(&client);
    ::FrameRect(dc->GetSafeHdc(), &client, ThemeControlBorderBrush());
  }
  return result;
}

void CQMVThemePropPageFrame::PaintCaption(CDC* dc, CRect rect, LPCTSTR caption, HICON) {
  FillGradientRectH(dc, rect, ThemeColors.SelectedBackground, ThemeColors.ContentBackground);
  rect.left += 2;
  const COLORREF oldText = dc->SetTextColor(ThemeColors.PageCaptionText);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  LOGFONTW logFont{};
  GetMessageFont(&logFont);
  // A negative height asks for character height without internal leading: a 30-pixel caption gives
  // -24. Since tmHeight includes that leading, the font can still be too tall, so the loop below
  // moves the height towards zero one pixel at a time until it fits or reaches 10.
  logFont.lfHeight = -static_cast<LONG>(0.8 * rect.Height());
  logFont.lfWeight = FW_BOLD;
  CFont font;
  font.CreateFontIndirect(&logFont);
  CFont* oldFont = dc->SelectObject(&font);
  TEXTMETRICW metrics{};
  dc->GetTextMetrics(&metrics);
  while (metrics.tmHeight > rect.Height() && std::abs(logFont.lfHeight) > 10) {
    logFont.lfHeight += 1;
    // The font must be out of the DC before it is deleted and made again.
    dc->SelectObject(oldFont);
    font.DeleteObject();
    font.CreateFontIndirect(&logFont);
    dc->SelectObject(&font);
    dc->GetTextMetrics(&metrics);
  }
  // Lifts the line by its descent less one pixel: with a descent of 5, the text starts 4 pixels
  // above the rectangle's top.
  rect.top = rect.top - metrics.tmDescent + 1;
  CString text;
  // A value that fits in 16 bits is a string resource ID carried in the pointer; reading it as
  // text would access an invalid address.
  if (IS_INTRESOURCE(caption))
    text.LoadString(static_cast<UINT>(reinterpret_cast<UINT_PTR>(caption)));
  else if (caption)
    text = caption;
  dc->DrawText(text, &rect, DT_SINGLELINE | DT_END_ELLIPSIS);
  dc->SelectObject(oldFont);
  dc->SetTextColor(oldText);
  dc->SetBkMode(oldMode);
}
