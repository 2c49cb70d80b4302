// The file and colour dialogs: answered by the answer script (and refused
// answers cancelled), results written as Windows lays them out, and the
// dialogs themselves browsing folders when shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/comdlg/commdlg.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

namespace {

using qmv::testing::Driver;
namespace fs = std::filesystem;

struct Folder {
  fs::path root = qmv::testing::MakeTestDir("music");
  Folder() {
    for (const char* name : {"a.flac", "b.flac", "notes.txt", "sub/c.flac"}) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << "x";
    }
  }
  // The Windows form of a path here, as the dialogs give it.
  std::wstring Win(const std::string& relative = "") const {
    fs::path p = relative.empty() ? root : root / relative;
    wchar_t buffer[1024];
    DWORD n = GetFullPathNameW(p.wstring().c_str(), 1024, buffer, nullptr);
    return std::wstring(buffer, n);
  }
};

std::filesystem::path UseAnswers(const std::wstring& rules) {
  auto dir = qmv::testing::MakeTestDir("answers");
  auto script = dir / "answers.txt";
  std::wofstream(script) << rules;
  setenv("QMV_ANSWERS", script.c_str(), 1);
  auto log = dir / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  return log;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Ofn {
  OPENFILENAMEW ofn{};
  wchar_t file[1024] = L"";
  wchar_t title[64] = L"";
  explicit Ofn(DWORD flags, const std::wstring& dir = L"") {
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = L"Audio\0*.flac;*.wav\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 1024;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 64;
    ofn.Flags = flags | OFN_EXPLORER | OFN_NOCHANGEDIR;
    initialDir = dir;
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  }
  std::wstring initialDir;
};

TEST(FileDialogs, TheScriptChoosesAFileAndTheResultIsLaidOutAsOnWindows) {
  Folder music;
  auto log = UseAnswers(L"open title=\"Open a track\" -> " + music.Win("a.flac") + L"\n");
  Ofn o(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  o.ofn.lpstrTitle = L"Open a track";
  ASSERT_TRUE(GetOpenFileNameW(&o.ofn));
  EXPECT_EQ(std::wstring(o.file), music.Win("a.flac"));
  EXPECT_STREQ(o.file + o.ofn.nFileOffset, L"a.flac");
  EXPECT_STREQ(o.file + o.ofn.nFileExtension, L"flac");
  EXPECT_STREQ(o.title, L"a.flac");
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  std::string logged = ReadAll(log);
  EXPECT_NE(logged.find("open\tOpen a track\t\t"), std::string::npos) << logged;
  EXPECT_NE(logged.find("a.flac\trule\n"), std::string::npos) << logged;
}

TEST(FileDialogs, SeveralFilesComeAsTheFolderThenTheNames) {
  Folder music;
  UseAnswers(L"open -> a.flac|b.flac\n");
  Ofn o(OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, music.Win());
  ASSERT_TRUE(GetOpenFileNameW(&o.ofn));
  std::wstring dir = music.Win();
  EXPECT_EQ(std::wstring(o.file), dir);
  EXPECT_EQ(o.ofn.nFileOffset, dir.size() + 1);
  EXPECT_STREQ(o.file + dir.size() + 1, L"a.flac");
  EXPECT_STREQ(o.file + dir.size() + 1 + 7, L"b.flac");
  EXPECT_EQ(o.file[dir.size() + 1 + 14], L'\0');
}

TEST(FileDialogs, AnswersTheDialogWouldRefuseCancelIt) {
  Folder music;
  auto log =
      UseAnswers(L"open title=Missing -> missing.flac\nopen title=Small -> a.flac\nopen title=Nobody -> cancel\n");
  Ofn missing(OFN_FILEMUSTEXIST, music.Win());
  missing.ofn.lpstrTitle = L"Missing";
  EXPECT_FALSE(GetOpenFileNameW(&missing.ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);  // as when the user cancels
  EXPECT_NE(ReadAll(log).find("missing.flac (refused: no such file)\trule"), std::string::npos);

  // A buffer too small says how much it needs.
  Ofn small(0, music.Win());
  small.ofn.lpstrTitle = L"Small";
  small.ofn.nMaxFile = 5;
  EXPECT_FALSE(GetOpenFileNameW(&small.ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(static_cast<size_t>(small.file[0]), music.Win("a.flac").size() + 1);

  Ofn cancelled(0);
  cancelled.ofn.lpstrTitle = L"Nobody";
  EXPECT_FALSE(GetOpenFileNameW(&cancelled.ofn));
  Ofn bad(0);
  bad.ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&bad.ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

TEST(FileDialogs, SavingAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  Folder music;
  auto log = UseAnswers(
      L"save title=New -> playlist\nsave title=Replace -> a.flac\nsave title=Keep -> b.flac\n"
      L"messagebox title=\"Confirm Replace\" -> yes\n");
  Ofn fresh(OFN_OVERWRITEPROMPT, music.Win());
  fresh.ofn.lpstrTitle = L"New";
  fresh.ofn.lpstrDefExt = L"m3u";
  ASSERT_TRUE(GetSaveFileNameW(&fresh.ofn));
  EXPECT_EQ(std::wstring(fresh.file), music.Win("playlist.m3u"));
  Ofn replace(OFN_OVERWRITEPROMPT, music.Win());
  replace.ofn.lpstrTitle = L"Replace";
  EXPECT_TRUE(GetSaveFileNameW(&replace.ofn));
  // Nobody said yes here: the prompt's default is No, and the save is cancelled.
  Ofn keep(OFN_OVERWRITEPROMPT, music.Win());
  keep.ofn.lpstrTitle = L"Keep";
  EXPECT_FALSE(GetSaveFileNameW(&keep.ofn));
  std::string logged = ReadAll(log);
  EXPECT_NE(logged.find("messagebox\tConfirm Replace\ta.flac already exists. Do you want to replace it?\tyes\trule"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("messagebox\tConfirm Keep\tb.flac already exists. Do you want to replace it?\tno\tdefault"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("b.flac (refused: not replaced)"), std::string::npos) << logged;
}

TEST(FileDialogs, NobodyToAskCancels) {
  unsetenv("QMV_ANSWERS");
  auto log = qmv::testing::MakeTestDir("answers") / "answers.log";
  // Earlier tests in the same process may have logged there.
  std::filesystem::remove(log);
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  Ofn o(0);
  EXPECT_FALSE(GetOpenFileNameW(&o.ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(ReadAll(log), "open\tOpen\t\tcancel\tdefault\ncolor\tColor\t#000000\tcancel\tdefault\n");
}

TEST(ColorDialogs, TheScriptChoosesAColour) {
  UseAnswers(L"color text=#102030 -> #FF8000\ncolor -> purple\n");
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(0x10, 0x20, 0x30);
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
  cc.Flags = CC_FULLOPEN;           // without CC_RGBINIT it starts black
  EXPECT_FALSE(ChooseColorW(&cc));  // "purple" is no colour
  cc.lStructSize = 4;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}


std::vector<std::wstring> ListItems(HWND dialog) {
  std::vector<std::wstring> items;
  HWND list = GetDlgItem(dialog, lst1);
  LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t text[260];
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

TEST(FileDialogs, ShownDialogListsTheFolderAndBrowsesIntoSubfolders) {
  Folder music;
  UseAnswers(L"open -> show\n");
  Ofn o(OFN_FILEMUSTEXIST, music.Win());
  o.ofn.lpstrTitle = L"Open a track";
  std::vector<std::wstring> first, inside;
  Driver driver;
  driver.title = L"Open a track";
  driver.steps = {
      [&](HWND d) {
        first = ListItems(d);
        SetDlgItemTextW(d, edt1, L"sub");  // a folder's name opens the folder
        qmv::platform::user::PressKey(VK_RETURN);
      },
      [&](HWND d) {
        inside = ListItems(d);
        SetDlgItemTextW(d, edt1, L"c.flac");
        qmv::platform::user::PressKey(VK_RETURN);
      },
  };
  ASSERT_TRUE(driver.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  EXPECT_EQ(first, (std::vector<std::wstring>{L"[..]", L"[sub]", L"a.flac", L"b.flac"}));  // no notes.txt
  EXPECT_EQ(inside, (std::vector<std::wstring>{L"[..]", L"c.flac"}));
  EXPECT_EQ(std::wstring(o.file), music.Win("sub/c.flac"));
}

// An Explorer-style hook: what it heard, and a first CDN_FILEOK it refuses.
struct HookRecord {
  LPARAM initParam = 0;
  std::vector<UINT> codes;
  std::wstring folderAtFileOk;
  int refusals = 1;
};
HookRecord* g_hook = nullptr;

UINT_PTR CALLBACK Hook(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    g_hook->initParam = lParam;
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto* notify = reinterpret_cast<OFNOTIFYW*>(lParam);
  g_hook->codes.push_back(notify->hdr.code);
  if (notify->hdr.code == CDN_INITDONE) {
    // The hook names the file through the dialog.
    SendMessageW(GetParent(hook), CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(L"b.flac"));
  }
  if (notify->hdr.code == CDN_FILEOK) {
    wchar_t folder[1024];
    SendMessageW(GetParent(hook), CDM_GETFOLDERPATH, 1024, reinterpret_cast<LPARAM>(folder));
    g_hook->folderAtFileOk = folder;
    SetWindowLongPtrW(hook, DWLP_MSGRESULT, g_hook->refusals-- > 0 ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

TEST(FileDialogs, ExplorerHookHearsTheDialogAndMayRefuseTheChoice) {
  Folder music;
  UseAnswers(L"open -> show\n");
  Ofn o(OFN_FILEMUSTEXIST | OFN_ENABLEHOOK, music.Win());
  o.ofn.lpfnHook = Hook;
  o.ofn.lpstrTitle = L"Hooked";
  HookRecord record;
  g_hook = &record;
  Driver driver;
  driver.title = L"Hooked";
  auto ok = [](HWND d) { SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0); };
  driver.steps = {ok, ok};
  ASSERT_TRUE(driver.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  g_hook = nullptr;
  EXPECT_EQ(record.initParam, reinterpret_cast<LPARAM>(&o.ofn));
  EXPECT_EQ(record.codes, (std::vector<UINT>{CDN_INITDONE, CDN_FILEOK, CDN_FILEOK}));
  EXPECT_EQ(record.folderAtFileOk, music.Win());
  EXPECT_EQ(std::wstring(o.file), music.Win("b.flac"));
}

TEST(ColorDialogs, ShownDialogChoosesASwatch) {
  UseAnswers(L"color -> show\n");
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  COLORREF custom[16] = {};
  cc.lpCustColors = custom;
  Driver driver;
  driver.title = L"Color";
  WPARAM red = 0;
  driver.steps = {[&](HWND d) {
    SendDlgItemMessageW(d, 728, BM_CLICK, 0, 0);  // the basic red swatch
    red = GetDlgItemInt(d, 706, nullptr, FALSE);
    SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
  }};
  ASSERT_TRUE(driver.Run([&] { return ChooseColorW(&cc); }));
  EXPECT_EQ(red, 255u);
  EXPECT_EQ(cc.rgbResult, RGB(255, 0, 0));
}

// The dialogs at 100% and 200%, saved to look at (and to
// /tmp/qmv-file-<dpi>.png and /tmp/qmv-color-<dpi>.png with QMV_LOOK_DPI).
class CommonDialogLook : public testing::TestWithParam<int> {};

TEST_P(CommonDialogLook, DialogsDraw) {
  qmv::testing::UseOneMonitor(GetParam());
  Folder music;
  UseAnswers(L"open -> show\ncolor -> show\n");
  bool look = std::getenv("QMV_LOOK_DPI") != nullptr;
  std::string dpi = std::to_string(GetParam());
  Ofn o(0, music.Win());
  Driver files;
  files.title = L"Open";
  files.png = look ? "/tmp/qmv-file-" + dpi + ".png" : (qmv::testing::MakeTestDir("look") / "file.png").string();
  files.steps = {[](HWND) { qmv::platform::user::PressKey(VK_ESCAPE); }};
  EXPECT_FALSE(files.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  EXPECT_TRUE(std::ifstream(files.png).good());
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(0, 120, 215);
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  Driver colors;
  colors.title = L"Color";
  colors.png = look ? "/tmp/qmv-color-" + dpi + ".png" : (qmv::testing::MakeTestDir("look") / "color.png").string();
  colors.steps = {[](HWND) { qmv::platform::user::PressKey(VK_ESCAPE); }};
  EXPECT_FALSE(colors.Run([&] { return ChooseColorW(&cc); }));
  EXPECT_TRUE(std::ifstream(colors.png).good());
}

INSTANTIATE_TEST_SUITE_P(Dpi, CommonDialogLook, testing::Values(96, 192));

// A file list long enough to scroll keeps its scroll bar inside its border at
// every DPI, also when the dialog is made at the desktop's 96 DPI and shown on
// a monitor of another: the bar as wide as the DPI's metric, the client beside
// it, and the border's own pixels still drawn to the right of the bar.
TEST_P(CommonDialogLook, TheFileListsScrollBarFitsInsideItsBorder) {
  const UINT dpi = static_cast<UINT>(GetParam());
  qmv::testing::UseOneMonitor(96);
  GetDpiForWindow(GetDesktopWindow());  // the desktop starts at 96 DPI
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  qmv::platform::user::ParseMonitorDescription(
      "monitor x=0 y=0 width=3200 height=2000 dpi=" + std::to_string(dpi) + " primary\n", monitors, nullptr);
  qmv::platform::user::SetMonitors(monitors);
  Folder music;
  for (int i = 0; i < 40; ++i) std::ofstream(music.root / ("track" + std::to_string(i) + ".flac")) << "x";
  UseAnswers(L"open -> show\n");
  Ofn o(0, music.Win());
  Driver files;
  files.title = L"Open";
  RECT window{}, client{}, bar{};
  COLORREF rightOfBar = 0, border = 0;
  bool scrolls = false;
  files.steps = {[&](HWND dialog) {
    HWND list = GetDlgItem(dialog, lst1);
    scrolls = (GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0;
    GetWindowRect(list, &window);
    GetClientRect(list, &client);
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    GetScrollBarInfo(list, OBJID_VSCROLL, &info);
    bar = info.rcScrollBar;
    UpdateWindow(dialog);
    HDC dc = GetWindowDC(list);
    int w = window.right - window.left;
    rightOfBar = GetPixel(dc, w - 1, (window.bottom - window.top) / 2);
    border = GetPixel(dc, 0, (window.bottom - window.top) / 2);
    ReleaseDC(list, dc);
    qmv::platform::user::PressKey(VK_ESCAPE);
  }};
  EXPECT_FALSE(files.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  ASSERT_TRUE(scrolls);
  int edge = GetSystemMetricsForDpi(SM_CXEDGE, dpi), width = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  EXPECT_EQ(bar.right - bar.left, width);
  EXPECT_EQ(bar.right, window.right - edge);
  EXPECT_EQ(client.right, window.right - window.left - 2 * edge - width);
  EXPECT_EQ(rightOfBar, border);  // the client edge, not the bar
}

}  // namespace
