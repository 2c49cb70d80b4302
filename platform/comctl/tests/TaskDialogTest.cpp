// Task dialogs, found in comctl32.dll at run time as programs look them up:
// answered by the answer script, refused when they ask for what is not
// built, and shown as a dialog whose callback hears its life and its clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

namespace {

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Looks the function up by name instead of calling it directly, so a test that uses the result
// also covers the module loader. Null when either the module or the export is not found, so
// callers check it before calling.
TaskDialogFunction FindTaskDialog() {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  return comctl ? reinterpret_cast<TaskDialogFunction>(GetProcAddress(comctl, "TaskDialogIndirect")) : nullptr;
}

// Gives the next dialog its answers: writes the rules to a file and points the environment at it
// and at a log, whose path is returned. The temporary stream closes at the end of its statement,
// so the rules are on disk before a dialog can read them. The last argument of setenv replaces the
// value of an earlier call, which lets a loop install a new script for each case.
std::filesystem::path UseAnswers(const std::string& rules) {
  auto dir = qmv::testing::MakeTestDir("task-answers");
  std::ofstream(dir / "answers.txt") << rules;
  setenv("QMV_ANSWERS", (dir / "answers.txt").c_str(), 1);
  setenv("QMV_ANSWERS_LOG", (dir / "answers.log").c_str(), 1);
  return dir / "answers.log";
}

// The valid starting point which the tests then alter. Every field not set here is zero: no flags,
// no callback and no default button. The strings are literals, so the returned copy can outlive
// this function.
TASKDIALOGCONFIG Question() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
  config.pszMainIcon = TD_SHIELD_ICON;
  config.pszWindowTitle = L"New version of the icon library";
  config.pszMainInstruction = L"Do you want to reassociate the icons?";
  config.pszContent =
      L"This will fix the icons being incorrectly displayed after an update of the icon library.\nThe file "
      L"associations will not be modified, only the corresponding icons will be refreshed.";
  return config;
}

