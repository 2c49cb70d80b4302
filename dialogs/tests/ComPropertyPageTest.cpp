// The host of a filter's COM property page: the tab shows the page's title,
// the COM page's window fills the host, the page's dirty state becomes the
// modified mark (Apply) and OK applies it; the page goes when the host does.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "dialogs/ComPropertyPage.h"
#include "platform/mfc/afxcmn.h"

namespace {

// A COM page that records what it is asked and shows a static as its window.
class RecordingPage final : public IPropertyPage {
 public:
  std::vector<std::string> calls;
  HWND window = nullptr;
  RECT activatedAt{};
  BOOL modal = TRUE;
  bool dirty = false;
  ULONG refs = 1;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyPage ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL isModal) override {
    calls.push_back("Activate");
    activatedAt = *rect;
    modal = isModal;
    window = CreateWindowExW(0, L"Static", L"Gain", WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                             rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    return S_OK;
  }
  STDMETHODIMP Deactivate() override {
    calls.push_back("Deactivate");
    DestroyWindow(window);
    window = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    static const wchar_t kTitle[] = L"Audio Switcher";
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kTitle));
    std::memcpy(info->pszTitle, kTitle, sizeof kTitle);
    info->size = {120, 80};
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
  STDMETHODIMP Show(UINT show) override {
    calls.push_back("Show");
    ShowWindow(window, static_cast<int>(show));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT) override { return S_OK; }
  STDMETHODIMP IsPageDirty() override { return dirty ? S_OK : S_FALSE; }
  STDMETHODIMP Apply() override {
    calls.push_back("Apply");
    dirty = false;
    return S_OK;
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }
};

TEST(ComPropertyPage, TheHostedPageFillsTheHostAndItsDirtyStateIsTheModifiedMark) {
  CWinApp app(L"QmvComPageTest");
  RecordingPage com;
  {
    CComPropertyPage host(&com);
    EXPECT_EQ(com.refs, 2u);  // the host holds it
    CPropertySheet sheet(L"Properties");
    sheet.AddPage(&host);
    ASSERT_TRUE(sheet.Create());
    // The tab shows the page's own title.
    TCITEMW item{};
    wchar_t text[64] = L"";
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    sheet.GetTabControl()->SendMessage(TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, L"Audio Switcher");
    // Activated inside the host, not modal, at its reported size, then shown.
    ASSERT_NE(com.window, nullptr);
    EXPECT_EQ(::GetParent(com.window), host.m_hWnd);
    EXPECT_EQ(com.activatedAt.right, 120);
    EXPECT_EQ(com.activatedAt.bottom, 80);
    EXPECT_FALSE(com.modal);
    EXPECT_TRUE(::IsWindowVisible(com.window));
    EXPECT_EQ(com.calls, (std::vector<std::string>{"Activate", "Show"}));

    struct Case {
      bool dirty;
      bool applied;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
      com.calls.clear();
      com.dirty = c.dirty;
      host.OnSetActive();
      EXPECT_EQ(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled() != FALSE, c.dirty);
      host.OnOK();
      EXPECT_EQ(com.calls, c.applied ? std::vector<std::string>{"Apply"} : std::vector<std::string>{});
      EXPECT_FALSE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled());
    }
    com.calls.clear();
    sheet.DestroyWindow();
    EXPECT_EQ(com.calls, (std::vector<std::string>{"Deactivate"}));
  }
  EXPECT_EQ(com.refs, 1u);  // let go with the host
}

}  // namespace
