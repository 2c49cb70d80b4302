// The sheet of a filter's COM property pages: which pages an object's list
// gives and where each comes from, the pages' dirty reports on Apply, and
// the sheet fitting itself to the page that becomes active.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

// The framework first: its user headers name the page interface's
// TranslateAccelerator.
#include "dialogs/ComPropertySheet.h"
#include "dialogs/tests/DialogTestUtil.h"
// (after the framework)
#include "common/ComModules.h"
#include "filters/audio/PropertyPages2.h"
#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "platform/mfc/afxcmn.h"

namespace {

using namespace qmv::dialogs_test;

// Adds a reference count to a COM interface for objects the tests own themselves, on the stack or
// in a container. The count starts at one for that owner, and Release never deletes, so a test can
// read refs afterwards: back at 1 means that each reference taken has been given back.
template <class Interface>
class Counted : public Interface {
 public:
  ULONG refs = 1;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

// A page whose window holds statics at the given rectangles, and that
// records what it is asked.
class FakePage final : public Counted<IPropertyPage> {
 public:
  // The rectangles are in 96-DPI pixels relative to the page's window. The tag comes back as the
  // help context in GetPageInfo, which lets a test tell two otherwise similar pages apart.
  FakePage(std::wstring title, std::vector<RECT> children, DWORD tag = 0)
      : title(std::move(title)), children(std::move(children)), tag(tag) {}
  std::wstring title;
  std::vector<RECT> children;
  DWORD tag;
  HWND window = nullptr;
  // Kept without a reference of its own, so it may be used only while the sheet that set it is
  // still there.
  IPropertyPageSite* site = nullptr;
  // Bare pointers without AddRef: the tests only count them and compare their addresses.
  std::vector<IUnknown*> objects;
  int applies = 0;
  bool dirty = false;
  // Off, the children keep their plain pixel sizes on a monitor of any DPI, which the size checks
  // count on. On, they grow with the parent window's DPI.
  bool scaled = false;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyPage ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP SetPageSite(IPropertyPageSite* s) override {
    site = s;
    return S_OK;
  }
  // Builds the window larger than its contents and with a caption, ignoring the size in rect, so
  // that the fitting has something to cut down and a caption to remove. It starts hidden; Show
  // makes it visible.
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    window = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_CAPTION, rect->left, rect->top, 400, 400, parent, nullptr,
                             nullptr, nullptr);
    // Laid out for the window's DPI, as a page from its template would be.
    const int dpi = static_cast<int>(scaled ? GetDpiForWindow(parent) : 96);
    // With scaled set and a parent at 192 DPI, a child at {8, 8, 160, 28} is created at (16, 16),
    // 304 wide and 40 high; at 96 DPI the numbers pass through unchanged.
    for (const RECT& r : children)
      CreateWindowExW(0, L"Static", L"Setting", WS_CHILD | WS_VISIBLE, MulDiv(r.left, dpi, 96), MulDiv(r.top, dpi, 96),
                      MulDiv(r.right - r.left, dpi, 96), MulDiv(r.bottom - r.top, dpi, 96), window, nullptr, nullptr,
                      nullptr);
    return S_OK;
  }
  STDMETHODIMP Deactivate() override {
    DestroyWindow(window);
    window = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    // One more character for the terminator. The block comes from CoTaskMemAlloc because the
    // caller has to free the title with CoTaskMemFree.
    const size_t bytes = (title.size() + 1) * sizeof(wchar_t);
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    std::memcpy(info->pszTitle, title.c_str(), bytes);
    // Deliberately no match for the children's rectangles: the sizes expected in the fitting test
    // follow from the children, not from this report.
    info->size = {100, 60};
    info->dwHelpContext = tag;
    return S_OK;
  }
  // Replaces the earlier list rather than adding to it, so a size of one shows what the last call
  // passed.
  STDMETHODIMP SetObjects(ULONG count, IUnknown** units) override {
    objects.assign(units, units + count);
    return S_OK;
  }
  STDMETHODIMP Show(UINT show) override {
    ShowWindow(window, static_cast<int>(show));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT) override { return S_OK; }
  STDMETHODIMP IsPageDirty() override { return dirty ? S_OK : S_FALSE; }
  // Clears the flag as well as counting, so the next IsPageDirty answers S_FALSE and a second
  // Apply would show up as a count of 2.
  STDMETHODIMP Apply() override {
    ++applies;
    dirty = false;
    return S_OK;
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }
};

// Turns a page's index into its class ID: only the first field varies, so index 2 gives
// 0x5A11E002. GetPages and CreatePage both go through here, which is how a listed ID finds its
// page again.
CLSID PageClsid(int n) { return {0x5A11E000u + static_cast<unsigned>(n), 0x1, 0x2, {0, 0, 0, 0, 0, 0, 0, 1}}; }

