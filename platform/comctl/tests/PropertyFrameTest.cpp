// The OLE property frame: page classes made by CLSID and handed the objects,
// each page's window in a tab as large as the page asked for, the site's
// status changes steering Apply, OK and Apply reaching the dirty pages, a
// refused Apply keeping the frame, classes that cannot be made left out, and
// every page taken down again; a look at 100% and 200%.
#include <map>
#include <string>

#include "platform/comctl/tests/ControlTestSupport.h"
// (after the user headers, as every caller includes them)
#include "platform/com/comclasses.h"
#include "platform/com/olectl.h"

namespace {

// {5B0C6D11-8C1E-4B7A-9E43-2F9A60D4A101} and the next two: two page classes and one nobody made.
const CLSID kRedPage = {0x5B0C6D11, 0x8C1E, 0x4B7A, {0x9E, 0x43, 0x2F, 0x9A, 0x60, 0xD4, 0xA1, 0x01}};
const CLSID kBluePage = {0x5B0C6D11, 0x8C1E, 0x4B7A, {0x9E, 0x43, 0x2F, 0x9A, 0x60, 0xD4, 0xA1, 0x02}};
const CLSID kMissingPage = {0x5B0C6D11, 0x8C1E, 0x4B7A, {0x9E, 0x43, 0x2F, 0x9A, 0x60, 0xD4, 0xA1, 0x03}};

// The object whose properties the pages edit: a plain IUnknown with a value.
class Settings final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // COM requires the out pointer to be null when the interface is refused, so it is written
    // before the E_NOINTERFACE check.
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Never deletes: the object is a member of the fixture, and the count serves only to show
  // whether the frame and the pages gave back what they took.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // Starts at 1 for the fixture itself, so a test that finds 1 again afterwards knows every added
  // reference was released.
  ULONG refs = 1;
  int value = 0;
};

// What happened to the pages, and what the test does when a page's window
// comes up.
struct Log {
  std::vector<std::string> calls;  // "red:Activate", ...
  // The rectangle from each page's latest Activate, keyed by page name.
  std::map<std::string, RECT> activated;
  // Runs inside Activate with the page's window already created, which is the test's chance to
  // drive the sheet while OleCreatePropertyFrame has yet to return.
  std::function<void(const std::string& page, IPropertyPageSite* site, HWND window)> onActivate;
  std::function<void(const std::string& page)> onApply;
  // Raised by the TestPage constructor and lowered by its destructor; 0 after a run means no page
  // object leaked.
  int liveObjects = 0;
};
// Set by SetUp and cleared by TearDown. The pages use it without a null check, even in their
// destructor, so no page may outlive the test that made it.
Log* g_log = nullptr;

