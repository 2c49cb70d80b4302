/*
 * Builds a property sheet from the COM pages an object names through ISpecifyPropertyPages.
 * AddPages creates each page in one of several ways, and AddPage connects it to the object and the
 * shared site before wrapping it in a framework page. While the sheet is open, status changes
 * reported to the site mark the active page, and FitToPage sizes the sheet around the page being
 * activated. The sheet owns the wrappers and keeps references to the specifiers and the site until
 * its destructor.
 */
#include "dialogs/ComPropertySheet.h"

#include <algorithm>

#include "common/ComModules.h"
#include "filters/audio/PropertyPages2.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/mfc/afxcmn.h"
#include "platform/text/nls.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeTabs.h"

namespace {

constexpr UINT IDS_PROPSHEET_PROPERTIES = 14186;
constexpr int kTabControlId = 0x3020;

// The pointers are cleared so that a second call on the same structure frees nothing twice.
void FreePageInfo(PROPPAGEINFO& info) {
  ::CoTaskMemFree(info.pszTitle);
  ::CoTaskMemFree(info.pszDocString);
  ::CoTaskMemFree(info.pszHelpFile);
  info.pszTitle = info.pszDocString = info.pszHelpFile = nullptr;
}

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

// ---- The page site ----

STDMETHODIMP CComPropertyPageSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPropertyPageSite || riid == IID_IUnknown) {
    *ppv = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CComPropertyPageSite::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CComPropertyPageSite::Release() {
  // The count is copied first, since m_refs is gone once the object has deleted itself.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// The two bits are tested one after the other, so if both are set the page ends up clean.
STDMETHODIMP CComPropertyPageSite::OnStatusChange(DWORD flags) {
  if (m_target) {
    if (flags & PROPPAGESTATUS_DIRTY) m_target->SetDirty(true);
    if (flags & PROPPAGESTATUS_CLEAN) m_target->SetDirty(false);
  }
  return S_OK;
}

STDMETHODIMP CComPropertyPageSite::GetLocaleID(LCID* locale) {
  if (!locale) return E_POINTER;
  *locale = ::GetUserDefaultLCID();
  return S_OK;
}

STDMETHODIMP CComPropertyPageSite::GetPageContainer(IUnknown**) { return E_NOTIMPL; }
STDMETHODIMP CComPropertyPageSite::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

// ---- The sheet ----

IMPLEMENT_DYNAMIC(CComPropertySheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CComPropertySheet, CPropertySheet)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CComPropertySheet::CComPropertySheet(CWnd* parent) : CComPropertySheet(LoadText(IDS_PROPSHEET_PROPERTIES), parent) {}

CComPropertySheet::CComPropertySheet(LPCTSTR caption, CWnd* parent) : CPropertySheet(caption, parent) {
  m_site = new CComPropertyPageSite(this);
  // This is the sheet's own reference, given back in the destructor. A page that still holds the
  // site keeps it alive beyond that.
  m_site->AddRef();
}

CComPropertySheet::~CComPropertySheet() {
  // The wrappers go first, so they drop their pages before the sheet lets go of the objects those
  // pages were set on.
  for (CComPropertyPage* page : m_wrappers) delete page;
  m_wrappers.clear();
  m_specifiers.clear();
  m_site->Release();
}

IPropertyPageSite* CComPropertySheet::PageSite() const { return m_site; }

// Returns how many pages were added, which is 0 when the object names none. The array from
// GetPages belongs to the caller, so each way out after it must free it.
int CComPropertySheet::AddPages(ISpecifyPropertyPages* specifier, bool preferOwnLibrary, ULONG skipIndex) {
  if (!specifier) return 0;
  CAUUID pages{};
  if (FAILED(specifier->GetPages(&pages)) || !pages.pElems) return 0;
  CComPtr<IUnknown> object;
  if (FAILED(specifier->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object)))) {
    ::CoTaskMemFree(pages.pElems);
    return 0;
  }
  // Holds the object for as long as its pages are in the sheet.
  m_specifiers.emplace_back(specifier);
  CComQIPtr<ISpecifyPropertyPages2> own(specifier);
  CComQIPtr<IPersist> persist(specifier);

  int added = 0;
  for (ULONG i = 0; i < pages.cElems; ++i) {
    const CLSID& clsid = pages.pElems[i];
    // Each way in turn until one gives the page; a way that fails but
    // still hands back a pointer gives up on this page.
    auto fromLibrary = [&](IPropertyPage** page) {
      // Without IPersist this way fails and hands back no pointer, so the next way still gets its
      // turn.
      return persist ? LoadExternalPropertyPage(persist, clsid, page) : E_NOINTERFACE;
    };
    auto registered = [&](IPropertyPage** page) {
      return ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPropertyPage, reinterpret_cast<void**>(page));
    };
    CComPtr<IPropertyPage> page;
    bool given = false, abandoned = false;
    // Runs one way of making the page unless an earlier one settled the matter. Attach takes over
    // the reference that came with the pointer, so no extra one is added.
    auto attempt = [&](auto&& make) {
      if (given || abandoned) return;
      IPropertyPage* made = nullptr;
      const HRESULT hr = make(&made);
      if (SUCCEEDED(hr) && made) {
        page.Attach(made);
        given = true;
      } else if (made) {
        made->Release();
        abandoned = true;
      }
    };
    // The object's own factory comes first. After it, preferOwnLibrary decides whether the library
    // is tried before or after the registered class.
    if (own) attempt([&](IPropertyPage** p) { return own->CreatePage(clsid, p); });
    if (preferOwnLibrary) attempt(fromLibrary);
    attempt(registered);
    if (!preferOwnLibrary) attempt(fromLibrary);
    if (!given) continue;
    // The index counts places in the object's array, including pages that could not be made. With
    // three pages and an index of 1, pages 0 and 2 are added and the result is 2. The skipped page
    // is released by its smart pointer.
    if (i == skipIndex) continue;
    if (AddPage(page, object)) ++added;
  }
  ::CoTaskMemFree(pages.pElems);
  return added;
}

