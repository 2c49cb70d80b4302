// The resizable dialog, page and sheet: the framework's classes with the
// anchored layout, the grip, the track sizes and the kept placement.
#include "platform/mfc/ResizableDialog.h"

#include "platform/comctl/commctrl.h"
#include "platform/mfc/ResizablePage.h"
#include "platform/mfc/ResizableSheet.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CResizableDialog, CDialog)
IMPLEMENT_DYNAMIC(CResizablePage, CPropertyPage)
IMPLEMENT_DYNAMIC(CResizableSheet, CPropertySheet)

namespace {

// Erasing a window with anchored children: only what they leave uncovered.
template <class Layout, class Erase>
BOOL EraseAroundChildren(const Layout& layout, CDC* pDC, Erase erase) {
  layout.ClipChildren(pDC, FALSE);
  BOOL result = erase();
  layout.ClipChildren(pDC, TRUE);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialog.

BEGIN_MESSAGE_MAP(CResizableDialog, CDialog)
ON_WM_CREATE()
ON_WM_SHOWWINDOW()
ON_WM_GETMINMAXINFO()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CResizableDialog::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
  // A top-level dialog gets a sizing border and a grip; the size it was
  // made at is the smallest it can be dragged to.
  MakeResizable(this);
  CRect rect;
  GetWindowRect(&rect);
  SetMinTrackSize(rect.Size());
  CreateSizeGrip(!(GetStyle() & WS_CHILD));
  return 0;
}

void CResizableDialog::EnableSaveRestore(LPCTSTR pszSection, BOOL bRectOnly) {
  m_sSection = pszSection ? pszSection : L"";
  m_bEnableSaveRestore = TRUE;
  m_bRectOnly = bRectOnly;
  if (m_hWnd) {
    LoadWindowRect(m_sSection, m_bRectOnly);
    m_bRestored = TRUE;
  }
}

void CResizableDialog::OnShowWindow(BOOL bShow, UINT nStatus) {
  CDialog::OnShowWindow(bShow, nStatus);
  if (bShow && m_bEnableSaveRestore && !m_bRestored) {
    m_bRestored = TRUE;
    LoadWindowRect(m_sSection, m_bRectOnly);
  }
}

void CResizableDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI) { MinMaxInfo(lpMMI); }

void CResizableDialog::OnSize(UINT nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  if (nType == SIZE_MAXHIDE || nType == SIZE_MAXSHOW) return;
  UpdateSizeGrip();
  ArrangeLayout();
}

void CResizableDialog::OnDestroy() {
  if (m_bEnableSaveRestore) SaveWindowRect(m_sSection, m_bRectOnly);
  RemoveAllAnchors();
  m_bRestored = FALSE;
  CDialog::OnDestroy();
}

BOOL CResizableDialog::OnEraseBkgnd(CDC* pDC) {
  return EraseAroundChildren(*this, pDC, [&] { return CDialog::OnEraseBkgnd(pDC); });
}

// ---------------------------------------------------------------------------
// The page.

BEGIN_MESSAGE_MAP(CResizablePage, CPropertyPage)
ON_WM_GETMINMAXINFO()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CResizablePage::OnGetMinMaxInfo(MINMAXINFO* lpMMI) { MinMaxInfo(lpMMI); }

void CResizablePage::OnSize(UINT nType, int cx, int cy) {
  CPropertyPage::OnSize(nType, cx, cy);
  ArrangeLayout();
}

void CResizablePage::OnDestroy() {
  RemoveAllAnchors();
  CPropertyPage::OnDestroy();
}

BOOL CResizablePage::OnEraseBkgnd(CDC* pDC) {
  return EraseAroundChildren(*this, pDC, [&] { return CPropertyPage::OnEraseBkgnd(pDC); });
}

// ---------------------------------------------------------------------------
// The sheet.

