// Dialogs over user32's dialog manager: modal ones run the framework's modal
// loop (so idle updates go on), modeless ones live with their owner; data
// exchange between members and controls with validation.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "platform/mfc/afxstate_.h"
#include "platform/resources/resourceapi.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_MESSAGE(WM_COMMANDHELP, &CDialog::OnCommandHelp)
ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

// The dialog procedure: the framework's CWnd has every message first (the
// window is subclassed), so nothing is left for it to do.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

CDialog::CDialog() = default;

// The template's number serves as the help id as well; the constructor by name leaves that to
// Create.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

// By now the derived parts are gone, so virtual calls made while the window is destroyed reach no
// override of a derived class. A derived dialog that needs them must destroy its window earlier.
CDialog::~CDialog() {
  if (m_hWnd) DestroyWindow();
}

// Creates the window for modal and modeless dialogs alike; what makes one modal is the loop
// DoModal runs afterwards.
BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst) {
  if (!hInst) hInst = AfxGetResourceHandle();
  // Both are set before creation because WM_INITDIALOG arrives inside the create call, and
  // OnInitDialog may already end the dialog. Setting them later would wipe out that result.
  m_nModalResult = -1;
  m_nFlags |= WF_CONTINUEMODAL;
  // The hook ties this object to the window as it is being created, so the message map already
  // serves WM_INITDIALOG.
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateDialogIndirectParamW(hInst, lpDialogTemplate, qmv::mfc::Hwnd(pParentWnd), &AfxDlgProc,
                                           reinterpret_cast<LPARAM>(this));
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  if (!hWnd) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    if (m_hWnd) DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
  (void)lpDialogInit;
  // The parent given to the constructor stands in when the call names none.
  if (!pParentWnd) pParentWnd = m_pParentWnd;
  return CreateDlgIndirect(lpDialogTemplate, pParentWnd, nullptr);
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
  m_lpszTemplateName = lpszTemplateName;
  // Only a numeric template name can serve as a help id, and one set earlier is kept.
  if (IS_INTRESOURCE(lpszTemplateName) && m_nIDHelp == 0) {
    m_nIDHelp = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpszTemplateName));
  }
  HINSTANCE hInst = AfxGetResourceHandle();
  HRSRC hResource = ::FindResourceW(hInst, lpszTemplateName, RT_DIALOG);
  HGLOBAL hTemplate = hResource ? ::LoadResource(hInst, hResource) : nullptr;
  // No such template: FALSE, and no window was made.
  if (!hTemplate) return FALSE;
  auto lpTemplate = static_cast<LPCDLGTEMPLATE>(::LockResource(hTemplate));
  return CreateIndirect(lpTemplate, pParentWnd);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd); }

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
  (void)lpDialogInit;
  // Only the pointer is kept, so the template must stay in memory until DoModal has finished with
  // it. DoModal prefers it to a template name.
  m_lpDialogTemplate = lpDialogTemplate;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return TRUE;
}

HWND CDialog::PreModal() {
  // The owner is the top-level window of the parent (or of the main window).
  return CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), &m_hWndTop);
}

// The counterpart of PreModal: a top-level window noted in m_hWndTop is enabled again and
// forgotten, so a second call does nothing.
void CDialog::PostModal() {
  if (m_hWndTop) ::EnableWindow(m_hWndTop, TRUE);
  m_hWndTop = nullptr;
}

