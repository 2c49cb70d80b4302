/*
 * Paints tab controls, list headers and status bars flat, and gives property sheets, COM property
 * pages and masked edits the theme's colours and borders. Most handlers test IsThemedDrawingOn
 * when the message arrives and hand it to Default otherwise, so a change of theme takes effect at
 * the next paint. Tabs and headers are composed in a memory bitmap; a header may instead leave its
 * painting to an owner window, and then its handlers invalidate the owner's area. The status bar
 * keeps its themed texts itself and draws them in OnPaint.
 */
#include "theme/ThemeTabs.h"

#include <algorithm>

#include "app/Edition.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"

#ifndef DFCS_SCROLLSIZEGRIP
#define DFCS_SCROLLSIZEGRIP 0x0008
#endif

IMPLEMENT_DYNAMIC(CQMVThemeTabCtrl, CTabCtrl)
IMPLEMENT_DYNAMIC(CQMVThemeHeaderCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CQMVThemePropertySheet, CPropertySheet)
IMPLEMENT_DYNAMIC(CQMVThemeMaskedEdit, CMFCMaskedEdit)

BEGIN_MESSAGE_MAP(CQMVThemeTabCtrl, CTabCtrl)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeHeaderCtrl, CHeaderCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CQMVThemeHeaderCtrl::OnCustomDraw)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_NOTIFY_REFLECT(HDN_BEGINTRACKW, &CQMVThemeHeaderCtrl::OnBeginTrack)
ON_NOTIFY_REFLECT(HDN_ENDTRACKW, &CQMVThemeHeaderCtrl::OnEndTrack)
ON_WM_WINDOWPOSCHANGING()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemePropertySheet, CPropertySheet)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeMaskedEdit, CMFCMaskedEdit)
ON_WM_NCPAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeStatusBar, CStatusBar)
ON_WM_NCPAINT()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
END_MESSAGE_MAP()

// ---- Tab control ----

HBRUSH CQMVThemeTabCtrl::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  // A null brush means the themed code does not answer for this child, and the standard handling
  // takes over.
  if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return static_cast<HBRUSH>(reinterpret_cast<HGDIOBJ>(Default()));
}

BOOL CQMVThemeTabCtrl::OnEraseBkgnd(CDC* dc) {
  if (IsSecondEdition()) {
    // QMV-ZUreda: behind the tabs the brush of the dialog that holds them;
    // while the toolkit does not draw themed the tabs' painting covers it.
    if (!IsThemedDrawingOn()) return TRUE;
    CRect client;
    GetClientRect(&client);
    if (HBRUSH brush = ParentDialogBrush(m_hWnd, dc->GetSafeHdc())) ::FillRect(dc->GetSafeHdc(), &client, brush);
    return TRUE;
  }
  if (!IsThemedDrawingOn()) return static_cast<BOOL>(Default());
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ThemeColors.WindowBackground);
  return TRUE;
}

