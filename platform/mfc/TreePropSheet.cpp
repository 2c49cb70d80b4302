// The tree-navigated property sheet: comctl32's sheet with its tab control
// hidden, a tree of the page captions in its place at the left and a frame
// with a caption line around the current page.
#include "platform/mfc/TreePropSheet.h"

#include <algorithm>

#include "platform/base/winbase.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CTreePropSheet, CPropertySheet)

namespace {

// Item data of a group node. Page nodes hold their page index, 0 or more, so the two kinds can't
// be confused; comparisons cast to DWORD_PTR because GetItemData is compared as an unsigned value.
constexpr LPARAM kGroupItem = -1;
// CWnd::OnToolHitTest reports no tool for a child with this id, so the frame gets no tip of its
// own.
constexpr int kFrameId = 0xFFFF;

// Sizes are given for 96 dpi: 20 becomes 30 at 144 dpi. A dpi of 0 counts as 96 and leaves the
// value unchanged.
int ScaleForDpi(int value, UINT dpi) { return ::MulDiv(value, static_cast<int>(dpi ? dpi : 96), 96); }

// A caption given as a string resource id is loaded.
CString CaptionText(LPCTSTR lpszCaption) {
  if (!lpszCaption) return {};
  if (!IS_INTRESOURCE(lpszCaption)) return lpszCaption;
  CString text;
  text.LoadString(AfxGetResourceHandle(), static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpszCaption)));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The frame's state.

void CPropPageFrame::SafeUpdateWindow(const RECT* pRect) {
  // The setters may run before the frame has a window; the values are then only stored and the
  // first paint uses them. With a window, the area is only marked for erasing and repainting, not
  // drawn at once.
  CWnd* pWnd = FrameWindow();
  if (pWnd && pWnd->m_hWnd) pWnd->InvalidateRect(pRect, TRUE);
}

void CPropPageFrame::SetShowCaption(BOOL bEnable) {
  m_bShowCaption = bEnable;
  // The whole frame is repainted because the message area starts higher or lower with the caption.
  // The page window is not moved here; that takes CTreePropSheet::PlaceActivePage.
  SafeUpdateWindow();
}

void CPropPageFrame::SetCaptionHeight(int nCaptionHeight) {
  // A negative height would put the message area's top above the client area.
  m_nCaptionHeight = std::max(nCaptionHeight, 0);
  SafeUpdateWindow();
}

void CPropPageFrame::SetCaption(LPCTSTR lpszCaption, HICON hIcon) {
  m_strCaption = CaptionText(lpszCaption);
  // Only the handle is kept, so the icon must stay valid for as long as the frame may paint it.
  m_hCaptionIcon = hIcon;
  if (m_bShowCaption) {
    CRect rect = CalcCaptionArea();
    SafeUpdateWindow(&rect);
  }
}

CString CPropPageFrame::GetCaption(HICON* pIcon) const {
  if (pIcon) *pIcon = m_hCaptionIcon;
  return m_strCaption;
}

void CPropPageFrame::SetMsgText(LPCTSTR lpszMsg) {
  // Null counts as no message. The repaint is needed for an empty text too, to wipe the message
  // shown before.
  m_strMsg = lpszMsg ? lpszMsg : L"";
  CRect rect = CalcMsgArea();
  SafeUpdateWindow(&rect);
}

void CPropPageFrame::SetMsgFormat(DWORD dwFormat) {
  m_dwMsgFormat = dwFormat;
  CRect rect = CalcMsgArea();
  SafeUpdateWindow(&rect);
}

CRect CPropPageFrame::CalcMsgArea() {
  CRect rect;
  CWnd* pWnd = FrameWindow();
  if (pWnd && pWnd->m_hWnd) pWnd->GetClientRect(&rect);
  if (m_bShowCaption) rect.top += m_nCaptionHeight;
  return rect;
}

CRect CPropPageFrame::CalcCaptionArea() {
  CRect rect;
  CWnd* pWnd = FrameWindow();
  if (pWnd && pWnd->m_hWnd) pWnd->GetClientRect(&rect);
  // A hidden caption gives an area of no height at the top rather than leaving the rectangle at
  // full size.
  rect.bottom = m_bShowCaption ? rect.top + m_nCaptionHeight : rect.top;
  return rect;
}

