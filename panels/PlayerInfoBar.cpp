/*
 * Shows lines of a label and a value as pairs of child windows held in two vectors, where entry i
 * of both makes up line i. SetLine finds a line by its label's window text and changes, adds or
 * removes it; an added or removed line goes through Relayout, and CalcFixedLayout works out the
 * height from the line count. The values are tools of one of two tool tips, picked by the current
 * look, and OnPaint fills what the children leave free.
 */
#include "panels/PlayerInfoBar.h"

#include <algorithm>

#include "platform/base/winbase.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"

IMPLEMENT_DYNAMIC(CPlayerInfoBar, CDialogBar)

BEGIN_MESSAGE_MAP(CPlayerInfoBar, CDialogBar)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CPlayerInfoBar::OnThemeChanged)
END_MESSAGE_MAP()

namespace {

constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_OWNERDRAW;
constexpr UINT kLabelId = 0xFFFF;

CString TextOf(const CWnd& wnd) {
  CString text;
  if (wnd.GetSafeHwnd()) wnd.GetWindowText(text);
  return text;
}

}  // namespace

CPlayerInfoBar::CPlayerInfoBar(IBarOwner* owner) : m_owner(owner) {
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent) { OnDpiChanged(); });
}

CPlayerInfoBar::~CPlayerInfoBar() {
  m_labels.clear();
  m_values.clear();
  if (m_tip.GetSafeHwnd()) m_tip.DestroyWindow();
  if (m_themedTip.GetSafeHwnd()) m_themedTip.DestroyWindow();
}

// The status font comes at the system's DPI; the lines scale it to the main
// window's.
WindowDpiScale CPlayerInfoBar::Scale() const {
  WindowDpiScale scale;
  scale.dpiX = m_owner->BarDpiX();
  scale.dpiY = m_owner->BarDpiY();
  scale.systemDpiX = scale.systemDpiY = static_cast<int>(GetDpiForSystem());
  return scale;
}

// The border bits are taken off because OnPaint draws the bar's edge itself. The tool tip comes
// last, as it needs the bar's window for its parent.
BOOL CPlayerInfoBar::Create(CWnd* parent, UINT id) {
  if (!CDialogBar::Create(parent, kTemplateId, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM, id)) return FALSE;
  m_dwStyle &= ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  CreateToolTips();
  return TRUE;
}

BOOL CPlayerInfoBar::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CDialogBar::PreCreateWindow(cs)) return FALSE;
  m_dwStyle &= ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  return TRUE;
}

// Chosen anew on each call. After the look's setting changes, the tip it names may have no window
// until OnThemeChanged makes one, which is why callers test the handle first.
CToolTipCtrl& CPlayerInfoBar::CurrentTip() {
  return m_owner->BarSettings().modernTheme ? static_cast<CToolTipCtrl&>(m_themedTip) : m_tip;
}

void CPlayerInfoBar::CreateToolTips() {
  CToolTipCtrl& tip = CurrentTip();
  if (tip.GetSafeHwnd()) return;
  if (!tip.Create(this, TTS_NOPREFIX)) return;
  tip.Activate(TRUE);
  // Long values wrap rather than run across the screen.
  tip.SetMaxTipWidth(MulDiv(500, m_owner->BarDpiX(), 96));
  tip.SetDelayTime(TTDT_AUTOPOP, 10000);
}

// The value's window itself is the tool, and ToolTipText finds the tool by that same handle.
void CPlayerInfoBar::AddTool(CStatusLabel& value, const CString& text) {
  CToolTipCtrl& tip = CurrentTip();
  if (tip.GetSafeHwnd()) tip.AddTool(&value, text);
}

BOOL CPlayerInfoBar::PreTranslateMessage(MSG* msg) {
  CToolTipCtrl& tip = CurrentTip();
  if (tip.GetSafeHwnd()) tip.RelayEvent(msg);
  return CDialogBar::PreTranslateMessage(msg);
}

// A new tip knows no tools, so each value is added again with the text its window shows.
LRESULT CPlayerInfoBar::OnThemeChanged(WPARAM, LPARAM) {
  if (m_tip.GetSafeHwnd()) m_tip.DestroyWindow();
  if (m_themedTip.GetSafeHwnd()) m_themedTip.DestroyWindow();
  CreateToolTips();
  for (auto& value : m_values) AddTool(*value, TextOf(*value));
  return 0;
}