// Finds the template, disables the owner, creates the dialog, runs the loop and undoes it all in
// reverse. The result is what EndDialog was given, or -1 when the template is missing, creation
// fails or a CException gets out.
INT_PTR CDialog::DoModal() {
  LPCDLGTEMPLATE lpTemplate = m_lpDialogTemplate;
  HINSTANCE hInst = AfxGetResourceHandle();
  if (!lpTemplate && m_lpszTemplateName) {
    HRSRC hResource = ::FindResourceW(hInst, m_lpszTemplateName, RT_DIALOG);
    HGLOBAL hTemplate = hResource ? ::LoadResource(hInst, hResource) : nullptr;
    if (hTemplate) lpTemplate = static_cast<LPCDLGTEMPLATE>(::LockResource(hTemplate));
  }
  if (!lpTemplate) return -1;

  // The owner is disabled while the dialog runs.
  HWND hWndParent = PreModal();
  BOOL bEnableParent = FALSE;
  // Remembers whether this call did the disabling. An owner that was already disabled, say by
  // another dialog, must not be enabled at the end.
  if (hWndParent && hWndParent != ::GetDesktopWindow() && ::IsWindowEnabled(hWndParent)) {
    ::EnableWindow(hWndParent, FALSE);
    bEnableParent = TRUE;
  }
  try {
    if (CreateDlgIndirect(lpTemplate, CWnd::FromHandle(hWndParent), hInst)) {
      // The flag is gone when OnInitDialog has ended the dialog; the loop is then skipped and the
      // stored result returned.
      if (m_nFlags & WF_CONTINUEMODAL) {
        // The loop shows the dialog at its first idle moment if it is not visible yet.
        // DS_NOIDLEMSG in the template keeps idle messages from the owner.
        DWORD dwFlags = MLF_SHOWONIDLE;
        if (GetStyle() & DS_NOIDLEMSG) dwFlags |= MLF_NOIDLEMSG;
        RunModalLoop(dwFlags);
      }
      if (m_hWnd) {
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
      }
    }
  } catch (CException* e) {
    // The exception stops here so that the steps below still run and the owner does not stay
    // disabled.
    e->Delete();
    m_nModalResult = -1;
  }
  // The owner must be enabled before the dialog goes away; otherwise Windows cannot activate it
  // and may bring another program's window forward.
  if (bEnableParent) ::EnableWindow(hWndParent, TRUE);
  if (hWndParent && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(hWndParent);
  DestroyWindow();
  PostModal();
  return m_nModalResult;
}

// EndModalLoop passes the result to the framework's loop, while user32's EndDialog only hides the
// window. DoModal destroys a modal dialog afterwards; a modeless one needs its own DestroyWindow.
void CDialog::EndDialog(int nResult) {
  if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(nResult);
  ::EndDialog(m_hWnd, nResult);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
  // The default handling first (a dialog may hook it through DefWindowProc),
  // then the dialog font and the program's initialisation.
  Default();
  // No font handle means the dialog uses the system font, and OnSetFont is not called.
  if (HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))) OnSetFont(CFont::FromHandle(hFont));
  return OnInitDialog();
}

// TRUE lets the dialog manager put the focus on the first control. An override that sets the focus
// itself returns FALSE instead.
BOOL CDialog::OnInitDialog() {
  // Members go to the controls; a failure there leaves the dialog as it is.
  UpdateData(FALSE);
  return TRUE;
}

// A failed validation leaves the dialog open, so an override should call this last or check
// UpdateData itself.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;  // the user was told what to mend
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Sent as a command rather than called directly, so a derived class's IDCANCEL handler runs as it
// does for the Escape key.
void CDialog::OnClose() {
  // Closing a dialog is cancelling it.
  SendMessage(WM_COMMAND, IDCANCEL);
}

LRESULT CDialog::OnCommandHelp(WPARAM, LPARAM) { return FALSE; }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // Tool tips see every message, mouse moves included, before the key test below lets most of them
  // go.
  FilterToolTipMessage(pMsg);
  // Keys navigate the dialog (Tab, arrows, Enter, Escape, mnemonics).
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hWnd &&
      (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd))) {
    // IsDialogMessage dispatches what it accepts, so TRUE must stop the caller from translating
    // and dispatching the message a second time.
    return ::IsDialogMessageW(m_hWnd, pMsg);
  }
  return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // The dialog first; what it does not handle goes to the owner's routing
  // (usually the frame and the application).
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Only commands and their update requests travel further. Other control notifications end here,
  // as does everything from a child dialog.
  if ((nCode != CN_COMMAND && nCode != static_cast<int>(CN_UPDATE_COMMAND_UI)) || (GetStyle() & WS_CHILD)) {
    return FALSE;
  }
  // For a popup dialog the parent is its owner window. The running thread, usually the application
  // object, is asked last.
  CWnd* pOwner = GetParent();
  if (pOwner && pOwner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinThread* pThread = AfxGetThread();
  return pThread && pThread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// CDialogEx.

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL bRepaint) {
  // The old brush goes first, since the same object takes the new one. The colour -1 creates none,
  // which brings back the default background.
  m_brBkgr.DeleteObject();
  if (color != static_cast<COLORREF>(-1)) m_brBkgr.CreateSolidBrush(color);
  if (bRepaint && m_hWnd) {
    Invalidate();
    UpdateWindow();
  }
}

BOOL CDialogEx::OnEraseBkgnd(CDC* pDC) {
  // No brush means no colour was set. Otherwise TRUE tells Windows that the background is already
  // painted.
  if (!m_brBkgr.m_hObject) return CDialog::OnEraseBkgnd(pDC);
  CRect rect;
  GetClientRect(&rect);
  pDC->FillRect(&rect, &m_brBkgr);
  return TRUE;
}

