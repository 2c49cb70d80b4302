// What the dialogs' tests share: an application object with a private
// profile, message boxes answered by the answer script and recorded, a
// dialog run modally whose first idle moment runs the test's steps, and
// pictures of a dialog in each look.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

class DialogTest : public qmv::theme_test::ThemeTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The texts of the message boxes shown so far, in order.
  std::vector<std::wstring> MessageBoxes() const;

  std::filesystem::path folder;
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

// Saves a picture of the dialog as <name>-<dpi>-<look>.png under the test
// picture folder, for each DPI of 96 and 192 in dark and light: `show`
// makes, shows and hands back the dialog's window; `close` ends it.
void SaveLooks(const std::string& name, const std::function<HWND()>& show, const std::function<void()>& close);

}  // namespace qmv::dialogs_test