void CPlayerInfoBar::OnDpiChanged() {
  const WindowDpiScale scale = Scale();
  for (auto& label : m_labels) label->ScaleFont(scale);
  for (auto& value : m_values) value->ScaleFont(scale);
}

// ------------------------------------------------------------------ lines

int CPlayerInfoBar::Find(const CString& label) const {
  for (size_t i = 0; i < m_labels.size(); ++i)
    if (TextOf(*m_labels[i]) == label) return static_cast<int>(i);
  return -1;
}

// The value is trimmed first, so one made of blanks removes the line. A changed value returns
// false because the height stays the same, and an equal one touches neither window nor tip, which
// avoids needless repainting.
bool CPlayerInfoBar::SetLine(const CString& label, CString value) {
  value.Trim();
  if (value.IsEmpty()) return RemoveLine(label);
  if (const int i = Find(label); i >= 0) {
    CStatusLabel& shown = *m_values[static_cast<size_t>(i)];
    if (TextOf(shown) != value) {
      shown.SetWindowText(value);
      CToolTipCtrl& tip = CurrentTip();
      if (tip.GetSafeHwnd()) tip.UpdateTipText(value, &shown);
    }
    return false;
  }
  if (!GetSafeHwnd()) return false;
  const WindowDpiScale scale = Scale();
  auto labelWnd = std::make_unique<CStatusLabel>(scale, true, false);
  if (!labelWnd->Create(label, kLabelStyle, CRect(0, 0, 0, 0), this, kLabelId)) return false;
  auto valueWnd = std::make_unique<CStatusLabel>(scale, false, true);
  // A line is whole or not there: without its value the label goes again.
  if (!valueWnd->Create(value, kLabelStyle, CRect(0, 0, 0, 0), this, kLabelId)) return false;
  labelWnd->ScaleFont(scale);
  valueWnd->ScaleFont(scale);
  AddTool(*valueWnd, value);
  // Both vectors grow only after both windows exist, so they keep the same length and index.
  m_labels.push_back(std::move(labelWnd));
  m_values.push_back(std::move(valueWnd));
  Relayout();
  return true;
}

void CPlayerInfoBar::GetLine(const CString& label, CString& value) const {
  value.Empty();
  if (const int i = Find(label); i >= 0) value = TextOf(*m_values[static_cast<size_t>(i)]);
}

bool CPlayerInfoBar::RemoveLine(const CString& label) {
  const int i = Find(label);
  if (i < 0) return false;
  CToolTipCtrl& tip = CurrentTip();
  // The tip knows the tool by its window, so the tool goes before the erase below destroys that
  // window.
  if (tip.GetSafeHwnd()) tip.DelTool(m_values[static_cast<size_t>(i)].get());
  m_labels.erase(m_labels.begin() + i);
  m_values.erase(m_values.begin() + i);
  Relayout();
  return true;
}

// No line remains to be placed, so there is no Relayout; CalcFixedLayout gives a height of 0 from
// then on.
void CPlayerInfoBar::RemoveAllLines() {
  CToolTipCtrl& tip = CurrentTip();
  if (tip.GetSafeHwnd())
    for (auto& value : m_values) tip.DelTool(value.get());
  m_labels.clear();
  m_values.clear();
}

