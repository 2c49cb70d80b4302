// Property sheets: the layout from the largest page, pages made when first
// shown and drawn in the tab's display area, what the pages hear and how
// their answers steer the sheet, modal runs and their results, the page
// list changed while the sheet is up, and a contact sheet at 100% and 200%.
#include <map>
#include <memory>

#include "platform/comctl/tests/ControlTestSupport.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"

using qmv::comctl_test::Pump;
using qmv::platform::user::dialogs::DialogTemplateWriter;

namespace {

constexpr int kEditId = 1000;
const COLORREF kPageColors[] = {RGB(200, 40, 40), RGB(40, 40, 200), RGB(40, 160, 40)};

// What a page heard: its number (the page's lParam) and the message or notification code.
struct Event {
  int page;
  UINT code;  // PSN_*, or WM_INITDIALOG
  LPARAM lParam = 0;
  bool operator==(const Event& o) const { return page == o.page && code == o.code && lParam == o.lParam; }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{page " << e.page << ", code " << static_cast<int>(e.code) << ", " << e.lParam << "}";
}

// The pages' script: what each page answers to each notification (0 when
// unset), and what it does when it becomes active.
struct Script {
  std::vector<Event> heard;
  std::map<std::pair<int, UINT>, LRESULT> answers;
  // Called with each notification before the page answers it.
  std::function<void(HWND sheet, int page, UINT code)> onNote;
  std::vector<HBRUSH> brushes;
  Script() {
    for (COLORREF c : kPageColors) brushes.push_back(CreateSolidBrush(c));
  }
  ~Script() {
    for (HBRUSH b : brushes) DeleteObject(b);
  }
  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (const Event& e : heard) out.push_back(e.code);
    return out;
  }
};
Script* g_script = nullptr;

INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  int page = static_cast<int>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      page = static_cast<int>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, page);
      if (g_script) g_script->heard.push_back({page, WM_INITDIALOG});
      return TRUE;
    case WM_CTLCOLORDLG:
      return g_script ? reinterpret_cast<INT_PTR>(g_script->brushes[static_cast<size_t>(page) % 3]) : 0;
    case WM_NOTIFY: {
      auto* note = reinterpret_cast<PSHNOTIFY*>(lParam);
      if (!g_script || note->hdr.code > PSN_FIRST || note->hdr.code < PSN_LAST) return FALSE;
      g_script->heard.push_back({page, note->hdr.code, note->lParam});
      if (g_script->onNote) g_script->onNote(note->hdr.hwndFrom, page, note->hdr.code);
      auto it = g_script->answers.find({page, note->hdr.code});
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, it == g_script->answers.end() ? 0 : it->second);
      return TRUE;
    }
    case PSM_QUERYSIBLINGS:
      if (g_script) g_script->heard.push_back({page, PSM_QUERYSIBLINGS, lParam});
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, page == static_cast<int>(lParam) ? 100 + page : 0);
      return TRUE;
  }
  return FALSE;
}

// A page template as a resource would hold it: a captioned pop-up, sized in dialog units.
struct PageTemplate {
  DialogTemplateWriter writer;
  PageTemplate(const wchar_t* title, short cx, short cy)
      : writer(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, cx, cy, title) {
    writer.Add(0x81, L"", kEditId, WS_BORDER | WS_TABSTOP, 7, 7, 60, 12);
  }
};

struct Pages {
  std::vector<std::unique_ptr<PageTemplate>> templates;
  std::vector<PROPSHEETPAGEW> pages;
  // Page `title` of cx by cy dialog units; the title comes from the
  // template, or from pszTitle when `useTitle`.
  void Add(const wchar_t* title, short cx, short cy, bool useTitle = false, DWORD flags = 0) {
    templates.push_back(std::make_unique<PageTemplate>(useTitle ? L"unused" : title, cx, cy));
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT | flags | (useTitle ? PSP_USETITLE : 0);
    page.pResource = templates.back()->writer.Get();
    page.pszTitle = useTitle ? title : nullptr;
    page.pfnDlgProc = PageProc;
    page.lParam = static_cast<LPARAM>(pages.size());
    pages.push_back(page);
  }
  PROPSHEETHEADERW Header(HWND parent, DWORD flags, const wchar_t* caption = L"Sheet") {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | flags;
    h.hwndParent = parent;
    h.pszCaption = caption;
    h.nPages = static_cast<UINT>(pages.size());
    h.ppsp = pages.data();
    return h;
  }
};

