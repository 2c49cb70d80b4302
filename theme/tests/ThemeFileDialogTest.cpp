// The program's own controls of a shown item dialog painted in the fixed dark
// colours while Windows runs its apps dark, once, from the dialog's first
// folder change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/com/objbase.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Opens a folder picker with added controls, lets the mix-in theme it from the folder-change
// event, and inspects it while it is still open. ShowPicker builds the dialog, registers a
// FolderEvents sink and runs Show under a Driver, whose step records wrapper class names, flags
// and two sampled pixels in a Seen before it presses Cancel. The tests set the palette and the
// dark-apps flag first, then compare the Seen. A null handle or a window without a permanent CWnd
// reads as an empty string, which is how the expectations spell "not wrapped".
std::string WrapperOf(HWND child) {
  CWnd* wrapper = child ? CWnd::FromHandlePermanent(child) : nullptr;
  return wrapper ? wrapper->GetRuntimeClass()->m_lpszClassName : "";
}

// Hands the dialog to the mix-in at each folder change, as the player's file
// dialogs do.
struct FolderEvents final : IFileDialogEvents {
  // Not owned. It has to be set before Show, because the folder-change handler uses it without a
  // null test.
  CQMVThemeUtil* util = nullptr;
  int changes = 0;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == __uuidof(IUnknown) || riid == __uuidof(IFileDialogEvents) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The counts are constants because the object lives on ShowPicker's stack: no Release can delete
  // it, so it has to stay in scope until Unadvise.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnFileOk(IFileDialog*) override { return S_OK; }
  STDMETHODIMP OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  STDMETHODIMP OnFolderChange(IFileDialog* dialog) override {
    ++changes;
    util->SubclassFileDialog(dialog);
    return S_OK;
  }
  STDMETHODIMP OnSelectionChange(IFileDialog*) override { return S_OK; }
  STDMETHODIMP OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  STDMETHODIMP OnTypeChange(IFileDialog*) override { return S_OK; }
  STDMETHODIMP OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
};

class ThemeFileDialogTest : public ThemeTest {
 protected:
  void SetUp() override {
    ThemeTest::SetUp();
    // COM has to be initialised on this thread before ShowPicker can create the dialog object;
    // TearDown makes the matching call.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto dir = qmv::testing::MakeTestDir("theme-file-answers");
    // The stream is a temporary, so the file is flushed and closed before the variable on the next
    // line points to it.
    std::wofstream(dir / "answers.txt") << L"folder -> show\n";
    setenv("QMV_ANSWERS", (dir / "answers.txt").c_str(), 1);
  }
  void TearDown() override { CoUninitialize(); }
};

// FindWindowExW takes a null parent for the desktop. The test here makes a missing link in a
// nested lookup end in null instead of matching some unrelated top-level window.
HWND ChildOfClass(HWND parent, LPCWSTR cls) { return parent ? FindWindowExW(parent, nullptr, cls, nullptr) : nullptr; }

// What one shown picker looked like once the mix-in had its go.
struct Seen {
  std::string check, edit, label, lookIn;
  bool sinkSubclassed = false;
  bool themed = false;
  // Both stay 0 when the control was not found.
  std::uint32_t checkBackground = 0, editBackground = 0;
};