void CQMVThemeTabCtrl::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC paint(this);
  // Paired with RestoreDC at the end, so the paint DC is given back in the state it came in.
  const int saved = paint.SaveDC();
  CRect client;
  GetClientRect(&client);
  CDC dc;
  CBitmap bitmap;
  dc.CreateCompatibleDC(&paint);
  bitmap.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
  CBitmap* oldBitmap = dc.SelectObject(&bitmap);
  // A new memory DC starts with default colours and mode, so the paint DC's are carried over.
  dc.SetBkColor(paint.GetBkColor());
  dc.SetTextColor(paint.GetTextColor());
  dc.SetBkMode(paint.GetBkMode());
  dc.BitBlt(0, 0, client.Width(), client.Height(), &paint, 0, 0, SRCCOPY);
  dc.FillSolidRect(&client, ThemeColors.WindowBackground);
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ oldFont = font ? ::SelectObject(dc.GetSafeHdc(), font) : nullptr;
  // With FALSE the message turns the control's rectangle into the page area inside it.
  CRect display = client;
  SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(static_cast<RECT*>(&display)));
  InitThemeBrushes();
  // Two nested frames around the page. For a page area of (4,24,196,96), the background frame lies
  // on (3,23,197,97) and the border on (2,22,198,98).
  display.InflateRect(1, 1);
  ::FrameRect(dc.GetSafeHdc(), &display, ThemeWindowBrush());
  display.InflateRect(1, 1);
  CBrush border(ThemeColors.TabBorder);
  dc.FrameRect(&display, &border);
  const int count = static_cast<int>(SendMessage(TCM_GETITEMCOUNT));
  const int selected = static_cast<int>(SendMessage(TCM_GETCURSEL));
  if (count > 0) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_TAB;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID());
    item.hwndItem = m_hWnd;
    item.hDC = dc.GetSafeHdc();
    item.itemAction = ODA_DRAWENTIRE;
    // The unselected tabs go first, from last to first, so the selected one can be drawn over
    // their edges afterwards.
    for (int i = count - 1; i >= 0; --i) {
      if (i == selected) continue;
      item.itemID = static_cast<UINT>(i);
      item.itemState = 0;
      SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item.rcItem));
      DrawItem(&item);
    }
    if (selected >= 0) {
      item.itemID = static_cast<UINT>(selected);
      item.itemState = ODS_SELECTED;
      SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item.rcItem));
      // The selected tab grows by two pixels up and down: (2,2,60,22) becomes (2,0,60,24). Being
      // drawn last, it stands out from the row and covers what lies under the added strips.
      item.rcItem.top -= 2;
      item.rcItem.bottom += 2;
      DrawItem(&item);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  }
  // The font belongs to the control and the bitmap is destroyed before its DC, so both are taken
  // out of the memory DC first.
  if (oldFont) ::SelectObject(dc.GetSafeHdc(), oldFont);
  dc.SelectObject(oldBitmap);
  paint.RestoreDC(saved);
}

// Turns the owner-draw structure into DrawTab's arguments. OnPaint calls it directly, with the
// memory DC in hDC.
void CQMVThemeTabCtrl::DrawItem(LPDRAWITEMSTRUCT item) {
  DrawTab(static_cast<int>(item->itemID), CRect(item->rcItem), (item->itemState & ODS_SELECTED) != 0,
          CDC::FromHandle(item->hDC));
}

void CQMVThemeTabCtrl::DrawTab(int item, const CRect& rect, bool selected, CDC* dc) {
  // The item number went through an unsigned itemID; the cast in DrawItem makes an invalid one -1
  // again.
  if (item == -1) return;
  // Zeroed, so a failed query leaves an empty label. Longer labels are cut to 1023 characters.
  WCHAR text[1024] = {};
  TCITEMW info{};
  info.mask = TCIF_TEXT | TCIF_STATE;
  info.pszText = text;
  info.cchTextMax = 1024;
  SendMessage(TCM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
  const COLORREF back = selected ? ThemeColors.WindowBackground : ThemeColors.TabInactiveBackground;
  dc->FillSolidRect(&rect, back);
  CPen pen(PS_SOLID, 1, ThemeColors.TabBorder);
  CPen* oldPen = dc->SelectObject(&pen);
  dc->MoveTo(rect.left, item == 0 ? rect.bottom - 1 : rect.bottom - 2);
  dc->LineTo(rect.left, rect.top);
  dc->LineTo(rect.right - 1, rect.top);
  // LineTo leaves out its end point. With a bottom of 24, the right edge of a selected tab ends on
  // row 22 and that of another tab on row 23. The bottom side gets no line, which leaves the
  // selected tab open towards the page.
  dc->LineTo(rect.right - 1, selected ? rect.bottom - 1 : rect.bottom);
  dc->SelectObject(oldPen);
  const COLORREF oldText = dc->SetTextColor(ThemeColors.Text);
  const COLORREF oldBack = dc->SetBkColor(back);
  CRect textRect = rect;
  textRect.left += 6;
  DrawTextBuffered(dc, text, textRect);
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

// ---- Header ----

void DrawSortArrow(HWND window, CDC* dc, const CRect& rect, bool ascending) {
  int dpi = window ? GetWindowDpi(window) : 0;
  // Without a window, or when its dpi comes back as zero, the DC's own resolution decides the
  // size.
  if (!dpi) dpi = dc->GetDeviceCaps(LOGPIXELSX);
  const float s = dpi < 120 ? 3.5f : dpi < 144 ? 4.0f : dpi < 192 ? 5.0f : 6.0f;
  // Centres the arrow and cuts to a whole pixel. At 96 dpi s is 3.5 and the arrow 8 wide, so in a
  // column of 100 it starts 46 from the left, with its tip at 49.5.
  const float x0 = static_cast<float>(static_cast<int>((rect.Width() - (2 * s + 1)) / 2) + rect.left);
  const float top = static_cast<float>(rect.top);
  Gdiplus::PointF points[3];
  if (ascending) {
    points[0] = {x0, top};
    points[1] = {x0 + s, top + s};
    points[2] = {x0 + 2 * s, top};
  } else {
    points[0] = {x0, top + s};
    points[1] = {x0 + s, top};
    points[2] = {x0 + 2 * s, top + s};
  }
  const COLORREF c = ThemeColors.HeaderSortArrow;
  Gdiplus::Graphics graphics(dc->GetSafeHdc());
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)), 1.0f);
  graphics.DrawLines(&pen, points, 3);
  // The second pass strengthens the smoothed edges: a pixel half covered by the first pass ends up
  // three quarters covered.
  graphics.DrawLines(&pen, points, 3);
}

