// The message box built in code: button sets, defaults and cancel, keys and
// Close, the layout in dialog units, the themed bands, and the font fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/answers.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

// Runs a script once the box is initialised; the script posts what a user
// would do, and the modal loop handles it in order.
template <class Base>
class Scripted : public Base {
 public:
  using Base::Base;
  std::function<void(Scripted&)> atInit;
  // Runs when kLater arrives: after the box is shown and painted.
  std::function<void(Scripted&)> later;
  static constexpr UINT kLater = WM_APP + 77;
  bool failFont = false;
  struct ButtonInfo {
    int id;
    CString text;
    CRect rect;
  };
  std::vector<ButtonInfo> buttons;
  CRect client;
  bool closeGreyed = false;
  UINT defId = 0;
  int focusId = 0;

  BOOL OnInitDialog() override {
    BOOL result = Base::OnInitDialog();
    this->GetClientRect(&client);
    for (HWND child = ::GetWindow(this->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      WCHAR className[32] = {};
      ::GetClassNameW(child, className, 32);
      if (std::wstring(className) != L"Button") continue;
      WCHAR text[64] = {};
      ::GetWindowTextW(child, text, 64);
      CRect rect;
      ::GetWindowRect(child, &rect);
      this->ScreenToClient(&rect);
      buttons.push_back({::GetDlgCtrlID(child), text, rect});
    }
    HMENU system = ::GetSystemMenu(this->m_hWnd, FALSE);
    const UINT state = system ? ::GetMenuState(system, SC_CLOSE, MF_BYCOMMAND) : static_cast<UINT>(-1);
    closeGreyed = state != static_cast<UINT>(-1) && (state & MF_GRAYED);
    defId = LOWORD(this->GetDefID());
    if (atInit) atInit(*this);
    return result;
  }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == kLater && later) {
      later(*this);
      return TRUE;
    }
    return Base::OnWndMsg(message, wParam, lParam, result);
  }
  bool CreateDialogFont(CFont& font) override { return failFont ? false : Base::CreateDialogFont(font); }
};

using Box = Scripted<CMessageBoxDialog>;

int c_lastId = 0;

void PostKey(HWND window, WPARAM key) { PostMessageW(window, WM_KEYDOWN, key, 0); }

class MessageBoxTest : public ::testing::Test {
 protected:
  CWinApp app{L"QmvMessageBoxTest"};
};

TEST_F(MessageBoxTest, ButtonSetsDefaultsAndTheKeysThatEndThem) {
  struct Case {
    UINT style;
    std::vector<int> ids;
    std::vector<const wchar_t*> texts;
    int defaultId;  // Enter with the focus where the box put it
    int escapeId;   // 0: Escape and Close do nothing
  } cases[] = {
      {MB_OK, {IDOK}, {L"OK"}, IDOK, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, {L"OK", L"Cancel"}, IDOK, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, {L"&Abort", L"&Retry", L"&Ignore"}, IDABORT, 0},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {L"&Yes", L"&No", L"Cancel"}, IDYES, IDCANCEL},
      {MB_YESNO, {IDYES, IDNO}, {L"&Yes", L"&No"}, IDYES, 0},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {L"&Retry", L"Cancel"}, IDRETRY, IDCANCEL},
      {MB_CANCELTRYCONTINUE,
       {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
       {L"Cancel", L"&Retry", L"&Continue"},
       IDCANCEL,
       IDCANCEL},
      {9, {IDOK}, {L"OK"}, IDOK, IDOK},  // unknown sets are OK
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, {}, IDCANCEL, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, {}, IDNO, 0},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, {}, IDYES, 0},  // beyond the buttons
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << std::hex << c.style);
    // Enter presses the default button.
    Box enter(nullptr, L"Proceed?", L"Question", c.style);
    enter.atInit = [](Box& box) { box.PostMessage(Box::kLater); };
    enter.later = [](Box& box) {
      box.focusId = ::GetDlgCtrlID(::GetFocus());
      PostKey(box.m_hWnd, VK_RETURN);
    };
    EXPECT_EQ(c.defaultId, enter.DoModal());
    ASSERT_EQ(c.ids.size(), enter.buttons.size());
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(c.ids[i], enter.buttons[i].id);
      if (!c.texts.empty()) {
        EXPECT_STREQ(c.texts[i], enter.buttons[i].text.GetString());
      }
    }
    EXPECT_EQ(static_cast<UINT>(c.defaultId), enter.defId);
    EXPECT_EQ(c.defaultId, enter.focusId);
    EXPECT_EQ(c.escapeId == 0, enter.closeGreyed);

    // Escape, then Close; a box without a cancel button stays until a button
    // is clicked.
    Box escape(nullptr, L"Proceed?", L"Question", c.style);
    c_lastId = c.ids.back();
    escape.atInit = [](Box& box) {
      PostKey(box.m_hWnd, VK_ESCAPE);
      box.PostMessage(WM_CLOSE);
      box.PostMessage(WM_COMMAND, MAKEWPARAM(c_lastId, BN_CLICKED), 0);
    };
    EXPECT_EQ(c.escapeId ? c.escapeId : c.ids.back(), escape.DoModal());
  }
}