// Blocks until the dialog has been cancelled, so util has to outlive the call. An empty png name
// means that no picture is saved.
Seen ShowPicker(CQMVThemeUtil& util, const std::string& png) {
  IFileOpenDialog* dialog = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                             reinterpret_cast<void**>(&dialog)),
            S_OK);
  IFileDialogCustomize* custom = nullptr;
  dialog->QueryInterface(__uuidof(IFileDialogCustomize), reinterpret_cast<void**>(&custom));
  dialog->SetOptions(FOS_PICKFOLDERS | FOS_PATHMUSTEXIST);
  dialog->SetTitle(L"Select Directory");
  // The order of these calls decides where the driver looks: the check button is expected in the
  // first sink window, the group's label and edit box in the second.
  custom->AddCheckButton(33210, L"Include subdirectories", TRUE);
  custom->StartVisualGroup(41448, L"Delay (ms):");
  custom->AddEditBox(11060, L"250");
  custom->EndVisualGroup();
  FolderEvents events;
  events.util = &util;
  DWORD cookie = 0;
  dialog->Advise(&events, &cookie);
  Seen seen;
  qmv::testing::Driver driver;
  driver.title = L"Select Directory";
  driver.steps = {[&](HWND d) {
    HWND host = ChildOfClass(ChildOfClass(d, L"DUIViewWndClassName"), L"DirectUIHWND");
    HWND first = ChildOfClass(host, L"FloatNotifySink");
    HWND second = first ? GetWindow(first, GW_HWNDNEXT) : nullptr;
    HWND check = ChildOfClass(first, L"Button");
    HWND edit = ChildOfClass(second, L"Edit");
    seen.check = WrapperOf(check);
    seen.edit = WrapperOf(edit);
    seen.label = WrapperOf(ChildOfClass(second, L"Static"));
    seen.lookIn = WrapperOf(FindWindowExW(d, nullptr, L"Static", L"Look in:"));
    seen.sinkSubclassed = second && GetPropW(second, L"WNDPROC_SINK");
    seen.themed = util.IsFileDialogThemed();
    auto picture = qmv::platform::user::CaptureWindow(d);
    RECT window{};
    GetWindowRect(d, &window);
    auto at = [&](HWND w) {
      // Screen coordinates less the window's origin give picture coordinates: with the window at
      // 100 and the control's right edge at 300, x is 300 - 100 - 3 = 197.
      RECT r{};
      GetWindowRect(w, &r);
      // A pixel just inside the control's top-right corner, off glyph and text.
      return Pixel(*picture, r.right - window.left - 3, r.top - window.top + 2);
    };
    if (check) seen.checkBackground = at(check);
    if (edit) seen.editBackground = at(edit);
    if (!png.empty()) qmv::platform::user::SaveWindowPng(d, png);
    // Cancel comes last because it ends the modal loop, and the captures above need the live
    // window.
    SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
  }};
  EXPECT_EQ(driver.Run([&] { return dialog->Show(nullptr); }), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  EXPECT_EQ(events.changes, 1);
  // The sink is a local object, so the dialog has to let go of it before this function returns.
  dialog->Unadvise(cookie);
  custom->Release();
  dialog->Release();
  return seen;
}

TEST_F(ThemeFileDialogTest, TheProgramsControlsGoDarkOnlyWhileWindowsAppsAreDark) {
  struct Case {
    bool darkApps;
    WORD textId;
    bool themed;
    const char* check;
    const char* edit;
    const char* lookIn;
  } cases[] = {
      {false, 0, false, "", "", ""},
      {true, 0, true, "CQMVThemeRadioOrCheck", "CQMVThemeEdit", ""},
      // With a text id only the dialog's own child of that text.
      {true, 33211, true, "", "", "CQMVThemeStatic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.darkApps) + " " + std::to_string(c.textId));
    // The player's palette is light: the file dialog follows Windows alone.
    ApplyPalette(1, 2);
    ThemeApp().darkApps = c.darkApps;
    // A new object for each case, so that the themed state of one case cannot carry over to the
    // next.
    CQMVThemeUtil util;
    util.SetFileDialogTextId(c.textId);
    Seen seen = ShowPicker(util, "");
    EXPECT_EQ(seen.themed, c.themed);
    EXPECT_EQ(seen.check, c.check);
    EXPECT_EQ(seen.edit, c.edit);
    EXPECT_EQ(seen.lookIn, c.lookIn);
    EXPECT_EQ(seen.sinkSubclassed, std::string(c.edit) == "CQMVThemeEdit");
    // Taken from the wrapper name, not from the themed flag: with text id 33211 the dialog counts
    // as themed, yet neither background may be the forced dark one.
    const bool dark = !std::string(c.check).empty();
    EXPECT_EQ(seen.checkBackground == Px(kForcedDarkBackground), dark);
    EXPECT_EQ(seen.editBackground == Px(kForcedDarkBackground), dark);
  }
  // Null objects and objects without a window change nothing.
  ThemeApp().darkApps = true;
  CQMVThemeUtil util;
  util.ThemeFileDialog(nullptr);
  IFileDialog* unshown = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileDialog),
                             reinterpret_cast<void**>(&unshown)),
            S_OK);
  util.ThemeFileDialog(unshown);
  unshown->Release();
  EXPECT_FALSE(util.IsFileDialogThemed());
}

TEST_F(ThemeFileDialogTest, PicturesAtOneAndTwoTimes) {
  for (int dpi : {96, 192}) {
    for (bool dark : {true, false}) {
      UseMonitorDpi(dpi);
      ApplyPalette(dark ? 0 : 1, 2);
      ThemeApp().darkApps = dark;
      CQMVThemeUtil util;
      std::string name = std::string("filedialog-") + (dark ? "dark" : "light") + "-" + std::to_string(dpi) + ".png";
      ShowPicker(util, (PngDir() / name).string());
      // This proves that a file was written under a name such as filedialog-dark-96.png; the look
      // itself is left to the eye.
      EXPECT_TRUE(std::ifstream(PngDir() / name).good()) << name;
    }
  }
}

}  // namespace
