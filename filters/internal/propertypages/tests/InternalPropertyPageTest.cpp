// The internal page object and window base with a fake page site: the calls
// a sheet makes in order and out of order, dirty marking and Apply; and the
// "Pin Info" page's window on a scripted source connected to a sink: its
// list, its report, the selection, the keys of the report, its layout at
// 144 DPI, and a look at 100% and 200%.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include "filters/internal/propertypages/PinInfoWnd.h"
// (after the framework)
#include "filters/internal/propertypages/PinInfo.h"
#include "filters/internal/propertypages/tests/DarkTheme.h"
#include "filters/internal/propertypages/tests/FakePageSite.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/base/winbase.h"
#include "platform/comctl/tests/ControlTestSupport.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"

namespace {

using FakeSite = qmvtest::FakePageSite;

// A page with one check box, which remembers how often it was applied.
class CheckWnd : public CInternalPropertyPageWnd {
 public:
  // Static because the page template creates the window itself and the test has no pointer to it.
  // The values outlast a page, so tests set them back.
  static inline int applied = 0;
  static inline bool refuseConnect = false;
  bool OnConnect(const std::list<CComPtr<IUnknown>>& objects) override {
    connected = objects.size();
    return !refuseConnect;
  }
  bool OnActivate() override {
    CInternalPropertyPageWnd::OnActivate();
    // The id 100 is what the dirty-marking test looks up and names in its WM_COMMAND messages.
    m_box.Create(L"Loud", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 100, 30), this, 100);
    return true;
  }
  bool OnApply() override {
    ++applied;
    return true;
  }
  static LPCWSTR GetWindowTitle() { return L"Check"; }
  static CSize GetWindowSize() { return CSize(120, 80); }
  size_t connected = 0;
  CButton m_box;
};

// A page whose title is as long as the test says and whose activation can fail.
class TitledWnd : public CInternalPropertyPageWnd {
 public:
  // GetWindowTitle returns a pointer into this string, so it must not change while the page reads
  // it; GetPageInfo makes its own copy.
  static inline std::wstring title;
  static inline bool failActivate = false;
  // When told to fail, it returns before the base is called, after Create has already made the
  // window.
  bool OnActivate() override { return !failActivate && CInternalPropertyPageWnd::OnActivate(); }
  static LPCWSTR GetWindowTitle() { return title.c_str(); }
  static CSize GetWindowSize() { return CSize(10, 10); }
};

// A visible popup to hold the page. A child window counts as visible only if its parents are, so
// WS_VISIBLE matters to the visibility check.
struct Parent {
  HWND hwnd;
  Parent(int w = 600, int h = 500) {
    // The class can be registered just once per process, so the static keeps the result for later
    // parents.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      wc.lpszClassName = L"QmvPageParent";
      return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    hwnd = CreateWindowExW(0, L"QmvPageParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr,
                           nullptr);
  }
  ~Parent() { DestroyWindow(hwnd); }
};

CStringW WindowText(HWND hwnd) {
  CStringW text;
  // The length excludes the terminator, hence n + 1 for the buffer and n when it is released.
  const int n = GetWindowTextLengthW(hwnd);
  GetWindowTextW(hwnd, text.GetBuffer(n + 1), n + 1);
  text.ReleaseBuffer(n);
  return text;
}

