/*
 * Carries a property page through its life: SetObjects makes the window object and lets it accept
 * the objects, Activate gives that object a real child window, Deactivate destroys the window but
 * keeps the object, and SetObjects with no objects deletes it. Calls that come out of this order
 * get E_UNEXPECTED. The page and its window share the dirty state: control notifications set it in
 * the window, and Apply clears it once the window has stored its values. Both hold their own
 * reference to the page site, the window from Create until it is deleted.
 */
#include "filters/internal/propertypages/InternalPropertyPage.h"

#include <cwchar>

#include "platform/base/winbase.h"
#include "theme/Dpi.h"

namespace {

// The face and size of the property sheets' font.
constexpr wchar_t kSheetFace[] = L"MS Shell Dlg";
constexpr int kSheetPoints = 8;

// A negative height asks for a character height in pixels, without the internal leading. At most
// 31 characters of the face are copied into the zeroed structure, so the name stays terminated.
bool MakeFont(CFont& font, int height, const wchar_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return font.CreateFontIndirect(&lf) != FALSE;
}

}  // namespace

// ------------------------------------------------------------ the window

CInternalPropertyPageWnd::CInternalPropertyPageWnd() {
  HDC screen = ::GetDC(nullptr);
  m_dpiX = m_screenDpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  m_dpiY = m_screenDpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
}

CInternalPropertyPageWnd::~CInternalPropertyPageWnd() = default;

