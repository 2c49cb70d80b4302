// Property sheets: a modal sheet switches pages, applies and ends with OK or
// Cancel; a page can refuse to be left; a modeless sheet has no buttons and
// takes pages while it is open; EndModalLoop's value comes back from DoModal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/tests/TestTemplate.h"

namespace {

using qmv::mfc::testing::Template;

// Drives sheets with two small pages through their message loop and checks what the pages were
// told and what their members hold afterwards. A fixture owns the pages, the sheet and one shared
// log; the page overrides append to the log, and the sheet runs a script posted to itself once its
// window is up. The script plays the user, and in a modal test it also has to bring the sheet to
// its end, because DoModal does not return before that. Values travel between controls and members
// through DoDataExchange, so the tests read the members after closing.
constexpr int IDC_VALUE = 100;
constexpr int IDC_FLAG = 101;

Template PageTemplate(LPCWSTR title) {
  Template t(title, 180, 90, DS_SETFONT | WS_CHILD | WS_CAPTION);
  t.Item(0x81, IDC_VALUE, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, L"", 10, 10, 60, 12);
  t.Item(0x80, IDC_FLAG, BS_AUTOCHECKBOX | WS_TABSTOP, L"Flag", 10, 30, 60, 12);
  return t;
}

// A page whose value and flag are exchanged with its controls; it writes
// down what the sheet told it.
class CTestPage : public CPropertyPage {
 public:
  CTestPage(const Template& t, LPCWSTR title) {
    qmv::mfc::testing::UseTemplate(m_psp, t, title);
    m_name = title;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_VALUE, m_value);
    DDX_Check(pDX, IDC_FLAG, m_flag);
  }
  BOOL OnSetActive() override {
    m_log->push_back(m_name + L":active");
    return CPropertyPage::OnSetActive();
  }
  // The visit is logged before the answer, so a refused switch still leaves a "leave" entry. A
  // refusal returns without calling the base class.
  BOOL OnKillActive() override {
    m_log->push_back(m_name + L":leave");
    return m_refuseLeave ? FALSE : CPropertyPage::OnKillActive();
  }
  BOOL OnApply() override {
    m_log->push_back(m_name + L":apply");
    // Ends the loop from inside the page's own apply; zero means let it run on. The apply still
    // completes: the expected log has the page activated again before DoModal hands back the
    // value.
    if (m_endWith) GetParentSheet()->EndModalLoop(m_endWith);
    return CPropertyPage::OnApply();
  }
  void OnReset() override { m_log->push_back(m_name + L":reset"); }

  int m_value = 0;
  int m_flag = 0;
  bool m_refuseLeave = false;
  int m_endWith = 0;
  CString m_name;
  std::vector<CString>* m_log = nullptr;
};

// A sheet that runs a script once its window is up.
class CTestSheet : public CPropertySheet {
 public:
  CTestSheet() : CPropertySheet(L"Options") {}
  BOOL OnInitDialog() override {
    BOOL result = CPropertySheet::OnInitDialog();
    // Posted rather than called, so the script runs from the message loop after OnInitDialog has
    // returned. Without a script nothing is posted, which keeps OnScript from calling an empty
    // std::function, and that would throw.
    if (m_script) PostMessage(WM_APP);
    return result;
  }
  afx_msg LRESULT OnScript(WPARAM, LPARAM) {
    m_script(*this);
    return 0;
  }
  std::function<void(CTestSheet&)> m_script;

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestSheet, CPropertySheet)
ON_MESSAGE(WM_APP, &CTestSheet::OnScript)
END_MESSAGE_MAP()

struct Fixture {
  // Declaration order matters: members are constructed from top to bottom, and the page
  // constructors take the templates. In reverse, the sheet is destroyed before its pages, and the
  // pages before the log they point to.
  Template t1 = PageTemplate(L"one");
  Template t2 = PageTemplate(L"two");
  std::vector<CString> log;
  CTestPage first{t1, L"General"};
  CTestPage second{t2, L"Audio"};
  CTestSheet sheet;
  Fixture() {
    first.m_log = second.m_log = &log;
    first.m_value = 7;
    second.m_value = 9;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
  }
};

