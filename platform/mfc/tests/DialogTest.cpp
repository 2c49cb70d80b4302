// Dialogs: modal runs with data exchange both ways, a value refused with the
// framework's message box (answered by the answer script), cancel, modeless
// dialogs, and the exchange routines for buttons, lists and combo boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/tests/TestTemplate.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using qmv::mfc::testing::Template;

// Runs dialogs built from templates in memory and checks how values travel between members and
// controls. CSettingsDlg needs no user: its OnInitDialog types the prepared texts and then posts
// or schedules the closing command, so DoModal returns by itself. When a value is refused, a
// second posted message types better values and presses OK again. CListsDlg is modeless instead,
// and its test calls UpdateData to bring the selections back. The control ids tie each template to
// the exchange code and have to agree.
constexpr int IDC_VOLUME = 100;
constexpr int IDC_NAME = 101;
constexpr int IDC_LOOP = 102;

Template SettingsTemplate() {
  Template t(L"Settings", 200, 100);
  t.Item(0x81, IDC_VOLUME, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, L"", 10, 10, 60, 12);
  t.Item(0x81, IDC_NAME, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, L"", 10, 30, 100, 12);
  t.Item(0x80, IDC_LOOP, BS_AUTOCHECKBOX | WS_TABSTOP, L"&Loop", 10, 50, 60, 12);
  t.Item(0x80, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, L"OK", 90, 80, 50, 14);
  t.Item(0x80, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, L"Cancel", 145, 80, 50, 14);
  return t;
}

// A settings dialog that plays its own user. The test fills in typing, retyping and finish before
// DoModal, and reads the members after it.
class CSettingsDlg : public CDialog {
 public:
  int m_volume = 30;
  CString m_name = L"first";
  int m_loop = 1;
  // What the test does once the dialog is up: texts typed, then OK.
  std::vector<std::pair<int, CString>> typing;
  std::vector<std::pair<int, CString>> retyping;  // after the first refusal
  // IDOK reads the controls back into the members, while IDCANCEL ends the dialog without doing
  // so.
  UINT finish = IDOK;
  // Ends the dialog only once it is shown (and so active), not before.
  bool finishWhenShown = false;
  bool shownWhenFinished = false;
  std::vector<CString> shownAtInit;

  // Runs in both directions, chosen by pDX. Each DDV check comes right after the DDX call for the
  // same control, because a failed check reports on the control exchanged last. A failure abandons
  // the rest of the exchange.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_VOLUME, m_volume);
    DDV_MinMaxInt(pDX, m_volume, 0, 100);
    DDX_Text(pDX, IDC_NAME, m_name);
    DDV_MaxChars(pDX, m_name, 8);
    DDX_Check(pDX, IDC_LOOP, m_loop);
  }
  BOOL OnInitDialog() override {
    // The base class moves the members into the controls, so it has to run before the texts are
    // read below.
    CDialog::OnInitDialog();
    for (int id : {IDC_VOLUME, IDC_NAME}) {
      CString text;
      GetDlgItemText(id, text);
      shownAtInit.push_back(text);
    }
    shownAtInit.push_back(IsDlgButtonChecked(IDC_LOOP) ? L"checked" : L"unchecked");
    // Typing comes after shownAtInit is filled, so that record holds the members' values and not
    // the typed ones.
    for (auto& [id, text] : typing) SetDlgItemText(id, text);
    if (finishWhenShown)
      SetTimer(1, 1, nullptr);  // timers come once the queue is idle, after the showing
    else
      PostMessage(WM_COMMAND, finish);
    // Posted behind the closing command, so the first OK is dealt with before the better values
    // are typed.
    if (!retyping.empty()) PostMessage(WM_APP);
    return TRUE;
  }
  // Posts IDOK whatever finish says, because this is the second attempt after a refusal.
  afx_msg LRESULT OnRetype(WPARAM, LPARAM) {
    for (auto& [id, text] : retyping) SetDlgItemText(id, text);
    PostMessage(WM_COMMAND, IDOK);
    return 0;
  }
  afx_msg void OnTimer(UINT_PTR id) {
    // A tick that comes before the dialog is visible is ignored, and the timer keeps running for
    // the next one.
    if (!IsWindowVisible()) return;
    // Stops the timer, so the closing command is posted once.
    KillTimer(id);
    shownWhenFinished = ::GetActiveWindow() == m_hWnd;
    PostMessage(WM_COMMAND, finish);
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_MESSAGE(WM_APP, &CSettingsDlg::OnRetype)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Dialog, ModalDialogsExchangeDataBothWays) {
  CWinApp app(L"QmvDialogTest");
  Template t = SettingsTemplate();
  CSettingsDlg dlg;
  // The dialog works from the template's own memory, so t has to live until DoModal returns.
  dlg.InitModalIndirect(t.Get());
  // The leading blank in " 75" is deliberate: the exchange skips it and still reads 75.
  dlg.typing = {{IDC_VOLUME, L" 75"}, {IDC_NAME, L"second"}};
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.shownAtInit, (std::vector<CString>{L"30", L"first", L"checked"}));
  EXPECT_EQ(dlg.m_volume, 75);
  EXPECT_EQ(dlg.m_name, L"second");
  EXPECT_EQ(dlg.m_loop, 1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);  // gone after DoModal
}

