// The player's replacements of system functions, seen through the functions
// themselves as any caller in the process reaches them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/AppHooks.h"
#include "platform/audio/mmeapi.h"
#include "platform/base/apihook.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeScrollBar.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

// Keeps the start-up hooks in place for one scope; leaving it removes them, so the next pass of a
// loop starts unhooked.
struct HooksInstalled {
  HooksInstalled() { InstallStartupHooks(); }
  ~HooksInstalled() { RemoveAppHooks(); }
};

// A reader that does not share writing opens a file another handle writes.
HANDLE OpenForReadingWhileWritten(const std::string& path) {
  // Sharing only reading conflicts with the write access the other handle already holds, so
  // Windows by itself refuses this open.
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(AppHooks, ReadersOfAnsiNamesShareWritingOnlyWhileHooked) {
  const std::string path = (qmv::testing::MakeTestDir("app-hooks") / "shared.bin").string();
  const std::wstring wide(path.begin(), path.end());
  // The writer shares both reading and writing and stays open through the loop, so the reader's
  // own share mode alone decides whether the second open succeeds.
  HANDLE writer =
      CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "abc", 3, &written, nullptr));

  // The second unhooked pass shows that removing the hooks brings the system's refusal back.
  for (const bool hooked : {false, true, false}) {
    SCOPED_TRACE(hooked ? "hooked" : "unhooked");
    if (hooked) InstallStartupHooks();
    HANDLE reader = OpenForReadingWhileWritten(path);
    if (hooked) {
      ASSERT_NE(reader, INVALID_HANDLE_VALUE);
      char data[4] = {};
      DWORD read = 0;
      EXPECT_TRUE(ReadFile(reader, data, 3, &read, nullptr));
      EXPECT_EQ(std::string(data, read), "abc");
      CloseHandle(reader);
      RemoveAppHooks();
    } else {
      EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
  }
  CloseHandle(writer);
}

TEST(AppHooks, TheDesktopIsNeverLockedAgainstRedraw) {
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  const struct {
    const char* what;
    bool hooked;
    HWND lock;
    BOOL result;
  } cases[] = {
      {"the desktop, unhooked", false, GetDesktopWindow(), TRUE},
      {"the desktop, hooked", true, GetDesktopWindow(), FALSE},
      {"a window, hooked", true, window, TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.hooked) InstallStartupHooks();
    // Windows holds at most one locked window at a time, so the call after this one shows whether
    // the lock took effect. Unhooked, the desktop is locked and the next lock returns FALSE;
    // hooked, nothing is locked and it returns TRUE.
    EXPECT_EQ(LockWindowUpdate(c.lock), c.result);
    // With the lock refused another window can still be locked; unlocking
    // (null) passes through in every case.
    EXPECT_EQ(LockWindowUpdate(window), c.result ? FALSE : TRUE);
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    // Locking once more proves that the null call released the lock, and the last unlock leaves
    // none behind for the next case.
    EXPECT_TRUE(LockWindowUpdate(window));
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    if (c.hooked) RemoveAppHooks();
  }
  DestroyWindow(window);
}

TEST(AppHooks, OneMixerCallFormIsAnsweredWithoutAMixer) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  // The first case holds the one combination of flags that the hook answers with success for a
  // null mixer. The others leave out the handle flag or add a bit, and must still get the system's
  // error.
  const struct {
    DWORD flags;
    MMRESULT unhooked;
    MMRESULT hooked;
  } cases[] = {
      {MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE, MMSYSERR_INVALHANDLE, MMSYSERR_NOERROR},
      {MIXER_SETCONTROLDETAILSF_VALUE, MMSYSERR_INVALHANDLE, MMSYSERR_INVALHANDLE},
      {MIXER_OBJECTF_HMIXER | 0x1, MMSYSERR_INVALHANDLE, MMSYSERR_INVALHANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // This call must come before the guard below, which hooks the function for the rest of the
    // pass.
    EXPECT_EQ(mixerSetControlDetails(nullptr, &details, c.flags), c.unhooked);
    HooksInstalled hooks;
    EXPECT_EQ(mixerSetControlDetails(nullptr, &details, c.flags), c.hooked);
  }
}

}  // namespace