// An object that names its pages and makes them itself.
class OwnPagesObject final : public Counted<ISpecifyPropertyPages2> {
 public:
  // Not owned: the pages must outlive this object and any sheet made from it. Their order is the
  // order in which GetPages lists them.
  std::vector<FakePage*> pages;
  HRESULT getPages = S_OK;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == __uuidof(ISpecifyPropertyPages) || riid == __uuidof(ISpecifyPropertyPages2)
               ? this
               : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP GetPages(CAUUID* list) override {
    // A failure returns before the list is touched, so the caller gets no array to read or free.
    if (FAILED(getPages)) return getPages;
    list->cElems = static_cast<ULONG>(pages.size());
    // The caller frees the array. The spare element keeps the request above zero bytes when there
    // are no pages.
    list->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * (pages.size() + 1)));
    for (size_t i = 0; i < pages.size(); ++i) list->pElems[i] = PageClsid(static_cast<int>(i));
    return S_OK;
  }
  // Finds the page by comparing the ID with the one made for each index, and takes a reference for
  // the caller. An ID outside the list gives E_FAIL.
  STDMETHODIMP CreatePage(const GUID& guid, IPropertyPage** page) override {
    for (size_t i = 0; i < pages.size(); ++i) {
      if (guid == PageClsid(static_cast<int>(i))) {
        *page = pages[i];
        pages[i]->AddRef();
        return S_OK;
      }
    }
    return E_FAIL;
  }
};

// Asks the tab control itself for its texts, so the result is what the user would see, in tab
// order. A title longer than 63 characters would be cut by the buffer.
std::vector<std::wstring> TabTitles(CPropertySheet& sheet) {
  std::vector<std::wstring> titles;
  CTabCtrl* tab = sheet.GetTabControl();
  for (int i = 0; i < tab->GetItemCount(); ++i) {
    TCITEMW item{};
    wchar_t text[64] = L"";
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    tab->SendMessage(TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    titles.emplace_back(text);
  }
  return titles;
}

class ComPropertySheetTest : public DialogTest {};

TEST_F(ComPropertySheetTest, TheObjectsPagesAreAddedInItsOrderLeavingOutTheSkippedOne) {
  FakePage a(L"Video", {}), b(L"Audio", {}), c(L"Output", {});
  OwnPagesObject first;
  first.pages = {&a, &b, &c};
  FakePage d(L"Video", {});
  OwnPagesObject second;
  second.pages = {&d};
  OwnPagesObject empty, failing;
  failing.pages = {&d};
  failing.getPages = E_FAIL;
  {
    // The inner scope ends the sheet before the reference counts are checked below; the pages and
    // objects are declared outside it because the sheet holds references to them.
    CComPropertySheet sheet;
    EXPECT_EQ(sheet.AddPages(nullptr), 0);
    EXPECT_EQ(sheet.AddPages(&empty), 0);
    EXPECT_EQ(sheet.AddPages(&failing), 0);
    // The last argument is the index to leave out: of a, b and c, index 1 drops b, and the return
    // value counts the two that were added.
    EXPECT_EQ(sheet.AddPages(&first, true, 1), 2);
    // The same page of another object is a tab of its own, for that object.
    EXPECT_EQ(sheet.AddPages(&second), 1);
    EXPECT_FALSE(sheet.AddPage(nullptr, &first));
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(TabTitles(sheet), (std::vector<std::wstring>{L"Video", L"Output", L"Video"}));
    EXPECT_EQ(b.refs, 1u);  // made, skipped and let go
    ASSERT_EQ(a.objects.size(), 1u);
    ASSERT_EQ(d.objects.size(), 1u);
    EXPECT_EQ(a.objects[0], static_cast<IUnknown*>(&first));
    EXPECT_EQ(d.objects[0], static_cast<IUnknown*>(&second));
    EXPECT_NE(a.site, nullptr);
    EXPECT_GT(first.refs, 1u);  // held while the sheet lives
    sheet.DestroyWindow();
  }
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(a.refs, 1u);
}

// A filter from the test library, as the object whose pages are asked for;
// the same page class is also registered, answering with another page.
class LibraryFilterObject final : public Counted<ISpecifyPropertyPages> {
 public:
  CComPtr<IPersist> filter;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // The one interface answered by the loaded filter instead of this object, so the reference it
    // hands out is counted by the filter, not in refs.
    if (riid == IID_IPersist) return filter->QueryInterface(riid, ppv);
    *ppv = riid == IID_IUnknown || riid == __uuidof(ISpecifyPropertyPages) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP GetPages(CAUUID* list) override {
    list->cElems = 1;
    list->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    list->pElems[0] = kLibraryPage;
    return S_OK;
  }
  static constexpr CLSID kLibraryPage = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x02}};
};