TEST(Dialog, CancelLeavesTheMembersAlone) {
  CWinApp app(L"QmvDialogTest");
  Template t = SettingsTemplate();
  CSettingsDlg dlg;
  dlg.InitModalIndirect(t.Get());
  dlg.typing = {{IDC_VOLUME, L"99"}};
  dlg.finish = IDCANCEL;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The typed 99 never leaves the edit box, so the member keeps its starting value.
  EXPECT_EQ(dlg.m_volume, 30);
}

// The owner is disabled while the dialog runs and active again after it:
// the window the user was in takes the keys again (a second shortcut works).
TEST(Dialog, TheOwnerIsEnabledAndActiveAgainWhenAModalDialogEnds) {
  CWinApp app(L"QmvDialogTest");
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  ::SetActiveWindow(owner);
  ASSERT_EQ(owner, ::GetActiveWindow());
  Template t = SettingsTemplate();
  // Both ways of ending are tried against the same owner, so the second round also shows that the
  // first left it usable.
  for (const UINT finish : {IDOK, IDCANCEL}) {
    CSettingsDlg dlg;
    dlg.InitModalIndirect(t.Get(), CWnd::FromHandle(owner));
    dlg.finish = finish;
    // Waiting until the dialog is shown makes the last check meaningful: the dialog has taken
    // activation from the owner and has to give it back.
    dlg.finishWhenShown = true;
    EXPECT_EQ(static_cast<INT_PTR>(finish), dlg.DoModal());
    EXPECT_TRUE(dlg.shownWhenFinished);
    EXPECT_TRUE(::IsWindowEnabled(owner));
    EXPECT_EQ(owner, ::GetActiveWindow()) << finish;
  }
  ::DestroyWindow(owner);
}

TEST(Dialog, ABadValueIsRefusedWithTheFrameworksMessageBox) {
  // The message boxes are answered by the script, and their text is read back from this log. The
  // rule matches on the title, which is the application's name.
  std::string log = (qmv::testing::MakeTestDir("answers") / "answers.log").string();
  ::setenv("QMV_ANSWERS", "messagebox title=QmvDialogTest -> ok", 1);
  ::setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  CWinApp app(L"QmvDialogTest");
  Template t = SettingsTemplate();
  struct Case {
    std::vector<std::pair<int, CString>> typing;
    const char* prompt;
  } cases[] = {
      {{{IDC_VOLUME, L"250"}}, "Please enter an integer between 0 and 100."},
      {{{IDC_VOLUME, L"12abc"}}, "Please enter an integer."},
      {{{IDC_NAME, L"much too long"}}, "Please enter no more than 8 characters."},
  };
  for (const Case& c : cases) {
    // Starts each case with no log, so a prompt from an earlier case cannot satisfy the search.
    std::remove(log.c_str());
    CSettingsDlg dlg;
    dlg.InitModalIndirect(t.Get());
    dlg.typing = c.typing;
    // Both fields are replaced, so whichever one was refused, the second OK finds 42 within 0 to
    // 100 and "ok" within 8 characters.
    dlg.retyping = {{IDC_VOLUME, L"42"}, {IDC_NAME, L"ok"}};
    // The first OK is refused and the dialog stays; the second, with good
    // values, ends it.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_volume, 42);
    EXPECT_EQ(dlg.m_name, L"ok");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(c.prompt), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("QmvDialogTest"), std::string::npos);
  }
  ::unsetenv("QMV_ANSWERS");
  ::unsetenv("QMV_ANSWERS_LOG");
}