namespace {

using namespace qmv::theme_test;

class AppDrawingHooks : public ThemeTest {};

// A window-sized red picture copied over the whole window of a themed list
// box: the themed scroll bar stays when the hook keeps it out of the copy.
TEST_F(AppDrawingHooks, CopiesOverAThemedListLeaveItsScrollBar) {
  const struct {
    const char* what;
    bool hooked;
    bool themedDrawing;
    bool barKept;
  } cases[] = {
      {"hooked, themed", true, true, true},
      {"unhooked, themed", false, true, false},
      {"hooked, themed drawing off", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyPalette(0, 2);
    Host host(300, 300);
    HWND list = host.Add(L"ListBox", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 20, 20, 200, 200, 1);
    // A hundred entries are far more than a list 200 pixels high can show, so the scroll bar has a
    // thumb to sample later.
    for (int i = 0; i < 100; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Track"));
    host.ThemeChildControls(&host, 0);
    // Switched off only after the controls were themed, so the list has its themed scroll bar and
    // just the hook's handling of the copy differs.
    if (!c.themedDrawing) ThemeApp().modernTheme = 0;
    Pump();
    CRect bar;
    // The thumb's place is worked out before the copy, because the picture is sampled there
    // afterwards.
    ASSERT_TRUE(GetScrollBarRect(list, true, bar));
    const ScrollBarParts parts = ComputeScrollBarParts(list, true, bar);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 300);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT all{0, 0, 300, 300};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(memory, &all, red);
    DeleteObject(red);

    // The hooks are in place only around the copy, so the set-up before it and the capture after
    // it run the same way in each case.
    if (c.hooked) InstallStartupHooks();
    // The scroll bar lies outside the client area, so only a device context of the whole window
    // lets the copy reach it. The picture is larger than the list and is clipped to the window.
    HDC dc = GetWindowDC(list);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 300, 300, memory, 0, 0, SRCCOPY));
    ReleaseDC(list, dc);
    if (c.hooked) RemoveAppHooks();

    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    auto picture = qmv::platform::user::CaptureWindow(list, false);
    ASSERT_TRUE(picture);
    // This point lies among the list's entries, away from the bar. Red here proves that the copy
    // was drawn, so a kept thumb cannot come from a copy that did nothing.
    EXPECT_EQ(0xFF0000u, Pixel(*picture, 50, 50));
    const std::uint32_t thumb = Pixel(*picture, parts.thumb.CenterPoint().x, parts.thumb.CenterPoint().y);
    if (c.barKept) {
      EXPECT_EQ(Px(ThemeColors.ScrollThumb), thumb);
    } else {
      EXPECT_EQ(0xFF0000u, thumb);
    }
  }
}

}  // namespace

namespace {

// An entry takes in the backslash before the file name, which is why "xff_vfw.dll" does not match.
// "\ff_vfw.dll" has 11 characters, exactly the entry's own length, and a name must be longer than
// that.
TEST(SectionMappingHook, BlockedNamesAreThoseLongerThanAnEntryEndingInIt) {
  const struct {
    const wchar_t* name;
    bool blocked;
  } cases[] = {
      {L"C:\\Windows\\System32\\ff_vfw.dll", true},
      {L"Z:\\codecs\\FF_VFW.DLL", true},    // case is ignored
      {L"\\ff_vfw.dll", false},             // nothing before the backslash
      {L"Z:\\codecs\\xff_vfw.dll", false},  // not a whole file name
      {L"Z:\\codecs\\ff_vfw.dll.bak", false},
      {L"Z:\\a\\lvcod64.dll", true},
      {L"Z:\\a\\LameACM.acm", true},
      {L"Z:\\a\\ff_acm.acm", true},
      {L"Z:\\a\\mlc.dll", true},
      {L"Z:\\a\\pxc2.dll", false},
      {L"Z:\\a\\lav.dll", false},
  };
  // A failure prints the length of the name, not the name itself.
  for (const auto& c : cases) EXPECT_EQ(IsBlockedModuleName(c.name), c.blocked) << std::wstring(c.name).size();
}

// Copies of a real library under chosen names, loaded with the hook in place.
TEST(SectionMappingHook, BlockedCodecLibrariesFailToLoadAndOthersLoad) {
  const auto dir = qmv::testing::MakeTestDir("section-hook");
  // The copies hold the same library, so only the file name can make one load and another fail.
  // Overwriting lets the test run again over files left from an earlier run.
  for (const char* name : {"FF_VFW.DLL", "lameacm.acm", "allowed.dll"})
    std::filesystem::copy_file(QMV_TEST_LIBRARY, dir / name, std::filesystem::copy_options::overwrite_existing);
  auto path = [&](const char* name) {
    const std::string text = (dir / name).string();
    return std::wstring(text.begin(), text.end());
  };
  // The hook is installed from this module handle, so it is held until the hooks have been removed
  // at the end.
  HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
  ASSERT_TRUE(ntdll);
  InitializeApiHooks();
  ASSERT_TRUE(InstallSectionMappingHook(ntdll));
  EXPECT_TRUE(InstallSectionMappingHook(ntdll));  // once per process: already there

  const struct {
    const char* name;
    DWORD flags;
    bool loads;
  } cases[] = {
      {"FF_VFW.DLL", 0, false},  // an image of a blocked name, in capitals
      {"lameacm.acm", 0, false},
      {"allowed.dll", 0, true},
      {"FF_VFW.DLL", LOAD_LIBRARY_AS_DATAFILE, true},  // a data section is not refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that an error read after a failed load cannot be left over from an earlier call.
    SetLastError(0);
    HMODULE module = LoadLibraryExW(path(c.name).c_str(), nullptr, c.flags);
    EXPECT_EQ(module != nullptr, c.loads);
    if (!module) {
      // The exact code tells a refused mapping from other failures, such as a file that was not
      // found.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    } else {
      // Released at once, so that no later load of the same file finds it still in the process and
      // succeeds without a new mapping.
      FreeLibrary(module);
    }
  }
  RemoveAppHooks();
  // Without the hook the same library loads.
  HMODULE unhooked = LoadLibraryExW(path("FF_VFW.DLL").c_str(), nullptr, 0);
  EXPECT_TRUE(unhooked);
  if (unhooked) FreeLibrary(unhooked);
  FreeLibrary(ntdll);
}

}  // namespace