TEST(PropSheet, OkAppliesEveryPageMadeAndTheMembersTakeTheControlsValues) {
  CWinApp app(L"QmvSheetTest");
  Fixture f;
  CString shownOnSecond;
  int indexAfterSwitch = -1;
  f.sheet.m_script = [&](CTestSheet& sheet) {
    EXPECT_EQ(sheet.GetActivePage(), &f.first);
    // Only the control changes here; m_value stays 7 until the page is left and the exchange turns
    // "41" into 41.
    f.first.SetDlgItemText(IDC_VALUE, L"41");
    ASSERT_TRUE(sheet.SetActivePage(1));
    indexAfterSwitch = sheet.GetActiveIndex();
    f.second.GetDlgItemText(IDC_VALUE, shownOnSecond);
    f.second.CheckDlgButton(IDC_FLAG, BST_CHECKED);
    sheet.PressButton(PSBTN_OK);
  };
  EXPECT_EQ(f.sheet.DoModal(), IDOK);
  EXPECT_EQ(indexAfterSwitch, 1);
  EXPECT_EQ(shownOnSecond, L"9");
  EXPECT_EQ(f.first.m_value, 41);
  EXPECT_EQ(f.second.m_value, 9);
  EXPECT_EQ(f.second.m_flag, 1);
  // OK first asks the active page whether it may be left, then applies both pages in page order. A
  // second page that was never opened would be missing here, as the "OK clicked" case below shows.
  EXPECT_EQ(f.log, (std::vector<CString>{L"General:active", L"General:leave", L"Audio:active", L"Audio:leave",
                                         L"General:apply", L"Audio:apply"}));
  EXPECT_EQ(f.sheet.m_hWnd, nullptr);
  EXPECT_EQ(f.first.m_hWnd, nullptr);
}

TEST(PropSheet, HowTheSheetEndsDecidesWhatDoModalAnswers) {
  struct Case {
    const char* name;
    std::function<void(CTestSheet&, Fixture&)> action;
    INT_PTR result;
    std::vector<CString> log;
  } cases[] = {
      {"cancel button",
       [](CTestSheet& s, Fixture&) { s.PressButton(PSBTN_CANCEL); },
       IDCANCEL,
       {L"General:active", L"General:reset"}},
      {"close box",
       [](CTestSheet& s, Fixture&) { s.PostMessage(WM_CLOSE); },
       IDCANCEL,
       {L"General:active", L"General:reset"}},
      {"OK clicked",
       [](CTestSheet& s, Fixture&) { s.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)); },
       IDOK,
       {L"General:active", L"General:leave", L"General:apply"}},
      {"apply ends the loop with its own value",
       [](CTestSheet& s, Fixture& f) {
         f.first.m_endWith = 100;
         s.PressButton(PSBTN_APPLYNOW);
       },
       100,
       {L"General:active", L"General:leave", L"General:apply", L"General:active"}},
      {"EndDialog", [](CTestSheet& s, Fixture&) { s.EndDialog(101); }, 101, {L"General:active"}},
  };
  CWinApp app(L"QmvSheetTest");
  for (const Case& c : cases) {
    Fixture f;
    f.sheet.m_script = [&](CTestSheet& s) { c.action(s, f); };
    EXPECT_EQ(f.sheet.DoModal(), c.result) << c.name;
    // Cancel never takes values from the controls.
    EXPECT_EQ(f.first.m_value, 7) << c.name;
    // EndDialog cancels the sheet as it ends: the pages hear it after the
    // loop has ended and before the window goes.
    std::vector<CString> log(f.log.begin(), f.log.begin() + std::min(f.log.size(), c.log.size()));
    // The log is cut to the length of the expected list, so later entries do not count. A log that
    // is too short is not padded and fails the comparison.
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(f.sheet.m_hWnd, nullptr) << c.name;
  }
}

TEST(PropSheet, APageThatRefusesToBeLeftKeepsTheSheetOnIt) {
  CWinApp app(L"QmvSheetTest");
  Fixture f;
  f.first.m_refuseLeave = true;
  // Start values that would fail the checks below if the script never ran.
  BOOL switched = TRUE;
  int index = -1;
  f.sheet.m_script = [&](CTestSheet& sheet) {
    switched = sheet.SetActivePage(&f.second);
    index = sheet.GetActiveIndex();
    f.first.m_refuseLeave = false;
    sheet.PressButton(PSBTN_CANCEL);
  };
  EXPECT_EQ(f.sheet.DoModal(), IDCANCEL);
  EXPECT_FALSE(switched);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(f.second.m_hWnd, nullptr);
  // The second page was never made, so it was never told anything.
  for (const CString& line : f.log) EXPECT_EQ(line.Find(L"Audio"), -1) << line.GetString();
}