// The table is one run through a page's life, and each row depends on the state the rows before it
// left. Moving a row changes the results that later ones should give.
TEST(InternalPropertyPageTest, CallsInTheSheetsOrderAndOutOfIt) {
  Parent parent;
  FakeSite site;
  CComPtr<IPropertyPage> page;
  // The page comes with one reference, which the CComPtr takes over.
  ASSERT_EQ(CreateInternalPropertyPage<CheckWnd>(&page), S_OK);
  CComPtr<IUnknown> object;
  ASSERT_EQ(CreatePinInfoPropertyPage(reinterpret_cast<IPropertyPage**>(&object)), S_OK);  // any object will do
  IUnknown* objects[] = {object};
  RECT rect{0, 0, 200, 120};

  struct Step {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
  } steps[] = {
      {"clearing a site never set", [&] { return page->SetPageSite(nullptr); }, E_UNEXPECTED},
      {"activating before objects", [&] { return page->Activate(parent.hwnd, &rect, TRUE); }, E_UNEXPECTED},
      {"showing without a window", [&] { return page->Show(SW_SHOW); }, E_UNEXPECTED},
      {"clearing objects never set", [&] { return page->SetObjects(0, nullptr); }, E_UNEXPECTED},
      {"objects without an array", [&] { return page->SetObjects(1, nullptr); }, E_POINTER},
      {"a site", [&] { return page->SetPageSite(&site); }, S_OK},
      {"a second site", [&] { return page->SetPageSite(&site); }, E_UNEXPECTED},
      {"the objects", [&] { return page->SetObjects(1, objects); }, S_OK},
      {"the objects again", [&] { return page->SetObjects(1, objects); }, E_UNEXPECTED},
      {"deactivating before activation", [&] { return page->Deactivate(); }, E_UNEXPECTED},
      {"activating without a rectangle", [&] { return page->Activate(parent.hwnd, nullptr, TRUE); }, E_POINTER},
      {"activating", [&] { return page->Activate(parent.hwnd, &rect, TRUE); }, S_OK},
      {"activating twice", [&] { return page->Activate(parent.hwnd, &rect, TRUE); }, E_UNEXPECTED},
      {"show no-activate is not a page's", [&] { return page->Show(SW_SHOWNOACTIVATE); }, E_INVALIDARG},
      {"hiding", [&] { return page->Show(SW_HIDE); }, S_OK},
      {"showing", [&] { return page->Show(SW_SHOWNORMAL); }, S_OK},
      {"moving without a rectangle", [&] { return page->Move(nullptr); }, E_POINTER},
      {"a clean page", [&] { return page->IsPageDirty(); }, S_FALSE},
      {"help", [&] { return page->Help(L""); }, E_NOTIMPL},
      {"deactivating", [&] { return page->Deactivate(); }, S_OK},
      {"deactivating twice", [&] { return page->Deactivate(); }, E_UNEXPECTED},
      {"activating again", [&] { return page->Activate(parent.hwnd, &rect, TRUE); }, S_OK},
      {"deactivating again", [&] { return page->Deactivate(); }, S_OK},
      {"clearing the objects", [&] { return page->SetObjects(0, nullptr); }, S_OK},
      {"applying without objects", [&] { return page->Apply(); }, E_UNEXPECTED},
      {"clearing the site", [&] { return page->SetPageSite(nullptr); }, S_OK},
  };
  // Each row is called here, in order, so a failure names the step that broke the sequence.
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.result) << s.what;
  // Both references are gone: the window's copy went with the window object when the objects were
  // cleared, the page's own when the site was.
  EXPECT_EQ(site.refs, 1u);
  EXPECT_EQ(GetWindow(parent.hwnd, GW_CHILD), nullptr);

  // A window that refuses the objects leaves no window object behind.
  CheckWnd::refuseConnect = true;
  // SetObjects deletes the window object after the refusal, so the following Show finds none and
  // returns E_UNEXPECTED.
  EXPECT_EQ(page->SetObjects(1, objects), E_FAIL);
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
  // The flag is shared by all CheckWnd objects and would make later tests fail if it stayed set.
  CheckWnd::refuseConnect = false;
}