class CListsDlg : public CDialog {
 public:
  int m_radio = 1;
  int m_comboIndex = 2;
  CString m_listText = L"beta";
  CString m_comboText;
  CComboBox m_combo;
  void DoDataExchange(CDataExchange* pDX) override {
    // Attaches the combo box to m_combo, so the test can use the member directly once the dialog
    // exists.
    DDX_Control(pDX, 203, m_combo);
    // 200 is the first button of the group and the member is an index from it, so 1 means button
    // 201.
    DDX_Radio(pDX, 200, m_radio);
    DDX_CBIndex(pDX, 203, m_comboIndex);
    DDX_LBString(pDX, 204, m_listText);
  }
  BOOL OnInitDialog() override {
    // The lists are filled before the base class runs, because its exchange selects index 2 and
    // "beta", and those entries have to exist by then.
    for (LPCWSTR s : {L"one", L"two", L"three"}) SendDlgItemMessage(203, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (LPCWSTR s : {L"alpha", L"beta", L"gamma"})
      SendDlgItemMessage(204, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    return CDialog::OnInitDialog();
  }
};

TEST(Dialog, ButtonsListsAndComboBoxesExchangeTheirSelection) {
  CWinApp app(L"QmvDialogTest");
  Template t(L"Lists", 200, 120);
  t.Item(0x80, 200, BS_AUTORADIOBUTTON | WS_GROUP, L"A", 10, 10, 40, 10);
  t.Item(0x80, 201, BS_AUTORADIOBUTTON, L"B", 10, 22, 40, 10);
  t.Item(0x80, 202, BS_AUTORADIOBUTTON, L"C", 10, 34, 40, 10);
  // WS_GROUP here ends the radio group begun at 200, so the group is exactly 200 to 202.
  t.Item(0x85, 203, CBS_DROPDOWNLIST | WS_GROUP, L"", 60, 10, 60, 60);
  t.Item(0x83, 204, LBS_NOTIFY | WS_BORDER, L"", 130, 10, 60, 60);
  CListsDlg dlg;
  ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
  // To the controls.
  EXPECT_EQ(dlg.IsDlgButtonChecked(201), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(dlg.IsDlgButtonChecked(200), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(dlg.m_combo.GetCurSel(), 2);
  EXPECT_EQ(dlg.m_combo.m_hWnd, dlg.GetDlgItem(203)->m_hWnd);  // subclassed into the member
  EXPECT_EQ(dlg.SendDlgItemMessage(204, LB_GETCURSEL), 1);
  // And back.
  dlg.CheckRadioButton(200, 202, 202);
  dlg.m_combo.SetCurSel(0);
  dlg.SendDlgItemMessage(204, LB_SETCURSEL, 2);
  // No OK is pressed in this modeless dialog, so the controls are read back explicitly.
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  // Button 202 is two places after 200, hence index 2.
  EXPECT_EQ(dlg.m_radio, 2);
  EXPECT_EQ(dlg.m_comboIndex, 0);
  EXPECT_EQ(dlg.m_listText, L"gamma");
  CString text;
  dlg.m_combo.GetLBText(1, text);
  EXPECT_EQ(text, L"two");
  // A modeless dialog stays after EndDialog until it is destroyed.
  dlg.EndDialog(IDOK);
  EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
  dlg.DestroyWindow();
}

}  // namespace
