// Property sheets and pages over comctl32's sheet. The sheet and each page
// are subclassed as they are made (the creation hook), so the framework's
// message maps see their messages first and comctl32's sheet procedure is
// what Default reaches.
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxstate_.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

namespace {

// The page procedure: the framework's CWnd has every message first.
INT_PTR CALLBACK AfxPageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The sheet whose window PropertySheetW is making on this thread.
thread_local CPropertySheet* t_sheetInit = nullptr;

// The style and extended style of a dialog template of either form.
DWORD* TemplateStyle(LPARAM lParam, DWORD** exStyle) {
  // The returned pointers lead into the caller's template, so writing through them changes the
  // template itself.
  auto* bytes = reinterpret_cast<BYTE*>(lParam);
  // An extended template has 0xFFFF as its second word, with the extended style at byte 8 and the
  // style at byte 12. A plain one starts with the style, followed by the extended style at byte 4.
  bool extended = reinterpret_cast<WORD*>(bytes)[1] == 0xFFFF;
  *exStyle = reinterpret_cast<DWORD*>(bytes + (extended ? 8 : 4));
  return reinterpret_cast<DWORD*>(bytes + (extended ? 12 : 0));
}

// The buttons OnInitDialog hides and disables on a modeless sheet.
constexpr int kStandardButtons[] = {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
// The child id under which OnInitDialog looks up the tab control.
constexpr int kTabControl = 0x3020;

}  // namespace

// ---------------------------------------------------------------------------
// Pages.

CPropertyPage::CPropertyPage() { Construct(static_cast<LPCTSTR>(nullptr), 0); }

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption, DWORD dwSize) {
  Construct(nIDTemplate, nIDCaption);
  // Replaces the size Construct has just set. MakeSheet overwrites it again in its copy, while
  // AddPage on a live sheet passes it on as it is.
  m_psp.dwSize = dwSize;
}

CPropertyPage::CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption, DWORD dwSize) {
  Construct(lpszTemplateName, nIDCaption);
  m_psp.dwSize = dwSize;
}

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
  Construct(MAKEINTRESOURCEW(nIDTemplate), nIDCaption);
  // Set here because the overload taking a name does not touch m_nIDHelp.
  m_nIDHelp = nIDTemplate;
}

// Fills m_psp, from which both MakeSheet and AddPage build the page. It points back at this object
// and into its caption string, so the page must stay at its address, with m_strCaption unchanged,
// as long as a sheet uses it.
void CPropertyPage::Construct(LPCTSTR lpszTemplateName, UINT nIDCaption) {
  m_lpszTemplateName = lpszTemplateName;
  m_psp = {};
  m_psp.dwSize = sizeof(PROPSHEETPAGEW);
  m_psp.dwFlags = PSP_USECALLBACK;
  m_psp.hInstance = AfxGetResourceHandle();
  m_psp.pszTemplate = lpszTemplateName;
  m_psp.pfnDlgProc = &AfxPageProc;
  // PageCallback gets the object back from here.
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  m_psp.pfnCallback = &CPropertyPage::PageCallback;
  // With no caption id, or a string that fails to load, PSP_USETITLE stays off and the tab takes
  // the title of the dialog template.
  if (nIDCaption && m_strCaption.LoadString(m_psp.hInstance, nIDCaption)) {
    m_psp.pszTitle = m_strCaption.GetString();
    m_psp.dwFlags |= PSP_USETITLE;
  }
}

UINT CALLBACK CPropertyPage::PageCallback(HWND, UINT msg, PROPSHEETPAGEW* ppsp) {
  // comctl32 makes this call just before it creates the page's window, which is what lets the hook
  // catch the right one.
  if (msg == PSPCB_CREATE && ppsp) {
    // The page's window is the next one made on this thread.
    auto* pPage = reinterpret_cast<CPropertyPage*>(ppsp->lParam);
    // Set again for each new window, so a page object shown a second time starts afresh in
    // OnSetActive.
    pPage->m_bFirstSetActive = TRUE;
    AfxHookWindowCreate(pPage);
  }
  // For PSPCB_CREATE, 0 would stop the page from being created.
  return 1;
}

