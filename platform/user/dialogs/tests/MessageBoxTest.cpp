// Message boxes: answered by the answer script or by their default button
// when nobody could answer, and shown as real dialogs that keys and clicks
// answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/answers.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

namespace {

// The whole file byte for byte; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Writes the rules to a script, points QMV_ANSWERS and QMV_ANSWERS_LOG at this test's files and
// returns the path of the log. The variables stay set for the process after the test, so a test
// that needs other rules, or no log, has to set that itself.
std::filesystem::path UseAnswers(const std::string& rules) {
  auto dir = qmv::testing::MakeTestDir("answers");
  auto script = dir / "answers.txt";
  std::ofstream(script) << rules;
  setenv("QMV_ANSWERS", script.c_str(), 1);
  auto log = dir / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  return log;
}

TEST(AnswerScript, PatternsMatchWholeTextsIgnoringCase) {
  using qmv::platform::user::MatchesPattern;
  struct Case {
    const wchar_t* pattern;
    const wchar_t* text;
    bool match;
  };
  // The whole text has to be used up: "*a*b*c" fails on "xaxbxcx" because an x is left after the
  // c, and "save" fails where "save*" matches.
  for (const Case& c :
       {Case{L"*", L"", true}, Case{L"save*", L"Save changes?", true}, Case{L"*CHANGES?", L"Save changes?", true},
        Case{L"save", L"Save changes?", false}, Case{L"s?ve*", L"Save", true}, Case{L"*a*b*c", L"xaxbxcx", false},
        Case{L"*a*b*c", L"xaxbxc", true}, Case{L"", L"x", false}}) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
}

TEST(MessageBoxes, TheScriptAnswersByTitleAndTextAndEveryAnswerIsRecorded) {
  // The last line is no rule and must not disturb the ones before it.
  auto log = UseAnswers(
      "# answers for the player's prompts\n"
      "messagebox title=\"Save changes?\" -> no\n"
      "messagebox text=*overwrite* -> yes\n"
      "messagebox title=Retry* -> cancel\n"
      "messagebox title=Odd -> ignore\n"
      "messagebox title=Def -> default\n"
      "not a rule at all\n");
  struct Case {
    const wchar_t* title;
    const wchar_t* text;
    UINT type;
    int answer;
  };
  // A rule's button counts when the box has it: Odd asks for Ignore on an OK and Cancel box, so
  // its second button, the default, answers. The Unlisted rows match no rule and rely on a process
  // without a display.
  const Case cases[] = {
      {L"Save changes?", L"Keep the playlist?", MB_YESNOCANCEL | MB_ICONQUESTION, IDNO},
      {L"Export", L"Do you want to overwrite out.txt?", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDYES},
      {L"Retry playback", L"The device is busy.", MB_RETRYCANCEL, IDCANCEL},
      {L"Odd", L"Ignore is not offered here.", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},  // the default instead
      {L"Def", L"x", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {L"Unlisted", L"Nobody to ask: the default button.", MB_YESNO | MB_DEFBUTTON2, IDNO},
      {L"Unlisted", L"A default past the last button is the first.", MB_OK | MB_DEFBUTTON4, IDOK},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxW(nullptr, c.text, c.title, c.type), c.answer) << c.title;
  // Compared as a whole, so the lines must come in the order of the cases. The last column tells
  // the two defaults apart: Def got its button by a rule that says "default" and is logged as
  // rule, while Odd and Unlisted are logged as default.
  EXPECT_EQ(ReadAll(log),
            "messagebox\tSave changes?\tKeep the playlist?\tno\trule\n"
            "messagebox\tExport\tDo you want to overwrite out.txt?\tyes\trule\n"
            "messagebox\tRetry playback\tThe device is busy.\tcancel\trule\n"
            "messagebox\tOdd\tIgnore is not offered here.\tcancel (not ignore)\tdefault\n"
            "messagebox\tDef\tx\tignore\trule\n"
            "messagebox\tUnlisted\tNobody to ask: the default button.\tno\tdefault\n"
            "messagebox\tUnlisted\tA default past the last button is the first.\tok\tdefault\n");
}

TEST(MessageBoxes, InlineRulesAndBadCalls) {
  setenv("QMV_ANSWERS", "messagebox title=A -> retry; messagebox -> ok", 1);
  // An earlier test in the same process may have left a log set.
  unsetenv("QMV_ANSWERS_LOG");
  EXPECT_EQ(MessageBoxW(nullptr, L"t", L"A", MB_ABORTRETRYIGNORE), IDRETRY);
  // Title B passes over the first rule and takes the second, whose ok wins over the box's own
  // default, Cancel.
  EXPECT_EQ(MessageBoxExW(nullptr, L"t", L"B", MB_OKCANCEL | MB_DEFBUTTON2, 0x0407), IDOK);
  MSGBOXPARAMSW params{};
  params.cbSize = sizeof params;
  params.lpszText = L"t";
  params.lpszCaption = L"A";
  params.dwStyle = MB_RETRYCANCEL;
  EXPECT_EQ(MessageBoxIndirectW(&params), IDRETRY);
  // No set of buttons has this number, so the call fails with 0 even though the rule for title A
  // would match.
  EXPECT_EQ(MessageBoxW(nullptr, L"t", L"A", 0x0000000F), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
  // A structure size that does not fit is refused before the rule for title A can answer.
  params.cbSize = 3;
  EXPECT_EQ(MessageBoxIndirectW(&params), 0);
}

// What the timer saw of a shown box, and the keys it pressed.
struct Shown {
  HWND box = nullptr;
  bool ownerDisabled = false;
  std::wstring text;
  std::vector<std::wstring> buttons;
  int defaultId = 0;
  UINT_PTR timer = 0;
  std::vector<UINT> keys;  // pressed one per tick
  std::string png;
};
// The timer and enumeration callbacks find their record here. It is set while Show runs and null
// otherwise.
Shown* g_shown = nullptr;

BOOL CALLBACK CollectButton(HWND child, LPARAM) {
  wchar_t cls[16], text[64];
  GetClassNameW(child, cls, 16);
  GetWindowTextW(child, text, 64);
  if (std::wstring(cls) == L"Button") {
    g_shown->buttons.push_back(text);
    // The type is compared under its mask because it is a number, not a flag.
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) g_shown->defaultId = GetDlgCtrlID(child);
  }
  return TRUE;
}

// Runs from the message loop of the box itself while MessageBoxW blocks. Ticks before the box is
// visible do nothing; the first one after that notes its contents, and each tick presses at most
// one key, so the box can act on a key before the next.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindWindowW(L"#32770", nullptr);
  if (!box || !IsWindowVisible(box)) return;
  if (!g_shown->box) {
    g_shown->box = box;
    wchar_t text[256];
    // The message text is the control with the id 0xFFFF.
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    g_shown->text = text;
    EnumChildWindows(box, CollectButton, 0);
    HWND owner = GetWindow(box, GW_OWNER);
    g_shown->ownerDisabled = owner && !IsWindowEnabled(owner);
    // The picture is taken before the first key, which may already close the box.
    if (!g_shown->png.empty()) qmv::platform::user::SaveWindowPng(box, g_shown->png);
  }
  if (g_shown->keys.empty()) return;
  qmv::platform::user::PressKey(g_shown->keys.front());
  g_shown->keys.erase(g_shown->keys.begin());
}

// Shows a real box and lets Tick answer it. The keys must end in an answer, or the call does not
// return. The record is set before the timer starts and cleared after it is killed, since Tick
// uses it without a check. A timer without a window gets its id from SetTimer, so that result is
// kept for KillTimer.
int Show(Shown& shown, HWND owner, const wchar_t* text, const wchar_t* title, UINT type) {
  g_shown = &shown;
  shown.timer = SetTimer(nullptr, 0, 10, Tick);
  int result = MessageBoxW(owner, text, title, type);
  KillTimer(nullptr, shown.timer);
  g_shown = nullptr;
  return result;
}

TEST(MessageBoxes, ShownBoxesAreDialogsThatKeysAnswer) {
  // The rule has the real box shown even where no display exists.
  UseAnswers("messagebox -> show\n");
  HWND owner = CreateWindowExW(0, L"Static", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 400, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(owner);
  struct Case {
    UINT type;
    std::vector<UINT> keys;
    int answer;
    std::vector<std::wstring> buttons;
    int defaultId;
  };
  // Y answers by its mnemonic although No is the default. Esc on a box with a lone OK counts as
  // OK. In the Abort, Retry, Ignore row Tab moves from Abort to Retry, and Enter takes the focused
  // button.
  const Case cases[] = {
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {'Y'}, IDYES, {L"&Yes", L"&No", L"Cancel"}, IDNO},
      {MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL, {L"&Yes", L"&No", L"Cancel"}, IDYES},
      {MB_OK, {VK_ESCAPE}, IDOK, {L"OK"}, IDOK},
      // Esc does nothing where there is no Cancel; Tab and Enter then choose Retry.
      {MB_ABORTRETRYIGNORE, {VK_ESCAPE, VK_TAB, VK_RETURN}, IDRETRY, {L"&Abort", L"&Retry", L"&Ignore"}, IDABORT},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3,
       {VK_RETURN},
       IDCONTINUE,
       {L"Cancel", L"&Try Again", L"&Continue"},
       IDCONTINUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A new record for each case: Tick looks at the box just while the field for it is null.
    Shown shown;
    shown.keys = c.keys;
    EXPECT_EQ(Show(shown, owner, L"The message of the box.", L"Question", c.type), c.answer);
    EXPECT_TRUE(shown.box);
    EXPECT_FALSE(IsWindow(shown.box));
    EXPECT_EQ(shown.text, L"The message of the box.");
    EXPECT_EQ(shown.buttons, c.buttons);
    EXPECT_EQ(shown.defaultId, c.defaultId);
    EXPECT_TRUE(shown.ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  DestroyWindow(owner);
}

// A box with a long text and an icon at 100% and 200%, saved to look at
// (and to /tmp/qmv-messagebox-<dpi>.png with QMV_LOOK_DPI).
class MessageBoxLook : public testing::TestWithParam<int> {};

TEST_P(MessageBoxLook, LaysOutTextAndButtons) {
  // The monitor is set before the box is created, so that the box is laid out for this DPI.
  qmv::testing::UseOneMonitor(GetParam());
  UseAnswers("messagebox -> show\n");
  Shown shown;
  // Retry is the first button and so the default that Enter chooses.
  shown.keys = {VK_RETURN};
  shown.png = (qmv::testing::MakeTestDir("look") / "messagebox.png").string();
  EXPECT_EQ(Show(shown, nullptr,
                 L"The file \"Concert recording (2019).flac\" could not be opened because another program is "
                 L"writing it.\n\nDo you want to try again?",
                 L"QMV-Senq", MB_RETRYCANCEL | MB_ICONWARNING),
            IDRETRY);
  std::ifstream png(shown.png, std::ios::binary);
  EXPECT_TRUE(png.good());
  if (std::getenv("QMV_LOOK_DPI")) {
    std::ifstream src(shown.png, std::ios::binary);
    std::ofstream("/tmp/qmv-messagebox-" + std::to_string(GetParam()) + ".png", std::ios::binary) << src.rdbuf();
  }
}

// 96 is 100% and 192 is 200%.
INSTANTIATE_TEST_SUITE_P(Dpi, MessageBoxLook, testing::Values(96, 192));

}  // namespace
