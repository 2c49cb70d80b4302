/*
 * Implements COM property pages as modeless child dialogs, one base building its dialog from a
 * module resource and the other from template bytes in memory. In both, the dialog procedure
 * receives the page pointer through the creation parameter, keeps it in the window's DWLP_USER
 * slot and forwards later messages to the page. GetPageInfo measures a throwaway dialog created
 * with a null pointer, so the page's message handlers stay out of it. Activate creates the real
 * window, Move and Show need that window, and Deactivate destroys it so that the page can be
 * activated again.
 */
#include "platform/dshow/baseclasses/cprop.h"

#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/winuser_dialogs.h"

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_TitleId(TitleId), m_DialogId(DialogId) {}

// A page released while still active destroys its window here. DestroyWindow works only on the
// thread that created the window, so the last release of an active page belongs on that thread.
CBasePropertyPage::~CBasePropertyPage() {
  if (m_hwnd) DestroyWindow(m_hwnd);
  if (m_pPageSite) m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Finds the module that contains this code by the address of one of its functions, so dialogs and
// strings load from a DLL's own resources and not from the host executable's. The reference count
// is left unchanged, so the handle must not be freed.
HINSTANCE CBasePropertyPage::ResourceModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CBasePropertyPage::DialogProc), &module);
  return module;
}

// Messages that arrive before WM_INITDIALOG find an empty slot and get FALSE. m_Dlg is set here,
// while CreateDialogParamW is still running, so message handlers can use it before m_hwnd has a
// value.
INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CBasePropertyPage* page = nullptr;
  if (uMsg == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    page = reinterpret_cast<CBasePropertyPage*>(lParam);
    // The measuring dialog of GetPageInfo passes no page, so no hook runs and m_Dlg keeps its
    // value.
    if (!page) return TRUE;
    page->m_Dlg = hwnd;
  } else {
    page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  return page ? page->OnReceiveMessage(hwnd, uMsg, wParam, lParam) : FALSE;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // A page inside a sheet takes part in its tabbing.
  if (uMsg == WM_STYLECHANGING && static_cast<int>(wParam) == GWL_EXSTYLE) {
    auto* style = reinterpret_cast<STYLESTRUCT*>(lParam);
    if (style) style->styleNew |= WS_EX_CONTROLPARENT;
  }
  return FALSE;
}

// The page holds a reference on its site. An old site must be cleared with null before a new one
// is set, and clearing when there is none is refused as well.
STDMETHODIMP CBasePropertyPage::SetPageSite(LPPROPERTYPAGESITE pPageSite) {
  if (pPageSite) {
    if (m_pPageSite) return E_UNEXPECTED;
    m_pPageSite = pPageSite;
    m_pPageSite->AddRef();
  } else {
    if (!m_pPageSite) return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = nullptr;
  }
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT prect, BOOL) {
  CheckPointer(prect, E_POINTER);
  // SetObjects must have supplied an object first, and a page that already has a window must be
  // deactivated before it is activated again.
  if (!m_bObjectSet || m_hwnd) return E_UNEXPECTED;
  m_hwnd = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(m_DialogId), hwndParent, &DialogProc,
                              reinterpret_cast<LPARAM>(this));
  if (!m_hwnd) return E_OUTOFMEMORY;
  // Runs with m_hwnd set, and before this method positions and shows the page, so controls can be
  // filled in first.
  OnActivate();
  Move(prect);
  return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  // Taken out of the sheet's tabbing before it goes.
  const LONG_PTR exStyle = GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_CONTROLPARENT));
  // Called while the window still exists, so the page can still reach its controls.
  OnDeactivate();
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  m_Dlg = nullptr;
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(LPPROPPAGEINFO pPageInfo) {
  CheckPointer(pPageInfo, E_POINTER);
  WCHAR title[256] = {};
  // Titles longer than 255 characters are cut to fit. If the string cannot be loaded, the buffer
  // stays empty and the page gets an empty title.
  LoadStringW(ResourceModule(), static_cast<UINT>(m_TitleId), title, 256);
  const size_t length = std::wcslen(title);
  // The caller owns the title and frees it with CoTaskMemFree, hence the COM allocator.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, title, length + 1);
  *pPageInfo = {};
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszTitle = copy;
  // The size of the dialog as the screen lays it out.
  if (HWND probe = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(),
                                      &DialogProc, 0)) {
    RECT r{};
    GetWindowRect(probe, &r);
    // A window from (100, 50) to (420, 290) gives 320 by 240. If the probe cannot be created, the
    // size stays zero and the call still succeeds.
    pPageInfo->size = {r.right - r.left, r.bottom - r.top};
    DestroyWindow(probe);
  }
  return NOERROR;
}