void CPropPageFrame::DrawMsg(CDC* pDc, CRect rect, LPCTSTR lpszMsg, DWORD dwFormat) {
  CWnd* pWnd = FrameWindow();
  // The font belongs to the parent window, so it is selected for the drawing and put back but
  // never deleted. Without one, the text is drawn in the font the device context already has.
  HFONT hFont = pWnd ? reinterpret_cast<HFONT>(::SendMessageW(::GetParent(pWnd->m_hWnd), WM_GETFONT, 0, 0)) : nullptr;
  HGDIOBJ oldFont = hFont ? ::SelectObject(pDc->m_hDC, hFont) : nullptr;
  int oldMode = pDc->SetBkMode(TRANSPARENT);
  COLORREF oldColor = pDc->SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
  pDc->DrawText(lpszMsg, -1, &rect, dwFormat);
  pDc->SetTextColor(oldColor);
  pDc->SetBkMode(oldMode);
  if (oldFont) ::SelectObject(pDc->m_hDC, oldFont);
}

// ---------------------------------------------------------------------------
// The standard frame.

BEGIN_MESSAGE_MAP(CPropPageFrameDefault, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPropPageFrameDefault::~CPropPageFrameDefault() {
  // The window has to go while this is still a complete CPropPageFrameDefault; in a base
  // destructor its message map would no longer be in force.
  if (m_hWnd) DestroyWindow();
}

BOOL CPropPageFrameDefault::CreateFrameWindow(DWORD dwWindowStyle, const RECT& rect, CWnd* pwndParent, UINT nID) {
  // The redraw styles repaint the whole frame on a change of size, since the border and the
  // gradient depend on the full width and height.
  LPCTSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW),
                                    ::GetSysColorBrush(COLOR_BTNFACE));
  return CWnd::Create(cls, L"Page Frame", dwWindowStyle, rect, pwndParent, nID);
}

// Both inside the one-pixel border.
CRect CPropPageFrameDefault::CalcMsgArea() {
  CRect rect;
  GetClientRect(&rect);
  // A client area of 300 by 200 with a caption of 20 gives (1, 21)-(299, 199). PlaceActivePage
  // puts the page into this same rectangle, so the page covers neither border nor caption.
  rect.DeflateRect(1, 1, 1, 1);
  if (GetShowCaption()) rect.top += GetCaptionHeight();
  return rect;
}

CRect CPropPageFrameDefault::CalcCaptionArea() {
  CRect rect;
  GetClientRect(&rect);
  rect.DeflateRect(1, 1, 1, 1);
  rect.bottom = GetShowCaption() ? rect.top + GetCaptionHeight() : rect.top;
  return rect;
}

void CPropPageFrameDefault::FillGradientRectH(CDC* pDc, const RECT& rect, COLORREF clrLeft, COLORREF clrRight) {
  const int width = rect.right - rect.left;
  if (width <= 0) return;
  for (int x = 0; x < width; ++x) {
    // Dividing by width - 1 makes the last column exactly the right colour: from 100 to 200 over
    // 101 columns, column 50 gets 150 and column 100 gets 200. The max avoids a division by zero
    // when the width is 1.
    auto mix = [&](int left, int right) { return left + (right - left) * x / std::max(width - 1, 1); };
    COLORREF clr = RGB(mix(GetRValue(clrLeft), GetRValue(clrRight)), mix(GetGValue(clrLeft), GetGValue(clrRight)),
                       mix(GetBValue(clrLeft), GetBValue(clrRight)));
    pDc->FillSolidRect(rect.left + x, rect.top, 1, rect.bottom - rect.top, clr);
  }
}