// Two groups of edge cases: titles around the limit of GetPageInfo, and activations that fail
// before and after the window is made.
TEST(InternalPropertyPageTest, LongTitlesAndFailedActivations) {
  Parent parent;
  FakeSite site;
  CComPtr<IPropertyPage> page;
  ASSERT_EQ(CreateInternalPropertyPage<TitledWnd>(&page), S_OK);
  struct TitleCase {
    size_t length;
    HRESULT result;
  } titles[] = {{0, S_OK}, {49999, S_OK}, {50000, E_INVALIDARG}, {60000, E_INVALIDARG}};
  // GetPageInfo needs no objects or site, so these cases run on a fresh page. 49999 characters are
  // the most it accepts; 50000 is the first length refused.
  for (const TitleCase& c : titles) {
    TitledWnd::title.assign(c.length, L'x');
    PROPPAGEINFO info{};
    EXPECT_EQ(page->GetPageInfo(&info), c.result) << c.length;
    if (SUCCEEDED(c.result)) { EXPECT_EQ(std::wcslen(info.pszTitle), c.length); }
    // Frees the copy a successful call made. After a refusal the pointer is still null, which
    // CoTaskMemFree accepts.
    CoTaskMemFree(info.pszTitle);
  }

  // The base window accepts whatever it is connected to, so the site can serve as the object too.
  IUnknown* objects[] = {&site};
  RECT rect{0, 0, 100, 100};
  // Succeeds without a site, since only making the real window needs one.
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  // Without a site the window cannot be made.
  EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), E_OUTOFMEMORY);
  EXPECT_EQ(GetWindow(parent.hwnd, GW_CHILD), nullptr);
  // A window that refuses its activation is taken down again.
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  TitledWnd::failActivate = true;
  // Here Create succeeds and OnActivate refuses, so the result is E_FAIL, and the check below
  // shows that the half-made window is gone.
  EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), E_FAIL);
  EXPECT_EQ(GetWindow(parent.hwnd, GW_CHILD), nullptr);
  TitledWnd::failActivate = false;
  // The failed attempt kept the window object, so the same page activates without another
  // SetObjects.
  EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
  EXPECT_NE(GetWindow(parent.hwnd, GW_CHILD), nullptr);
  EXPECT_EQ(page->Deactivate(), S_OK);
  // Clears objects and site in a sheet's order, so the page holds no reference to the site on the
  // stack.
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
}

// Follows one page from its description through a click, an Apply and a move to its end, checking
// what the site hears on the way.
TEST(InternalPropertyPageTest, PageInfoAndDirtyMarkingAndApply) {
  Parent parent;
  FakeSite site;
  CComPtr<IPropertyPage> page;
  ASSERT_EQ(CreateInternalPropertyPage<CheckWnd>(&page), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  // The size of PROPPAGEINFO with 8-byte pointers: 4 bytes and 4 of padding, 8 for the title, 8
  // for the size, 16 for the two strings, then 4 and 4 of padding.
  EXPECT_EQ(info.cb, 48u);
  EXPECT_STREQ(info.pszTitle, L"Check");
  EXPECT_EQ(info.size.cx, 120);
  EXPECT_EQ(info.size.cy, 80);
  EXPECT_EQ(info.pszHelpFile, nullptr);
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);

  IUnknown* objects[] = {&site};
  RECT rect{0, 0, 200, 120};
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  ASSERT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
  // The page's window is the parent's only child, so the first child is the one to look at.
  HWND window = GetWindow(parent.hwnd, GW_CHILD);
  ASSERT_TRUE(window);
  EXPECT_TRUE(IsWindowVisible(window));
  // Set by Activate after the window is made.
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // The window's own text is the fixed one Create passes, not the page title "Check".
  EXPECT_EQ(WindowText(window), L"CInternalPropertyPageWnd");

  // A click on the check box makes the page dirty and tells the site; Apply
  // stores it and reports the page clean.
  CheckWnd::applied = 0;
  // Applying a clean page succeeds without reaching OnApply, as the counter shows.
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(CheckWnd::applied, 0);  // nothing to store while clean
  HWND box = GetDlgItem(window, 100);
  // The notification goes straight to the page window, as the button would send it. BN_CLICKED is
  // code 0, so the page marks itself dirty before the message is handled.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  // Exactly one entry: the earlier Apply on the clean page reported nothing to the site.
  EXPECT_EQ(site.status, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(CheckWnd::applied, 1);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // The clean report comes from Apply, because SetDirty(false) is silent; a second clean entry
  // here would mean that both report.
  EXPECT_EQ(site.status, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY, PROPPAGESTATUS_CLEAN}));
  // A notification of another kind (a focus change) leaves it clean.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(100, BN_SETFOCUS), reinterpret_cast<LPARAM>(box));
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  // A move reaches the window.
  RECT moved{5, 6, 105, 86};
  ASSERT_EQ(page->Move(&moved), S_OK);
  RECT now{};
  // The rectangle comes in screen coordinates. Mapping its two corners into the parent makes it
  // comparable with the one given to Move.
  GetWindowRect(window, &now);
  MapWindowPoints(nullptr, parent.hwnd, reinterpret_cast<POINT*>(&now), 2);
  EXPECT_EQ(now.left, 5);
  EXPECT_EQ(now.bottom, 86);

  EXPECT_EQ(page->Deactivate(), S_OK);
  // Deactivate destroys the window itself and doesn't merely hide it.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
}