// A page that records most of the calls made on it and runs the test's hooks at Activate and
// Apply. The frame reaches it only through COM; tests reach it through g_log, g_lastRed and the
// static refuse flag.
class TestPage final : public IPropertyPage {
 public:
  TestPage(std::string name, COLORREF color, SIZE size) : m_name(std::move(name)), m_color(color), m_size(size) {
    ++g_log->liveObjects;
  }
  ~TestPage() { --g_log->liveObjects; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyPage ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because the member is gone once the object deletes itself.
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
    // The null call gets its own name in the log, so the expected sequences can tell taking down
    // from setting up.
    Note(site ? "SetPageSite" : "SetPageSite(null)");
    if (m_site) m_site->Release();
    m_site = site;
    if (m_site) {
      m_site->AddRef();
      // 0x409 is the locale Run passes to OleCreatePropertyFrame; the site must hand the same one
      // on to each page.
      LCID lcid = 0;
      EXPECT_EQ(m_site->GetLocaleID(&lcid), S_OK);
      EXPECT_EQ(lcid, 0x409u);
    }
    return S_OK;
  }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override {
    Note("Activate");
    EXPECT_TRUE(modal);
    // Copied by value, since the caller's rectangle need not last beyond this call.
    g_log->activated[m_name] = *rect;
    m_brush = CreateSolidBrush(m_color);
    // Made without WS_VISIBLE, so the page stays hidden until Show is called.
    m_window = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                               rect->bottom - rect->top, parent, nullptr, nullptr, nullptr);
    // The brush must be in place before the window procedure is swapped, because Paint has only
    // the window handle to find it by.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_brush));
    SubclassWindow();
    // Comes last so that the hook sees a finished window; it may mark the page dirty and press the
    // sheet's buttons from here.
    if (g_log->onActivate) g_log->onActivate(m_name, m_site, m_window);
    return m_window ? S_OK : E_FAIL;
  }
  STDMETHODIMP Deactivate() override {
    Note("Deactivate");
    // The window goes before the brush: Paint fills with the brush for as long as the window
    // exists.
    DestroyWindow(m_window);
    DeleteObject(m_brush);
    m_window = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    Note("GetPageInfo");
    // Widens byte by byte, which is enough for the plain ASCII names used here.
    const std::wstring title(m_name.begin(), m_name.end());
    // The caller frees the title with CoTaskMemFree, so it has to come from the COM allocator. The
    // extra character is the terminator: "Red" takes four.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((title.size() + 1) * sizeof(wchar_t)));
    std::wcscpy(info->pszTitle, title.c_str());
    info->size = m_size;
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
    Note("SetObjects(" + std::to_string(count) + ")");
    // The cast relies on Run passing a Settings as the first object. The pointer is borrowed
    // without AddRef, and a count of 0 clears it.
    m_settings = count ? static_cast<Settings*>(objects[0]) : nullptr;
    return S_OK;
  }
  STDMETHODIMP Show(UINT show) override {
    if (m_window) ShowWindow(m_window, static_cast<int>(show));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT rect) override {
    MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  // S_FALSE is a success code too, so a caller must compare with S_OK rather than use SUCCEEDED.
  STDMETHODIMP IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
  STDMETHODIMP Apply() override {
    Note("Apply");
    // Called before anything changes, so the hook still sees the sheet as it was when the button
    // was pressed, with Apply enabled.
    if (g_log->onApply) g_log->onApply(m_name);
    // Refuses once and resets itself. The page stays dirty and the object keeps its value, so the
    // next press of OK gets through.
    if (refuse) {
      refuse = false;
      return E_FAIL;
    }
    // Each page writes its own number, so the value tells which one applied: 11 for Red, 22 for
    // Blue, 0 for neither.
    if (m_settings) m_settings->value = m_name == "Red" ? 11 : 22;
    m_dirty = false;
    if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_CLEAN);
    return S_OK;
  }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }

  void MakeDirty() {
    // Set before the site is told, so that a site asking IsPageDirty from within the notification
    // gets the new answer.
    m_dirty = true;
    m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }
  // Shared by all pages, so a test can set it without holding a page; TearDown clears it in case
  // no Apply used it up.
  static inline bool refuse = false;

 private:
  void Note(const std::string& what) { g_log->calls.push_back(m_name + ":" + what); }
  // The page fills its window with its colour.
  void SubclassWindow() {
    // One static is enough for all pages: their windows are of the same STATIC class and so
    // replace the same procedure.
    s_staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestPage::Paint)));
  }
  static LRESULT CALLBACK Paint(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Claims the background is erased, since WM_PAINT covers the whole client area anyway.
    if (msg == WM_ERASEBKGND) return 1;
    // The static control frees what it keeps of the window as the window goes.
    if (msg == WM_NCDESTROY && s_staticProc) return CallWindowProcW(s_staticProc, hwnd, msg, w, l);
    // Everything else bypasses the static control's own procedure, so it cannot draw over the
    // colour.
    return DefWindowProcW(hwnd, msg, w, l);
  }
  static inline WNDPROC s_staticProc = nullptr;

  std::string m_name;
  COLORREF m_color;
  SIZE m_size;
  // Starts at 0, unlike Settings: the creating function takes the first reference itself.
  ULONG m_refs = 0;
  IPropertyPageSite* m_site = nullptr;
  // Borrowed, valid between SetObjects(1) and SetObjects(0).
  Settings* m_settings = nullptr;
  HWND m_window = nullptr;
  HBRUSH m_brush = nullptr;
  bool m_dirty = false;
};

// The red page made last, not owned. It dangles once the frame has released its pages, so use it
// only from the hooks, while the frame is up.
TestPage* g_lastRed = nullptr;

class PropertyFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    qmv::platform::RegisterBuiltinClass(kRedPage, [](IUnknown*, REFIID riid, void** ppv) {
      auto* page = new TestPage("Red", RGB(200, 30, 30), {300, 150});
      g_lastRed = page;
      // This temporary reference keeps the page alive through QueryInterface. On success the count
      // goes 1, 2, 1 and the caller owns the page; on failure Release brings it to 0 and deletes
      // it.
      page->AddRef();
      HRESULT hr = page->QueryInterface(riid, ppv);
      page->Release();
      return hr;
    });
    qmv::platform::RegisterBuiltinClass(kBluePage, [](IUnknown*, REFIID riid, void** ppv) {
      // Narrower but taller than Red, so the frame has to take its width from one page and its
      // height from the other: 300 by 220.
      auto* page = new TestPage("Blue", RGB(30, 30, 200), {200, 220});
      page->AddRef();
      HRESULT hr = page->QueryInterface(riid, ppv);
      page->Release();
      return hr;
    });
  }
  void TearDown() override {
    qmv::platform::UnregisterBuiltinClass(kRedPage);
    qmv::platform::UnregisterBuiltinClass(kBluePage);
    g_log = nullptr;
    TestPage::refuse = false;
    CoUninitialize();
  }
  // Returns only when the frame has closed, so a hook has to end it. The position is relative to
  // the owner's client area; the list is taken by value because the call wants a non-const
  // pointer.
  HRESULT Run(std::vector<CLSID> pages, int x = 20, int y = 30) {
    IUnknown* objects[] = {&settings};
    return OleCreatePropertyFrame(owner.hwnd, x, y, L"Mixer", 1, objects, static_cast<ULONG>(pages.size()),
                                  pages.data(), 0x409, 0, nullptr);
  }
  // GA_ROOT follows parents but not owners, so it stops at the sheet and does not go on to the
  // owner window.
  static HWND SheetOf(HWND pageWindow) { return GetAncestor(pageWindow, GA_ROOT); }

  Log log;
  Settings settings;
  qmv::comctl_test::Parent owner{400, 300};
};

TEST_F(PropertyFrameTest, ButtonsReachTheDirtyPagesAndEveryPageIsTakenDown) {
  struct Case {
    const char* what;
    std::function<void(HWND sheet)> act;  // on the red page, once it is up and dirty
    int value;                            // what the object holds afterwards
    std::vector<std::string> applies;
  } cases[] = {
      {"OK applies", [](HWND s) { PropSheet_PressButton(s, PSBTN_OK); }, 11, {"Red:Apply"}},
      {"Cancel applies nothing", [](HWND s) { PropSheet_PressButton(s, PSBTN_CANCEL); }, 0, {}},
      {"the close box applies nothing", [](HWND s) { PostMessageW(s, WM_CLOSE, 0, 0); }, 0, {}},
      {"Apply applies and the frame stays until Cancel",
       [](HWND s) {
         // Apply leaves the sheet up, so Cancel has to follow or the modal run would not end. The
         // value stays 11, as Cancel does not undo what was applied.
         PropSheet_PressButton(s, PSBTN_APPLYNOW);
         PropSheet_PressButton(s, PSBTN_CANCEL);
       },
       11,
       {"Red:Apply"}},
      {"a refused Apply keeps the frame; OK again applies",
       [](HWND s) {
         // The first OK meets the refusal and leaves the frame open; the second applies. Hence two
         // Apply calls in the log but a single change of value.
         TestPage::refuse = true;
         PropSheet_PressButton(s, PSBTN_OK);
         PropSheet_PressButton(s, PSBTN_OK);
       },
       11,
       {"Red:Apply", "Red:Apply"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.calls.clear();
    settings.value = 0;
    bool ownerWasOff = false;
    std::vector<bool> applyWasOn;
    HWND sheet = nullptr;
    // The hooks capture this iteration's locals by reference and are replaced in the next one,
    // before the frame runs again.
    log.onActivate = [&](const std::string& name, IPropertyPageSite*, HWND window) {
      if (name != "Red") return;
      sheet = SheetOf(window);
      // Read now, because the owner is disabled only while the frame is up.
      ownerWasOff = !IsWindowEnabled(owner.hwnd);
      g_lastRed->MakeDirty();
      c.act(sheet);
    };
    // The sheet's Apply button shows the page's change when it is applied.
    log.onApply = [&](const std::string&) { applyWasOn.push_back(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW))); };
    EXPECT_EQ(Run({kRedPage, kBluePage}), S_OK);
    EXPECT_TRUE(ownerWasOff);
    // One true for each expected Apply; for the cancelling cases the list must be empty.
    EXPECT_EQ(applyWasOn, std::vector<bool>(c.applies.size(), true));
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    EXPECT_EQ(settings.value, c.value);
    std::vector<std::string> applies;
    for (const auto& call : log.calls)
      if (call.find(":Apply") != std::string::npos) applies.push_back(call);
    EXPECT_EQ(applies, c.applies);
    // Both pages were made and handed the object; only the shown one was
    // activated; all were let go, and nothing keeps the object.
    std::vector<std::string> expected{"Red:SetPageSite", "Red:SetObjects(1)", "Red:GetPageInfo",
                                      "Blue:SetPageSite", "Blue:SetObjects(1)", "Blue:GetPageInfo",
                                      "Red:Activate"};
    // The Apply calls fall between Activate and Deactivate; what comes before and after is the
    // same in every case.
    expected.insert(expected.end(), c.applies.begin(), c.applies.end());
    expected.insert(expected.end(), {"Red:Deactivate", "Red:SetObjects(0)", "Red:SetPageSite(null)",
                                     "Blue:SetObjects(0)", "Blue:SetPageSite(null)"});
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(log.liveObjects, 0);
    EXPECT_EQ(settings.refs, 1u);
  }
}