// Tells the site about the change to dirty but not about the change to clean, which Apply reports
// itself. Before Create has stored a site only the flag changes.
void CInternalPropertyPageWnd::SetDirty(bool dirty) {
  m_fDirty = dirty;
  if (dirty && m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

BOOL CInternalPropertyPageWnd::Create(IPropertyPageSite* pPageSite, LPCRECT pRect, CWnd* pParentWnd) {
  if (!pPageSite || !pRect) return FALSE;
  m_pPageSite = pPageSite;

  // The fonts belong to the window object, so a page activated again finds them made and skips
  // this block.
  if (!m_font.m_hObject) {
    HDC screen = ::GetDC(nullptr);
    // Points become pixels through 72 points to the inch: 8 points at 96 DPI give -11, at 144 DPI
    // -16. The fixed-pitch font below takes height + 1, for instance -10, and so is one pixel
    // smaller.
    const int height = -MulDiv(kSheetPoints, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
    bool made = MakeFont(m_font, height, kSheetFace) &&
                (MakeFont(m_monospacefont, height + 1, L"Lucida Console") ||
                 MakeFont(m_monospacefont, height + 1, L"Courier New"));
    if (made && screen) {
      HGDIOBJ old = SelectObject(screen, m_font.m_hObject);
      SIZE x{};
      made = GetTextExtentPoint32W(screen, L"x", 1, &x) != FALSE;
      // The old font goes back before the DC is released, since m_font must not stay selected in a
      // DC that is given up.
      SelectObject(screen, old);
      if (made) m_fontheight = x.cy;
    }
    if (screen) ::ReleaseDC(nullptr, screen);
    if (!made) return FALSE;
  }

  LPCTSTR wndclass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr,
                                         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  // The window starts without WS_VISIBLE, so the controls that OnActivate adds don't appear one by
  // one; Activate shows it when they are in place.
  if (!CreateEx(0, wndclass, L"CInternalPropertyPageWnd", WS_CHILD, *pRect, pParentWnd, 0)) return FALSE;
  SetFont(&m_font);
  return TRUE;
}

// Runs after Create, when the window can tell its DPI; until then the constructor's screen values
// stand. Overrides that scale a layout must call this first, and returning false makes Activate
// destroy the window.
bool CInternalPropertyPageWnd::OnActivate() {
  if (m_hWnd) {
    const int dpi = GetWindowDpi(m_hWnd);
    if (dpi) m_dpiX = m_dpiY = dpi;
  }
  return true;
}

// For WM_COMMAND the high word is the notification code: BN_CLICKED is 0 and EN_CHANGE is 0x0300,
// so both count, while BN_SETFOCUS is 6 and leaves the page clean.
bool CInternalPropertyPageWnd::IsChangeNotification(UINT message, WPARAM wParam) {
  if (message != WM_COMMAND && message != WM_HSCROLL && message != WM_VSCROLL) return false;
  const WORD code = HIWORD(wParam);
  // Clicks, list selections, edits and scrolling.
  return code == 0 || code == 1 || code == 40 || code == 0x0300;
}

// The page is already dirty when the message reaches its handlers. A derived window that passes
// messages straight to CWnd::OnWndMsg opts out of this marking.
BOOL CInternalPropertyPageWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (IsChangeNotification(message, wParam)) SetDirty(true);
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

// ------------------------------------------------------------ the page object

CInternalPropertyPage::CInternalPropertyPage(LPUNKNOWN lpunk, HRESULT* phr)
    : CUnknown(L"CInternalPropertyPage", lpunk, phr) {}

CInternalPropertyPage::~CInternalPropertyPage() {
  DestroyPageWindow();
  m_pUnks.clear();
  m_pPageSite.Release();
}

// The window is destroyed while the object is still whole, so WM_DESTROY reaches the derived
// class's OnWndMsg. Left to the destructors, it would arrive after the derived part is gone.
void CInternalPropertyPage::DestroyPageWindow() {
  if (!m_pWnd) return;
  if (m_pWnd->m_hWnd) m_pWnd->DestroyWindow();
  delete m_pWnd;
  m_pWnd = nullptr;
}

STDMETHODIMP CInternalPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A site can only replace none, and none can only replace a site, so a sheet must clear the old
// site before setting another.
STDMETHODIMP CInternalPropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
  CAutoLock lock(this);
  if ((pPageSite && m_pPageSite) || (!pPageSite && !m_pPageSite)) return E_UNEXPECTED;
  m_pPageSite = pPageSite;
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Activate(HWND hwndParent, LPCRECT pRect, BOOL) {
  CAutoLock lock(this);
  if (!pRect) return E_POINTER;
  // Needs a window object that has no window yet, which SetObjects leaves behind. A missing site
  // is caught later by Create and comes back as E_OUTOFMEMORY.
  if (!m_pWnd || m_pWnd->m_hWnd || m_pUnks.empty()) return E_UNEXPECTED;
  if (!m_pWnd->Create(m_pPageSite, pRect, CWnd::FromHandle(hwndParent))) return E_OUTOFMEMORY;
  if (!m_pWnd->OnActivate()) {
    // Only the window goes; m_pWnd stays, so the sheet can call Activate again without setting the
    // objects anew.
    m_pWnd->DestroyWindow();
    return E_FAIL;
  }
  // WS_EX_CONTROLPARENT lets the sheet's dialog handling move the focus with Tab into the page's
  // controls.
  m_pWnd->ModifyStyleEx(WS_EX_DLGMODALFRAME, WS_EX_CONTROLPARENT);
  m_pWnd->ShowWindow(SW_SHOWNORMAL);
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Deactivate() {
  CAutoLock lock(this);
  if (!m_pWnd || !m_pWnd->m_hWnd) return E_UNEXPECTED;
  // Called while the window and its controls still exist, so an override can read them.
  m_pWnd->OnDeactivate();
  m_pWnd->ModifyStyleEx(WS_EX_CONTROLPARENT, 0);
  m_pWnd->DestroyWindow();
  return S_OK;
}

// Needs neither objects nor a window, since title and size come from the page class. On failure
// the caller's structure is left untouched.
STDMETHODIMP CInternalPropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  CAutoLock lock(this);
  if (!pPageInfo) return E_POINTER;
  const LPCWSTR title = GetWindowTitle();
  const size_t length = std::wcslen(title);
  if (length >= 50000) return E_INVALIDARG;
  // The caller frees the title with CoTaskMemFree, so it must come from the COM allocator. The
  // extra character holds the terminator.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, title, length + 1);
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszTitle = copy;
  pPageInfo->size = GetWindowSize();
  pPageInfo->pszDocString = nullptr;
  pPageInfo->pszHelpFile = nullptr;
  pPageInfo->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) {
  CAutoLock lock(this);
  if (cObjects && !ppUnk) return E_POINTER;
  // Objects can be set only while there is no window object and cleared only while there is one;
  // replacing them takes a call with 0 in between.
  if ((cObjects && m_pWnd) || (!cObjects && !m_pWnd)) return E_UNEXPECTED;
  m_pUnks.clear();
  if (!cObjects) {
    // The window lets go of what it took from the objects before it is destroyed and deleted.
    m_pWnd->OnDisconnect();
    DestroyPageWindow();
    return S_OK;
  }
  for (ULONG i = 0; i < cObjects; ++i) m_pUnks.emplace_back(ppUnk[i]);
  m_pWnd = GetWindow();
  if (!m_pWnd) return E_OUTOFMEMORY;
  // The window object has no window yet, so OnConnect can keep interfaces but must leave controls
  // to OnActivate.
  if (!m_pWnd->OnConnect(m_pUnks)) {
    delete m_pWnd;
    m_pWnd = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Show(UINT nCmdShow) {
  CAutoLock lock(this);
  if (!m_pWnd) return E_UNEXPECTED;
  if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
  m_pWnd->ShowWindow(static_cast<int>(nCmdShow));
  m_pWnd->Invalidate();
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Move(LPCRECT prect) {
  CAutoLock lock(this);
  if (!prect) return E_POINTER;
  if (!m_pWnd) return E_UNEXPECTED;
  m_pWnd->MoveWindow(prect, TRUE);
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::IsPageDirty() {
  CAutoLock lock(this);
  // A page without a window object counts as clean.
  return m_pWnd && m_pWnd->GetDirty() ? S_OK : S_FALSE;
}

STDMETHODIMP CInternalPropertyPage::Apply() {
  CAutoLock lock(this);
  if (!m_pWnd || m_pUnks.empty() || !m_pPageSite) return E_UNEXPECTED;
  // A clean page isn't stored again. If OnApply returns false the page stays dirty and the site
  // hears nothing, yet the result is still S_OK.
  if (m_pWnd->GetDirty() && m_pWnd->OnApply()) {
    m_pWnd->SetDirty(false);
    m_pPageSite->OnStatusChange(PROPPAGESTATUS_CLEAN);
  }
  return S_OK;
}

STDMETHODIMP CInternalPropertyPage::Help(LPCWSTR) { return E_NOTIMPL; }

STDMETHODIMP CInternalPropertyPage::TranslateAccelerator(LPMSG) { return E_NOTIMPL; }
