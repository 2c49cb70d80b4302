// What the options dialog's tests share: the application object with fresh
// settings in a private profile, a stand-in main window that saves the
// settings when a page asks, and ways to drive the pages' controls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/VendrakeApp.h"
#include "options/OptionsHost.h"
#include "platform/mfc/afxdlgs.h"
#include "theme/tests/ThemeTestUtil.h"

namespace qmv::options_test {

// Stands in for the main window: counts the save requests and saves the
// settings for each run of them, as the player's main window does.
class SaveRecorder : public CWnd {
 public:
  SaveRecorder();
  ~SaveRecorder() override;
  int saveRequests = 0;
  int saves = 0;
  // The commands the pages sent or posted to the main window.
  std::vector<UINT> commands;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A sheet made without a modal loop that keeps its OK, Cancel and Apply
// buttons, so that the test presses them.
class ButtonSheet : public CPropertySheet {
 public:
  ButtonSheet() : CPropertySheet(L"Options") {}
  BOOL OnInitDialog() override;
};

class OptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  CAppSettings& settings() { return *app->m_pSettings; }
  // The settings as the next start of the player reads them from the profile.
  std::unique_ptr<CAppSettings> Reloaded();

  qmv::theme_test::MonitorScope monitors;
  std::unique_ptr<CVendrakeApp> app;
  std::unique_ptr<SaveRecorder> mainWindow;
};

// Handles every message waiting on this thread (the theme tests' own, so
// that files using either namespace can share a unity group).
using qmv::theme_test::Pump;

// One page in a sheet of its own that keeps its buttons; the frame hooks the
// test set are cleared after it.
template <class Page>
class PageTest : public OptionsTest {
 protected:
  void Open() {
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    Pump();
  }
  void TearDown() override {
    if (sheet.m_hWnd) sheet.DestroyWindow();
    GetOptionsFrameHooks() = {};
    OptionsTest::TearDown();
  }
  Page page;
  ButtonSheet sheet;
};

// Clicks a button of the window as the user would (the button's own click).
void Click(CWnd& parent, int id);
// Types the text into an edit, replacing what it held, one change per call.
void SetText(CWnd& parent, int id, const wchar_t* text);
// Selects a list-view item as a click on it would (focus, selection, mark).
void SelectListItem(HWND list, int item);
// The item whose first column reads the text; -1 when none.
int FindListItem(HWND list, const wchar_t* text);
std::wstring ListText(HWND list, int item, int subItem);
// Chooses the item of a drop-down list as the user does (the selection,
// then its change notice to the parent).
void Choose(CWnd& parent, int id, int item);
// The selected item of a drop-down list (-1: none).
int Selected(CWnd& parent, int id);
// A control's text.
std::wstring Text(CWnd& parent, int id);
// Presses a sheet button (PSBTN_*) and handles what follows.
void Press(CPropertySheet& sheet, int button);
// Runs the page's command-update handlers as the sheet's idle time does.
void Idle(CWnd& page);
// Whether the control is enabled (shown).
bool Enabled(CWnd& parent, int id);
bool Shown(CWnd& parent, int id);
bool Checked(CWnd& parent, int id);
// Whether the sheet's Apply button is enabled.
bool ApplyEnabled(CPropertySheet& sheet);
// The user drags the page's slider to the position.
void DragSlider(CWnd& page, CSliderCtrl& slider, int position);
// The text the page gives its tooltip for the control, asked as a tooltip
// asks for a tool named by its window.
std::wstring ToolTipText(CWnd& page, HWND toolTip, int id);
// Saves a picture of the window under the test PNG folder.
void SaveWindowPng(HWND window, const std::string& name);
// Runs `look` once for each look a window is checked in: dark and light at
// 100 % and 200 %, each applied first; `look` is given "<palette>-<dpi>".
void ForEachLook(const std::function<void(const std::string& look)>& look);
// Shows a page made by `make` in a sheet of its own, dark and light at 100 %
// and 200 %, saves each picture as options-<name>-<palette>-<dpi>.png and
// checks that no child control reaches past the page's edges.
void PicturesOfPage(const std::function<std::unique_ptr<CPropertyPage>()>& make, const std::string& name);

}  // namespace qmv::options_test