TEST_F(MessageBoxTest, ClickingAButtonReturnsItsIdentifier) {
  Box box(nullptr, L"Save the changes?", L"", MB_YESNOCANCEL | MB_ICONQUESTION);
  box.atInit = [](Box& b) { b.GetDlgItem(IDNO)->PostMessage(BM_CLICK); };
  EXPECT_EQ(IDNO, box.DoModal());
}

TEST_F(MessageBoxTest, AnEmptyCaptionShowsTheApplicationsName) {
  CString caption;
  Box box(nullptr, L"Done.", L"", MB_OK);
  box.atInit = [&caption](Box& b) {
    b.GetWindowText(caption);
    b.PostMessage(WM_CLOSE);
  };
  EXPECT_EQ(IDOK, box.DoModal());
  EXPECT_EQ(CString(L"QmvMessageBoxTest"), caption);
}

TEST_F(MessageBoxTest, ButtonsStayRightAlignedAndTheBoxGrowsToThem) {
  Box box(nullptr, L"Hi", L"Short", MB_CANCELTRYCONTINUE | MB_ICONWARNING);
  box.atInit = [](Box& b) { b.PostMessage(WM_CLOSE); };
  box.DoModal();
  ASSERT_EQ(3u, box.buttons.size());
  const CRect& first = box.buttons[0].rect;
  const CRect& last = box.buttons[2].rect;
  // Equal sizes, equal gaps, the row ending the same distance from the right
  // edge as it starts from the left one plus the two-unit difference of the
  // margins (10 on the right, 8 on the left).
  EXPECT_EQ(first.Width(), last.Width());
  EXPECT_EQ(first.top, last.top);
  const int gap = box.buttons[1].rect.left - first.right;
  EXPECT_EQ(gap, last.left - box.buttons[1].rect.right);
  EXPECT_GT(gap, 0);
  EXPECT_GT(box.client.right - last.right, first.left);
  EXPECT_GT(box.client.bottom, last.bottom);
  EXPECT_GE(box.client.Width(), last.right);
  EXPECT_GT(box.GetMessageAreaHeight(), 0);
  EXPECT_LT(box.GetMessageAreaHeight(), first.top);
}

TEST_F(MessageBoxTest, ALongTextWrapsToTheNarrowestWidthThatFits) {
  std::wstring text;
  for (int i = 0; i < 200; ++i) text += L"A fairly long sentence that keeps the box busy. ";
  Box box(nullptr, text.c_str(), L"Long", MB_OK);
  box.atInit = [](Box& b) { b.PostMessage(WM_CLOSE); };
  box.DoModal();
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  // Wider than 278 units would allow for this much text on a 1920 screen, yet
  // not the whole screen.
  EXPECT_GT(box.client.Width(), screen / 2);
  EXPECT_LT(box.client.Width(), screen);
}