void CPropPageFrameDefault::PaintCaption(CDC* pDc, CRect rect, LPCTSTR lpszCaption, HICON hIcon) {
  FillGradientRectH(pDc, rect, ::GetSysColor(COLOR_ACTIVECAPTION), ::GetSysColor(COLOR_GRADIENTACTIVECAPTION));
  rect.left += 4;
  if (hIcon) {
    // The icon is never taller than the caption and is centred in it: 16 pixels in a height of 20
    // leaves 2 above.
    int size = std::min(rect.Height(), ::GetSystemMetrics(SM_CXSMICON));
    ::DrawIconEx(pDc->m_hDC, rect.left, rect.top + (rect.Height() - size) / 2, hIcon, size, size, 0, nullptr,
                 DI_NORMAL);
    rect.left += size + 4;
  }
  // The dialog's font in bold.
  LOGFONTW lf{};
  HFONT hDialogFont = reinterpret_cast<HFONT>(::SendMessageW(::GetParent(m_hWnd), WM_GETFONT, 0, 0));
  // Without a usable font from the parent, the stock GUI font supplies the face and size, so that
  // lf is filled before the weight is changed.
  if (!hDialogFont || !::GetObjectW(hDialogFont, sizeof lf, &lf))
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  // Made anew for each paint, so it must be deleted below, and only after the old font is selected
  // back into the device context.
  HFONT hFont = ::CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = ::SelectObject(pDc->m_hDC, hFont);
  int oldMode = pDc->SetBkMode(TRANSPARENT);
  COLORREF oldColor = pDc->SetTextColor(::GetSysColor(COLOR_CAPTIONTEXT));
  CString text = CaptionText(lpszCaption);
  // DT_NOPREFIX shows an ampersand in a caption as it is, and DT_VCENTER takes effect only
  // together with DT_SINGLELINE.
  pDc->DrawText(text, &rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  pDc->SetTextColor(oldColor);
  pDc->SetBkMode(oldMode);
  ::SelectObject(pDc->m_hDC, oldFont);
  ::DeleteObject(hFont);
}

void CPropPageFrameDefault::DrawFrame(CDC* pDc) {
  CRect client;
  GetClientRect(&client);
  HBRUSH border = ::GetSysColorBrush(COLOR_3DSHADOW);
  ::FrameRect(pDc->m_hDC, &client, border);
  if (GetShowCaption()) {
    HICON hIcon = nullptr;
    CString caption = GetCaption(&hIcon);
    PaintCaption(pDc, CalcCaptionArea(), caption, hIcon);
  }
  CString msg = GetMsgText();
  // With a page in the frame the message is normally empty, and the area is left to the page
  // window.
  if (!msg.IsEmpty()) DrawMsg(pDc, CalcMsgArea(), msg, GetMsgFormat());
}

void CPropPageFrameDefault::OnPaint() {
  CPaintDC dc(this);
  DrawFrame(&dc);
}

BOOL CPropPageFrameDefault::OnEraseBkgnd(CDC* pDC) {
  CRect client;
  GetClientRect(&client);
  // The text is drawn with a transparent background, so an earlier caption or message has to be
  // wiped here first. Returning TRUE tells Windows that the erasing is done.
  pDC->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

// ---------------------------------------------------------------------------
// The sheet.

BEGIN_MESSAGE_MAP(CTreePropSheet, CPropertySheet)
ON_NOTIFY(TVN_SELCHANGINGW, AFX_IDC_PAGE_TREE, &CTreePropSheet::OnPageTreeSelChanging)
ON_NOTIFY(TVN_SELCHANGEDW, AFX_IDC_PAGE_TREE, &CTreePropSheet::OnPageTreeSelChanged)
END_MESSAGE_MAP()

CTreePropSheet::CTreePropSheet() = default;

CTreePropSheet::CTreePropSheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(nIDCaption, pParentWnd, iSelectPage) {}

CTreePropSheet::CTreePropSheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage) {}

CTreePropSheet::~CTreePropSheet() {
  // The tree and the frame are child windows of the sheet, so the sheet's window goes first, while
  // their objects still exist to receive the last messages.
  if (m_hWnd) DestroyWindow();
  delete m_pwndPageTree;
  delete m_pFrame;
}

BOOL CTreePropSheet::SetTreeViewMode(BOOL bTreeViewMode, BOOL bPageCaption, BOOL bTreeImages) {
  if (m_hWnd) return FALSE;  // only before the window exists
  m_bTreeViewMode = bTreeViewMode;
  m_bPageCaption = bPageCaption;
  m_bTreeImages = bTreeImages;
  return TRUE;
}

BOOL CTreePropSheet::SetTreeWidth(int nWidth) {
  // The width is meant for 96 dpi; LayoutTreeMode scales it once, when the window is made, which
  // is why a later change is refused.
  if (m_hWnd || nWidth <= 0) return FALSE;
  m_nPageTreeWidth = nWidth;
  return TRUE;
}

CString CTreePropSheet::GetPageItemText(const CString& strCaption) {
  // "General::Colours" gives "Colours". In "A::B: C" the search first meets the single colon after
  // B, steps back to the "::" and gives "B: C". "Time: now" has no pair and comes back whole.
  int at = strCaption.ReverseFind(L':');
  // Only a "::" separates: a single colon belongs to the text.
  while (at > 0 && strCaption[at - 1] != L':') at = strCaption.Left(at).ReverseFind(L':');
  return at > 0 ? strCaption.Mid(at + 1) : strCaption;
}

// The sheet owns the returned tree and deletes it, as it does the frame from CreatePageFrame, so
// both must come from new.
CTreeCtrl* CTreePropSheet::CreatePageTree() { return new CTreeCtrl; }

void CTreePropSheet::SetTreeCtrlTheme(CTreeCtrl* pCtrl) { (void)pCtrl; }

CPropPageFrame* CTreePropSheet::CreatePageFrame() { return new CPropPageFrameDefault; }

CString CTreePropSheet::GetPageCaption(int nPage) const {
  CTabCtrl* pTab = GetTabControl();
  if (!pTab) return {};
  wchar_t buffer[512] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 512;
  pTab->GetItem(nPage, &item);
  // The control may point pszText at its own text instead of filling the buffer, so the pointer is
  // read back rather than the buffer.
  return item.pszText ? CString(item.pszText) : CString();
}

BOOL CTreePropSheet::OnInitDialog() {
  // The base goes first: the layout below measures the tab control, and the tree takes its
  // captions from it.
  BOOL bResult = CPropertySheet::OnInitDialog();
  if (!m_bTreeViewMode) return bResult;

  // If the same sheet object gets a window a second time, the tree and frame of the first are
  // replaced.
  delete m_pwndPageTree;
  m_pwndPageTree = CreatePageTree();
  delete m_pFrame;
  m_pFrame = CreatePageFrame();
  if (!m_pwndPageTree || !m_pFrame) return bResult;

  CRect rect(0, 0, 10, 10);
  DWORD treeStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_HASBUTTONS | TVS_HASLINES |
                    TVS_LINESATROOT | TVS_DISABLEDRAGDROP;
  m_pwndPageTree->CWnd::CreateEx(WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY, WC_TREEVIEWW, L"PageTree", treeStyle, rect,
                                 this, AFX_IDC_PAGE_TREE);
  SetTreeCtrlTheme(m_pwndPageTree);
  // WS_CLIPSIBLINGS keeps the frame's painting off the page window that lies above it.
  m_pFrame->CreateFrameWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, this, kFrameId);
  m_pFrame->SetShowCaption(m_bPageCaption);
  HWND hWndParent = ::GetParent(m_hWnd) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  UINT dpi = hWndParent ? ::GetDpiForWindow(hWndParent) : ::GetDpiForSystem();
  m_pFrame->SetCaptionHeight(ScaleForDpi(20, dpi));

  LayoutTreeMode();
  RefillPageTree();
  // From here on WindowProc keeps the tree and the page in step. Set earlier, it would act on
  // messages that arrive while the tree is still unplaced or unfilled.
  m_bTreeReady = true;
  m_nShownPage = -1;
  SelectCurrentPageItem();
  PlaceActivePage();
  return bResult;
}