int CQMVThemeHeaderCtrl::HitTest(CPoint point) {
  HDHITTESTINFO hit{};
  hit.pt = point;
  SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  // A miss gives -2 rather than -1, because -1 is the number PaintHeader uses for the empty strip
  // after the last column, which would otherwise be painted hot.
  return (hit.flags & HHT_ONHEADER) ? hit.iItem : -2;
}

void CQMVThemeHeaderCtrl::DrawHeaderItem(int item, CRect rect, CDC* dc) {
  const COLORREF back =
      (item == m_hotItem && !m_tracking) ? ThemeColors.HeaderHotBackground : ThemeColors.ContentBackground;
  const COLORREF oldText = dc->SetTextColor(ThemeColors.Text);
  const COLORREF oldBack = dc->SetBkColor(back);
  CRect drawn = rect;
  drawn.OffsetRect(0, -1);
  dc->FillSolidRect(&drawn, back);
  CPen pen(PS_SOLID, 1, ThemeColors.HeaderDivider);
  CPen* oldPen = dc->SelectObject(&pen);
  // The divider is drawn on a column's left side, so the first one goes without and gets just the
  // bottom line.
  if (item != 0) {
    dc->MoveTo(drawn.left, drawn.top);
    dc->LineTo(drawn.left, drawn.bottom - 1);
  } else {
    dc->MoveTo(drawn.left, drawn.bottom - 1);
  }
  dc->LineTo(drawn.right, drawn.bottom - 1);
  dc->SelectObject(oldPen);
  // The strip after the last column comes in as -1 and has no label to fetch.
  if (item >= 0) {
    WCHAR text[1024] = {};
    HDITEMW info{};
    info.mask = HDI_TEXT | HDI_FORMAT | HDI_STATE;
    info.pszText = text;
    info.cchTextMax = 1024;
    SendMessage(HDM_GETITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
    CString label;
    // The header may answer with a pointer of its own instead of filling the buffer, so the label
    // is read through info.pszText. That value can also be a string resource number, which is
    // loaded, or null, which gives an empty label.
    if (IS_INTRESOURCE(info.pszText) && info.pszText)
      label.LoadString(static_cast<UINT>(reinterpret_cast<UINT_PTR>(info.pszText)));
    else
      label = info.pszText ? info.pszText : L"";
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    CRect textRect = rect;
    switch (info.fmt & HDF_JUSTIFYMASK) {
      case HDF_CENTER:
        format |= DT_CENTER;
        break;
      case HDF_RIGHT:
        format |= DT_RIGHT;
        // The six pixels keep the label off the column's edge. Centred text needs no such margin.
        textRect.right -= 6;
        break;
      default:
        textRect.left += 6;
        break;
    }
    dc->DrawText(label, &textRect, format);
    if (info.fmt & (HDF_SORTUP | HDF_SORTDOWN)) DrawSortArrow(m_hWnd, dc, textRect, (info.fmt & HDF_SORTUP) != 0);
  }
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

// Draws the header into a DC of its own or of the owner. offset leads from header to target
// coordinates, and update is in target coordinates, since it is compared with rectangles already
// moved.
void CQMVThemeHeaderCtrl::PaintHeader(CDC* dc, CPoint offset, const CRect& update) {
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ oldFont = font ? ::SelectObject(dc->GetSafeHdc(), font) : nullptr;
  CRect client;
  GetClientRect(&client);
  const int count = GetItemCount();
  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  // Looked up from the real cursor position at each paint, so the hot column is right even when
  // columns moved under a resting mouse.
  m_hotItem = HitTest(cursor);
  int right = 0;
  CRect meet;
  for (int i = 0; i < count; ++i) {
    CRect rect;
    GetItemRect(i, &rect);
    rect.OffsetRect(offset);
    if (meet.IntersectRect(&rect, &update)) DrawHeaderItem(i, rect, dc);
    // Stored without the offset, which rest receives below: with an offset of 30, a column ending
    // at 150 is kept as 120 and moved back to 150. The maximum is needed because columns can be
    // displayed in another order than their numbers.
    right = std::max<int>(right, rect.right - offset.x);
  }
  // When the columns reach past the client area, this rectangle is empty or inverted, the
  // intersection fails and no strip is drawn.
  CRect rest = count == 0 ? client : CRect(right, client.top, client.right + 1, client.bottom);
  rest.OffsetRect(offset);
  if (meet.IntersectRect(&rest, &update)) DrawHeaderItem(-1, rest, dc);
  if (oldFont) ::SelectObject(dc->GetSafeHdc(), oldFont);
}

void CQMVThemeHeaderCtrl::OnCustomDraw(tagNMHDR* header, LRESULT* result) {
  *result = 0;
  // The full gate: the Windows 10 light palette keeps the native header (its
  // table holds no colours to draw with).
  if (!IsThemedDrawingOn()) return;
  // Serves the painting that OnPaint leaves to Default, such as that of a header with a filter
  // bar. The first stage asks for a notification per item; the item stage draws the column and
  // skips the system's drawing of it.
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
  if (draw->dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
  } else if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
    CRect rect;
    GetItemRect(static_cast<int>(draw->dwItemSpec), &rect);
    DrawHeaderItem(static_cast<int>(draw->dwItemSpec), rect, CDC::FromHandle(draw->hdc));
    *result = CDRF_SKIPDEFAULT;
  }
}

void CQMVThemeHeaderCtrl::OnPaint() {
  if (!IsThemedDrawingOn() || (GetStyle() & HDS_FILTERBAR)) {
    Default();
    return;
  }
  if (OwnerPaints()) {
    CRect clip;
    ::GetUpdateRect(m_hWnd, &clip, FALSE);
    if (!clip.IsRectEmpty()) {
      // Validated before the owner is asked to repaint. Without this the update region would
      // remain and WM_PAINT would keep coming.
      ValidateRect(&clip);
      CWnd* owner = m_owner->OwnerWindow();
      MapWindowPoints(owner, &clip);
      // The owner repaints its buffer; the header itself stays valid.
      owner->RedrawWindow(&clip, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
    }
    return;
  }
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CRect clip;
  // PaintHeader skips columns outside this box. The copy of the full bitmap below is clipped by
  // the paint DC, so the skipped parts do not reach the screen.
  paint.GetClipBox(&clip);
  CDC dc;
  CBitmap bitmap;
  dc.CreateCompatibleDC(&paint);
  bitmap.CreateCompatibleBitmap(&paint, client.Width(), client.Height());
  CBitmap* old = dc.SelectObject(&bitmap);
  PaintHeader(&dc, CPoint(0, 0), clip);
  paint.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  dc.SelectObject(old);
}

BOOL CQMVThemeHeaderCtrl::OnEraseBkgnd(CDC*) {
  if (OwnerPaints()) return TRUE;
  return static_cast<BOOL>(Default());
}

void CQMVThemeHeaderCtrl::OnWindowPosChanging(WINDOWPOS* position) {
  // Stops Windows from copying the old pixels when the header moves or is resized, as the owner
  // draws it anew. The flag has to be set before Default sees the structure.
  if (OwnerPaints() && position) position->flags |= SWP_NOCOPYBITS;
  Default();
}

void CQMVThemeHeaderCtrl::OnBeginTrack(tagNMHDR*, LRESULT* result) {
  // A zero result lets the drag go ahead; a nonzero one would forbid it.
  m_tracking = true;
  *result = 0;
}

void CQMVThemeHeaderCtrl::OnEndTrack(tagNMHDR*, LRESULT* result) {
  m_tracking = false;
  *result = 0;
}

// An owner's area is just marked and painted with its next WM_PAINT, while a header that paints
// itself is redrawn at once.
void CQMVThemeHeaderCtrl::RepaintForHot() {
  if (OwnerPaints()) {
    CWnd* owner = m_owner->OwnerWindow();
    CRect rect;
    GetWindowRect(&rect);
    owner->ScreenToClient(&rect);
    owner->RedrawWindow(&rect, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
  } else {
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
}

void CQMVThemeHeaderCtrl::OnMouseMove(UINT flags, CPoint point) {
  // With the left button held the hot column stays as it was, since the mouse may be dragging a
  // divider or a column.
  if (!(flags & MK_LBUTTON)) {
    // The hot column goes cold when the mouse leaves: ask to be told.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
    const int hot = HitTest(point);
    if (hot != m_hotItem) {
      m_hotItem = hot;
      RepaintForHot();
    }
  }
  Default();
}

void CQMVThemeHeaderCtrl::OnMouseLeave() {
  // Both -1 and -2 mean that no column is hot, so nothing needs repainting.
  if (m_hotItem >= 0) {
    m_hotItem = -1;
    RepaintForHot();
  }
  Default();
}

// ---- Property sheet and masked edit ----

INT_PTR CQMVThemePropertySheet::DoModal() {
  // The callback has to be in the sheet's header before the base class creates the window, and
  // m_modal before OnInitDialog reads it.
  m_psh.dwFlags |= PSH_USECALLBACK;
  m_psh.pfnCallback = ThemedSheetCallback;
  m_modal = true;
  return CPropertySheet::DoModal();
}

BOOL CQMVThemePropertySheet::OnInitDialog() {
  // The base class goes first, so that the sheet's controls exist when they are themed. A sheet
  // not started by DoModal leaves m_modal as it was and so may keep its standard frame.
  const BOOL result = CPropertySheet::OnInitDialog();
  if (IsThemedDrawingOn()) {
    ThemeChildControls(this, kThemeOrdinary);
    if (m_modal) EnableDarkFrame(this);
  }
  return result;
}

// ---- The themed COM page ----

IMPLEMENT_DYNAMIC(CQMVThemeComPropertyPage, CComPropertyPage)

BEGIN_MESSAGE_MAP(CQMVThemeComPropertyPage, CComPropertyPage)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

// One value for the whole process: set it before a page is initialised, as OnInitDialog reads it
// to choose the theming mode.
CLSID& PageOwnerClsid() {
  static CLSID owner{};
  return owner;
}

// An outside video renderer whose pages' "Default" buttons reset the page.
constexpr CLSID kDefaultButtonPageOwner = {
    0x71F080AA, 0x8661, 0x4093, {0xB1, 0x5E, 0x4F, 0x69, 0x03, 0xE7, 0x7D, 0x0A}};
// The kernel-streaming proxy, whose pages' sliders need adjusting.
constexpr CLSID kProxyPageOwner = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

}  // namespace

void SetThemePageOwnerClsid(const CLSID& clsid) { PageOwnerClsid() = clsid; }
const CLSID& ThemePageOwnerClsid() { return PageOwnerClsid(); }

// Clears the shared owner so that it does not carry over to the next page.
CQMVThemeComPropertyPage::~CQMVThemeComPropertyPage() { PageOwnerClsid() = CLSID{}; }

BOOL CQMVThemeComPropertyPage::OnInitDialog() {
  // Calls CDialog directly, not the immediate base class, then activates the hosted page; the
  // theming comes last and covers the child windows present by then.
  CDialog::OnInitDialog();
  ActivateHostedPage();
  const CLSID& owner = PageOwnerClsid();
  const int mode = owner == kDefaultButtonPageOwner ? kThemeDefaultButtonPage
                   : owner == kProxyPageOwner       ? kThemeAdjustedPage
                                                    : kThemeOrdinary;
  ThemeChildControls(this, mode);
  // The framework does not move the focus.
  return 0;
}

HBRUSH CQMVThemeComPropertyPage::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  // The theme's brush wins; with none, the base page decides.
  if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return CComPropertyPage::OnCtlColor(dc, child, type);
}

HBRUSH ThemedSheetCtlColor(CDC* dc, CWnd* child) {
  // Null tells the caller that the theme has no answer and the standard colours apply.
  if (!IsThemedDrawingOn()) return nullptr;
  InitThemeBrushes();
  LRESULT reflected = 0;
  // The child control gets the first say through message reflection, and the sheet's colours are
  // used when it does not answer.
  if (child && CWnd::ReflectLastMsg(child->GetSafeHwnd(), &reflected)) return reinterpret_cast<HBRUSH>(reflected);
  dc->SetTextColor(ThemeColors.Text);
  dc->SetBkColor(ThemeColors.PropertySheetBackground);
  return ThemeSheetBrush();
}

HBRUSH CQMVThemePropertySheet::OnCtlColor(CDC* dc, CWnd* child, UINT) {
  if (!IsThemedDrawingOn()) return static_cast<HBRUSH>(reinterpret_cast<HGDIOBJ>(Default()));
  return ThemedSheetCtlColor(dc, child);
}

void CQMVThemeMaskedEdit::PreSubclassWindow() {
  CMFCMaskedEdit::PreSubclassWindow();
  if (!IsThemedDrawingOn()) return;
  // The frame change makes Windows recompute the client area, so the rectangle read below already
  // fits the thinner edge. Deflated by two, a client of 100 by 20 gives a text area of
  // (2,2,98,18).
  ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_STATICEDGE, SWP_FRAMECHANGED);
  CRect format;
  GetClientRect(&format);
  format.DeflateRect(2, 2);
  SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&format)));
}