CPropertySheet* CPropertyPage::GetParentSheet() {
  // Climbs the whole parent chain, since the sheet need not be the direct parent. The permanent
  // lookup finds real CPropertySheet objects, not temporary wrappers; null if there is none.
  for (HWND hWnd = ::GetParent(m_hWnd); hWnd; hWnd = ::GetParent(hWnd)) {
    if (auto* pSheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hWnd))) return pSheet;
  }
  return nullptr;
}

void CPropertyPage::SetModified(BOOL bChanged) {
  HWND hWndSheet = ::GetParent(m_hWnd);
  // The sheet keeps the changed state by page window and enables Apply from it.
  if (hWndSheet) ::SendMessageW(hWndSheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
  HWND hWndSheet = ::GetParent(m_hWnd);
  // The sheet offers the values to its pages in turn and stops at the first nonzero answer; 0 also
  // stands for a page without a parent.
  return hWndSheet ? ::SendMessageW(hWndSheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

void CPropertyPage::CancelToClose() {
  // Posted, not sent, so the sheet changes its buttons after the current handler has returned.
  if (HWND hWndSheet = ::GetParent(m_hWnd)) ::PostMessageW(hWndSheet, PSM_CANCELTOCLOSE, 0, 0);
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation after creation leaves the controls as initialisation set them; later ones
  // reload them from the members, which other pages may have changed meanwhile.
  if (m_bFirstSetActive)
    m_bFirstSetActive = FALSE;
  else
    UpdateData(FALSE);
  return TRUE;
}

// Moves the controls into the members. If validation fails, the FALSE becomes a nonzero
// notification result in OnNotify, which keeps the sheet on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  // The active page's data was already taken over by OnKillActive, which comctl32 calls for before
  // it applies.
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

// A page never ends a dialog: OK and Cancel belong to its sheet.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

BOOL CPropertyPage::PreTranslateMessage(MSG* pMsg) {
  // Keys are the sheet's to navigate: Tab runs over every page control,
  // the tabs and the buttons.
  (void)pMsg;
  return FALSE;
}

// Turns the sheet's notifications into the virtual handlers above and their answers into the
// values comctl32 expects, which often run the other way: a handler's TRUE, meaning go on, becomes
// 0.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // The same codes from a child control must not be taken for the sheet's, so the sender has to be
  // the page's parent.
  if (hdr && hdr->hwndFrom == ::GetParent(m_hWnd)) {
    switch (hdr->code) {
      case PSN_SETACTIVE:
        *pResult = OnSetActive() ? 0 : -1;
        return TRUE;
      case PSN_KILLACTIVE:
        *pResult = !OnKillActive();
        return TRUE;
      // A refused apply keeps the sheet open with this page in front.
      case PSN_APPLY:
        *pResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        return TRUE;
      // This notification has no answer, so the result is left alone.
      case PSN_RESET:
        OnReset();
        return TRUE;
      case PSN_QUERYCANCEL:
        *pResult = !OnQueryCancel();
        return TRUE;
      case PSN_HELP:
        // Help becomes an ordinary ID_HELP command, so it can be handled like one from a menu.
        SendMessage(WM_COMMAND, ID_HELP);
        return TRUE;
    }
  }
  return CDialog::OnNotify(wParam, lParam, pResult);
}

// ---------------------------------------------------------------------------
// Sheets.

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CPropertySheet::HandleInitDialog)
ON_MESSAGE(WM_KICKIDLE, &CPropertySheet::OnKickIdle)
ON_MESSAGE(PSM_PRESSBUTTON, &CPropertySheet::OnPressButton)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() { CommonConstruct(nullptr, 0); }

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  Construct(nIDCaption, pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  Construct(pszCaption, pParentWnd, iSelectPage);
}

CPropertySheet::~CPropertySheet() {
  // The window is tied to this object and must not outlive it. By this point a derived class's
  // virtual overrides no longer run, so one that needs them has to destroy the window earlier.
  if (m_hWnd) DestroyWindow();
}

// m_psh holds the settings between runs; MakeSheet works on a copy, so they can be changed until
// the sheet is made and used again afterwards.
void CPropertySheet::CommonConstruct(CWnd* pParentWnd, UINT iSelectPage) {
  m_psh = {};
  m_psh.dwSize = sizeof(PROPSHEETHEADERW);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  m_psh.hInstance = AfxGetResourceHandle();
  m_psh.nStartPage = iSelectPage;
  m_pParentWnd = pParentWnd;
}

void CPropertySheet::Construct(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  CommonConstruct(pParentWnd, iSelectPage);
  m_strCaption.LoadString(m_psh.hInstance, nIDCaption);
}

void CPropertySheet::Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  CommonConstruct(pParentWnd, iSelectPage);
  m_strCaption = pszCaption ? pszCaption : L"";
}