TEST(TaskDialog, TheAnswerScriptAnswersItAsAMessageBox) {
  TaskDialogFunction taskDialog = FindTaskDialog();
  ASSERT_TRUE(taskDialog);
  // One rule and the button it must produce. "default" takes nDefaultButton, or Yes when that is
  // 0. "retry" names a button this dialog lacks, so the default is taken and the record says so.
  struct Case {
    const char* rule;
    int defaultButton;
    int expected;
    const char* logged;
  };
  const Case cases[] = {
      {"messagebox title=\"New version*\" text=\"Do you want*\" -> no", 0, IDNO, "no\trule"},
      {"messagebox -> yes", IDNO, IDYES, "yes\trule"},
      {"messagebox -> default", IDNO, IDNO, "no\trule"},
      {"messagebox -> default", 0, IDYES, "yes\trule"},
      {"messagebox -> retry", 0, IDYES, "yes (not retry)\tdefault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto log = UseAnswers(std::string(c.rule) + "\n");
    TASKDIALOGCONFIG config = Question();
    config.nDefaultButton = c.defaultButton;
    // Neither starting value is an expected result: -1 is no expected button and checked must end
    // FALSE, so both checks fail if the call leaves its outputs alone.
    int button = -1;
    BOOL checked = TRUE;
    ASSERT_EQ(taskDialog(&config, &button, nullptr, &checked), S_OK);
    EXPECT_EQ(button, c.expected);
    EXPECT_FALSE(checked);
    // The record: the title, then the instruction and the content.
    std::ifstream in(log);
    // The loop overwrites last with each line, so what remains is the record of the latest dialog.
    std::string line, last;
    while (std::getline(in, line)) last = line;
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test: 0 on a match, npos otherwise. The line break between instruction and content must have
    // become a space in the record.
    EXPECT_EQ(last.rfind("messagebox\tNew version of the icon library\tDo you want to reassociate the icons? This will "
                         "fix",
                         0),
              0u)
        << last;
    // Compares the tail of the record, as long as the expected text: for "no\trule" the last seven
    // characters, the answer and where it came from.
    EXPECT_EQ(last.substr(last.size() - std::strlen(c.logged)), c.logged) << last;
  }
}

TEST(TaskDialog, WhatIsNotBuiltIsRefusedAndABadSizeIsInvalid) {
  // The script would answer Yes, so a configuration that was wrongly accepted would show up as
  // S_OK at once instead of waiting for a user.
  UseAnswers("messagebox -> yes\n");
  TASKDIALOGCONFIG config = Question();
  int button = -1;
  config.cbSize = sizeof config - 1;
  EXPECT_EQ(TaskDialogIndirect(&config, &button, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(TaskDialogIndirect(nullptr, &button, nullptr, nullptr), E_INVALIDARG);
  const TASKDIALOG_BUTTON radios[] = {{100, L"One"}, {101, L"Two"}};
  struct Case {
    const char* name;
    // A plain function pointer takes lambdas without captures only, so the radio buttons are
    // handed in as an argument.
    void (*change)(TASKDIALOGCONFIG&, const TASKDIALOG_BUTTON*);
  };
  const Case cases[] = {
      {"radio buttons",
       [](TASKDIALOGCONFIG& c, const TASKDIALOG_BUTTON* r) { c.cRadioButtons = 2, c.pRadioButtons = r; }},
      {"verification", [](TASKDIALOGCONFIG& c, const TASKDIALOG_BUTTON*) { c.pszVerificationText = L"Always"; }},
      {"footer", [](TASKDIALOGCONFIG& c, const TASKDIALOG_BUTTON*) { c.pszFooter = L"More"; }},
      {"progress bar", [](TASKDIALOGCONFIG& c, const TASKDIALOG_BUTTON*) { c.dwFlags |= TDF_SHOW_PROGRESS_BAR; }},
      {"command links", [](TASKDIALOGCONFIG& c, const TASKDIALOG_BUTTON*) { c.dwFlags |= TDF_USE_COMMAND_LINKS; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts again from the valid configuration, so each case differs from it by one feature and
    // the wrong cbSize from above is gone.
    config = Question();
    c.change(config, radios);
    button = -1;
    EXPECT_EQ(TaskDialogIndirect(&config, &button, nullptr, nullptr), E_NOTIMPL);
    // A refusal still writes the result: the -1 set before the call must become 0.
    EXPECT_EQ(button, 0);
  }
}

// The shown dialog: the callback marks Yes as needing elevation when the
// dialog is created, keeps it open at the first click on No (S_FALSE) and
// lets the second end it; the dialog is saved as PNG at 100% and 200%.
struct TaskSeen {
  // Filled in while the dialog is open, because its controls can no longer be asked once the call
  // has returned.
  std::vector<UINT> notifications;
  std::vector<WPARAM> clicked;
  std::wstring instruction, content;
  // Screen coordinates, taken when the dialog is created.
  RECT yes{}, no{};
  std::string png;
  // -1 means not measured, which fails both checks if the timer never got to look.
  int yellowInYes = -1, yellowInNo = -1;  // the shield's yellow
};

// A timer procedure gets no pointer of its own, so Listen leaves the record here before it starts
// the timer.
TaskSeen* g_taskSeen = nullptr;

// Once the dialog shows: its picture, then the first click.
void CALLBACK Look(HWND dialog, UINT, UINT_PTR timer, DWORD) {
  // The timer was set before the dialog showed. Early ticks return here and leave it running, so
  // the look is tried again until the window is visible.
  if (!IsWindowVisible(dialog)) return;
  KillTimer(dialog, timer);
  // Paints what is still pending, so that the pixels read below are the finished ones.
  UpdateWindow(dialog);
  auto yellow = [](HWND button) {
    HDC dc = GetDC(button);
    RECT r;
    GetClientRect(button, &r);
    int count = 0;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        // Red and green high with blue low: RGB(255, 200, 0) counts, while white fails on its blue
        // of 255.
        if (GetRValue(c) > 200 && GetGValue(c) > 150 && GetBValue(c) < 80) ++count;
      }
    ReleaseDC(button, dc);
    return count;
  };
  g_taskSeen->yellowInYes = yellow(GetDlgItem(dialog, IDYES));
  g_taskSeen->yellowInNo = yellow(GetDlgItem(dialog, IDNO));
  if (!g_taskSeen->png.empty()) qmv::platform::user::SaveWindowPng(dialog, g_taskSeen->png);
  // Posted, not sent, so this procedure returns before the click is handled. Listen answers this
  // first click and posts the second.
  PostMessageW(dialog, TDM_CLICK_BUTTON, IDNO, 0);
}

HRESULT CALLBACK Listen(HWND dialog, UINT msg, WPARAM wParam, LPARAM, LONG_PTR data) {
  auto* heard = reinterpret_cast<TaskSeen*>(data);
  heard->notifications.push_back(msg);
  if (msg == TDN_CREATED) {
    // Asked for before the dialog is visible, so the first picture already has the shield.
    SendMessageW(dialog, TDM_SET_BUTTON_ELEVATION_REQUIRED_STATE, IDYES, TRUE);
    wchar_t text[512];
    GetDlgItemTextW(dialog, 0xFFF0, text, 512);
    heard->instruction = text;
    GetDlgItemTextW(dialog, 0xFFF1, text, 512);
    heard->content = text;
    GetWindowRect(GetDlgItem(dialog, IDYES), &heard->yes);
    GetWindowRect(GetDlgItem(dialog, IDNO), &heard->no);
    g_taskSeen = heard;
    SetTimer(dialog, 1, 10, Look);
  }
  if (msg == TDN_BUTTON_CLICKED) {
    heard->clicked.push_back(wParam);
    // The first click posts another one and is refused with S_FALSE. The second falls through to
    // S_OK, which lets the dialog close; without that post the modal call would not return.
    if (heard->clicked.size() == 1) {
      PostMessageW(dialog, TDM_CLICK_BUTTON, IDNO, 0);
      return S_FALSE;
    }
  }
  return S_OK;
}

class TaskDialogShown : public testing::TestWithParam<int> {};

TEST_P(TaskDialogShown, TheCallbackHearsItsLifeAndKeepsItOpenWithSFalse) {
  qmv::testing::UseOneMonitor(GetParam());
  // "show" brings up the real dialog in place of a scripted answer, which is what makes the
  // callback run.
  UseAnswers("messagebox -> show\n");
  TaskSeen heard;
  heard.png = (qmv::testing::MakeTestDir("look") / ("taskdialog-" + std::to_string(GetParam()) + ".png")).string();
  TASKDIALOGCONFIG config = Question();
  config.pfCallback = Listen;
  // The callback writes through this pointer. The record is a local of the test, which is enough
  // because the call does not return until the dialog has ended.
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&heard);
  int button = 0;
  ASSERT_EQ(FindTaskDialog()(&config, &button, nullptr, nullptr), S_OK);
  EXPECT_EQ(button, IDNO);
  EXPECT_EQ(heard.notifications, (std::vector<UINT>{TDN_DIALOG_CONSTRUCTED, TDN_CREATED, TDN_BUTTON_CLICKED,
                                                    TDN_BUTTON_CLICKED, TDN_DESTROYED}));
  EXPECT_EQ(heard.clicked, (std::vector<WPARAM>{IDNO, IDNO}));
  EXPECT_EQ(heard.instruction, L"Do you want to reassociate the icons?");
  EXPECT_EQ(heard.content, config.pszContent);
  // Yes before No on one row, buttons of the DPI's size.
  EXPECT_LT(heard.yes.right, heard.no.left);
  EXPECT_EQ(heard.yes.top, heard.no.top);
  // A button is 23 pixels high at 96 DPI, so 46 at 192.
  EXPECT_EQ(heard.yes.bottom - heard.yes.top, MulDiv(23, GetParam(), 96));
  // The shield the callback asked for, on Yes alone.
  EXPECT_GT(heard.yellowInYes, 10);
  EXPECT_EQ(heard.yellowInNo, 0);
  EXPECT_TRUE(std::ifstream(heard.png).good());
  // When the variable is set, a copy of the picture goes to that directory for someone to look at;
  // the checks do not depend on it.
  if (const char* dir = std::getenv("QMV_PNG_DIR")) {
    std::ifstream src(heard.png, std::ios::binary);
    std::ofstream(std::string(dir) + "/taskdialog-" + std::to_string(GetParam()) + ".png", std::ios::binary)
        << src.rdbuf();
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, TaskDialogShown, testing::Values(96, 192));

}  // namespace