CString CPlayerInfoBar::ToolTipText(int line) const {
  if (line < 0 || line >= LineCount()) return CString();
  const CToolTipCtrl& tip = m_owner->BarSettings().modernTheme ? static_cast<const CToolTipCtrl&>(m_themedTip) : m_tip;
  if (!tip.GetSafeHwnd()) return CString();
  wchar_t text[1024] = {};
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = GetSafeHwnd();
  info.uFlags = TTF_IDISHWND;
  info.uId = reinterpret_cast<UINT_PTR>(m_values[static_cast<size_t>(line)]->GetSafeHwnd());
  info.lpszText = text;
  ::SendMessageW(tip.GetSafeHwnd(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
  return CString(text);
}

// ------------------------------------------------------------------ layout

CRect CPlayerInfoBar::RectOf(const std::vector<std::unique_ptr<CStatusLabel>>& column, int line) const {
  CRect rect;
  if (line < 0 || line >= LineCount()) return rect;
  column[static_cast<size_t>(line)]->GetWindowRect(&rect);
  ScreenToClient(&rect);
  return rect;
}

CRect CPlayerInfoBar::LabelRect(int line) const { return RectOf(m_labels, line); }

CRect CPlayerInfoBar::ValueRect(int line) const { return RectOf(m_values, line); }

// The value column starts beyond the widest label, which counts as at least 100 scaled pixels. At
// 96 DPI, with a column of 100 and a parent 800 wide, a label runs from 1 to 91 and a value from
// 110 to 799, and the third line starts at 2 + 2 * 17 = 36. The moves themselves do not repaint.
void CPlayerInfoBar::Relayout() {
  if (!GetSafeHwnd()) return;
  CRect parent;
  if (CWnd* p = GetParent()) p->GetClientRect(&parent);
  const int dpiX = m_owner->BarDpiX(), dpiY = m_owner->BarDpiY();
  int column = MulDiv(100, dpiX, 96);
  for (auto& label : m_labels) {
    CClientDC dc(label.get());
    // The label's own font is selected for measuring and taken out again before the device context
    // goes.
    CFont* old = dc.SelectObject(&label->m_font);
    column = std::max<int>(column, dc.GetTextExtent(TextOf(*label)).cx);
    dc.SelectObject(old);
  }
  const int height = MulDiv(17, dpiY, 96);
  const int top = MulDiv(2, dpiY, 96);
  const int gap = MulDiv(10, dpiX, 96);
  for (size_t i = 0; i < m_labels.size(); ++i) {
    const int y = top + static_cast<int>(i) * height;
    m_labels[i]->MoveWindow(1, y, column - gap, height, FALSE);
    m_values[i]->MoveWindow(column + gap, y, parent.Width() - gap - column - 1, height, FALSE);
  }
}

// Must use the same line height and margin as Relayout: three lines at 96 DPI take 3 * 17 + 2 * 2
// = 55 pixels. Without lines the bar takes no room.
CSize CPlayerInfoBar::CalcFixedLayout(BOOL, BOOL) {
  CRect parent;
  if (CWnd* p = GetParent()) p->GetClientRect(&parent);
  const int dpiY = m_owner->BarDpiY();
  const int lines = LineCount();
  const int height = lines ? lines * MulDiv(17, dpiY, 96) + 2 * MulDiv(2, dpiY, 96) : 0;
  return CSize(parent.Width(), height);
}

void CPlayerInfoBar::OnSize(UINT type, int cx, int cy) {
  CDialogBar::OnSize(type, cx, cy);
  Relayout();
  Invalidate();
}

// Nothing is erased, since OnPaint covers the area around the children; erasing first would
// flicker.
BOOL CPlayerInfoBar::OnEraseBkgnd(CDC*) { return TRUE; }

// The background between and around the lines, painted with the bar.
void CPlayerInfoBar::OnPaint() {
  CPaintDC paint(this);
  CDC* dc = &paint;
  for (auto* list : {&m_labels, &m_values})
    for (auto& child : *list) {
      CRect r;
      child->GetWindowRect(&r);
      ScreenToClient(&r);
      dc->ExcludeClipRect(&r);
    }
  const bool fullScreen = m_owner->IsFullScreenMode();
  CRect rect;
  GetClientRect(&rect);
  // Growing the rectangle pushes an edge line out of the window. A client area 55 high gives a
  // bottom of 56, the last fill ends at 55, and only the line at the top stays; in full screen the
  // wider rectangle hides the side lines the same way.
  if (!m_owner->IsLowestBottomBar(this) || fullScreen) rect.bottom += 1;
  if (fullScreen) rect.InflateRect(1, 0);
  if (m_owner->BarSettings().modernTheme)
    dc->FillSolidRect(&rect, ThemeColors.StatusBarSeparator);
  else
    dc->Draw3dRect(&rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  rect.DeflateRect(1, 1);
  dc->FillSolidRect(&rect, ThemeColors.StatusBarBackground);
}

// Posts the press to the main window as one on its caption, so that Windows moves the window
// itself. That message takes screen coordinates, hence ClientToScreen.
void CPlayerInfoBar::OnLButtonDown(UINT, CPoint point) {
  // The window is dragged by its bar, but not in full screen.
  if (m_owner->IsFullScreenMode()) return;
  CWnd* main = m_owner->BarMainWindow();
  if (!main) return;
  ClientToScreen(&point);
  main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}