TEST_F(MessageBoxTest, WithoutItsFontTheBoxStillHasButtonsAndCloses) {
  Box box(nullptr, L"The message font is missing.", L"Fallback", MB_OKCANCEL);
  box.failFont = true;
  box.atInit = [](Box& b) {
    PostKey(b.m_hWnd, VK_ESCAPE);
    b.PostMessage(WM_COMMAND, 777);  // ends a box that Escape could not close
  };
  EXPECT_EQ(IDCANCEL, box.DoModal());
  ASSERT_EQ(2u, box.buttons.size());
  EXPECT_GT(box.buttons[0].rect.Width(), 10);
  EXPECT_GT(box.buttons[0].rect.Height(), 5);
}

TEST_F(MessageBoxTest, WithTheThemeOffTheSystemBoxAnswers) {
  ::setenv("QMV_ANSWERS", "messagebox title=Plain -> no", 1);
  ThemeApp().modernTheme = 0;
  EXPECT_EQ(IDNO, ThemedMessageBox(nullptr, L"Keep it?", L"Plain", MB_YESNO));
  ::unsetenv("QMV_ANSWERS");
}

// Drawn by the program, the box still takes the answer script's answer and,
// with no rule, a run without a display gets its default button: shown, it
// would wait for a user who is not there and the program would stop.
TEST_F(MessageBoxTest, WithTheThemeOnTheScriptOrTheDefaultAnswersTheThemedBox) {
  ThemeSettings().modernThemeMode = 0;
  ThemeSettings().modernThemeStyle = 2;
  ApplyThemeMode();
  ASSERT_TRUE(IsThemedDrawingOn());
  const std::filesystem::path log = qmv::testing::MakeTestDir("answers") / "answers.log";
  ::setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  ::setenv("QMV_ANSWERS", "messagebox title=Themed text=\"Keep*\" -> no", 1);
  EXPECT_EQ(IDNO, ThemedMessageBox(nullptr, L"Keep it?", L"Themed", MB_YESNO));
  ASSERT_TRUE(qmv::platform::user::NobodyToAsk());
  EXPECT_EQ(IDCANCEL, ThemedMessageBox(nullptr, L"Stop now?", L"Themed", MB_OKCANCEL | MB_DEFBUTTON2));
  // Without a caption the rule sees the one the box shows: the program's name.
  ::setenv("QMV_ANSWERS", "messagebox title=QmvMessageBoxTest -> retry", 1);
  EXPECT_EQ(IDRETRY, ThemedMessageBox(nullptr, L"Again?", nullptr, MB_RETRYCANCEL));
  ::unsetenv("QMV_ANSWERS");
  ::unsetenv("QMV_ANSWERS_LOG");
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(
      "messagebox\tThemed\tKeep it?\tno\trule\n"
      "messagebox\tThemed\tStop now?\tcancel\tdefault\n"
      "messagebox\tQmvMessageBoxTest\tAgain?\tretry\trule\n",
      logged);
}

