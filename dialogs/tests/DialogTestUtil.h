// What the dialogs' tests share: an application object with a private
// profile, message boxes answered by the answer script and recorded, a
// dialog run modally whose first idle moment runs the test's steps, and
// pictures of a dialog in each look.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/mfc/afxwin.h"
#include "theme/tests/ThemeTestUtil.h"

namespace qmv::dialogs_test {

constexpr UINT kScriptMessage = WM_APP + 0x4F0;

// A dialog of class T whose steps run once its initialisation is done and
// its modal loop is running.
template <class T>
class Scripted : public T {
 public:
  using T::T;
  std::function<void(Scripted&)> script;

  BOOL OnInitDialog() override {
    const BOOL result = T::OnInitDialog();
    this->PostMessage(kScriptMessage);
    return result;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kScriptMessage) {
      if (script) script(*this);
      return 0;
    }
    return T::WindowProc(message, wParam, lParam);
  }
};

// Message boxes answered "ok" by the answer script, and what they said.
class AnswerLog {
 public:
  void Start();
  void Stop();
  // The texts of the message boxes shown so far, in order.
  std::vector<std::wstring> MessageBoxes() const { return Asked("messagebox"); }
  // The texts of the dialogs of one kind ("messagebox", "open", "save", ...)
  // asked so far, in order: a file dialog's is the name it proposed.
  std::vector<std::wstring> Asked(const std::string& kind) const;
  // Answers the next file dialogs with the rules (besides message boxes).
  void Answer(const std::string& rules);

  std::filesystem::path folder;
};

// Dialogs of the toolkit alone: a plain application object.
class DialogTest : public qmv::theme_test::ThemeTest, public AnswerLog {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Dialogs that read the player's settings: the player's application object
// with fresh settings in a private profile.
class PlayerDialogTest : public ::testing::Test, public AnswerLog {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  CAppSettings& settings() { return *app->m_pSettings; }

  qmv::theme_test::MonitorScope monitors;
  std::unique_ptr<CVendrakeApp> app;
};

// Handles what waits on this thread.
void Pump();
// The control's text as the window holds it.
std::wstring Text(CWnd& parent, int id);
void SetText(CWnd& parent, int id, const wchar_t* text);
// Types the characters into the control one by one as key presses would.
void Type(CWnd& parent, int id, const wchar_t* text);
// A key press sent to the control through the dialog's own translation.
void PressKey(CWnd& dialog, HWND target, UINT key);
void Click(CWnd& parent, int id);
bool Enabled(CWnd& parent, int id);

// What an icon control shows of the program's icon (a blue rounded square
// with a white play triangle): the control's client size, the box its blue
// pixels fill, and whether the triangle's white is there left of the middle.
struct ShownProgramIcon {
  CSize control;
  CRect blue;
  bool white = false;
};
ShownProgramIcon ProgramIconIn(HWND control);

// Runs `take` at each DPI of 96 and 192 in dark and light (look "dark" or
// "light"), the monitor and the palette set; one 96-DPI monitor afterwards.
void ForEachDialogLook(const std::function<void(int dpi, const char* look)>& take);
// Saves a picture of the dialog as <name>-<dpi>-<look>.png under the test
// picture folder, for each DPI of 96 and 192 in dark and light: `show`
// makes, shows and hands back the dialog's window; `close` ends it.
void SaveLooks(const std::string& name, const std::function<HWND()>& show, const std::function<void()>& close);
// SaveLooks for a modal window: `run` shows it modally, calls the shooter
// with its window once its loop runs, then ends it.
void SaveModalLooks(const std::string& name, const std::function<void(const std::function<void(HWND)>&)>& run);
// A step of a scripted modal dialog's looks: its controls brought up to
// date, the dialog shown and shot, then ended.
inline void ShootAndEnd(CDialog& shown, const std::function<void(HWND)>& shoot) {
  shown.SendMessage(WM_KICKIDLE);
  shown.ShowWindow(SW_SHOW);
  shoot(shown.m_hWnd);
  shown.EndDialog(IDCANCEL);
}
// SaveLooks for a dialog that `make` builds afresh for each look, shown
// modeless from its template `id`.
void SaveDialogLooks(const std::string& name, UINT id, const std::function<std::unique_ptr<CDialog>()>& make);

}  // namespace qmv::dialogs_test