BEGIN_MESSAGE_MAP(CResizableSheet, CPropertySheet)
ON_WM_CREATE()
ON_WM_GETMINMAXINFO()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CResizableSheet::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CPropertySheet::OnCreate(lpCreateStruct) == -1) return -1;
  // The sheet lays itself out when it initialises; a sizing border now
  // makes that layout count it.
  if (!(GetStyle() & WS_CHILD)) ModifyStyle(DS_MODALFRAME, WS_THICKFRAME);
  CreateSizeGrip(!(GetStyle() & WS_CHILD));
  return 0;
}

BOOL CResizableSheet::OnInitDialog() {
  BOOL bResult = CPropertySheet::OnInitDialog();
  PresetLayout();
  m_bLayoutDone = TRUE;
  return bResult;
}

void CResizableSheet::PresetLayout() {
  CRect rect;
  GetWindowRect(&rect);
  SetMinTrackSize(rect.Size());
  RemoveAllAnchors();
  if (HWND hWndTab = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL))) AddAnchor(hWndTab, TOP_LEFT, BOTTOM_RIGHT);
  for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) AddAnchor(static_cast<UINT>(id), BOTTOM_RIGHT);
  m_nPageSlot = AddAnchorCallback();
  UpdateSizeGrip();
  ArrangeLayout();
}

void CResizableSheet::GetPageRect(const CRect& rectParent, CRect& rectPage) const {
  HWND hWndTab = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETTABCONTROL, 0, 0));
  if (!hWndTab || !GetAnchorPosition(hWndTab, rectParent, rectPage)) {
    rectPage = rectParent;
    return;
  }
  ::SendMessageW(hWndTab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rectPage));
}

BOOL CResizableSheet::ArrangeLayoutCallback(LAYOUTINFO& layout) const {
  if (layout.nCallbackID != m_nPageSlot) return FALSE;
  // The active page fills the tab's display area at the tab's new place.
  HWND hWndPage = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
  if (!hWndPage) return FALSE;
  CRect rectParent, rectPage;
  GetTotalClientRect(&rectParent);
  GetPageRect(rectParent, rectPage);
  layout.hWnd = hWndPage;
  layout.anchorTL = TOP_LEFT;
  layout.anchorBR = BOTTOM_RIGHT;
  SetMargins(layout, rectPage, rectParent);
  return TRUE;
}

LRESULT CResizableSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
  if (!m_bLayoutDone || !m_hWnd) return result;
  // A page shown for the first time was placed where the sheet's first
  // layout put the tab: it takes the tab's area of now.
  bool pageChange = message == PSM_SETCURSEL || message == PSM_SETCURSELID || message == PSM_ADDPAGE ||
                    message == PSM_INSERTPAGE || message == PSM_REMOVEPAGE;
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    pageChange = hdr && hdr->code == static_cast<UINT>(TCN_SELCHANGE);
  }
  // The sheet laid itself out anew (another DPI, new page sizes): the
  // anchors start again from there.
  if (message == WM_DPICHANGED || message == PSM_RECALCPAGESIZES)
    PresetLayout();
  else if (pageChange)
    ArrangeLayout();
  return result;
}

void CResizableSheet::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
  MinMaxInfo(lpMMI);
  // Never smaller than the active page's smallest size allows.
  HWND hWndPage = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
  if (m_bLayoutDone && hWndPage) ChainMinMaxInfo(lpMMI, m_hWnd, hWndPage);
}

void CResizableSheet::OnSize(UINT nType, int cx, int cy) {
  CPropertySheet::OnSize(nType, cx, cy);
  if (nType == SIZE_MAXHIDE || nType == SIZE_MAXSHOW) return;
  UpdateSizeGrip();
  if (m_bLayoutDone) ArrangeLayout();
}

void CResizableSheet::OnDestroy() {
  RemoveAllAnchors();
  m_bLayoutDone = FALSE;
  CPropertySheet::OnDestroy();
}

BOOL CResizableSheet::OnEraseBkgnd(CDC* pDC) {
  return EraseAroundChildren(*this, pDC, [&] { return CPropertySheet::OnEraseBkgnd(pDC); });
}