TEST(PropSheet, ModifiedPagesTurnApplyOnAndApplyTurnsItOff) {
  CWinApp app(L"QmvSheetTest");
  Fixture f;
  std::vector<BOOL> applyEnabled;
  f.sheet.m_script = [&](CTestSheet& sheet) {
    CWnd* apply = sheet.GetDlgItem(ID_APPLY_NOW);
    applyEnabled.push_back(apply->IsWindowEnabled());
    f.first.SetModified();
    applyEnabled.push_back(apply->IsWindowEnabled());
    // SendMessage returns after the apply is done, so the next reading already shows the button
    // off again: off at first, on after SetModified, off after the apply.
    sheet.SendMessage(PSM_APPLY);
    applyEnabled.push_back(apply->IsWindowEnabled());
    sheet.PressButton(PSBTN_CANCEL);
  };
  EXPECT_EQ(f.sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(applyEnabled, (std::vector<BOOL>{FALSE, TRUE, FALSE}));
}

TEST(PropSheet, AModelessSheetHasNoButtonsAndTakesPagesWhileOpen) {
  CWinApp app(L"QmvSheetTest");
  Fixture f;
  f.sheet.RemovePage(&f.second);
  f.sheet.EnableStackedTabs(FALSE);
  ASSERT_TRUE(f.sheet.Create());
  EXPECT_TRUE(f.sheet.IsWindowVisible());
  // The buttons exist as hidden windows, so GetDlgItem still finds them, and the OK button's
  // position serves the height check below.
  for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
    EXPECT_FALSE(f.sheet.GetDlgItem(id)->IsWindowVisible()) << id;
  }
  CTabCtrl* tab = f.sheet.GetTabControl();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetStyle() & TCS_MULTILINE, 0u);
  EXPECT_EQ(tab->GetItemCount(), 1);
  // The window ends above where the buttons were.
  CRect window, ok;
  f.sheet.GetWindowRect(&window);
  f.sheet.GetDlgItem(IDOK)->GetWindowRect(&ok);
  EXPECT_EQ(window.bottom, ok.top);

  f.sheet.AddPage(&f.second);
  EXPECT_EQ(f.sheet.GetPageCount(), 2);
  EXPECT_EQ(tab->GetItemCount(), 2);
  ASSERT_TRUE(f.sheet.SetActivePage(1));
  ASSERT_NE(f.second.m_hWnd, nullptr);
  EXPECT_EQ(::GetParent(f.second.m_hWnd), f.sheet.m_hWnd);
  CString text;
  f.second.GetDlgItemText(IDC_VALUE, text);
  EXPECT_EQ(text, L"9");

  // Index 0 is the inactive first page. After its removal the second page moves from index 1 to 0
  // and has to stay the active one.
  f.sheet.RemovePage(0);
  EXPECT_EQ(f.sheet.GetPageCount(), 1);
  EXPECT_EQ(tab->GetItemCount(), 1);
  EXPECT_EQ(f.first.m_hWnd, nullptr);  // its window went with it
  EXPECT_EQ(f.sheet.GetActivePage(), &f.second);
  f.sheet.DestroyWindow();
  EXPECT_EQ(f.second.m_hWnd, nullptr);
}

TEST(PropSheet, TheProgramsOwnCallbackSeesTheTemplateBeforeTheSheetIsMade) {
  CWinApp app(L"QmvSheetTest");
  // A lambda converts to a plain function pointer only when it captures nothing, so the callback
  // records into statics. They outlive the test body, hence the clear before use.
  static DWORD s_exStyleSeen = 0;
  static std::vector<UINT> s_calls;
  s_calls.clear();
  Fixture f;
  f.sheet.m_psh.dwFlags |= PSH_USECALLBACK;
  f.sheet.m_psh.pfnCallback = [](HWND, UINT msg, LPARAM lParam) -> int {
    s_calls.push_back(msg);
    // The version and signature words and the help id take 2 + 2 + 4 = 8 bytes, which puts the
    // extended style at offset 8. The template itself is changed, and the script checks that the
    // window was created with the new style.
    if (msg == PSCB_PRECREATE) {
      // An extended template: the extended style is the third field.
      auto* ex = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(lParam) + 8);
      *ex |= WS_EX_LAYOUTRTL;
      s_exStyleSeen = *ex;
    }
    return 0;
  };
  f.sheet.m_script = [&](CTestSheet& sheet) {
    EXPECT_TRUE(sheet.GetExStyle() & WS_EX_LAYOUTRTL);
    sheet.PressButton(PSBTN_CANCEL);
  };
  EXPECT_EQ(f.sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(s_calls, (std::vector<UINT>{PSCB_PRECREATE, PSCB_INITIALIZED}));
  EXPECT_TRUE(s_exStyleSeen & WS_EX_LAYOUTRTL);
}

}  // namespace