class RegisteredPageFactory final : public Counted<IClassFactory> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IClassFactory ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // The new page starts at one, QueryInterface raises it to two, and the Release brings it back to
  // one, which is the caller's. Should QueryInterface fail, the page would stay in the list with a
  // count of zero.
  STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    // The factory keeps the pages it makes: their count never frees them.
    made.push_back(std::make_unique<FakePage>(L"Registered", std::vector<RECT>{}, 0x4E6));
    FakePage* page = made.back().get();
    const HRESULT hr = page->QueryInterface(riid, ppv);
    page->Release();  // the count starts at one
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  // Held by pointer so that a page keeps its address when the vector grows. The factory must
  // therefore outlive all use of its pages.
  std::vector<std::unique_ptr<FakePage>> made;
};

TEST_F(ComPropertySheetTest, APageOfBothTheLibraryAndTheRegistryComesFromWhereTheCallerPrefers) {
  CoInitialize(nullptr);
  constexpr CLSID kFilter = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x01}};
  LibraryFilterObject object;
  // The leading wide literal makes the joined path wide, since adjacent string literals are merged
  // into one.
  ASSERT_EQ(LoadComObjectFromFile(L"" QMV_COMTEST_LIBRARY, kFilter, &object.filter), S_OK);
  RegisteredPageFactory factory;
  DWORD cookie = 0;
  // Registers the factory for this process under the same class ID that the library's page uses,
  // so both sources can supply the page and only the caller's preference decides between them.
  ASSERT_EQ(CoRegisterClassObject(LibraryFilterObject::kLibraryPage, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie),
            S_OK);
  struct Case {
    bool preferOwnLibrary;
    DWORD helpContext;  // the library's page says 0x7E57
  } cases[] = {{true, 0x7E57}, {false, 0x4E6}};
  // The two pages are told apart by their help context: the factory passes 0x4E6 as the tag of
  // those it makes. Each case gets a fresh sheet, so no page is left from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferOwnLibrary);
    CComPropertySheet sheet;
    ASSERT_EQ(sheet.AddPages(&object, c.preferOwnLibrary), 1);
    auto* host = static_cast<CComPropertyPage*>(sheet.GetPage(0));
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(host->HostedPage()->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(info.dwHelpContext, c.helpContext);
  }
  CoRevokeClassObject(cookie);
  // The filter has to go before CoUninitialize. Left to the smart pointer's destructor, it would
  // be released at the end of the test, when COM is already shut down.
  object.filter.Release();
  CoUninitialize();
}