// 16-bit PCM at 48 kHz takes 96000 bytes a second per channel: two channels give 192000 with a
// block of 4 bytes, six give 576000 with a block of 12. The channel count is what keeps the two
// streams' types apart.
CMediaType PcmType(WORD channels) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wfx{WAVE_FORMAT_PCM, channels, 48000, 96000u * channels, static_cast<WORD>(2 * channels), 16, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
  return mt;
}

// A source with two streams, the first connected to a sink, shown on the
// pin page.
struct PinPage {
  qmvtest::TestGraph g;
  // The raw pointers give the tests the filters' own methods; the CComPtr beside each keeps a
  // reference, so they stay valid as long as this structure.
  qmvtest::CScriptSource* source = new qmvtest::CScriptSource;
  CComPtr<IBaseFilter> sourceRef{source};
  qmvtest::CSampleSinkFilter* sink = new qmvtest::CSampleSinkFilter;
  CComPtr<IBaseFilter> sinkRef{sink};
  FakeSite site;
  CComPtr<IPropertyPage> page;
  // Has to stand before parent, whose initializer reads it; members are initialized in the order
  // of their declaration.
  int dpi;
  // The width follows the DPI while 640 pixels of the height don't: 590 by 760 at 96 DPI and 1180
  // by 880 at 192. The page gets the same size below and so fills its parent.
  Parent parent{MulDiv(590, dpi, 96), MulDiv(120, dpi, 96) + 32 * 20};
  HWND window = nullptr;