// The sheet stores the pointer and does not own the page. The order of m_pages must match that of
// the tabs, because GetActivePage uses the tab index to look up the page.
void CPropertySheet::AddPage(CPropertyPage* pPage) {
  if (!pPage) return;
  m_pages.Add(pPage);
  if (!m_hWnd) return;
  HPROPSHEETPAGE hPage = ::CreatePropertySheetPageW(&pPage->m_psp);
  if (!hPage || !::SendMessageW(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(hPage))) {
    // The live sheet takes over the handle when it accepts the page; a refused one is still ours
    // to free, and the entry just added is taken out again.
    if (hPage) ::DestroyPropertySheetPage(hPage);
    m_pages.RemoveAt(m_pages.GetSize() - 1);
  }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
  int nPage = GetPageIndex(pPage);
  if (nPage >= 0) RemovePage(nPage);
}

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return;
  // The live sheet goes first, while the index still means the same page in both lists.
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
  m_pages.RemoveAt(nPage);
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (GetPage(i) == pPage) return i;
  return -1;
}

CTabCtrl* CPropertySheet::GetTabControl() const {
  if (!m_hWnd) return nullptr;
  HWND hWndTab = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETTABCONTROL, 0, 0));
  return static_cast<CTabCtrl*>(CWnd::FromHandle(hWndTab));
}

int CPropertySheet::GetActiveIndex() const {
  // Before the window exists, the start page stands in for the selection. It may be out of range
  // here, which is why GetActivePage checks it.
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  HWND hWndTab = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETTABCONTROL, 0, 0));
  return hWndTab ? static_cast<int>(::SendMessageW(hWndTab, TCM_GETCURSEL, 0, 0)) : -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  int nPage = GetActiveIndex();
  return nPage >= 0 && nPage < GetPageCount() ? GetPage(nPage) : nullptr;
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  // Without a window the choice is kept for later: SetActivePage(2) on a sheet of three pages
  // makes MakeSheet open the third.
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(::SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

// An unknown page gives index -1, which the other overload refuses.
BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle) {
  // Kept in the member as well, so a sheet made later gets the same title.
  m_strCaption = lpszText ? lpszText : L"";
  if (nStyle & PSH_PROPTITLE)
    m_psh.dwFlags |= PSH_PROPTITLE;
  else
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_PROPTITLE);
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_SETTITLEW, nStyle, reinterpret_cast<LPARAM>(m_strCaption.GetString()));
}

BOOL CPropertySheet::PressButton(int nButton) {
  // A nonzero result means the message was posted, not that the button has taken effect;
  // OnPressButton runs when it arrives.
  return m_hWnd ? ::PostMessageW(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(nButton), 0) : FALSE;
}

void CPropertySheet::EndDialog(int nEndID) {
  // Ending the loop first fixes the result: ContinueModal then stops at its base class test and
  // does not replace nEndID with m_nEndButton, even though the modal path goes on to press Cancel.
  EndModalLoop(nEndID);
  if (m_bModeless)
    DestroyWindow();
  else
    PressButton(PSBTN_CANCEL);
}

