// The command-line help: the text in the order the player lists its
// switches, with the unrecognised ones first, and the descriptions' column.
#include <gtest/gtest.h>

#include "dialogs/CmdLineHelpDlg.h"
#include "dialogs/tests/DialogTestUtil.h"

namespace {

using namespace qmv::dialogs_test;

class CmdLineHelpDlgTest : public PlayerDialogTest {};

std::vector<std::wstring> Lines(const std::wstring& all) {
  std::vector<std::wstring> lines;
  for (size_t start = 0;;) {
    const size_t end = all.find(L"\r\n", start);
    lines.push_back(all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 2;
  }
  return lines;
}

TEST_F(CmdLineHelpDlgTest, TheTextListsTheSwitchesAfterTheUsageLine) {
  std::vector<CString> switches;
  const std::wstring text(CmdLineHelpDlg::BuildHelpText(L"", &switches).GetString());
  const std::vector<std::wstring> lines = Lines(text);
  EXPECT_EQ(lines[0], L"Usage: qmv-senq.exe \"pathname\" [switches]");
  EXPECT_EQ(lines[1], L"");
  EXPECT_EQ(lines[2], L"\"pathname\"\tThe main file or directory to be loaded");
  // A continuation line starts at the descriptions' tab stop.
  EXPECT_EQ(lines[3], L"\t(wildcards allowed, \"-\" denotes standard input)");
  EXPECT_EQ(lines.back(), L"/help /h /?\tShow help about command line switches");
  EXPECT_EQ(text.find(L"\t\t"), std::wstring::npos);
  EXPECT_EQ(text.find(L'\n'), text.find(L"\r\n") + 1);
  EXPECT_NE(
      text.find(L"/pns \"name\"\tSpecify PnS Frame Adjust Preset to use (for example: /pns \"Scale to 16:9 TV\")"),
      std::wstring::npos);
  EXPECT_NE(text.find(L"/nofocus\tOpen QMV-SENQ in background"), std::wstring::npos);
  ASSERT_EQ(switches.size(), 59u);
  EXPECT_EQ(switches[0], L"\"pathname\"");
  EXPECT_EQ(switches[11], L"/dvbscan start-end");
  EXPECT_EQ(switches[58], L"/help /h /?");
}

TEST_F(CmdLineHelpDlgTest, UnrecognisedSwitchesComeFirst) {
  const std::wstring text(CmdLineHelpDlg::BuildHelpText(L"/bogus /nope", nullptr).GetString());
  const std::wstring head =
      L"Unrecognized switch(es) found in command line string: \r\n\r\n/bogus /nope\r\n\r\nUsage: qmv-senq.exe";
  EXPECT_EQ(text.substr(0, head.size()), head);
}

TEST_F(CmdLineHelpDlgTest, TheDescriptionsStartOneTabStopRightOfTheWidestSwitch) {
  Scripted<CmdLineHelpDlg> dialog(L"/bogus");
  int first = 0, after = 0;
  dialog.script = [&](CmdLineHelpDlg& shown) {
    EXPECT_EQ(Text(shown, IDC_CMDLINE_HELP_TEXT), std::wstring(shown.m_text));
    first = shown.m_tabStop;
    // Shown from its first line, the focus on OK.
    EXPECT_EQ(shown.GetDlgItem(IDC_CMDLINE_HELP_TEXT)->SendMessage(EM_GETFIRSTVISIBLELINE), 0);
    EXPECT_EQ(::GetFocus(), shown.GetDlgItem(IDOK)->m_hWnd);
    // On a monitor of twice the DPI the column is measured again.
    RECT r;
    shown.GetWindowRect(&r);
    r.right = r.left + 2 * (r.right - r.left);
    r.bottom = r.top + 2 * (r.bottom - r.top);
    shown.SendMessage(WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&r));
    Pump();
    after = shown.m_tabStop;
    shown.EndDialog(IDOK);
  };
  dialog.DoModal();
  // Wider than the widest switch ("/dvbscanout "file"" and the like) in
  // dialog units of the edit's font, and the same after the change.
  EXPECT_GT(first, 4 * 16);
  EXPECT_NEAR(after, first, first / 10);
}

TEST_F(CmdLineHelpDlgTest, TheAnswerScriptAnswersTheHelpWithItsText) {
  Answer("messagebox title=\"Command line help\" -> ok");
  EXPECT_FALSE(CmdLineHelpDlg::Show(L"qmv-senq /bogus"));
  const std::vector<std::wstring> asked = MessageBoxes();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind(L"Unrecognized switch(es) found in command line string: ", 0), 0u) << asked[0];
  EXPECT_NE(asked[0].find(L"qmv-senq /bogus"), std::wstring::npos);
  EXPECT_NE(asked[0].find(L"/help /h /?"), std::wstring::npos);
}

TEST_F(CmdLineHelpDlgTest, Looks) {
  SaveModalLooks("cmdlinehelp", [&](const std::function<void(HWND)>& shoot) {
    Scripted<CmdLineHelpDlg> dialog(L"/bogus");
    dialog.script = [&](CmdLineHelpDlg& shown) {
      shown.ShowWindow(SW_SHOW);
      shoot(shown.m_hWnd);
      shown.EndDialog(IDOK);
    };
    dialog.DoModal();
  });
}

}  // namespace
