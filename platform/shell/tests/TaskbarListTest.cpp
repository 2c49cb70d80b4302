// The taskbar button through ITaskbarList3: progress, overlay, thumbnail
// buttons and clip as recorded for the window, and thumbnail clicks coming
// back as THBN_CLICKED.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/shell/shobjidl.h"
#include "platform/shell/taskbar.h"
#include "platform/shell/tests/ShellTestWindows.h"

using qmv::platform::shell::TaskbarButton;
using qmv::platform::shell::TaskbarButtonRecord;

namespace {

// Holds what a taskbar test needs: a COM apartment, a hidden window and the list object. A
// constructor can't use ASSERT, so list may stay null and each test checks it first.
struct Fixture {
  Fixture() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    hwnd = qmv::shell_test::MakeWindow(L"QmvTaskbarOwner", DefWindowProcW);
    EXPECT_EQ(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3),
                               reinterpret_cast<void**>(&list)),
              S_OK);
    if (list) {
      EXPECT_EQ(list->HrInit(), S_OK);
    }
  }
  ~Fixture() {
    // The object must be released before CoUninitialize closes the apartment it was created in.
    if (list) list->Release();
    DestroyWindow(hwnd);
    CoUninitialize();
  }
  // Returns the state at the moment of the call; take a new record after each change.
  TaskbarButtonRecord Record() const {
    TaskbarButtonRecord record;
    EXPECT_TRUE(TaskbarButton(hwnd, &record));
    return record;
  }
  HWND hwnd = nullptr;
  ITaskbarList3* list = nullptr;
};

// The mask tells the taskbar which fields count. The bitmap index is the ID less 100, so button
// 102 has bitmap 2; IDs below 100 would wrap around.
THUMBBUTTON Button(UINT id, const wchar_t* tip, THUMBBUTTONFLAGS flags, UINT mask = THB_BITMAP | THB_TOOLTIP | THB_FLAGS) {
  THUMBBUTTON b{};
  b.dwMask = static_cast<THUMBBUTTONMASK>(mask);
  b.iId = id;
  b.iBitmap = id - 100;
  wcscpy(b.szTip, tip);
  b.dwFlags = flags;
  return b;
}

// The stored identity, or the failure of the getter.
std::pair<HRESULT, std::wstring> StoredAppId() {
  // A failing getter has to replace this with null, otherwise the next lines would read text from
  // a made-up address.
  PWSTR id = reinterpret_cast<PWSTR>(1);
  const HRESULT hr = GetCurrentProcessExplicitAppUserModelID(&id);
  std::wstring text = id ? id : L"(null)";
  if (id) CoTaskMemFree(id);
  return {hr, text};
}