// PSCB_PRECREATE gives the template the framework's styles (a modeless
// sheet's own, or a modal sheet hidden until its loop is idle); then the
// program's own callback, when it set one, has its say.
int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT msg, LPARAM lParam) {
  // comctl32 passes no context pointer, so MakeSheet leaves the sheet in t_sheetInit while
  // PropertySheetW runs.
  CPropertySheet* pSheet = t_sheetInit;
  if (!pSheet) return 0;
  if (msg == PSCB_PRECREATE && lParam) {
    DWORD* exStyle = nullptr;
    DWORD* style = TemplateStyle(lParam, &exStyle);
    // The template's DS_SETFONT bit is carried over because it says that font data follows in the
    // template; without it the template would be read wrongly.
    if (pSheet->m_bModeless) {
      *style = pSheet->m_dwStyle | (*style & (DS_SETFONT | WS_CLIPCHILDREN));
      *exStyle = pSheet->m_dwExStyle;
    } else {
      *style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
  }
  PFNPROPSHEETCALLBACK user = pSheet->m_psh.pfnCallback;
  // The comparison with SheetCallback itself prevents endless recursion.
  if ((pSheet->m_psh.dwFlags & PSH_USECALLBACK) && user && user != &CPropertySheet::SheetCallback)
    return user(hwnd, msg, lParam);
  return 0;
}

INT_PTR CPropertySheet::MakeSheet(HWND hWndParent) {
  // Every page's structure, one after the other, as PSH_PROPSHEETPAGE reads them.
  m_built.clear();
  for (int i = 0; i < GetPageCount(); ++i) {
    PROPSHEETPAGEW psp = GetPage(i)->m_psp;
    // comctl32 steps through the array by dwSize, so it must equal the element size of m_built,
    // whatever size the page was constructed with.
    psp.dwSize = sizeof(PROPSHEETPAGEW);
    m_built.push_back(psp);
  }
  PROPSHEETHEADERW psh = m_psh;
  psh.dwSize = sizeof psh;
  // PSH_MODELESS is set for modal sheets too: PropertySheetW then returns at once and DoModal runs
  // the framework's own loop.
  psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_USECALLBACK;
  psh.dwFlags &= ~static_cast<DWORD>(PSH_USEPSTARTPAGE);
  psh.pfnCallback = &CPropertySheet::SheetCallback;
  psh.hwndParent = hWndParent;
  psh.pszCaption = m_strCaption.GetString();
  psh.nPages = static_cast<UINT>(m_built.size());
  psh.ppsp = m_built.data();
  // A start page of 5 in a sheet of three pages falls back to the first. PSH_USEPSTARTPAGE was
  // cleared above because it would make comctl32 read this field as a name.
  if (psh.nStartPage >= psh.nPages) psh.nStartPage = 0;

  // Saved and put back, so that a sheet made while another is being created does not lose the
  // outer one.
  CPropertySheet* pOuter = t_sheetInit;
  t_sheetInit = this;
  // The answer if the sheet ends without a recorded button.
  m_nEndButton = IDCANCEL;
  AfxHookWindowCreate(this);
  INT_PTR result = ::PropertySheetW(&psh);
  // If no window was made, the hook would otherwise wait for the next, unrelated one.
  AfxUnhookWindowCreate();
  t_sheetInit = pOuter;
  return result;
}

INT_PTR CPropertySheet::DoModal() {
  m_bModeless = FALSE;
  HWND hWndTop = nullptr;
  HWND hWndParent = CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), &hWndTop);
  BOOL bEnableParent = FALSE;
  // A parent that was already disabled is left so; it is enabled again below if this call disabled
  // it.
  if (hWndParent && ::IsWindowEnabled(hWndParent)) {
    ::EnableWindow(hWndParent, FALSE);
    bEnableParent = TRUE;
  }
  m_nModalResult = -1;
  // Set before the sheet is made, because a page may call EndDialog while initialising;
  // ContinueModal then fails and the loop is not entered.
  m_nFlags |= WF_CONTINUEMODAL;
  INT_PTR made = MakeSheet(hWndParent);
  if (made == -1 || made == 0 || !m_hWnd) {
    m_nFlags &= ~WF_CONTINUEMODAL;
  } else if (ContinueModal()) {
    // SheetCallback took WS_VISIBLE away; this flag shows the sheet once the queue is idle, with
    // its pages already filled.
    RunModalLoop(MLF_SHOWONIDLE);
  }
  if (m_hWnd)
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  // The parent is enabled before the sheet is destroyed; were it still disabled then, Windows
  // would activate some other window.
  if (bEnableParent) ::EnableWindow(hWndParent, TRUE);
  if (hWndParent && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(hWndParent);
  if (hWndTop) ::EnableWindow(hWndTop, TRUE);
  // comctl32 leaves the destruction of a modeless sheet to its maker.
  if (m_hWnd) DestroyWindow();
  return m_nModalResult;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle) {
  if (dwStyle == static_cast<DWORD>(-1))
    dwStyle = DS_MODALFRAME | DS_3DLOOK | DS_CONTEXTHELP | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
  m_bModeless = TRUE;
  m_dwStyle = dwStyle;
  m_dwExStyle = dwExStyle;
  // A null parent keeps the one given to the constructor.
  if (pParentWnd) m_pParentWnd = pParentWnd;
  INT_PTR made = MakeSheet(qmv::mfc::Hwnd(m_pParentWnd));
  // The window must also have been attached by the creation hook, or m_hWnd is null.
  return made != 0 && made != -1 && m_hWnd != nullptr;
}

