/*
 * Paints and sizes tooltips in the theme's colours and gives a tree view the same look, down to
 * its items, non-client area and tips. One text routine serves both measuring and painting, so a
 * tip's window fits what is later drawn in it. The tree holds two tips: one it creates and feeds
 * with relayed messages, and the control's own, which it subclasses. Handlers test the
 * themed-drawing switch when they run and otherwise hand the message to the control, so the switch
 * can change while windows exist.
 */
#include "theme/ThemeToolTip.h"

#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CQMVThemeToolTipCtrl, CToolTipCtrl)
IMPLEMENT_DYNAMIC(CQMVThemeTreeCtrl, CTreeCtrl)

BEGIN_MESSAGE_MAP(CQMVThemeToolTipCtrl, CToolTipCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CREATE()
ON_WM_WINDOWPOSCHANGING()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeTreeCtrl, CTreeCtrl)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CQMVThemeTreeCtrl::OnThemeChanged)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CQMVThemeTreeCtrl::OnCustomDraw)
ON_WM_ERASEBKGND()
ON_WM_NCPAINT()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {

constexpr int kMarginX = 6;
constexpr int kMarginY = 2;

}  // namespace

// Both modes take the margins off the rectangle and put them back afterwards, so text measuring
// 100 by 16 gives 112 by 20. A maximum width of -1 means no limit and a single line; otherwise the
// text wraps at the rectangle's width. DT_NOPREFIX keeps ampersands visible.
void CQMVThemeToolTipCtrl::DrawTipText(CDC* dc, CWnd* tip, CRect& rect, bool measureOnly) {
  HFONT font = reinterpret_cast<HFONT>(tip->SendMessage(WM_GETFONT));
  HGDIOBJ oldFont = font ? ::SelectObject(dc->GetSafeHdc(), font) : nullptr;
  CString text;
  tip->GetWindowText(text);
  const int maxWidth = static_cast<int>(tip->SendMessage(TTM_GETMAXTIPWIDTH));
  rect.DeflateRect(kMarginX, kMarginY);
  UINT format;
  if (maxWidth != -1)
    format = DT_WORDBREAK | DT_NOPREFIX;
  else
    format = measureOnly ? DT_SINGLELINE | DT_NOPREFIX : DT_SINGLELINE | DT_NOPREFIX | DT_CENTER | DT_VCENTER;
  if (measureOnly) format |= DT_CALCRECT;
  dc->DrawText(text, &rect, format);
  rect.InflateRect(kMarginX, kMarginY);
  // Recorded by painting alone, so a measuring pass cannot disturb the last painted position.
  if (!measureOnly) m_textRect = rect;
  if (oldFont) ::SelectObject(dc->GetSafeHdc(), oldFont);
}

void CQMVThemeToolTipCtrl::OnPaint() {
  // This test comes before CPaintDC is made, because constructing one validates the update region
  // and the default painting would then have nothing to draw.
  if (!IsThemedDrawingOn()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ThemeColors.MenuBackground);
  CBrush border(ThemeColors.ToolTipBorder);
  dc.FrameRect(&client, &border);
  dc.SetTextColor(ThemeColors.Text);
  dc.SetBkMode(TRANSPARENT);
  DrawTipText(&dc, this, client, false);
}

BOOL CQMVThemeToolTipCtrl::OnEraseBkgnd(CDC*) {
  if (!IsThemedDrawingOn()) return static_cast<BOOL>(Default());
  // OnPaint fills the whole client area, so erasing first would only add flicker.
  return TRUE;
}

int CQMVThemeToolTipCtrl::OnCreate(LPCREATESTRUCT) { return Default() == -1 ? -1 : 0; }

void CQMVThemeToolTipCtrl::OnWindowPosChanging(WINDOWPOS* position) {
  // The control's own handling runs first; the size written below then replaces its choice.
  Default();
  if (!IsThemedDrawingOn() || !position || (position->flags & SWP_NOSIZE) || GetWindowTextLength() == 0) return;
  // The tip is as large as its text drawn with this tip's margins; lines
  // wrap at the maximum width when there is one.
  const int maxWidth = static_cast<int>(SendMessage(TTM_GETMAXTIPWIDTH));
  CClientDC dc(this);
  // Adding both margins here cancels the deflation in DrawTipText: a maximum width of 200 starts
  // as 212 and leaves the text exactly 200 to wrap in.
  CRect measured(0, 0, maxWidth != -1 ? maxWidth + 2 * kMarginX : 0, 0);
  DrawTipText(&dc, this, measured, true);
  position->cx = measured.Width();
  position->cy = measured.Height();
}

void UpdateHitTestToolTip(CWnd* control, CQMVThemeToolTipCtrl& tip, INT_PTR& lastTool, CPoint point) {
  if (!IsThemedDrawingOn() || !tip.GetSafeHwnd()) return;
  TTTOOLINFOW info{};
  info.cbSize = sizeof(info);
  const INT_PTR tool = control->OnToolHitTest(point, &info);
  // Moves within the same tool stop here, so a tip already showing is not torn down and restarted.
  if (tool == lastTool) return;
  if (tip.GetToolCount() > 0) {
    TTTOOLINFOW old{};
    old.cbSize = sizeof(old);
    old.hwnd = control->GetSafeHwnd();
    // Tools are identified by window and id, so the old one must be deleted while lastTool still
    // holds its id.
    old.uId = static_cast<UINT_PTR>(lastTool);
    tip.SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
    tip.Activate(FALSE);
  }
  lastTool = -1;
  // Both -1 and 0 count as no tool; MFC's AddTool needs a nonzero id when it is given a rectangle.
  if (tool != -1 && tool != 0) {
    lastTool = tool;
    CRect client;
    control->GetClientRect(&client);
    tip.AddTool(control, LPSTR_TEXTCALLBACKW, &client, static_cast<UINT_PTR>(tool));
    tip.Activate(TRUE);
  }
}