  explicit PinPage(int atDpi = 96) : dpi(atDpi) {
    source->AddStream(PcmType(2), {});
    source->AddStream(PcmType(6), {});
    g.graph->AddFilter(source, L"Two streams");
    g.graph->AddFilter(sink, L"sink");
    // Only the first stream's pin is connected, so the page has one pin of each kind to report on.
    // The temporary list keeps the pin alive until the call returns.
    EXPECT_EQ(g.graph->ConnectDirect(BuildPinList(source)[0].pin, sink->Pin(), nullptr), S_OK);
    EXPECT_EQ(CreatePinInfoPropertyPage(&page), S_OK);
    IUnknown* objects[] = {&site, sourceRef};  // the first object that is a filter counts
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(page->SetObjects(2, objects), S_OK);
    RECT rect{0, 0, MulDiv(590, dpi, 96), MulDiv(120, dpi, 96) + 32 * 20};
    EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
    window = GetWindow(parent.hwnd, GW_CHILD);
  }
  // Takes the page down in a sheet's order. This runs before the members go, so the site, the
  // parent and the filters still exist.
  ~PinPage() {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  HWND List() const { return GetDlgItem(window, CPinInfoWnd::IDC_PINLIST); }
  HWND Report() const { return GetDlgItem(window, CPinInfoWnd::IDC_PINREPORT); }
  // Gives a control's rectangle in the page's client coordinates, the ones OnActivate lays it out
  // in.
  RECT ChildRect(HWND child) const {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST(PinInfoPageTest, ListsThePinsAndReportsOnTheChosenOne) {
  PinPage p;
  ASSERT_TRUE(p.window);
  // A second list, built independently of the page's, is the yardstick for texts, order and pins.
  std::vector<PinListEntry> pins = BuildPinList(p.source);
  ASSERT_EQ(pins.size(), 2u);
  ASSERT_EQ(SendMessageW(p.List(), CB_GETCOUNT, 0, 0), 2);
  // Nothing was chosen yet, so this is the page's own preselection of the first pin.
  EXPECT_EQ(SendMessageW(p.List(), CB_GETCURSEL, 0, 0), 0);
  for (int i = 0; i < 2; ++i) {
    wchar_t text[128] = {};
    SendMessageW(p.List(), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(CStringW(text), pins[static_cast<size_t>(i)].text);
    // The item data must be the same interface pointer, since the report is built from it.
    EXPECT_EQ(reinterpret_cast<IPin*>(SendMessageW(p.List(), CB_GETITEMDATA, i, 0)), pins[static_cast<size_t>(i)].pin.p);
  }
  // The connected pin first, then the other one once chosen.
  EXPECT_EQ(WindowText(p.Report()), BuildPinReport(pins[0].pin));
  EXPECT_NE(WindowText(p.Report()).Find(L"- Connected to:"), -1);
  // CB_SETCURSEL sends no notification to the parent, so the test sends the CBN_SELCHANGE that a
  // user's choice would cause.
  SendMessageW(p.List(), CB_SETCURSEL, 1, 0);
  SendMessageW(p.window, WM_COMMAND, MAKEWPARAM(CPinInfoWnd::IDC_PINLIST, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(p.List()));
  EXPECT_EQ(WindowText(p.Report()), BuildPinReport(pins[1].pin));
  EXPECT_NE(WindowText(p.Report()).Find(L"- Not connected"), -1);
  // Choosing never makes the page dirty.
  EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
  // The selection change came as a WM_COMMAND with code 1, which the window base would have marked
  // as a change; the pin page handles it first.
  EXPECT_TRUE(p.site.status.empty());

  // Ctrl+A selects the whole report; a plain A does nothing.
  const int length = GetWindowTextLengthW(p.Report());
  SetFocus(p.Report());
  // Starting from 1 shows that EM_GETSEL really wrote its answers, as 0 is expected next.
  DWORD from = 1, to = 1;
  SendMessageW(p.Report(), WM_KEYDOWN, 'A', 0);
  SendMessageW(p.Report(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  // The report leaves its caret at the start with nothing selected, and a plain A goes on to the
  // edit control, which selects nothing.
  EXPECT_EQ(to, 0u);
  // ReportProc asks GetKeyState, which follows the input messages a thread has taken from its
  // queue. The loop below takes them out, so Ctrl counts as down when the A arrives.
  qmv::platform::user::InjectKey(VK_CONTROL, 0, false, false, false, 0, 0);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  SendMessageW(p.Report(), WM_KEYDOWN, 'A', 0);
  // Lets Ctrl go again, so the key doesn't stay down for later tests.
  qmv::platform::user::InjectKey(VK_CONTROL, 0, true, false, false, 0, 0);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  SendMessageW(p.Report(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  // The selection must reach the end of the text, as EM_SETSEL with 0 and -1 asks.
  EXPECT_EQ(to, static_cast<DWORD>(length));
}

// A source without streams offers no pins. The page must still activate, with no selection and
// therefore an empty report.
TEST(PinInfoPageTest, AFilterWithoutPinsGivesAnEmptyListAndReport) {
  Parent parent;
  FakeSite site;
  auto* source = new qmvtest::CScriptSource;
  CComPtr<IBaseFilter> sourceRef(source);
  CComPtr<IPropertyPage> page;
  ASSERT_EQ(CreatePinInfoPropertyPage(&page), S_OK);
  IUnknown* objects[] = {sourceRef};
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  RECT rect{0, 0, 600, 400};
  ASSERT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
  HWND window = GetWindow(parent.hwnd, GW_CHILD);
  // With no entries the selection index stays -1, and OnSelectedPinChange leaves the text empty.
  EXPECT_EQ(SendMessageW(GetDlgItem(window, CPinInfoWnd::IDC_PINLIST), CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(window, CPinInfoWnd::IDC_PINREPORT)), 0);
  page->Deactivate();
  // Clears the filter first, because the page refuses new objects while it has a window object.
  page->SetObjects(0, nullptr);

  // Objects none of which is a filter are refused.
  IUnknown* notFilters[] = {&site};
  // The fake site answers for IUnknown and IPropertyPageSite alone, so the search for a filter
  // finds nothing.
  EXPECT_EQ(page->SetObjects(1, notFilters), E_FAIL);
  page->SetPageSite(nullptr);
}

// Checks the layout at three scales against the same rounding the page uses, and saves a picture
// at two of them.
TEST(PinInfoPageTest, LayoutAtTheWindowsDpiAndLook) {
  // Puts the session's DPI back at the end, also when an assertion leaves the test early.
  qmv::comctl_test::RestoreSessionDpi restore;
  for (int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    // Comes before the page is made, because the window reads the DPI in its constructor and again
    // on activation.
    qmv::comctl_test::UseSessionDpi(static_cast<UINT>(dpi));
    PinPage p(dpi);
    ASSERT_TRUE(p.window);
    const RECT list = p.ChildRect(p.List());
    // The margin and the label's width are rounded separately, as in OnActivate; scaling their sum
    // could differ by a pixel at other scales.
    EXPECT_EQ(list.left, MulDiv(10, dpi, 96) + MulDiv(30, dpi, 96));
    EXPECT_EQ(list.right - list.left, MulDiv(520, dpi, 96));
    const RECT report = p.ChildRect(p.Report());
    EXPECT_EQ(report.right - report.left, MulDiv(550, dpi, 96));
    // Plain numbers beside the formula: 15 + 45 = 60 and 520 * 1.5 = 780. They would catch a page
    // and a test that share the same wrong DPI.
    if (dpi == 144) {
      EXPECT_EQ(list.left, 60);
      EXPECT_EQ(list.right - list.left, 780);
    }
    if (dpi == 144) continue;
    // With the variable set, the pictures go to that folder for a person to look at; otherwise
    // they go to the test's own directory.
    const char* look = std::getenv("QMV_LOOK_DIR");
    auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) /
                ("pininfo-" + std::to_string(dpi) + ".png");
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(p.parent.hwnd, path.string(), false));
  }
}

}  // namespace

namespace {

// Needs real pixels, since the theme's colour only shows once the page has answered WM_ERASEBKGND
// and drawn itself.
TEST(PinInfoPageTest, UnderTheDarkThemeThePageTakesTheThemesColours) {
  qmv::comctl_test::RestoreSessionDpi restore;
  // Switched on before the pages are made, so they are created and drawn under the theme; it is
  // switched back when the test ends.
  qmvtest::DarkTheme dark;
  // Without themed drawing the pages would keep the system colours and the comparison below would
  // mean nothing.
  ASSERT_TRUE(IsThemedDrawingOn());
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    qmv::comctl_test::UseSessionDpi(static_cast<UINT>(dpi));
    PinPage p(dpi);
    ASSERT_TRUE(p.window);
    // The page's background below the report is the theme's window colour
    // (the page fills its parent from the top left).
    auto pixels = qmv::platform::user::CaptureWindow(p.parent.hwnd, true);
    // An assertion, because the next lines read through the capture.
    ASSERT_TRUE(pixels);
    RECT page{};
    GetClientRect(p.window, &page);
    // Three pixels above the bottom edge, halfway across. The mask drops the top byte and leaves
    // red, green and blue from high to low.
    const std::uint32_t px = pixels->Pixel(page.right / 2, page.bottom - 3) & 0xFFFFFF;
    // A COLORREF holds red in its lowest byte, so the channels are taken apart and put together
    // again: a pixel of 0x112233 becomes 0x332211.
    EXPECT_EQ(RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF), ThemeColors.WindowBackground);
    const char* look = std::getenv("QMV_LOOK_DIR");
    auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) /
                ("pininfo-dark-" + std::to_string(dpi) + ".png");
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(p.parent.hwnd, path.string(), false));
  }
}

}  // namespace