// The modal loop asks this to learn whether to go on. Clicking OK stores IDOK in m_nEndButton; if
// the pages accept, the current page disappears and IDOK becomes the result. If a page refuses,
// the current page remains and so does the loop.
BOOL CPropertySheet::ContinueModal() {
  if (!CWnd::ContinueModal()) return FALSE;
  // OK or Cancel ended the sheet: comctl32 then has no current page.
  if (m_hWnd && ::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0)) return TRUE;
  m_nModalResult = m_nEndButton;
  m_nFlags &= ~WF_CONTINUEMODAL;
  return FALSE;
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM wParam, LPARAM lParam) {
  // OnInitDialog takes no parameters, so they are kept for its call to DefWindowProc.
  m_initWParam = wParam;
  m_initLParam = lParam;
  return OnInitDialog();
}

BOOL CPropertySheet::OnInitDialog() {
  // comctl32 makes the tab control, the buttons and the first page.
  auto bResult = static_cast<BOOL>(DefWindowProc(WM_INITDIALOG, m_initWParam, m_initLParam));
  if (HWND hWndTab = ::GetDlgItem(m_hWnd, kTabControl); hWndTab && !m_bStacked)
    CWnd::ModifyStyle(hWndTab, TCS_MULTILINE, TCS_SINGLELINE, 0);
  if (m_bModeless) {
    // A modeless sheet has no buttons; its window ends above where they were.
    CRect rectWnd;
    GetWindowRect(&rectWnd);
    CRect rectButton;
    HWND hWndOK = ::GetDlgItem(m_hWnd, IDOK);
    if (hWndOK && ::GetWindowRect(hWndOK, &rectButton)) {
      // Both rectangles are in screen coordinates: a window top of 100 and a button top of 400
      // give a height of 300.
      SetWindowPos(nullptr, 0, 0, rectWnd.Width(), rectButton.top - rectWnd.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Disabled as well as hidden, so that the dialog keys cannot press them.
    for (int id : kStandardButtons) {
      if (HWND hWndButton = ::GetDlgItem(m_hWnd, id)) {
        ::ShowWindow(hWndButton, SW_HIDE);
        ::EnableWindow(hWndButton, FALSE);
      }
    }
  }
  return bResult;
}

LRESULT CPropertySheet::OnKickIdle(WPARAM wParam, LPARAM lParam) {
  // The active page's command updates run at idle, as a dialog's would.
  CPropertyPage* pPage = GetActivePage();
  // A page's window may not exist until it is first shown; 0 then reports no idle work.
  return pPage && pPage->m_hWnd ? pPage->SendMessage(WM_KICKIDLE, wParam, lParam) : 0;
}

LRESULT CPropertySheet::OnPressButton(WPARAM wParam, LPARAM lParam) {
  // Recorded before comctl32 acts on the button, since that may end the sheet. Other buttons leave
  // the last value.
  if (wParam == PSBTN_OK) m_nEndButton = IDOK;
  if (wParam == PSBTN_CANCEL) m_nEndButton = IDCANCEL;
  return DefWindowProc(PSM_PRESSBUTTON, wParam, lParam);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Clicks arrive as commands and not as PSM_PRESSBUTTON, so the button is recorded here as well.
  if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
    m_nEndButton = LOWORD(wParam);
  return CWnd::OnCommand(wParam, lParam);
}

void CPropertySheet::OnClose() {
  // Closing from the caption counts as Cancel, even after an OK that a page refused.
  m_nEndButton = IDCANCEL;
  Default();
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
  // The sheet's keyboard: Ctrl+Tab between pages, then the dialog keys.
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hWnd &&
      (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd))) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(pMsg)));
  }
  return FALSE;
}

BOOL CPropertySheet::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The sheet, then its owner's routing and the application, as a dialog.
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Other codes, such as control notifications, stop at the sheet, and a sheet made as a child
  // window passes nothing on.
  if ((nCode != CN_COMMAND && nCode != static_cast<int>(CN_UPDATE_COMMAND_UI)) || (GetStyle() & WS_CHILD)) return FALSE;
  CWnd* pOwner = GetParent();
  if (pOwner && pOwner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinThread* pThread = AfxGetThread();
  return pThread && pThread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