void CTreePropSheet::LayoutTreeMode() {
  CTabCtrl* pTab = GetTabControl();
  if (!pTab || !m_pwndPageTree->m_hWnd) return;
  CRect tabRect;
  pTab->GetWindowRect(&tabRect);
  ScreenToClient(&tabRect);
  pTab->ShowWindow(SW_HIDE);

  HWND hWndParent = ::GetParent(m_hWnd) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  UINT dpi = hWndParent ? ::GetDpiForWindow(hWndParent) : ::GetDpiForSystem();
  const int treeWidth = ScaleForDpi(m_nPageTreeWidth, dpi);
  // With a margin of 8 and a tree of 150, shift is 158: the tree spans 8 to 158, the frame starts
  // at 166, and the window grows by 158. The same margin thus separates tree and frame.
  const int gap = tabRect.left;  // the margin the sheet keeps at its left
  const int shift = treeWidth + gap;

  // The window grows to the right by the tree's room; the buttons follow.
  CRect window;
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.Width() + shift, window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
    CWnd* pButton = GetDlgItem(id);
    if (!pButton) continue;
    CRect r;
    pButton->GetWindowRect(&r);
    ScreenToClient(&r);
    pButton->SetWindowPos(nullptr, r.left + shift, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_pwndPageTree->SetWindowPos(&CWnd::wndBottom, tabRect.left, tabRect.top, treeWidth, tabRect.Height(),
                               SWP_NOACTIVATE);
  CWnd* pFrameWnd = m_pFrame->FrameWindow();
  // The frame takes the tab control's place and goes to the bottom of the z-order, so that the
  // page, its sibling, stays above it.
  pFrameWnd->SetWindowPos(&CWnd::wndBottom, tabRect.left + shift, tabRect.top, tabRect.Width(), tabRect.Height(),
                          SWP_NOACTIVATE);
  // Tab order: the tree before the pages' controls.
  m_pwndPageTree->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CTreePropSheet::RefillPageTree() {
  if (!m_pwndPageTree || !m_pwndPageTree->m_hWnd) return;
  // Deleting and inserting items can change the selection; the flag makes OnPageTreeSelChanged
  // ignore that. The old selection is lost, so the callers select the current page again
  // afterwards.
  m_bSyncing = true;
  m_pwndPageTree->DeleteAllItems();
  for (int nPage = 0; nPage < GetPageCount(); ++nPage) {
    CString caption = GetPageCaption(nPage);
    HTREEITEM hParent = TVI_ROOT;
    // Each part before a "::" is a group node, shared by the pages under it.
    for (int start = 0;;) {
      // "Net::Proxy" is cut at 3 into the group "Net", then the search goes on from 5 and "Proxy"
      // becomes the page node. A following "Net::Mail" finds the same group and is added under it.
      int sep = caption.Find(L"::", start);
      if (sep < 0) {
        m_pwndPageTree->InsertItem(TVIF_TEXT | TVIF_PARAM, caption.Mid(start), 0, 0, 0, 0, nPage, hParent, TVI_LAST);
        break;
      }
      CString group = caption.Mid(start, sep - start);
      HTREEITEM hGroup = nullptr;
      for (HTREEITEM h = m_pwndPageTree->GetChildItem(hParent); h; h = m_pwndPageTree->GetNextSiblingItem(h)) {
        // Only group nodes are shared; a page whose caption equals the group's text remains a
        // separate node.
        if (m_pwndPageTree->GetItemData(h) == static_cast<DWORD_PTR>(kGroupItem) &&
            m_pwndPageTree->GetItemText(h) == group) {
          hGroup = h;
          break;
        }
      }
      if (!hGroup)
        hGroup = m_pwndPageTree->InsertItem(TVIF_TEXT | TVIF_PARAM, group, 0, 0, 0, 0, kGroupItem, hParent, TVI_LAST);
      hParent = hGroup;
      start = sep + 2;
    }
  }
  m_bSyncing = false;
}

// Searches depth first, so a page is found however deep its groups are nested.
HTREEITEM CTreePropSheet::FindPageItem(int nPage, HTREEITEM hParent) {
  if (!m_pwndPageTree || !m_pwndPageTree->m_hWnd) return nullptr;
  for (HTREEITEM h = m_pwndPageTree->GetChildItem(hParent); h; h = m_pwndPageTree->GetNextSiblingItem(h)) {
    if (m_pwndPageTree->GetItemData(h) == static_cast<DWORD_PTR>(nPage)) return h;
    if (HTREEITEM hFound = FindPageItem(nPage, h)) return hFound;
  }
  return nullptr;
}

void CTreePropSheet::SelectCurrentPageItem() {
  int nPage = GetActiveIndex();
  HTREEITEM hItem = FindPageItem(nPage);
  if (!hItem) return;
  HTREEITEM hSelected = m_pwndPageTree->GetSelectedItem();
  if (hSelected != hItem) {
    // A group node showing its first page keeps its selection.
    bool groupOfPage = false;
    // WindowProc comes here after OnPageTreeSelChanged has handled a click on a group. With "Net"
    // selected and its first page "Proxy" active, the selection stays; if "Mail" becomes active,
    // it moves to that node.
    if (hSelected && m_pwndPageTree->GetItemData(hSelected) == static_cast<DWORD_PTR>(kGroupItem)) {
      HTREEITEM h = hSelected;
      while (h && m_pwndPageTree->GetItemData(h) == static_cast<DWORD_PTR>(kGroupItem))
        h = m_pwndPageTree->GetChildItem(h);
      groupOfPage = h == hItem;
    }
    if (!groupOfPage) {
      m_bSyncing = true;
      m_pwndPageTree->SelectItem(hItem);
      m_pwndPageTree->EnsureVisible(hItem);
      m_bSyncing = false;
      // The flag kept OnPageTreeSelChanged from acting on this selection, so the caption and
      // message are set here instead.
      m_pFrame->SetCaption(GetPageItemText(GetPageCaption(nPage)));
      m_pFrame->SetMsgText(L"");
    }
  }
}

void CTreePropSheet::PlaceActivePage() {
  HWND hWndPage = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
  CWnd* pFrameWnd = m_pFrame ? m_pFrame->FrameWindow() : nullptr;
  if (!hWndPage || !pFrameWnd || !pFrameWnd->m_hWnd) return;
  CRect area = m_pFrame->CalcMsgArea();
  // The area is relative to the frame, but a child window is placed relative to its parent: (1,
  // 21) in a frame at (166, 8) becomes (167, 29) in the sheet.
  pFrameWnd->MapWindowPoints(this, &area);
  CRect now;
  ::GetWindowRect(hWndPage, &now);
  ScreenToClient(&now);
  // This runs after every command and notification once the tree is ready, so a page already in
  // place is left alone.
  if (now != area) {
    ::SetWindowPos(hWndPage, HWND_TOP, area.left, area.top, area.Width(), area.Height(), SWP_NOACTIVATE);
  }
}

// Zero lets every change go ahead. Whether the page being left agrees is found out only in
// OnPageTreeSelChanged, which puts the selection back if it does not.
void CTreePropSheet::OnPageTreeSelChanging(NMHDR* pNotifyStruct, LRESULT* plResult) {
  (void)pNotifyStruct;
  *plResult = 0;
}

void CTreePropSheet::OnPageTreeSelChanged(NMHDR* pNotifyStruct, LRESULT* plResult) {
  *plResult = 0;
  if (m_bSyncing || !m_pwndPageTree) return;
  auto* nm = reinterpret_cast<NMTREEVIEWW*>(pNotifyStruct);
  HTREEITEM hSelected = nm ? nm->itemNew.hItem : m_pwndPageTree->GetSelectedItem();
  if (!hSelected) return;
  // A group node shows its first page, under its own caption.
  HTREEITEM hPageItem = hSelected;
  while (hPageItem && m_pwndPageTree->GetItemData(hPageItem) == static_cast<DWORD_PTR>(kGroupItem))
    hPageItem = m_pwndPageTree->GetChildItem(hPageItem);
  if (!hPageItem) {
    CString msg;
    // The message text serves as a format string whose one argument is the selected item's text.
    // The active page does not change in this case.
    msg.Format(m_strEmptyPageMessage, m_pwndPageTree->GetItemText(hSelected).GetString());
    m_pFrame->SetCaption(m_pwndPageTree->GetItemText(hSelected));
    m_pFrame->SetMsgText(msg);
    return;
  }
  int nPage = static_cast<int>(m_pwndPageTree->GetItemData(hPageItem));
  m_bSyncing = true;
  // Changing the page sends messages back to the sheet, and the flag keeps WindowProc from syncing
  // halfway through. A move between a group and its first page needs no change of page, only a new
  // caption.
  BOOL bShown = nPage == GetActiveIndex() || SetActivePage(nPage);
  m_bSyncing = false;
  if (!bShown) {
    // The page being left refused: the tree goes back to it.
    m_bSyncing = true;
    if (HTREEITEM hCurrent = FindPageItem(GetActiveIndex())) m_pwndPageTree->SelectItem(hCurrent);
    m_bSyncing = false;
    return;
  }
  m_pFrame->SetCaption(m_pwndPageTree->GetItemText(hSelected));
  m_pFrame->SetMsgText(L"");
  PlaceActivePage();
}

LRESULT CTreePropSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base handles the message first, so the checks below see the page that is active
  // afterwards. The window may also be gone by then, hence the test of m_hWnd.
  LRESULT result = CPropertySheet::WindowProc(message, wParam, lParam);
  if (!m_bTreeReady || !m_hWnd || m_bSyncing || m_bInSync) return result;
  // Messages that can change the page another way than through the tree
  // (keys, buttons, a page's or the program's request).
  bool sheetMessage = message >= PSM_SETCURSEL && message <= PSM_RECALCPAGESIZES;
  if (!sheetMessage && message != WM_COMMAND && message != WM_NOTIFY) return result;
  // The work below sends this window messages of the same kinds, PSM_GETCURRENTPAGEHWND among
  // them; without the flag they would start the sync again without end.
  m_bInSync = true;
  if (message == PSM_ADDPAGE || message == PSM_INSERTPAGE || message == PSM_REMOVEPAGE) {
    RefillPageTree();
    // Page indexes may have shifted and the new tree has no selection, so -1, which matches no
    // page, forces the selection below even if the active index is the same.
    m_nShownPage = -1;
  }
  int nPage = GetActiveIndex();
  if (nPage != m_nShownPage) {
    m_nShownPage = nPage;
    SelectCurrentPageItem();
  }
  // Done even when the index is unchanged, because the sheet may have moved the page window back
  // to its own place.
  PlaceActivePage();
  m_bInSync = false;
  return result;
}