TEST_F(PropertyFrameTest, TheFrameIsCaptionedPlacedAndSizedForThePages) {
  std::wstring caption, tabs;
  RECT sheetRect{}, ownerClient{}, pageArea{};
  // Caption, tabs and position are read here, since the sheet no longer exists when Run returns.
  log.onActivate = [&](const std::string&, IPropertyPageSite*, HWND window) {
    HWND sheet = SheetOf(window);
    wchar_t text[64] = {};
    GetWindowTextW(sheet, text, 64);
    caption = text;
    HWND tab = PropSheet_GetTabControl(sheet);
    for (int i = 0; i < static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)); ++i) {
      TCITEMW item{};
      wchar_t name[32] = {};
      item.mask = TCIF_TEXT;
      item.pszText = name;
      item.cchTextMax = 32;
      SendMessageW(tab, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
      tabs += std::wstring(name) + L";";
    }
    GetWindowRect(sheet, &sheetRect);
    POINT origin{0, 0};
    ClientToScreen(owner.hwnd, &origin);
    // Only the corner is compared later, so right and bottom stay 0.
    ownerClient = {origin.x, origin.y, 0, 0};
    // OK calls Apply on dirty pages only, and the page area is measured in the Apply hook.
    g_lastRed->MakeDirty();
    PropSheet_PressButton(sheet, PSBTN_OK);
  };
  // Once the sheet is laid out, the page area it gives the pages.
  log.onApply = [&](const std::string&) {
    // The hook gets no window, so the sheet is found by its title: the caption "Mixer" given to
    // Run, with " Properties" added by the frame.
    HWND sheet = FindWindowW(nullptr, L"Mixer Properties");
    GetClientRect(PropSheet_GetCurrentPageHwnd(sheet), &pageArea);
  };
  // A class nobody made is left out; the others are shown in order.
  EXPECT_EQ(Run({kMissingPage, kRedPage, kBluePage}, 25, 35), S_OK);
  EXPECT_EQ(caption, L"Mixer Properties");
  // The missing class leaves neither an empty tab nor a gap.
  EXPECT_EQ(tabs, L"Red;Blue;");
  EXPECT_EQ(sheetRect.left, ownerClient.left + 25);
  EXPECT_EQ(sheetRect.top, ownerClient.top + 35);
  // The page area holds the widest and the tallest page.
  EXPECT_GE(pageArea.right - pageArea.left, 300);
  // The height comes from Blue although Red is the page on show, which itself asked for only 150.
  EXPECT_GE(pageArea.bottom - pageArea.top, 220);
  // The page's window was first given at least the room it asked for.
  ASSERT_EQ(log.activated.count("Red"), 1u);
  const RECT given = log.activated["Red"];
  EXPECT_EQ(given.left, 0);
  EXPECT_EQ(given.top, 0);
  EXPECT_GE(given.right, 300);
  EXPECT_GE(given.bottom, 150);
  EXPECT_EQ(log.liveObjects, 0);
}