// Takes exactly one object, or zero to let go of it, in which case ppUnk is not looked at.
// m_bObjectSet is what Activate and Apply test.
STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) {
  if (cObjects == 1) {
    if (!ppUnk || !*ppUnk) return E_POINTER;
    m_bObjectSet = TRUE;
    return OnConnect(*ppUnk);
  }
  if (cObjects == 0) {
    m_bObjectSet = FALSE;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow) {
  if (!m_hwnd) return E_UNEXPECTED;
  if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE) return E_INVALIDARG;
  ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT prect) {
  CheckPointer(prect, E_POINTER);
  if (!m_hwnd) return E_UNEXPECTED;
  // MoveWindow wants a width and height, not corners: a rectangle 10, 20, 210, 120 puts the page
  // at (10, 20), 200 wide and 100 high.
  MoveWindow(m_hwnd, prect->left, prect->top, prect->right - prect->left, prect->bottom - prect->top, TRUE);
  return NOERROR;
}

STDMETHODIMP CBasePropertyPage::Apply() {
  if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
  // With nothing changed, Apply succeeds without calling OnApplyChanges. After a failure the page
  // stays dirty, so a later Apply tries again.
  if (!m_bDirty) return NOERROR;
  const HRESULT hr = OnApplyChanges();
  if (SUCCEEDED(hr)) m_bDirty = FALSE;
  return hr;
}

// ---- Pages made from templates built in memory ----

CTemplatePropertyPage::CTemplatePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, std::wstring title)
    : CUnknown(pName, pUnk), m_title(std::move(title)) {}

CTemplatePropertyPage::~CTemplatePropertyPage() {
  if (m_window) DestroyWindow(m_window);
}

STDMETHODIMP CTemplatePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTemplatePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
  // Taking the site away twice is the caller's mistake.
  if (!pPageSite && !m_site) return E_UNEXPECTED;
  // A second site replaces the first without an error, where CBasePropertyPage refuses it.
  m_site = pPageSite;
  return S_OK;
}

INT_PTR CALLBACK CTemplatePropertyPage::PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_INITDIALOG only stores the pointer and is not forwarded; pages do their setup in
  // OnPageCreated, which runs once m_window is valid.
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    return FALSE;
  }
  auto* page = reinterpret_cast<CTemplatePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return page ? page->OnPageMessage(msg, wParam, lParam) : FALSE;
}

STDMETHODIMP CTemplatePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
  CheckPointer(pRect, E_POINTER);
  if (m_window || !CanActivate()) return E_UNEXPECTED;
  // The template bytes must outlive the creation call that reads them, so they are kept in a
  // local.
  const std::vector<BYTE> bytes = PageTemplate();
  m_window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                        hWndParent, &PageProc, reinterpret_cast<LPARAM>(this));
  if (!m_window) return E_OUTOFMEMORY;
  OnPageCreated();
  // Only positions the page; whether it is visible depends on the template's style or a call to
  // Show.
  return Move(pRect);
}

STDMETHODIMP CTemplatePropertyPage::Deactivate() {
  if (!m_window) return E_UNEXPECTED;
  DestroyWindow(m_window);
  m_window = nullptr;
  return S_OK;
}

STDMETHODIMP CTemplatePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  CheckPointer(pPageInfo, E_POINTER);
  auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc((m_title.size() + 1) * sizeof(WCHAR)));
  if (!title) return E_OUTOFMEMORY;
  std::wmemcpy(title, m_title.c_str(), m_title.size() + 1);
  *pPageInfo = {};
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->pszTitle = title;
  // The size of the page's dialog as the screen lays it out, measured on a
  // window made and let go (its procedure hears nothing of it).
  const std::vector<BYTE> bytes = PageTemplate();
  if (HWND probe =
          CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(bytes.data()),
                                     GetDesktopWindow(), &PageProc, 0)) {
    RECT r{};
    GetWindowRect(probe, &r);
    pPageInfo->size = {r.right - r.left, r.bottom - r.top};
    DestroyWindow(probe);
  }
  return S_OK;
}

STDMETHODIMP CTemplatePropertyPage::Show(UINT nCmdShow) {
  if (!m_window) return E_UNEXPECTED;
  ShowWindow(m_window, static_cast<int>(nCmdShow));
  return S_OK;
}

STDMETHODIMP CTemplatePropertyPage::Move(LPCRECT pRect) {
  CheckPointer(pRect, E_POINTER);
  if (!m_window) return E_UNEXPECTED;
  MoveWindow(m_window, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
  return S_OK;
}