// A modeless sheet, destroyed at the end of the test.
struct Modeless {
  HWND hwnd;
  explicit Modeless(const PROPSHEETHEADERW& header) : hwnd(reinterpret_cast<HWND>(PropertySheetW(&header))) {}
  ~Modeless() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  HWND Current() const { return PropSheet_GetCurrentPageHwnd(hwnd); }
  HWND Tab() const { return PropSheet_GetTabControl(hwnd); }
  RECT ChildRect(HWND child) const {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // The sheet's client pixel.
  COLORREF Pixel(int x, int y) const {
    auto pixels = qmv::platform::user::CaptureWindow(hwnd, true);
    if (!pixels) return CLR_INVALID;
    std::uint32_t p = pixels->Pixel(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The colour in the middle of the page area, below the page's edit box.
  COLORREF PageAreaColor() const {
    RECT r = ChildRect(Current());
    return Pixel((r.left + r.right) / 2, (r.top + 3 * r.bottom) / 4);
  }
  // Messages pumped as a modeless sheet's owner pumps them.
  void PumpThrough() const {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (IsWindow(hwnd) && PropSheet_IsDialogMessage(hwnd, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  void ClickTab(int index) const {
    RECT r{};
    SendMessageW(Tab(), TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    qmv::platform::user::ClickAt(
        qmv::platform::user::ClientPointToScreen(Tab(), (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    PumpThrough();
  }
};

RECT DialogUnits(HWND sheet, int cx, int cy) {
  RECT r{0, 0, cx, cy};
  MapDialogRect(sheet, &r);
  return r;
}

std::wstring TabText(HWND tab, int index) {
  wchar_t text[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(tab, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
  return text;
}

class PropertySheetTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script; }
  void TearDown() override { g_script = nullptr; }
  Script script;
  qmv::comctl_test::Parent owner{300, 200};
};

TEST_F(PropertySheetTest, LaysOutTheLargestPageWithTabsAndButtonsAndMakesPagesWhenShown) {
  Pages pages;
  pages.Add(L"General", 200, 100);
  pages.Add(L"Audio", 150, 160, true);
  Modeless sheet(pages.Header(owner.hwnd, PSH_MODELESS));
  ASSERT_TRUE(IsWindow(sheet.hwnd));
  wchar_t caption[32] = {};
  GetWindowTextW(sheet.hwnd, caption, 32);
  EXPECT_STREQ(caption, L"Sheet");
  EXPECT_EQ(GetWindow(sheet.hwnd, GW_OWNER), owner.hwnd);

  HWND tab = sheet.Tab();
  ASSERT_TRUE(tab);
  EXPECT_EQ(GetParent(tab), sheet.hwnd);
  ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(TabText(tab, 0), L"General");
  EXPECT_EQ(TabText(tab, 1), L"Audio");

  // The first page is made and shown; the second waits for its turn.
  HWND first = sheet.Current();
  ASSERT_TRUE(first);
  EXPECT_EQ(GetParent(first), sheet.hwnd);
  auto style = static_cast<DWORD>(GetWindowLongPtrW(first, GWL_STYLE));
  EXPECT_EQ(style & (WS_CHILD | WS_POPUP | WS_CAPTION), static_cast<DWORD>(WS_CHILD));
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_EQ(PropSheet_IndexToHwnd(sheet.hwnd, 1), nullptr);
  EXPECT_EQ(script.heard, (std::vector<Event>{{0, WM_INITDIALOG}, {0, PSN_SETACTIVE}}));

  // Every page gets the size of the largest in each direction, inside the tab.
  RECT size = DialogUnits(sheet.hwnd, 200, 160);
  RECT page = sheet.ChildRect(first);
  EXPECT_EQ(page.right - page.left, size.right);
  EXPECT_EQ(page.bottom - page.top, size.bottom);
  RECT tabRect = sheet.ChildRect(tab);
  EXPECT_LT(tabRect.left, page.left);
  EXPECT_LT(tabRect.top + 10, page.top);  // the tabs' row is above the page
  EXPECT_GT(tabRect.right, page.right);
  EXPECT_GT(tabRect.bottom, page.bottom);

  // OK, Cancel and Apply in a row under the tab, at the right; no Help
  // without PSH_HASHELP; Apply waits for a change.
  RECT ok = sheet.ChildRect(GetDlgItem(sheet.hwnd, IDOK));
  RECT cancel = sheet.ChildRect(GetDlgItem(sheet.hwnd, IDCANCEL));
  RECT apply = sheet.ChildRect(GetDlgItem(sheet.hwnd, ID_APPLY_NOW));
  EXPECT_GT(ok.top, tabRect.bottom);
  EXPECT_EQ(ok.top, cancel.top);
  EXPECT_EQ(ok.top, apply.top);
  EXPECT_LT(ok.right, cancel.left);
  EXPECT_LT(cancel.right, apply.left);
  EXPECT_EQ(apply.right, tabRect.right);
  RECT client{};
  GetClientRect(sheet.hwnd, &client);
  EXPECT_GT(client.bottom, apply.bottom);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet.hwnd, IDHELP)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet.hwnd, ID_APPLY_NOW)));

  // The page draws itself in the display area; the second replaces it there.
  Pump();
  EXPECT_EQ(sheet.PageAreaColor(), kPageColors[0]);
  script.heard.clear();
  EXPECT_TRUE(PropSheet_SetCurSel(sheet.hwnd, nullptr, 1));
  EXPECT_EQ(script.heard, (std::vector<Event>{{0, PSN_KILLACTIVE}, {1, WM_INITDIALOG}, {1, PSN_SETACTIVE}}));
  HWND second = sheet.Current();
  EXPECT_NE(second, first);
  EXPECT_FALSE(IsWindowVisible(first));
  EXPECT_EQ(sheet.ChildRect(second).left, page.left);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
  Pump();
  EXPECT_EQ(sheet.PageAreaColor(), kPageColors[1]);
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, second), 1);
  EXPECT_EQ(PropSheet_IndexToHwnd(sheet.hwnd, 0), first);
}

TEST_F(PropertySheetTest, TabClicksAndKeysAskTheLeavingPageAndTheNewOneMayRefuse) {
  Pages pages;
  pages.Add(L"One", 160, 100);
  pages.Add(L"Two", 160, 100);
  pages.Add(L"Three", 160, 100);
  Modeless sheet(pages.Header(owner.hwnd, PSH_MODELESS));
  Pump();

  struct Case {
    const char* what;
    std::pair<int, UINT> refusal;  // who refuses what
    int answer;
    int clicked;
    int expected;  // the current page afterwards
  } cases[] = {
      {"the leaving page keeps the focus on a bad value", {0, PSN_KILLACTIVE}, TRUE, 1, 0},
      {"the clicked page refuses to be shown", {2, PSN_SETACTIVE}, -1, 2, 0},
      {"both agree", {1, PSN_SETACTIVE}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PropSheet_SetCurSel(sheet.hwnd, nullptr, 0);
    script.answers.clear();
    script.answers[c.refusal] = c.answer;
    sheet.ClickTab(c.clicked);
    EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), c.expected);
    EXPECT_EQ(SendMessageW(sheet.Tab(), TCM_GETCURSEL, 0, 0), c.expected);
    EXPECT_TRUE(IsWindowVisible(sheet.Current()));
    Pump();
    EXPECT_EQ(sheet.PageAreaColor(), kPageColors[c.expected]);
  }

  // A page answering PSN_SETACTIVE with another page's template id sends the sheet there.
  script.answers.clear();
  script.answers[{2, PSN_SETACTIVE}] = reinterpret_cast<LRESULT>(pages.pages[1].pResource);
  PropSheet_SetCurSel(sheet.hwnd, nullptr, 0);
  sheet.ClickTab(2);
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), 1);
  EXPECT_EQ(PropSheet_IdToIndex(sheet.hwnd, pages.pages[1].pResource), 1);

  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages, through PSM_ISDIALOGMESSAGE.
  script.answers.clear();
  PropSheet_SetCurSel(sheet.hwnd, nullptr, 0);
  SetFocus(GetDlgItem(sheet.Current(), kEditId));
  using qmv::platform::user::InjectKey;
  InjectKey(VK_CONTROL, 0, false, false, true, 0, 0);
  qmv::platform::user::PressKey(VK_TAB);
  sheet.PumpThrough();
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), 1);
  InjectKey(VK_SHIFT, 0, false, false, true, 0, 0);
  qmv::platform::user::PressKey(VK_TAB);
  qmv::platform::user::PressKey(VK_TAB);
  InjectKey(VK_SHIFT, 0, true, false, true, 0, 0);
  InjectKey(VK_CONTROL, 0, true, false, true, 0, 0);
  sheet.PumpThrough();
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), 2);  // back past the first, to the last
}