TEST_F(PropertyFrameTest, NothingToShowOrBadArguments) {
  CLSID missing = kMissingPage;
  IUnknown* objects[] = {&settings};
  struct Case {
    const char* what;
    HRESULT result;
    std::function<HRESULT()> call;
  } cases[] = {
      {"only classes nobody made", REGDB_E_CLASSNOTREG,
       [&] { return OleCreatePropertyFrame(owner.hwnd, 0, 0, L"X", 1, objects, 1, &missing, 0, 0, nullptr); }},
      {"no pages", S_OK,
       [&] { return OleCreatePropertyFrame(owner.hwnd, 0, 0, L"X", 1, objects, 0, nullptr, 0, 0, nullptr); }},
      {"objects missing", E_POINTER,
       [&] { return OleCreatePropertyFrame(owner.hwnd, 0, 0, L"X", 1, nullptr, 1, &missing, 0, 0, nullptr); }},
      {"page list missing", E_POINTER,
       [&] { return OleCreatePropertyFrame(owner.hwnd, 0, 0, L"X", 1, objects, 1, nullptr, 0, 0, nullptr); }},
      {"no parameters", E_POINTER, [] { return OleCreatePropertyFrameIndirect(nullptr); }},
      {"a parameter block of another size", E_INVALIDARG,
       [] {
         OCPFIPARAMS params{};
         // Four bytes short of the real structure, so the size check must turn it down before the
         // other fields matter.
         params.cbStructSize = sizeof params - 4;
         return OleCreatePropertyFrameIndirect(&params);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  // Neither the refused calls nor the empty one may keep a reference to the object.
  EXPECT_EQ(settings.refs, 1u);
}

TEST_F(PropertyFrameTest, Look) {
  qmv::comctl_test::RestoreDpi restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    // No RGB value equals CLR_INVALID, so the colour check also fails if the hook never ran or
    // gave up early.
    COLORREF seen = CLR_INVALID;
    log.onActivate = [&](const std::string&, IPropertyPageSite*, HWND window) {
      g_lastRed->MakeDirty();
      PropSheet_PressButton(SheetOf(window), PSBTN_OK);
    };
    // Taken when OK reaches the page, with the frame painted.
    log.onApply = [&](const std::string&) {
      HWND sheet = FindWindowW(nullptr, L"Mixer Properties");
      // Inside a lambda this leaves only the hook; the page still applies and the frame still
      // closes.
      ASSERT_TRUE(sheet);
      HWND page = PropSheet_GetCurrentPageHwnd(sheet);
      RECT r{};
      GetWindowRect(page, &r);
      // The middle is worked out in screen coordinates, then moved into the sheet's client area,
      // where the captured pixels are looked up.
      POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ScreenToClient(sheet, &mid);
      auto pixels = qmv::platform::user::CaptureWindow(sheet, true);
      ASSERT_TRUE(pixels);
      const std::uint32_t p = pixels->Pixel(mid.x, mid.y);
      // The capture keeps red in the high byte and COLORREF in the low one, so the channels are
      // taken apart and rebuilt: 0xC81E1E gives 200, 30, 30.
      seen = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      // With the variable set, the pictures go to that directory; otherwise to a test directory.
      // The DPI in the name, 96 or 192, keeps the two apart.
      const char* look = std::getenv("QMV_LOOK_DIR");
      auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) /
                  ("propframe-" + std::to_string(96 * scale) + ".png");
      EXPECT_TRUE(qmv::platform::user::SaveWindowPng(sheet, path.string(), false));
    };
    EXPECT_EQ(Run({kRedPage, kBluePage}), S_OK);
    // The page's own window fills the middle of the page area.
    EXPECT_EQ(seen, RGB(200, 30, 30));
  }
}

}  // namespace