void CQMVThemeMaskedEdit::OnNcPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CWindowDC dc(this);
  CRect rect;
  GetWindowRect(&rect);
  rect.OffsetRect(-rect.left, -rect.top);
  // The one-pixel frame takes the place of the static edge set in PreSubclassWindow.
  CBrush border(ThemeColors.EditBorder);
  dc.FrameRect(&rect, &border);
}

// ---- Status bar ----

void CQMVThemeStatusBar::PreSubclassWindow() {
  CStatusBar::PreSubclassWindow();
  if (IsThemedDrawingOn()) ModifyStyleEx(0, WS_EX_STATICEDGE);
}

// Themed texts are kept in m_partTexts and drawn by OnPaint; otherwise the control stores and
// draws them itself.
void CQMVThemeStatusBar::SetPartText(int part, const CString& text) {
  if (IsThemedDrawingOn()) {
    m_partTexts[part] = text;
    Invalidate(TRUE);
  } else {
    SendMessage(SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.GetString()));
  }
}

void CQMVThemeStatusBar::FitChildToPart() {
  // Does nothing until a child with a live window and a valid part number are set, as OnSize may
  // run before that.
  if (!m_fittedChild || !m_fittedChild->GetSafeHwnd() || m_fittedPart < 0) return;
  CRect rect;
  SendMessage(SB_GETRECT, static_cast<WPARAM>(m_fittedPart), reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect)));
  // One pixel is left free on each side, so the child does not cover the separator that OnPaint
  // draws in the part's last column.
  rect.DeflateRect(1, 1);
  m_fittedChild->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CQMVThemeStatusBar::OnNcPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CWindowDC dc(this);
  CRect window;
  GetWindowRect(&window);
  window.OffsetRect(-window.left, -window.top);
  const int parts = static_cast<int>(SendMessage(SB_GETPARTS));
  for (int i = 0; i < parts; ++i) {
    CRect part;
    if (!SendMessage(SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(static_cast<RECT*>(&part)))) continue;
    part.left += 1;
    part.top += 1;
    part.bottom -= 1;
    if (i == parts - 1) part.right -= 1;
    // Cuts the parts out of the clip, so the fill below colours the edges and gaps without wiping
    // the texts. A part of (0,2,100,22) is excluded as (1,3,100,21), or with a right side of 99 if
    // it is the last.
    dc.ExcludeClipRect(&part);
  }
  if (GetStyle() & SBARS_SIZEGRIP) {
    // The strip at the right end, as wide as a scaled scroll bar, is spared too, because OnPaint
    // draws the size grip there.
    const int grip = WindowDpiScale::ForWindow(m_hWnd).ScaledSystemMetric(SM_CXVSCROLL);
    dc.ExcludeClipRect(window.right - grip, window.top, window.right, window.bottom);
  }
  dc.FillSolidRect(&window, ThemeColors.StatusBarBackground);
  dc.SelectClipRgn(nullptr);
}