std::uint32_t Pixel(const qmv::platform::gdi::Surface& surface, int x, int y) { return surface.Row(y)[x] & 0xFFFFFF; }
std::uint32_t Px(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST_F(MessageBoxTest, TheThemedBoxPaintsItsTwoBands) {
  auto dir = std::filesystem::path(std::getenv("QMV_PNG_DIR") ? std::getenv("QMV_PNG_DIR")
                                                              : qmv::testing::MakeTestDir("png").string());
  for (int mode : {0, 1}) {
    ThemeSettings().modernThemeMode = mode;
    ThemeSettings().modernThemeStyle = 2;
    ApplyThemeMode();
    ASSERT_TRUE(IsThemedDrawingOn());
    Scripted<CQMVThemeMsgBox> box(nullptr, L"The file could not be opened.\nTry another one?", L"Open",
                                  MB_RETRYCANCEL | MB_ICONERROR);
    std::shared_ptr<qmv::platform::gdi::Surface> picture;
    CRect retry;
    box.atInit = [](Scripted<CQMVThemeMsgBox>& b) { b.PostMessage(Scripted<CQMVThemeMsgBox>::kLater); };
    box.later = [&](Scripted<CQMVThemeMsgBox>& b) {
      b.UpdateWindow();
      picture = qmv::platform::user::CaptureWindow(b.m_hWnd, true);
      ::GetWindowRect(::GetDlgItem(b.m_hWnd, IDRETRY), &retry);
      b.ScreenToClient(&retry);
      qmv::platform::user::SaveWindowPng(b.m_hWnd, (dir / (mode ? "msgbox-light.png" : "msgbox-dark.png")).string());
      b.PostMessage(WM_CLOSE);
    };
    EXPECT_EQ(IDCANCEL, box.DoModal());
    ASSERT_TRUE(picture);
    const int band = box.GetMessageAreaHeight();
    // The buttons are the palette's buttons, as on every themed dialog.
    ASSERT_FALSE(retry.IsRectEmpty());
    EXPECT_EQ(Px(ThemeColors.ButtonFill), Pixel(*picture, retry.left + 3, retry.top + 3));
    EXPECT_EQ(Px(ThemeColors.WindowBackground), Pixel(*picture, 2, 2));
    EXPECT_EQ(Px(ThemeColors.WindowBackground), Pixel(*picture, picture->Width() - 3, band - 1));
    EXPECT_EQ(Px(ThemeColors.StatusBarBackground), Pixel(*picture, 2, band));
    EXPECT_EQ(Px(ThemeColors.StatusBarBackground), Pixel(*picture, 2, picture->Height() - 2));
    // Some text ink in the message band, in the palette's text colour.
    bool ink = false;
    for (int y = 0; y < band && !ink; ++y)
      for (int x = 0; x < picture->Width() && !ink; ++x) ink = Pixel(*picture, x, y) == Px(ThemeColors.Text);
    EXPECT_TRUE(ink);
  }
}

// The primary monitor going from 96 to 192 DPI and back in a running
// process: each box is as large as one made in a process that began at that
// DPI, its font and its size twice those at 96, never four times.
TEST_F(MessageBoxTest, TheThemedBoxFollowsTheMonitorsDpiWhenItChanges) {
  qmv::theme_test::MonitorScope monitors;
  ThemeSettings().modernThemeMode = 0;
  ThemeSettings().modernThemeStyle = 2;
  ApplyThemeMode();
  struct Look {
    CSize client;
    LONG fontHeight = 0;
  };
  auto show = [](int dpi) {
    qmv::theme_test::UseMonitorDpi(dpi);
    Look look;
    Scripted<CQMVThemeMsgBox> box(nullptr, L"The file could not be opened.\nTry another one?", L"Open",
                                  MB_RETRYCANCEL | MB_ICONERROR);
    box.atInit = [&look](Scripted<CQMVThemeMsgBox>& b) {
      LOGFONTW font{};
      ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(::GetDlgItem(b.m_hWnd, IDRETRY), WM_GETFONT, 0, 0)),
                   sizeof(font), &font);
      look.fontHeight = std::abs(font.lfHeight);
      b.PostMessage(Scripted<CQMVThemeMsgBox>::kLater);
    };
    box.later = [dpi](Scripted<CQMVThemeMsgBox>& b) {
      b.UpdateWindow();
      const char* dir = std::getenv("QMV_PNG_DIR");
      if (dir) qmv::platform::user::SaveWindowPng(b.m_hWnd, std::string(dir) + "/msgbox-" + std::to_string(dpi) + ".png");
      b.PostMessage(WM_CLOSE);
    };
    EXPECT_EQ(IDCANCEL, box.DoModal());
    look.client = box.client.Size();
    return look;
  };
  const Look at96 = show(96), at192 = show(192), again96 = show(96);
  ASSERT_GT(at96.fontHeight, 0);
  EXPECT_NEAR(2 * at96.fontHeight, at192.fontHeight, 1);
  EXPECT_NEAR(2.0, static_cast<double>(at192.client.cx) / at96.client.cx, 0.1);
  EXPECT_NEAR(2.0, static_cast<double>(at192.client.cy) / at96.client.cy, 0.1);
  EXPECT_EQ(at96.fontHeight, again96.fontHeight);
  EXPECT_EQ(at96.client, again96.client);
  // The screen's DPI and the system's are one answer.
  HDC screen = ::GetDC(nullptr);
  qmv::theme_test::UseMonitorDpi(192);
  EXPECT_EQ(192, ::GetDeviceCaps(screen, LOGPIXELSY));
  EXPECT_EQ(192u, ::GetDpiForSystem());
  ::ReleaseDC(nullptr, screen);
}

}  // namespace