HBRUSH CDialogEx::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  // The base class goes first so that its text settings stay; only the background is replaced
  // below.
  HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  if (m_brBkgr.m_hObject && (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC)) {
    LOGBRUSH lb{};
    m_brBkgr.GetLogBrush(&lb);
    // Text is drawn on the DC's background colour, so it has to match the brush or labels would
    // stand in boxes of another colour. Controls of other kinds keep the base class's brush.
    pDC->SetBkColor(lb.lbColor);
    return static_cast<HBRUSH>(m_brBkgr.m_hObject);
  }
  return hbr;
}

// Control helpers.

void CListBox::GetText(int nIndex, CString& rString) const {
  // A bad index gives LB_ERR, which is negative, and leaves the string empty.
  int nLen = GetTextLen(nIndex);
  if (nLen < 0) {
    rString.Empty();
    return;
  }
  LPWSTR buffer = rString.GetBufferSetLength(nLen);
  GetText(nIndex, buffer);
  // Measures the text again up to its terminator, because the length reported beforehand may be
  // more than what was copied.
  rString.ReleaseBuffer();
}

// The combo box twin of CListBox::GetText, with the same treatment of a bad index and of the
// length.
void CComboBox::GetLBText(int nIndex, CString& rString) const {
  int nLen = GetLBTextLen(nIndex);
  if (nLen < 0) {
    rString.Empty();
    return;
  }
  LPWSTR buffer = rString.GetBufferSetLength(nLen);
  GetLBText(nIndex, buffer);
  rString.ReleaseBuffer();
}

// Data exchange.

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
    return TRUE;
  } catch (CUserException* e) {
    // The user was told already (DDV): stay where we are.
    e->Delete();
  } catch (CException* e) {
    // When filling the controls, the error goes unreported and only the FALSE result tells of it.
    if (bSaveAndValidate) e->ReportError(MB_ICONEXCLAMATION);
    e->Delete();
  }
  return FALSE;
}

// Remembers the control for a DDV call that follows, so each DDV must come straight after the DDX
// of its own control. A missing control throws.
HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND hWndCtrl = nullptr;
  m_pDlgWnd->GetDlgItem(nIDC, &hWndCtrl);
  if (!hWndCtrl) AfxThrowNotSupportedException();
  m_idLastControl = hWndCtrl;
  m_bEditLastControl = FALSE;
  return hWndCtrl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWndCtrl = PrepareCtrl(nIDC);
  // Must follow PrepareCtrl, which has just cleared the flag.
  m_bEditLastControl = TRUE;
  return hWndCtrl;
}

// Does not return: the exception unwinds DoDataExchange as far as UpdateData, which drops it
// quietly.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_idLastControl) {
    // Back to the control in question, its text selected.
    ::SetFocus(m_idLastControl);
    if (m_bEditLastControl) ::SendMessageW(m_idLastControl, EM_SETSEL, 0, -1);
  }
  AfxThrowUserException();
}

