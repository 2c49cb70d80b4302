/*
 * Common ground for the dialog tests: it prepares the program's state, scripts the answers to
 * dialogs, drives controls through window messages and takes pictures of windows. The answer rules
 * and the log's path travel in environment variables, which the fixtures set before a test and
 * clear after it; Asked then reads the log from the test's folder. The picture helpers build on
 * one loop over DPI and palette, so a window has to be made anew inside each turn.
 */
#include "dialogs/tests/DialogTestUtil.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/utf.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeSettings.h"

namespace qmv::dialogs_test {

// The folder has to be known first, as the log's path is built from it. Until a test calls Answer
// itself, only the message box rule is in force.
void AnswerLog::Start() {
  // The folder takes the running test's name, and there is no such test during the set-up of a
  // suite, so this must be called from within a test.
  folder = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  Answer("");
  setenv("QMV_ANSWERS_LOG", (folder / "answers.log").c_str(), 1);
}

// Each call replaces the rules of the one before. The message box rule goes on a line of its own
// after those given, so that a test need not repeat it: "credentials -> show" becomes two lines,
// and an empty string just the one.
void AnswerLog::Answer(const std::string& rules) {
  setenv("QMV_ANSWERS", (rules.empty() ? std::string("messagebox -> ok") : rules + "\nmessagebox -> ok").c_str(), 1);
}

// The environment belongs to the whole process, so rules left behind would reach the next test.
void AnswerLog::Stop() {
  unsetenv("QMV_ANSWERS");
  unsetenv("QMV_ANSWERS_LOG");
}

void DialogTest::SetUp() {
  ThemeTest::SetUp();
  app.SetRegistryKey(L"Qmv Dialogs Test");
  Start();
}

// Messages still waiting are handled while the answer rules hold, in case one of them opens a
// dialog.
void DialogTest::TearDown() {
  Pump();
  Stop();
}

void PlayerDialogTest::SetUpTestSuite() {
  // The static runs this once per process, though the function is called for each suite built on
  // the fixture. GDI+ stays started until the process ends.
  static ULONG_PTR token = [] {
    ULONG_PTR started = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&started, &input, nullptr);
    return started;
  }();
  (void)token;
}

void PlayerDialogTest::SetUp() {
  // These are globals that outlive a test, so they return to their defaults before the program
  // object is made.
  ThemeSettings() = ThemeSettingsValues{};
  ThemeApp() = ThemeAppState{};
  qmv::theme_test::UseMonitorDpi(96);
  app = std::make_unique<CVendrakeApp>();
  // Emptied before LoadSettings reads, so that the settings do not carry over values stored by an
  // earlier test.
  app->m_mainStore.Clear();
  app->m_pSettings = std::make_unique<CAppSettings>();
  app->m_pSettings->LoadSettings();
  Start();
}

void PlayerDialogTest::TearDown() {
  Pump();
  Stop();
  // The store is a member of the program object and must be cleared before that goes.
  app->m_mainStore.Clear();
  app.reset();
}