CQMVThemeTreeCtrl::CQMVThemeTreeCtrl() {
  if (IsThemedDrawingOn()) m_borderBrush.CreateSolidBrush(ThemeColors.InlineEditBorder);
}

CQMVThemeTreeCtrl::~CQMVThemeTreeCtrl() {
  // The hit-test tip was created by this object and is destroyed with it; the other window belongs
  // to the tree control, so it is only detached.
  if (m_hitTip.GetSafeHwnd()) m_hitTip.DestroyWindow();
  if (m_treeTip.GetSafeHwnd()) m_treeTip.UnsubclassWindow();
  ReleaseTracking();
}

void CQMVThemeTreeCtrl::ApplyTheme() {
  CQMVThemeUtil::SetExplorerTheme(m_hWnd);
  SendMessage(TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER, TVS_EX_DOUBLEBUFFER);
  if (!IsThemedDrawingOn()) {
    SendMessage(TVM_SETLINECOLOR, 0, static_cast<LPARAM>(CLR_DEFAULT));
    return;
  }
  SendMessage(TVM_SETLINECOLOR, 0, static_cast<LPARAM>(ThemeColors.TreeLine));
  if (!m_treeTip.GetSafeHwnd()) {
    HWND own = reinterpret_cast<HWND>(SendMessage(TVM_GETTOOLTIPS));
    // A window already in MFC's permanent map cannot be subclassed by a second object, so such a
    // tip is left alone.
    if (own && !CWnd::FromHandlePermanent(own)) m_treeTip.SubclassWindow(own);
  }
}

BOOL CQMVThemeTreeCtrl::PreCreateWindow(CREATESTRUCT& create) {
  if (IsThemedDrawingOn()) create.dwExStyle |= WS_EX_CLIENTEDGE;
  return CTreeCtrl::PreCreateWindow(create);
}

BOOL CQMVThemeTreeCtrl::PreTranslateMessage(MSG* message) {
  if (IsThemedDrawingOn()) {
    // Created on the first message that arrives with themed drawing on; until then
    // UpdateHitTestToolTip returns early.
    if (!m_hitTip.GetSafeHwnd()) m_hitTip.Create(this, TTS_ALWAYSTIP);
    if (m_hitTip.GetSafeHwnd()) m_hitTip.RelayEvent(message);
  }
  return CTreeCtrl::PreTranslateMessage(message);
}

LRESULT CQMVThemeTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsThemedDrawingOn()) HandleNcMouseMessage(m_hWnd, message, wParam, lParam);
  return CTreeCtrl::WindowProc(message, wParam, lParam);
}

LRESULT CQMVThemeTreeCtrl::OnThemeChanged(WPARAM, LPARAM) {
  ApplyTheme();
  return 0;
}

void CQMVThemeTreeCtrl::OnCustomDraw(tagNMHDR* header, LRESULT* result) {
  *result = 0;
  if (!IsThemedDrawingOn()) return;
  auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
  CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // The background is filled here because OnEraseBkgnd skips it. The result then asks for a
      // notification per item, without which the stage below would not arrive.
      dc->FillSolidRect(&draw->nmcd.rc, ThemeColors.ContentBackground);
      *result = CDRF_NOTIFYITEMDRAW;
      break;
    case CDDS_ITEMPREPAINT: {
      // Keeps the original flags: those in the structure may be cleared next, to stop the control
      // drawing its own highlight, yet the background choice still needs them. Focus wins over
      // hot, so an item with both gets TreeFocusBackground, and one that is merely selected gets
      // the content background.
      const UINT state = draw->nmcd.uItemState;
      if (!CQMVThemeUtil::CanUseExplorerStyle()) draw->nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS | CDIS_HOT);
      draw->clrTextBk = (state & CDIS_FOCUS)  ? ThemeColors.TreeFocusBackground
                        : (state & CDIS_HOT) ? ThemeColors.TreeHotBackground
                                             : ThemeColors.ContentBackground;
      draw->clrText = ((draw->nmcd.uItemState & CDIS_DISABLED) || !IsWindowEnabled()) ? ThemeColors.DisabledText
                                                                                       : ThemeColors.Text;
      if (state & CDIS_HOT) {
        CFont* font = GetFont();
        // Selecting a font into the DC must be reported with CDRF_NEWFONT for the control to use
        // it.
        if (font) dc->SelectObject(font);
        *result = CDRF_NEWFONT;
      }
      break;
    }
    default:
      break;
  }
}

BOOL CQMVThemeTreeCtrl::OnEraseBkgnd(CDC*) {
  if (!IsThemedDrawingOn()) return static_cast<BOOL>(Default());
  return TRUE;
}

void CQMVThemeTreeCtrl::OnNcPaint() {
  if (IsThemedDrawingOn())
    ScrollBarNcPaint(m_hWnd);
  else
    Default();
}

void CQMVThemeTreeCtrl::OnMouseMove(UINT, CPoint point) {
  // The control handles the move first; the tip update checks the themed-drawing switch itself.
  Default();
  UpdateHitTestToolTip(this, m_hitTip, m_lastTool, point);
}

BOOL CQMVThemeTreeCtrl::OnMouseWheel(UINT, short, CPoint) {
  // Scrolling moves items under a still cursor with no mouse move, so the hit test is repeated
  // after the control has scrolled, with the cursor converted to client coordinates.
  const BOOL result = static_cast<BOOL>(Default());
  if (IsThemedDrawingOn()) {
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    UpdateHitTestToolTip(this, m_hitTip, m_lastTool, cursor);
  }
  return result;
}