TEST(AppUserModelId, TheProcessKeepsTheLastValidIdentity) {
  // Holds only while nothing earlier in the process has set an identity, so this check must come
  // before the table.
  EXPECT_EQ(StoredAppId(), std::make_pair(E_FAIL, std::wstring(L"(null)")));
  // The limit lies between these two: 128 characters are accepted and 129 refused.
  const std::wstring longest(128, L'x');
  const std::wstring tooLong(129, L'y');
  struct Case {
    const wchar_t* id;
    HRESULT result;
    std::wstring stored;
  };
  // The order of the rows matters. A refused ID leaves the one before it in place, so the empty
  // and null rows still expect the 128 letters.
  const Case cases[] = {
      {L"NublaVyntra.QMVSENQ", S_OK, L"NublaVyntra.QMVSENQ"},
      {tooLong.c_str(), E_INVALIDARG, L"NublaVyntra.QMVSENQ"},
      {longest.c_str(), S_OK, longest},
      {L"", E_INVALIDARG, longest},
      {nullptr, E_INVALIDARG, longest},
      {L"Caf\u00E9.\U0001F3B5", S_OK, L"Caf\u00E9.\U0001F3B5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetCurrentProcessExplicitAppUserModelID(c.id), c.result);
    EXPECT_EQ(StoredAppId(), std::make_pair(S_OK, c.stored));
  }
  EXPECT_EQ(GetCurrentProcessExplicitAppUserModelID(nullptr), E_INVALIDARG);
}

// The steps share one window and build on each other. Each expected record carries over what
// earlier steps left, so a row can't be moved or dropped alone.
TEST(TaskbarList, ProgressFollowsValuesAndStates) {
  Fixture f;
  ASSERT_NE(f.list, nullptr);
  struct Step {
    const char* name;
    int state;            // -1: a value instead
    ULONGLONG done, total;
    HRESULT hr;
    TBPFLAG expectedState;
    ULONGLONG expectedDone;
  };
  // A state change leaves the completed value alone, hence 30 after pausing. A value keeps the
  // paused state but turns indeterminate into normal, and 150 of 100 is stored as 100. State 3
  // combines two flags and changes nothing.
  const Step steps[] = {
      {"a value shows a normal bar", -1, 30, 100, S_OK, TBPF_NORMAL, 30},
      {"paused", TBPF_PAUSED, 0, 0, S_OK, TBPF_PAUSED, 30},
      {"a value keeps it paused", -1, 40, 100, S_OK, TBPF_PAUSED, 40},
      {"indeterminate", TBPF_INDETERMINATE, 0, 0, S_OK, TBPF_INDETERMINATE, 40},
      {"a value ends indeterminate", -1, 50, 100, S_OK, TBPF_NORMAL, 50},
      {"past the end is the end", -1, 150, 100, S_OK, TBPF_NORMAL, 100},
      {"an unknown state", 3, 0, 0, E_INVALIDARG, TBPF_NORMAL, 100},
      {"no progress", TBPF_NOPROGRESS, 0, 0, S_OK, TBPF_NOPROGRESS, 100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // A state step ignores its done and total, which is why they are zero in the table.
    HRESULT hr = s.state < 0 ? f.list->SetProgressValue(f.hwnd, s.done, s.total)
                             : f.list->SetProgressState(f.hwnd, static_cast<TBPFLAG>(s.state));
    EXPECT_EQ(hr, s.hr);
    TaskbarButtonRecord r = f.Record();
    EXPECT_EQ(r.progressState, s.expectedState);
    EXPECT_EQ(r.completed, s.expectedDone);
  }
  EXPECT_EQ(f.list->SetProgressState(reinterpret_cast<HWND>(0x7777), TBPF_NORMAL), E_INVALIDARG);
}

TEST(TaskbarList, ThumbnailButtonsAreAddedOnceUpdatedAndClicked) {
  Fixture f;
  ASSERT_NE(f.list, nullptr);
  THUMBBUTTON buttons[] = {Button(101, L"Previous", THBF_ENABLED), Button(102, L"Play", THBF_ENABLED),
                           Button(103, L"Next", THBF_DISABLED)};
  ASSERT_EQ(f.list->ThumbBarAddButtons(f.hwnd, 3, buttons), S_OK);
  // Buttons can be added to a window once; later changes go through ThumbBarUpdateButtons.
  EXPECT_EQ(f.list->ThumbBarAddButtons(f.hwnd, 3, buttons), E_INVALIDARG);
  TaskbarButtonRecord r = f.Record();
  // Must stop the test on a mismatch, because the lines below index the buttons.
  ASSERT_EQ(r.buttons.size(), 3u);
  EXPECT_EQ(r.buttons[1].tip, L"Play");
  EXPECT_EQ(r.buttons[1].bitmap, 2u);
  EXPECT_EQ(r.buttons[2].flags, static_cast<DWORD>(THBF_DISABLED));

  // Only the tooltip is in the mask, so the other fields Button fills in are not to be applied.
  THUMBBUTTON pause = Button(102, L"Pause", THBF_ENABLED, THB_TOOLTIP);
  ASSERT_EQ(f.list->ThumbBarUpdateButtons(f.hwnd, 1, &pause), S_OK);
  THUMBBUTTON unknown = Button(109, L"?", THBF_ENABLED);
  // An update can't add a button: an ID the window does not have is refused.
  EXPECT_EQ(f.list->ThumbBarUpdateButtons(f.hwnd, 1, &unknown), E_INVALIDARG);
  r = f.Record();
  EXPECT_EQ(r.buttons[1].tip, L"Pause");
  EXPECT_EQ(r.buttons[1].bitmap, 2u);  // not in the mask: kept

  THUMBBUTTON eight[8] = {};
  EXPECT_EQ(f.list->ThumbBarAddButtons(f.hwnd, 8, eight), E_INVALIDARG);

  struct Click {
    UINT id;
    bool delivered;
  };
  // One button that is enabled, one that was added disabled and one that was never added; only the
  // first may send a message.
  const Click clicks[] = {{102, true}, {103, false}, {109, false}};
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qmv::platform::shell::ClickThumbButton(f.hwnd, c.id), c.delivered);
    MSG msg{};
    // The message is taken off the queue, so a click can't be mistaken for the one before it.
    bool posted = PeekMessageW(&msg, f.hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE);
    EXPECT_EQ(posted, c.delivered);
    if (posted) {
      // The button's ID is in the low word and the notification code in the high word, as for
      // other WM_COMMAND messages.
      EXPECT_EQ(msg.wParam, MAKEWPARAM(c.id, THBN_CLICKED));
    }
  }
}

TEST(TaskbarList, OverlayTooltipClipAndFullscreenAreKept) {
  Fixture f;
  ASSERT_NE(f.list, nullptr);
  HICON icon = qmv::shell_test::MakeIcon();
  ASSERT_EQ(f.list->SetOverlayIcon(f.hwnd, icon, L"Paused"), S_OK);
  // The caller's icon is gone before the record is read, yet the overlay must still be there.
  DestroyIcon(icon);
  RECT clip{10, 20, 330, 200};
  ASSERT_EQ(f.list->SetThumbnailClip(f.hwnd, &clip), S_OK);
  ASSERT_EQ(f.list->SetThumbnailTooltip(f.hwnd, L"Film.mkv"), S_OK);
  ASSERT_EQ(f.list->MarkFullscreenWindow(f.hwnd, TRUE), S_OK);
  TaskbarButtonRecord r = f.Record();
  EXPECT_NE(r.overlay, nullptr);
  EXPECT_EQ(r.overlayDescription, L"Paused");
  EXPECT_TRUE(r.clipped);
  EXPECT_TRUE(EqualRect(&r.clip, &clip));
  EXPECT_EQ(r.tooltip, L"Film.mkv");
  EXPECT_TRUE(r.fullscreen);

  // A null icon removes the overlay and its description with it, whatever text is passed along.
  ASSERT_EQ(f.list->SetOverlayIcon(f.hwnd, nullptr, L"ignored"), S_OK);
  // A null rectangle ends the clipping, so the whole window is shown again.
  ASSERT_EQ(f.list->SetThumbnailClip(f.hwnd, nullptr), S_OK);
  r = f.Record();
  EXPECT_EQ(r.overlay, nullptr);
  EXPECT_EQ(r.overlayDescription, L"");
  EXPECT_FALSE(r.clipped);
  EXPECT_EQ(f.list->RegisterTab(f.hwnd, f.hwnd), E_NOTIMPL);
}

}  // namespace