TEST_F(ComPropertySheetTest, APageReportingDirtyEnablesApplyWhichAppliesItOnce) {
  FakePage page(L"Gain", {{10, 10, 60, 30}});
  OwnPagesObject object;
  object.pages = {&page};
  CComPropertySheet sheet;
  ASSERT_EQ(sheet.AddPages(&object), 1);
  ASSERT_TRUE(sheet.Create());
  CWnd* apply = sheet.GetDlgItem(ID_APPLY_NOW);
  ASSERT_NE(page.site, nullptr);
  EXPECT_FALSE(apply->IsWindowEnabled());
  // The flag is what the page answers when asked; the status call below is what tells the sheet to
  // look. Apply needs the first, the button the second.
  page.dirty = true;
  EXPECT_EQ(page.site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
  EXPECT_TRUE(apply->IsWindowEnabled());
  sheet.PressButton(PSBTN_APPLYNOW);
  Pump();
  EXPECT_EQ(page.applies, 1);
  EXPECT_FALSE(apply->IsWindowEnabled());
  // Clean again: Apply goes off; dirty and clean at once ends clean.
  page.site->OnStatusChange(PROPPAGESTATUS_DIRTY);
  page.site->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_CLEAN);
  EXPECT_FALSE(apply->IsWindowEnabled());
  // The site answers only for itself.
  IUnknown* unknown = nullptr;
  EXPECT_EQ(page.site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  // Starts as a non-null value so that the check below proves the failing QueryInterface cleared
  // it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(page.site->QueryInterface(IID_IPropertyPage, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(page.site->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  LCID locale = 0;
  EXPECT_EQ(page.site->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(page.site->GetLocaleID(nullptr), E_POINTER);
  EXPECT_EQ(page.site->GetPageContainer(&unknown), E_NOTIMPL);
  sheet.DestroyWindow();
}

TEST_F(ComPropertySheetTest, OkOnAnUnchangedPageDoesNotApplyIt) {
  FakePage page(L"Gain", {{10, 10, 60, 30}});
  OwnPagesObject object;
  object.pages = {&page};
  CComPropertySheet sheet;
  sheet.AddPages(&object);
  ASSERT_TRUE(sheet.Create());
  sheet.PressButton(PSBTN_OK);
  Pump();
  EXPECT_EQ(page.applies, 0);
  // The sheet was made with Create, so this covers both outcomes of OK: the window already gone or
  // still there.
  if (sheet.GetSafeHwnd()) sheet.DestroyWindow();
}

TEST_F(ComPropertySheetTest, TheSheetFitsEachPageAndTheButtonsKeepTheirDistanceFromTheCorner) {
  // Children from (8,6) to (208,126) and from (12,4) to (312,204); none at all.
  FakePage small(L"Small", {{8, 6, 108, 46}, {8, 60, 208, 126}});
  FakePage large(L"Large", {{12, 4, 312, 204}});
  FakePage bare(L"Bare", {});
  OwnPagesObject object;
  object.pages = {&small, &large, &bare};
  CComPropertySheet sheet;
  ASSERT_EQ(sheet.AddPages(&object), 3);
  ASSERT_TRUE(sheet.Create());

  // Measures from the button's lower right corner to that of the client area. The button's
  // rectangle comes in screen coordinates and must be converted before the two can be subtracted.
  auto distanceFromCorner = [&](int id) {
    CRect client, button;
    sheet.GetClientRect(&client);
    sheet.GetDlgItem(id)->GetWindowRect(&button);
    sheet.ScreenToClient(&button);
    return CSize(client.right - button.right, client.bottom - button.bottom);
  };
  // Taken before any page is switched, as the distance that OK must keep whether the sheet grows
  // or shrinks.
  const CSize okDistance = distanceFromCorner(IDOK);
  struct Case {
    int page;
    FakePage* com;
    // The expected size is the children's far edge plus their near margin again on the other side.
    // For the small page that is 208 + 8 by 126 + 6, so 216 by 132; the page without children
    // comes to 4 by 4.
    CSize content;
  } cases[] = {
      {0, &small, {208 + 8, 126 + 6}},
      {1, &large, {312 + 12, 204 + 4}},
      {2, &bare, {4, 4}},
  };
  // The order makes the sheet grow from the small page to the large one and then shrink to the
  // bare one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    sheet.SetActivePage(c.page);
    Pump();
    CPropertyPage* page = sheet.GetActivePage();
    ASSERT_NE(c.com->window, nullptr);
    CRect hosted, pageRect;
    ::GetWindowRect(c.com->window, &hosted);
    page->GetWindowRect(&pageRect);
    // Activate made this window 400 by 400, so an equal size here means that the sheet resized it.
    EXPECT_EQ(hosted.Size(), c.content);
    EXPECT_EQ(pageRect.Size(), c.content);
    // The caption and frame of the COM page's window went.
    EXPECT_EQ(::GetWindowLongW(c.com->window, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_NE(::GetWindowLongW(c.com->window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
    EXPECT_EQ(sheet.GetTabControl()->GetStyle() & TCS_MULTILINE, 0u);
    // The page lies within the tab control's display area.
    CRect display;
    sheet.GetTabControl()->GetWindowRect(&display);
    // FALSE turns the control's window rectangle into the area left for a page. It stays in screen
    // coordinates, as pageRect is, so the two can be compared directly.
    sheet.GetTabControl()->AdjustRect(FALSE, &display);
    EXPECT_EQ(pageRect.TopLeft(), display.TopLeft());
    EXPECT_EQ(display.Size(), c.content);
    EXPECT_EQ(distanceFromCorner(IDOK), okDistance);
    EXPECT_EQ(distanceFromCorner(ID_APPLY_NOW), distanceFromCorner(ID_APPLY_NOW));
  }
  sheet.DestroyWindow();
}

TEST_F(ComPropertySheetTest, Looks) {
  FakePage gain(L"Gain", {{8, 8, 160, 28}, {8, 36, 300, 56}, {8, 64, 200, 84}});
  FakePage about(L"About", {{8, 8, 120, 28}});
  // The pictures need contents that match the window's DPI; the fitting test leaves this off to
  // keep its sizes in plain pixels.
  gain.scaled = about.scaled = true;
  OwnPagesObject object;
  object.pages = {&gain, &about};
  SaveModalLooks("compropertysheet", [&](const std::function<void(HWND)>& shoot) {
    Scripted<CComPropertySheet> sheet;
    sheet.AddPages(&object);
    sheet.script = [&](CComPropertySheet& shown) {
      // (shown before the loop's first idle moment would show it)
      shown.ShowWindow(SW_SHOW);
      shoot(shown.m_hWnd);
      // Ends the modal loop; without it DoModal would wait for a user.
      shown.EndDialog(IDCANCEL);
    };
    sheet.DoModal();
  });
}

}  // namespace