namespace {

CString WindowText(HWND hWnd) {
  CString text;
  CWnd(hWnd).GetWindowText(text);
  return text;
}

// The framework's own prompts for values it cannot take.
constexpr const wchar_t* kParseInt = L"Please enter an integer.";
constexpr const wchar_t* kParseUInt = L"Please enter a positive integer.";
constexpr const wchar_t* kParseReal = L"Please enter a number.";
constexpr const wchar_t* kIntRange = L"Please enter an integer between %1 and %2.";
constexpr const wchar_t* kRealRange = L"Please enter a number between %1 and %2.";
constexpr const wchar_t* kTooLong = L"Please enter no more than %1 characters.";

// %1 and %2 replaced by the two texts.
CString Fill(LPCWSTR prompt, const CString& a, const CString& b = CString()) {
  CString out = prompt;
  out.Replace(L"%1", a);
  out.Replace(L"%2", b);
  return out;
}

// The box comes before Fail, so the focus Fail sets is not lost to it. Callers rely on this never
// returning: the lines after a failed parse store the value.
[[noreturn]] void FailWith(CDataExchange* pDX, const CString& prompt) {
  AfxMessageBox(prompt, MB_ICONEXCLAMATION);
  pDX->Fail();
}

// Blanks may stand around the number, but nothing else: " 42 " passes, "42x" and an empty text do
// not.
bool ParseSigned(const CString& text, long long& value) {
  LPCWSTR p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  if (!*p) return false;
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but never clears it, so an old ERANGE would look like a failure
  // here.
  errno = 0;
  value = std::wcstoll(p, &end, 10);
  if (errno == ERANGE || end == p) return false;
  while (*end == L' ' || *end == L'\t') ++end;
  return *end == 0;
}

bool ParseUnsigned(const CString& text, unsigned long long& value) {
  LPCWSTR p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  // wcstoull accepts a minus sign and wraps the value, turning "-1" into the largest number, so
  // the sign is refused beforehand.
  if (!*p || *p == L'-') return false;
  wchar_t* end = nullptr;
  errno = 0;
  value = std::wcstoull(p, &end, 10);
  if (errno == ERANGE || end == p) return false;
  while (*end == L' ' || *end == L'\t') ++end;
  return *end == 0;
}

bool ParseReal(const CString& text, double& value) {
  LPCWSTR p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  if (!*p) return false;
  wchar_t* end = nullptr;
  value = std::wcstod(p, &end);
  // Overflow such as "1e999" gives infinity, so this one test refuses it together with typed "inf"
  // and "nan".
  if (end == p || !std::isfinite(value)) return false;
  while (*end == L' ' || *end == L'\t') ++end;
  return *end == 0;
}

// Parses in 64 bits and checks the bounds before narrowing: 3000000000 parses well but exceeds
// 2147483647, so it is refused instead of wrapping in an int. Out of range gets the same prompt as
// text that is no number.
template <class T>
void TextSigned(CDataExchange* pDX, int nIDC, T& value, long long lo, long long hi) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    long long parsed = 0;
    if (!ParseSigned(WindowText(hWndCtrl), parsed) || parsed < lo || parsed > hi) FailWith(pDX, kParseInt);
    value = static_cast<T>(parsed);
  } else {
    CString text;
    text.Format(L"%lld", static_cast<long long>(value));
    ::SetWindowTextW(hWndCtrl, text);
  }
}

// As TextSigned, with zero as the implied lower bound: 4294967296 is one too many for a UINT.
template <class T>
void TextUnsigned(CDataExchange* pDX, int nIDC, T& value, unsigned long long hi) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    unsigned long long parsed = 0;
    if (!ParseUnsigned(WindowText(hWndCtrl), parsed) || parsed > hi) FailWith(pDX, kParseUInt);
    value = static_cast<T>(parsed);
  } else {
    CString text;
    text.Format(L"%llu", static_cast<unsigned long long>(value));
    ::SetWindowTextW(hWndCtrl, text);
  }
}

// digits counts significant digits. With 6 a float 0.1 shows as "0.1"; with 15 it would show as
// 0.100000001490116.
template <class T>
void TextReal(CDataExchange* pDX, int nIDC, T& value, int digits) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    double parsed = 0;
    if (!ParseReal(WindowText(hWndCtrl), parsed)) FailWith(pDX, kParseReal);
    value = static_cast<T>(parsed);
  } else {
    CString text;
    text.Format(L"%.*g", digits, static_cast<double>(value));
    ::SetWindowTextW(hWndCtrl, text);
  }
}

}  // namespace

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, int& value) { TextSigned(pDX, nIDC, value, INT32_MIN, INT32_MAX); }
// Held to the 32-bit range whatever the width of long.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, long& value) { TextSigned(pDX, nIDC, value, INT32_MIN, INT32_MAX); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { TextUnsigned(pDX, nIDC, value, UINT32_MAX); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, float& value) { TextReal(pDX, nIDC, value, 6); }
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, double& value) { TextReal(pDX, nIDC, value, 15); }

// Takes the text as it is; a length limit is left to DDV_MaxChars.
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = WindowText(hWndCtrl);
  } else {
    ::SetWindowTextW(hWndCtrl, value);
  }
}