// Reads the log afresh on each call and gives the texts in the order they were recorded, so the
// last one is the latest question.
std::vector<std::wstring> AnswerLog::Asked(const std::string& kind) const {
  std::ifstream log(folder / "answers.log");
  std::vector<std::wstring> texts;
  std::string line;
  // kind, title, text, answer, source
  while (std::getline(log, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // Lines with fewer than three columns are passed over, which keeps the access to the third one
    // in range.
    if (fields.size() >= 3 && fields[0] == kind) texts.push_back(qmv::platform::Utf8ToWide(fields[2]));
  }
  return texts;
}

void Pump() { qmv::theme_test::Pump(); }

std::wstring Text(CWnd& parent, int id) {
  HWND control = ::GetDlgItem(parent.m_hWnd, id);
  // One place more than the length for the terminator, then cut to what was copied: five
  // characters take a buffer of six and end as five. A control that does not exist gives an empty
  // string.
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void SetText(CWnd& parent, int id, const wchar_t* text) {
  HWND control = ::GetDlgItem(parent.m_hWnd, id);
  // A failed assertion leaves only this helper; the calling test goes on.
  ASSERT_NE(control, nullptr) << id;
  ::SetWindowTextW(control, text);
}

// Sends the characters one by one, so the control handles them as typing, unlike SetText, which
// replaces the text in one go. Text already there is not cleared.
void Type(CWnd& parent, int id, const wchar_t* text) {
  HWND control = ::GetDlgItem(parent.m_hWnd, id);
  ASSERT_NE(control, nullptr) << id;
  for (const wchar_t* c = text; *c; ++c) ::SendMessageW(control, WM_CHAR, static_cast<WPARAM>(*c), 1);
}

// Offers the key to the dialog's PreTranslateMessage first, as the message loop would, and
// dispatches it only if the dialog did not take it. Sending WM_KEYDOWN straight to the control
// would skip that step.
void PressKey(CWnd& dialog, HWND target, UINT key) {
  ::SetFocus(target);
  MSG message{};
  message.hwnd = target;
  message.message = WM_KEYDOWN;
  message.wParam = key;
  message.lParam = 1;
  if (!dialog.PreTranslateMessage(&message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

// The message is sent, not posted, so the button's handler has run when this returns.
void Click(CWnd& parent, int id) {
  HWND button = ::GetDlgItem(parent.m_hWnd, id);
  ASSERT_NE(button, nullptr) << id;
  ::SendMessageW(button, BM_CLICK, 0, 0);
}

bool Enabled(CWnd& parent, int id) { return ::IsWindowEnabled(::GetDlgItem(parent.m_hWnd, id)) != FALSE; }

// Looks for the program's icon by colour in a picture of the control: the bounds of the blue area
// first, then enough white in it for the triangle. Without a picture or any blue, the result says
// nothing was found.
ShownProgramIcon ProgramIconIn(HWND control) {
  ShownProgramIcon shown;
  Pump();
  auto picture = qmv::platform::user::CaptureWindow(control, true);
  if (!picture) return shown;
  shown.control = CSize(picture->Width(), picture->Height());
  // Starts inside out, with left and top at the far edges, so the first blue pixel sets all four
  // sides. If none comes, the rectangle stays empty.
  shown.blue.SetRect(picture->Width(), picture->Height(), 0, 0);
  int whites = 0;
  for (int y = 0; y < picture->Height(); ++y) {
    for (int x = 0; x < picture->Width(); ++x) {
      const std::uint32_t rgb = qmv::theme_test::Pixel(*picture, x, y);
      const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      // Blue must be strong and clearly ahead of the others: red 40, green 90, blue 200 passes, as
      // 200 is above 110, 100 and 115. A light grey of 200 each fails.
      if (b > 110 && b > r + 60 && b > g + 25) {
        shown.blue.left = std::min<LONG>(shown.blue.left, x);
        shown.blue.top = std::min<LONG>(shown.blue.top, y);
        // Right and bottom lie one past the last blue pixel, as rectangles here exclude those
        // edges.
        shown.blue.right = std::max<LONG>(shown.blue.right, x + 1);
        shown.blue.bottom = std::max<LONG>(shown.blue.bottom, y + 1);
      }
    }
  }
  if (shown.blue.IsRectEmpty()) return shown;
  // The triangle sits left of the icon's middle, on its middle row.
  const int row = shown.blue.CenterPoint().y;
  for (int x = shown.blue.left; x < shown.blue.CenterPoint().x; ++x) {
    if (qmv::theme_test::Pixel(*picture, x, row) == 0xFFFFFF) ++whites;
  }
  // An eighth of the icon's width is enough: for a width of 32, four white pixels in the left half
  // of the row.
  shown.white = whites >= shown.blue.Width() / 8;
  return shown;
}

// Calls take four times: dark and light at 96 DPI, then both at 192. DPI and palette are set
// before each call, so a window made inside it comes up in that look. The DPI goes back to 96 at
// the end; the palette stays light.
void ForEachDialogLook(const std::function<void(int dpi, const char* look)>& take) {
  struct Look {
    int mode;
    const char* name;
  } looks[] = {{0, "dark"}, {1, "light"}};
  for (int dpi : {96, 192}) {
    for (const Look& look : looks) {
      qmv::theme_test::UseMonitorDpi(dpi);
      qmv::theme_test::ApplyPalette(look.mode, 2);
      take(dpi, look.name);
    }
  }
  qmv::theme_test::UseMonitorDpi(96);
}

namespace {

// Each look with its file name.
void ForEachLook(const std::string& name, const std::function<void(const std::filesystem::path&)>& take) {
  // The name carries the look, as in debugshaders-192-light.png, so the four pictures do not
  // overwrite each other.
  ForEachDialogLook([&](int dpi, const char* look) {
    take(qmv::theme_test::PngDir() / (name + "-" + std::to_string(dpi) + "-" + look + ".png"));
  });
}

// Redraws the window with its frame and children at once, so the picture does not catch parts
// still waiting to be painted.
void Shoot(HWND window, const std::filesystem::path& path) {
  ASSERT_NE(window, nullptr);
  Pump();
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(window, path.string())) << path;
}

}  // namespace

// The window is closed before the next look is set, so show must make a new one each time.
void SaveLooks(const std::string& name, const std::function<HWND()>& show, const std::function<void()>& close) {
  ForEachLook(name, [&](const std::filesystem::path& path) {
    Shoot(show(), path);
    close();
  });
}

// A modal dialog holds up run until it closes, so the picture is taken by a callback that run
// calls while the window is up. Closing the dialog is left to run.
void SaveModalLooks(const std::string& name, const std::function<void(const std::function<void(HWND)>&)>& run) {
  ForEachLook(name, [&](const std::filesystem::path& path) { run([&](HWND window) { Shoot(window, path); }); });
}

// Both steps share this pointer by reference, which holds because SaveLooks finishes with them
// before it returns. The window is destroyed ahead of the object that owns it.
void SaveDialogLooks(const std::string& name, UINT id, const std::function<std::unique_ptr<CDialog>()>& make) {
  std::unique_ptr<CDialog> dialog;
  SaveLooks(
      name,
      [&] {
        dialog = make();
        dialog->Create(id);
        dialog->ShowWindow(SW_SHOW);
        return dialog->GetSafeHwnd();
      },
      [&] {
        dialog->DestroyWindow();
        dialog.reset();
      });
}

}  // namespace qmv::dialogs_test