TEST_F(PropertySheetTest, ApplyGoesToEveryPageMadeAndAnInvalidAnswerKeepsTheSheet) {
  Pages pages;
  pages.Add(L"One", 160, 100);
  pages.Add(L"Two", 160, 100);
  pages.Add(L"Three", 160, 100);
  Modeless sheet(pages.Header(owner.hwnd, PSH_MODELESS));
  HWND apply = GetDlgItem(sheet.hwnd, ID_APPLY_NOW);
  PropSheet_SetCurSel(sheet.hwnd, nullptr, 1);
  PropSheet_SetCurSel(sheet.hwnd, nullptr, 0);

  // Changed by two pages: Apply stays on until both are unchanged.
  PropSheet_Changed(sheet.hwnd, sheet.Current());
  PropSheet_Changed(sheet.hwnd, PropSheet_IndexToHwnd(sheet.hwnd, 1));
  EXPECT_TRUE(IsWindowEnabled(apply));
  PropSheet_UnChanged(sheet.hwnd, sheet.Current());
  EXPECT_TRUE(IsWindowEnabled(apply));

  struct Case {
    const char* what;
    LRESULT answer;  // page 1's answer to PSN_APPLY
    BOOL applied;
    int current;
    std::vector<UINT> heard;
  } cases[] = {
      {"every page made applies", PSNRET_NOERROR, TRUE, 0, {PSN_KILLACTIVE, PSN_APPLY, PSN_APPLY, PSN_SETACTIVE}},
      {"an invalid page is shown", PSNRET_INVALID, FALSE, 1, {PSN_KILLACTIVE, PSN_APPLY, PSN_APPLY, PSN_SETACTIVE}},
      {"an invalid page that keeps the current one",
       PSNRET_INVALID_NOCHANGEPAGE,
       FALSE,
       0,
       {PSN_KILLACTIVE, PSN_APPLY, PSN_APPLY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PropSheet_SetCurSel(sheet.hwnd, nullptr, 0);
    PropSheet_Changed(sheet.hwnd, sheet.Current());
    script.heard.clear();
    script.answers = {{{1, PSN_APPLY}, c.answer}};
    EXPECT_EQ(PropSheet_Apply(sheet.hwnd), c.applied);
    EXPECT_EQ(script.Codes(), c.heard);
    EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), c.current);
    EXPECT_EQ(IsWindowEnabled(apply), !c.applied);
    EXPECT_TRUE(sheet.Current());  // Apply never ends the sheet
  }
  // Apply is not OK: the pages are told the sheet stays (lParam FALSE); the
  // third page, never shown, hears nothing.
  script.answers.clear();
  script.heard.clear();
  EXPECT_TRUE(PropSheet_Apply(sheet.hwnd));
  EXPECT_EQ(script.heard, (std::vector<Event>{
                              {0, PSN_KILLACTIVE}, {0, PSN_APPLY, FALSE}, {1, PSN_APPLY, FALSE}, {0, PSN_SETACTIVE}}));

  // Asking the siblings stops at the first that answers.
  script.heard.clear();
  EXPECT_EQ(PropSheet_QuerySiblings(sheet.hwnd, 0, 1), 101);
  EXPECT_EQ(script.heard, (std::vector<Event>{{0, PSM_QUERYSIBLINGS, 1}, {1, PSM_QUERYSIBLINGS, 1}}));

  // OK ends a modeless sheet: its current page is then null, and its owner destroys it.
  script.heard.clear();
  SendMessageW(sheet.hwnd, PSM_PRESSBUTTON, PSBTN_OK, 0);
  EXPECT_EQ(script.heard, (std::vector<Event>{{0, PSN_KILLACTIVE}, {0, PSN_APPLY, TRUE}, {1, PSN_APPLY, TRUE}}));
  EXPECT_EQ(sheet.Current(), nullptr);
  EXPECT_EQ(PropSheet_GetResult(sheet.hwnd), 1);
}