// value follows the button's state: 0 clear, 1 checked, 2 the undetermined state of a three-state
// box.
void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageW(hWndCtrl, BM_GETCHECK, 0, 0));
  } else {
    ::SendMessageW(hWndCtrl, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  // nIDC is the group's first button; value the index of the checked one
  // (-1 for none).
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = -1;
  int iButton = 0;
  // Follows the sibling order until the next control with WS_GROUP, so the control after the last
  // button needs that style. The test comes at the end because the first button carries it too.
  // Other controls in between are passed over without taking an index.
  do {
    if (::SendMessageW(hWndCtrl, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (pDX->m_bSaveAndValidate) {
        if (::SendMessageW(hWndCtrl, BM_GETCHECK, 0, 0) == BST_CHECKED) value = iButton;
      } else {
        ::SendMessageW(hWndCtrl, BM_SETCHECK, iButton == value ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      ++iButton;
    }
    hWndCtrl = ::GetWindow(hWndCtrl, GW_HWNDNEXT);
  } while (hWndCtrl && !(::GetWindowLongW(hWndCtrl, GWL_STYLE) & WS_GROUP));
}

// -1 stands for no selection both ways: LB_GETCURSEL returns it as LB_ERR, and setting it clears
// the selection.
void AFXAPI DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    index = static_cast<int>(::SendMessageW(hWndCtrl, LB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageW(hWndCtrl, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void AFXAPI DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  CListBox list;
  // The list object only borrows the handle, and lets go of it at the end so that it no longer
  // names the control when it is destroyed.
  list.m_hWnd = hWndCtrl;
  if (pDX->m_bSaveAndValidate) {
    int nIndex = list.GetCurSel();
    if (nIndex >= 0) {
      list.GetText(nIndex, value);
    } else {
      value.Empty();
    }
  } else if (list.SelectString(-1, value) == LB_ERR) {
    list.SetCurSel(-1);
  }
  list.m_hWnd = nullptr;
}

void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    index = static_cast<int>(::SendMessageW(hWndCtrl, CB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageW(hWndCtrl, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void AFXAPI DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = WindowText(hWndCtrl);
  } else if (::SendMessageW(hWndCtrl, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(value))) == CB_ERR) {
    // Not in the list: the edit part shows it anyway.
    ::SetWindowTextW(hWndCtrl, value);
  }
}

void AFXAPI DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = WindowText(hWndCtrl);
    return;
  }
  // This message only finds the item, so the selection is set separately below.
  auto nIndex = static_cast<int>(::SendMessageW(hWndCtrl, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(value))));
  if (nIndex == CB_ERR) {
    ::SetWindowTextW(hWndCtrl, value);
  } else {
    ::SendMessageW(hWndCtrl, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
  }
}

void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // DoDataExchange runs at every UpdateData, but a control can be attached only once. The first
  // pass does it, in either direction.
  if (rControl.m_hWnd) return;
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (!rControl.SubclassWindow(hWndCtrl)) AfxThrowNotSupportedException();
}

namespace {

// The bounds are included. format must suit T, since the values go through variable arguments. The
// DDX before it has already stored the value, so a refused number stays in the member.
template <class T>
void CheckRange(CDataExchange* pDX, T value, T minVal, T maxVal, LPCWSTR prompt, LPCWSTR format) {
  if (!pDX->m_bSaveAndValidate) return;
  if (value >= minVal && value <= maxVal) return;
  CString lo, hi;
  lo.Format(format, minVal);
  hi.Format(format, maxVal);
  FailWith(pDX, Fill(prompt, lo, hi));
}

}  // namespace

void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  CheckRange(pDX, value, minVal, maxVal, kIntRange, L"%d");
}
void AFXAPI DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  CheckRange(pDX, value, minVal, maxVal, kIntRange, L"%u");
}
void AFXAPI DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) {
  CheckRange(pDX, value, minVal, maxVal, kIntRange, L"%ld");
}
void AFXAPI DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) {
  CheckRange(pDX, value, minVal, maxVal, kIntRange, L"%u");
}
void AFXAPI DDV_MinMaxFloat(CDataExchange* pDX, float value, float minVal, float maxVal) {
  // Widened to double so that all three share one type and %g fits.
  CheckRange(pDX, static_cast<double>(value), static_cast<double>(minVal), static_cast<double>(maxVal), kRealRange,
             L"%g");
}
void AFXAPI DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal) {
  CheckRange(pDX, value, minVal, maxVal, kRealRange, L"%g");
}

// Saving checks the length; filling sets the edit's limit instead, on the control the preceding
// DDX prepared. That limit holds for typing and not for text set by the program, so the check on
// saving is still needed.
void AFXAPI DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (pDX->m_bSaveAndValidate) {
    if (value.GetLength() > nChars) {
      CString count;
      count.Format(L"%d", nChars);
      FailWith(pDX, Fill(kTooLong, count));
    }
  } else if (pDX->m_idLastControl && pDX->m_bEditLastControl) {
    // Going to the control: the edit takes no more than that.
    ::SendMessageW(pDX->m_idLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
  }
}