bool CComPropertySheet::AddPage(IPropertyPage* page, IUnknown* object) {
  if (!page || !object) return false;
  // Site and object are set before the page is wrapped, because the wrapper asks for its title and
  // later activates it.
  page->SetPageSite(m_site);
  page->SetObjects(1, &object);
  PROPPAGEINFO info{};
  info.cb = sizeof info;
  if (SUCCEEDED(page->GetPageInfo(&info))) FreePageInfo(info);
  // The wrapper takes the page's title for its tab.
  auto* wrapper = new CQMVThemeComPropertyPage(page);
  CPropertySheet::AddPage(wrapper);
  // CPropertySheet does not delete the pages added to it, so the destructor needs this list.
  m_wrappers.push_back(wrapper);
  return true;
}

void CComPropertySheet::SetDirty(bool dirty) {
  // The mark goes to the active page, whichever page reported the change.
  if (CPropertyPage* page = GetActivePage(); page && page->GetSafeHwnd()) page->SetModified(dirty);
}

// Measures the hosted page's visible controls, works out the tab control size they need, and
// changes the sheet by the difference. The hosted window is found as the page's first child, so it
// must be activated before this is called.
void CComPropertySheet::FitToPage(CPropertyPage* page) {
  if (!page || !m_hWnd) return;
  CWnd* tab = GetDlgItem(kTabControlId);
  if (!tab) return;
  CRect sheetRect, tabRect;
  GetWindowRect(&sheetRect);
  tab->GetWindowRect(&tabRect);
  const CSize sheetSize = sheetRect.Size(), tabSize = tabRect.Size();

  CRect content;
  HWND hosted = ::GetWindow(page->m_hWnd, GW_CHILD);
  if (hosted) {
    ::SetWindowLongW(hosted, GWL_STYLE, ::GetWindowLongW(hosted, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME));
    ::SetWindowLongW(hosted, GWL_EXSTYLE,
                     (::GetWindowLongW(hosted, GWL_EXSTYLE) & ~WS_EX_DLGMODALFRAME) | WS_EX_CONTROLPARENT);
    // The inverted rectangle counts as empty, so the union with the first visible control yields
    // just that control's bounds.
    CRect bounds(30000, 30000, -30000, -30000);
    for (HWND child = ::GetWindow(hosted, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      // The style bit is read because IsWindowVisible would also be false while a parent window is
      // hidden.
      if (!(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
      CRect r;
      ::GetWindowRect(child, &r);
      ::MapWindowPoints(nullptr, hosted, reinterpret_cast<POINT*>(&r), 2);
      bounds.UnionRect(&bounds, &r);
    }
    // UnionRect ignores an empty rectangle, so this only turns the inverted start into zeros when
    // no control was visible. Controls reaching from 10,12 to 200,150 give a content of 210 by
    // 162; with none it is 4 by 4.
    const CRect none(0, 0, 0, 0);
    bounds.UnionRect(&bounds, &none);
    // The right and bottom margins as wide as the left and top ones.
    content.SetRect(0, 0, bounds.right + std::max<LONG>(bounds.left, 4), bounds.bottom + std::max<LONG>(bounds.top, 4));
  }

  CRect adjusted(0, 0, content.Width(), content.Height());
  // TRUE converts a display area into the tab control's outer rectangle. Its corner becomes
  // negative, so only width and height are used.
  tab->SendMessage(TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&adjusted));
  // A negative growth shrinks the sheet. If the tab control is 300 wide and needs 360, the sheet
  // widens by 60 and the buttons move 60 to the right.
  const CSize growth(adjusted.Width() - tabSize.cx, adjusted.Height() - tabSize.cy);

  SetWindowPos(nullptr, 0, 0, sheetSize.cx + growth.cx, sheetSize.cy + growth.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CPoint tabCorner = tabRect.TopLeft();
  ScreenToClient(&tabCorner);
  tab->SetWindowPos(nullptr, tabCorner.x, tabCorner.y, adjusted.Width(), adjusted.Height(),
                    SWP_NOZORDER | SWP_NOACTIVATE);
  tab->ModifyStyle(TCS_MULTILINE, 0);

  // The content is empty when there was no hosted window, so hosted is valid inside this block.
  if (!content.IsRectEmpty()) {
    ::MoveWindow(hosted, content.left, content.top, content.Width(), content.Height(), TRUE);
    CRect display;
    tab->GetWindowRect(&display);
    // FALSE goes the other way, from the resized control's outer rectangle to the area inside it
    // where the page belongs.
    tab->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    ScreenToClient(&display);
    page->MoveWindow(display.left, display.top, content.Width(), content.Height());
  }

  // Moving the buttons by the same growth keeps their distance from the lower right corner.
  for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
    CWnd* button = GetDlgItem(id);
    if (!button) continue;
    CRect r;
    button->GetWindowRect(&r);
    ScreenToClient(&r);
    button->SetWindowPos(nullptr, r.left + growth.cx, r.top + growth.cy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Invalidate(TRUE);
}

BOOL CComPropertySheet::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  if (!(GetStyle() & WS_CHILD)) CenterWindow();
  if (ThemeApp().modernTheme) ThemeChildControls(this, kThemeOrdinary);
  EnableDarkFrame(this);
  return result;
}

INT_PTR CComPropertySheet::DoModal() {
  // The callback must be in the header before the base class creates the sheet from it.
  m_psh.dwFlags |= PSH_USECALLBACK;
  m_psh.pfnCallback = ThemedSheetCallback;
  return CPropertySheet::DoModal();
}

HBRUSH CComPropertySheet::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (!IsThemedDrawingOn()) return CPropertySheet::OnCtlColor(dc, child, type);
  return ThemedSheetCtlColor(dc, child);
}