// Page callbacks as a framework uses them.
std::vector<UINT> g_pageCallbacks;
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* page) {
  g_pageCallbacks.push_back(msg);
  // The structure handed back is the sheet's copy, with what the caller appended after it.
  EXPECT_EQ(*reinterpret_cast<const int*>(page + 1), 4242);
  return 1;
}
std::vector<UINT> g_sheetCallbacks;
int CALLBACK SheetCallback(HWND, UINT msg, LPARAM lParam) {
  g_sheetCallbacks.push_back(msg);
  if (msg == PSCB_PRECREATE) {
    // The template is a DLGTEMPLATEEX: signature, help id, extended style, style.
    auto* words = reinterpret_cast<WORD*>(lParam);
    EXPECT_EQ(words[1], 0xFFFF);
    auto* style = reinterpret_cast<DWORD*>(lParam + 8);
    EXPECT_TRUE(style[1] & DS_CONTEXTHELP);
    style[1] &= ~static_cast<DWORD>(DS_CONTEXTHELP);
    style[0] |= WS_EX_TOOLWINDOW;
  }
  return 0;
}

TEST_F(PropertySheetTest, AModalRunEndsWithItsResultAndTheOwnerBackOn) {
  // Pages laid out as a framework lays them: each structure followed by its own data.
  struct PageWithData {
    PROPSHEETPAGEW page;
    int data;
  };
  Pages made;
  made.Add(L"One", 160, 100, false, PSP_USECALLBACK | PSP_USEREFPARENT);
  made.Add(L"Two", 160, 100, false, PSP_USECALLBACK | PSP_USEREFPARENT);
  UINT refs = 0;
  PageWithData pages[2];
  for (int i = 0; i < 2; ++i) {
    pages[i].page = made.pages[static_cast<size_t>(i)];
    pages[i].page.dwSize = sizeof(PageWithData);
    pages[i].page.pfnCallback = PageCallback;
    pages[i].page.pcRefParent = &refs;
    pages[i].data = 4242;
  }

  struct Case {
    const char* what;
    std::function<void(HWND sheet)> act;  // what the first page does when shown
    std::map<std::pair<int, UINT>, LRESULT> answers;
    INT_PTR result;
    std::vector<UINT> heard;
    bool pressed;  // a button was pressed (the close box is none)
  } cases[] = {
      {"OK applies and ends",
       [](HWND s) { PropSheet_PressButton(s, PSBTN_OK); },
       {},
       1,
       {WM_INITDIALOG, PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY},
       true},
      {"Cancel resets and ends without a change",
       [](HWND s) { PropSheet_PressButton(s, PSBTN_CANCEL); },
       {},
       0,
       {WM_INITDIALOG, PSN_SETACTIVE, PSN_QUERYCANCEL, PSN_RESET},
       true},
      {"a page that asked for a restart",
       [](HWND s) {
         PropSheet_RebootSystem(s);
         PropSheet_PressButton(s, PSBTN_OK);
       },
       {},
       ID_PSREBOOTSYSTEM,
       {WM_INITDIALOG, PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY},
       true},
      {"the close box asks like Cancel",
       [](HWND s) { PostMessageW(s, WM_CLOSE, 0, 0); },
       {},
       0,
       {WM_INITDIALOG, PSN_SETACTIVE, PSN_QUERYCANCEL, PSN_RESET},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.heard.clear();
    script.answers = c.answers;
    g_pageCallbacks.clear();
    g_sheetCallbacks.clear();
    bool ownerWasOff = false;
    script.onNote = [&](HWND s, int page, UINT code) {
      if (page != 0 || code != PSN_SETACTIVE) return;
      ownerWasOff = !IsWindowEnabled(owner.hwnd);
      EXPECT_FALSE(GetWindowLongPtrW(s, GWL_STYLE) & DS_CONTEXTHELP);
      EXPECT_TRUE(GetWindowLongPtrW(s, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
      c.act(s);
      script.onNote = nullptr;
    };
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    header.hwndParent = owner.hwnd;
    header.pszCaption = L"Modal";
    header.nPages = 2;
    header.ppsp = &pages[0].page;
    header.pfnCallback = SheetCallback;
    EXPECT_EQ(PropertySheetW(&header), c.result);
    EXPECT_TRUE(ownerWasOff);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    EXPECT_EQ(script.Codes(), c.heard);
    std::vector<UINT> sheetCallbacks{PSCB_PRECREATE, PSCB_INITIALIZED};
    if (c.pressed) sheetCallbacks.push_back(PSCB_BUTTONPRESSED);
    EXPECT_EQ(g_sheetCallbacks, sheetCallbacks);
    // Both pages were taken and released; only the shown one was made.
    EXPECT_EQ(g_pageCallbacks,
              (std::vector<UINT>{PSPCB_ADDREF, PSPCB_ADDREF, PSPCB_CREATE, PSPCB_RELEASE, PSPCB_RELEASE}));
    EXPECT_EQ(refs, 0u);
  }

  // A page refusing to be cancelled keeps the sheet until it agrees.
  script.heard.clear();
  script.answers.clear();
  int asked = 0;
  script.onNote = [&](HWND s, int, UINT code) {
    if (code == PSN_SETACTIVE) PropSheet_PressButton(s, PSBTN_CANCEL);
    if (code != PSN_QUERYCANCEL) return;
    // Refused the first time; Cancel is pressed again, and then agreed to.
    if (++asked == 1) {
      script.answers[{0, PSN_QUERYCANCEL}] = TRUE;
      PropSheet_PressButton(s, PSBTN_CANCEL);
    } else {
      script.answers.clear();
    }
  };
  PROPSHEETHEADERW header = made.Header(owner.hwnd, 0);
  header.nPages = 1;
  EXPECT_EQ(PropertySheetW(&header), 0);
  script.onNote = nullptr;
  EXPECT_EQ(script.Codes(),
            (std::vector<UINT>{WM_INITDIALOG, PSN_SETACTIVE, PSN_QUERYCANCEL, PSN_QUERYCANCEL, PSN_RESET}));
}

TEST_F(PropertySheetTest, PagesAddedInsertedAndRemovedWhileTheSheetIsUp) {
  Pages pages;
  pages.Add(L"One", 160, 100);
  pages.Add(L"Two", 160, 100);
  pages.Add(L"Three", 160, 100);
  pages.Add(L"Four", 160, 100);
  PROPSHEETHEADERW header = pages.Header(owner.hwnd, PSH_MODELESS | PSH_NOAPPLYNOW | PSH_HASHELP);
  header.nPages = 2;
  Modeless sheet(header);
  HWND tab = sheet.Tab();
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet.hwnd, ID_APPLY_NOW)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(sheet.hwnd, IDHELP)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet.hwnd, IDHELP)));  // the page has no help
  // Without Apply, Help takes its place at the right.
  EXPECT_EQ(sheet.ChildRect(GetDlgItem(sheet.hwnd, IDHELP)).right, sheet.ChildRect(tab).right);

  HPROPSHEETPAGE three = CreatePropertySheetPageW(&pages.pages[2]);
  HPROPSHEETPAGE four = CreatePropertySheetPageW(&pages.pages[3]);
  ASSERT_TRUE(three && four);
  EXPECT_TRUE(PropSheet_AddPage(sheet.hwnd, four));
  EXPECT_TRUE(PropSheet_InsertPage(sheet.hwnd, PropSheet_IndexToPage(sheet.hwnd, 1), three));
  ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 4);
  const wchar_t* titles[] = {L"One", L"Two", L"Three", L"Four"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TabText(tab, i), titles[i]);
  EXPECT_EQ(PropSheet_PageToIndex(sheet.hwnd, three), 2);
  EXPECT_EQ(PropSheet_IndexToPage(sheet.hwnd, 3), four);

  // Removing the current page shows the next one.
  PropSheet_SetCurSel(sheet.hwnd, three, 0);
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), 2);
  script.heard.clear();
  PropSheet_RemovePage(sheet.hwnd, 0, three);
  ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(TabText(tab, 2), L"Four");
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), 2);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(script.heard, (std::vector<Event>{{3, WM_INITDIALOG}, {3, PSN_SETACTIVE}}));
  Pump();
  EXPECT_EQ(sheet.PageAreaColor(), kPageColors[0]);  // page 3's colour

  // Removing the last page, current, shows the one before it.
  PropSheet_RemovePage(sheet.hwnd, 2, nullptr);
  EXPECT_EQ(PropSheet_HwndToIndex(sheet.hwnd, sheet.Current()), 1);
  EXPECT_EQ(TabText(tab, 1), L"Two");

  // Bad requests are refused.
  EXPECT_FALSE(PropSheet_SetCurSel(sheet.hwnd, nullptr, 7));
  EXPECT_FALSE(PropSheet_AddPage(sheet.hwnd, nullptr));
  EXPECT_EQ(PropSheet_IndexToHwnd(sheet.hwnd, -1), nullptr);
  PROPSHEETPAGEW tooSmall{};
  tooSmall.dwSize = 8;
  EXPECT_EQ(CreatePropertySheetPageW(&tooSmall), nullptr);
  PROPSHEETHEADERW wizard = pages.Header(owner.hwnd, PSH_WIZARD);
  EXPECT_EQ(PropertySheetW(&wizard), -1);
}

TEST_F(PropertySheetTest, ContactSheet) {
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Pages pages;
    pages.Add(L"General", 212, 120);
    pages.Add(L"Audio", 212, 120);
    pages.Add(L"Subtitles", 212, 120);
    qmv::comctl_test::Parent scaledOwner(300 * scale, 200 * scale);
    Modeless sheet(pages.Header(scaledOwner.hwnd, PSH_MODELESS | PSH_HASHELP, L"Options"));
    PropSheet_Changed(sheet.hwnd, sheet.Current());
    Pump();
    // The page's grows with the DPI, and its colour fills the display area.
    RECT page = sheet.ChildRect(sheet.Current());
    RECT expected = DialogUnits(sheet.hwnd, 212, 120);
    EXPECT_EQ(page.right - page.left, expected.right);
    EXPECT_GT(page.right - page.left, 300 * scale);
    EXPECT_EQ(sheet.PageAreaColor(), kPageColors[0]);
    const char* look = std::getenv("QMV_LOOK_DIR");
    auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) /
                ("propsheet-" + std::to_string(96 * scale) + ".png");
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(sheet.hwnd, path.string(), false));
  }
}

}  // namespace