BOOL CQMVThemeStatusBar::OnEraseBkgnd(CDC* dc) {
  if (!IsThemedDrawingOn()) return static_cast<BOOL>(Default());
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ThemeColors.StatusBarBackground);
  return TRUE;
}

void CQMVThemeStatusBar::OnPaint() {
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ThemeColors.StatusBarBackground);
  CFont font;
  CFont* oldFont = nullptr;
  if (CQMVThemeUtil::GetMetricFont(font, this, kStatusFont)) oldFont = dc.SelectObject(&font);
  dc.SetBkColor(ThemeColors.StatusBarBackground);
  dc.SetTextColor(ThemeColors.Text);
  const int parts = static_cast<int>(SendMessage(SB_GETPARTS));
  for (int i = 0; i < parts; ++i) {
    CRect part;
    if (!SendMessage(SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(static_cast<RECT*>(&part)))) continue;
    // Uses find rather than the index operator, which would add an empty entry for each part
    // without a text.
    auto found = m_partTexts.find(i);
    const CString text = found != m_partTexts.end() ? found->second : CString();
    CRect textRect = part;
    textRect.left += 4;
    dc.DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The separator takes the last pixel column of its part, and the last part goes without one.
    if (i < parts - 1) dc.FillSolidRect(part.right - 1, part.top, 1, part.Height(), ThemeColors.StatusBarSeparator);
  }
  if (GetStyle() & SBARS_SIZEGRIP) {
    HTHEME theme = OpenThemeData(m_hWnd, L"Status");
    if (theme) {
      SIZE size{};
      // The grip's size comes from the visual style and is set against the bottom right corner.
      // Without a theme handle, the classic grip is drawn at the scaled scroll bar size instead,
      // cut to the client area.
      GetThemePartSize(theme, dc.GetSafeHdc(), 3, 0, nullptr, TS_DRAW, &size);
      CRect grip(client.right - size.cx, client.bottom - size.cy, client.right, client.bottom);
      DrawThemeBackground(theme, dc.GetSafeHdc(), 3, 0, &grip, nullptr);
      CloseThemeData(theme);
    } else {
      const WindowDpiScale scale = WindowDpiScale::ForWindow(m_hWnd);
      CRect grip(client.right - scale.ScaledSystemMetric(SM_CXVSCROLL) - 1,
                 client.bottom - scale.ScaledSystemMetric(SM_CYHSCROLL) - 1, client.right, client.bottom);
      grip.IntersectRect(&grip, &client);
      ::DrawFrameControl(dc.GetSafeHdc(), &grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    }
  }
  // The local font is destroyed before the DC, so it must be taken out of it here.
  if (oldFont) dc.SelectObject(oldFont);
}

void CQMVThemeStatusBar::OnSize(UINT, int, int) {
  // The control lays out its parts first, because FitChildToPart reads the new part rectangle from
  // it.
  Default();
  FitChildToPart();
  Invalidate(TRUE);
}
