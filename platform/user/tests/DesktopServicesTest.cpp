// The clipboard, dropped files, system parameters, power requests and
// session registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/process/globalmem.h"
#include "platform/user/session.h"
#include "platform/user/shellapi.h"
#include "platform/user/tests/Recorder.h"

using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

// Hands back a movable block holding the string with its terminator, unlocked, as SetClipboardData
// wants it. A successful SetClipboardData takes the block over, so callers must not free it
// afterwards.
HGLOBAL Text(const wchar_t* text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(block), text, bytes);
  GlobalUnlock(block);
  return block;
}

TEST(Clipboard, TextRoundTripsWithTheOtherWidthMadeOnRequest) {
  Recorder rec;
  HWND owner = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  HWND listener = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  ASSERT_TRUE(AddClipboardFormatListener(listener));
  // This has to run before OpenClipboard: it checks that setting data is refused while the
  // clipboard is closed. The last error is read straight after, before another call can replace
  // it.
  EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT, Text(L"x")));  // not open
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  DWORD before = GetClipboardSequenceNumber();
  ASSERT_TRUE(OpenClipboard(owner));
  // Emptying is what makes the window given to OpenClipboard the owner; opening alone does not.
  // The ownership outlasts CloseClipboard, as the owner check below expects.
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, Text(L"héllo wörld")));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_GT(GetClipboardSequenceNumber(), before);
  EXPECT_EQ(GetClipboardOwner(), owner);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // Only CF_UNICODETEXT was set. CF_TEXT counts as available because it can be made from the wide
  // text when somebody asks for it.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
  PumpMessages();
  // The listener is told through its message queue, so the count means something only after
  // pumping. Emptying and setting within one open clipboard add up to one notice, not two.
  EXPECT_EQ(rec.Count(listener, WM_CLIPBOARDUPDATE), 1u);

  // Reading needs no owner window. The handles GetClipboardData returns stay the clipboard's, so
  // the test locks and unlocks them but never frees them.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(wide);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(wide)), L"héllo wörld");
  GlobalUnlock(wide);
  HANDLE narrow = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(narrow);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "h\xC3\xA9llo w\xC3\xB6rld");  // the UTF-8 code page
  GlobalUnlock(narrow);
  CloseClipboard();

  UINT html = RegisterClipboardFormatW(L"HTML Format");
  // Registered formats get numbers from 0xC000 up, apart from the predefined ones such as CF_TEXT.
  EXPECT_GE(html, 0xC000u);
  // Names are matched without regard to case, and the spelling registered first is the one given
  // back below. Its length of 11 leaves out the terminator.
  EXPECT_EQ(RegisterClipboardFormatW(L"html format"), html);
  wchar_t name[32];
  EXPECT_EQ(GetClipboardFormatNameW(html, name, 32), 11);
  EXPECT_STREQ(name, L"HTML Format");
  DestroyWindow(owner);
  DestroyWindow(listener);
}

TEST(Clipboard, DelayedRenderingAsksTheOwner) {
  Recorder rec;
  HWND owner = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  // The owner supplies the text while the clipboard is still open from the test body, so the
  // handler sets the data without opening or emptying it; emptying would drop the very promise
  // being met.
  rec.OnMessage([](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
    if (msg == WM_RENDERFORMAT && wParam == CF_UNICODETEXT) SetClipboardData(CF_UNICODETEXT, Text(L"late"));
    return false;
  });
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  // A null handle promises the format instead of delivering it. The call returns the handle it was
  // given, so null says nothing about success here and the last error has to tell.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The request makes the owner render before it returns: no messages are pumped in this test, yet
  // the handler has run once and the text is there.
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(data);
  EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(data)), L"late");
  GlobalUnlock(data);
  EXPECT_EQ(rec.Count(owner, WM_RENDERFORMAT), 1u);
  // A new owner empties it: the old one hears of it.
  HWND next = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  // The clipboard has been open for the old owner since the start of the test, and has to be
  // closed before the next window can open it.
  CloseClipboard();
  OpenClipboard(next);
  EmptyClipboard();
  CloseClipboard();
  // EmptyClipboard reaches the old owner directly, without pumping. The promised format goes with
  // the rest, so CF_UNICODETEXT is no longer on offer.
  EXPECT_EQ(rec.Count(owner, WM_DESTROYCLIPBOARD), 1u);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  DestroyWindow(owner);
  DestroyWindow(next);
}

TEST(DroppedFiles, ReachTheWindowThatAcceptsThem) {
  Recorder rec;
  HWND top = rec.Create(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
  // On screen the child covers 110 to 160 both ways, so the drop at (120, 120) lies over it. As it
  // does not accept files, the search goes on to its parent.
  HWND child = rec.Create(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
  EXPECT_FALSE(qmv::platform::user::DropFiles(POINT{120, 120}, {L"/tmp/a.flac"}));  // nobody accepts
  DragAcceptFiles(top, TRUE);
  ASSERT_TRUE(qmv::platform::user::DropFiles(POINT{120, 120}, {L"/music/a.flac", L"Z:\\music\\b c.wav"}));
  HDROP drop = nullptr;
  // The handler only keeps the handle; the block lives on until DragFinish, so the test can query
  // it after the message is done.
  rec.OnMessage([&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
    if (msg != WM_DROPFILES || h != top) return false;
    drop = reinterpret_cast<HDROP>(wParam);
    *r = 0;
    return true;
  });
  PumpMessages();
  ASSERT_TRUE(drop);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  wchar_t name[64];
  EXPECT_EQ(DragQueryFileW(drop, 1, name, 64), 16u);
  EXPECT_STREQ(name, L"Z:\\music\\b c.wav");
  EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 13u);  // the length alone
  EXPECT_EQ(DragQueryFileW(drop, 0, name, 4), 3u);      // cut to the buffer
  EXPECT_STREQ(name, L"/mu");
  POINT at;
  EXPECT_TRUE(DragQueryPoint(drop, &at));
  // The point arrives relative to the client area: the popup has no frame and starts at 100, so
  // screen x 120 becomes 20.
  EXPECT_EQ(at.x, 20);
  DragFinish(drop);
  EXPECT_FALSE(rec.Has(child, WM_DROPFILES));
  DestroyWindow(top);
}

// A DROPFILES block another program made: its names are read within the
// block, wherever its list starts, and a block too short for its head has no
// files and no point.
TEST(DroppedFiles, BlocksMadeElsewhereAreReadWithinTheirSize) {
  const size_t head = sizeof(DROPFILES);
  struct Case {
    const char* what;
    size_t size;        // of the block
    DWORD pFiles;       // where the list starts
    // Lists with inner terminators are built with an explicit length, as a plain literal would
    // stop at the first one: "/a.wav", "/b.wav", their two terminators and the closing one make 6
    // + 6 + 3 = 15 characters.
    std::wstring list;  // written there (cut to the block)
    UINT count;
    // Null marks a block too short for its head, where the point must be refused too. An empty
    // string means the head is whole but no name can be read.
    const wchar_t* first;
  } cases[] = {
      {"two names", head + 32 * sizeof(wchar_t), DWORD(head), std::wstring(L"/a.wav\0/b.wav\0\0", 15), 2, L"/a.wav"},
      {"list not aligned", head + 1 + 16 * sizeof(wchar_t), DWORD(head + 1), std::wstring(L"/odd.flac\0\0", 11), 1,
       L"/odd.flac"},
      {"no final empty name", head + 4 * sizeof(wchar_t), DWORD(head), L"/end", 1, L"/end"},
      {"size not whole characters", head + 3 * sizeof(wchar_t) + 3, DWORD(head), L"/ab", 1, L"/ab"},
      {"list past the end", head + 8, DWORD(head + 64), L"", 0, L""},
      {"head cut short", head - 4, 0, L"", 0, nullptr},
  };
  for (const Case& c : cases) {
    // Bytes the list does not reach are zero, so what an earlier use left in memory cannot change
    // the names or the count.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.size);
    ASSERT_TRUE(block) << c.what;
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    // Writing the head into the shorter block would itself run past the end.
    if (c.size >= head) {
      DROPFILES d{};
      d.pFiles = c.pFiles;
      d.pt = POINT{7, 9};
      d.fWide = TRUE;
      std::memcpy(bytes, &d, head);
      // Guards the subtraction below: with the list at head + 64 in a block of head + 8 bytes, the
      // unsigned difference would wrap and the copy would not be cut.
      if (c.pFiles < c.size) {
        std::memcpy(bytes + c.pFiles, c.list.data(), std::min(c.list.size() * sizeof(wchar_t), c.size - c.pFiles));
      }
    }
    GlobalUnlock(block);
    auto drop = static_cast<HDROP>(block);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), c.count) << c.what;
    wchar_t name[32] = L"untouched";
    // The index equal to the count is the first one past the list; for the cases without files
    // that is index 0.
    EXPECT_EQ(DragQueryFileW(drop, c.count, name, 32), 0u) << c.what;  // past the last
    if (c.count) {
      EXPECT_EQ(DragQueryFileW(drop, 0, name, 32), wcslen(c.first)) << c.what;
      EXPECT_STREQ(name, c.first) << c.what;
    }
    POINT at{};
    // The head was zeroed before its fields were set, so the point counts as inside the client
    // area and the answer is TRUE.
    EXPECT_EQ(DragQueryPoint(drop, &at), c.first ? TRUE : FALSE) << c.what;
    EXPECT_EQ(at.x, c.first ? 7 : 0) << c.what;
    DragFinish(drop);
  }
}

TEST(SystemParameters, AnswerWhatTheSuiteReads) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.bottom, 1040);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  EXPECT_STREQ(metrics.lfMessageFont.lfFaceName, L"Segoe UI");
  EXPECT_EQ(metrics.lfMessageFont.lfHeight, -12);
  EXPECT_EQ(metrics.iScrollWidth, 17);
  // 192 DPI is twice the base of 96, so the values read above double: -12 becomes -24 and 17
  // becomes 34.
  ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 192));
  EXPECT_EQ(metrics.lfMessageFont.lfHeight, -24);
  EXPECT_EQ(metrics.iScrollWidth, 34);

  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  ANIMATIONINFO animation{sizeof animation, 0};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETANIMATION, sizeof animation, &animation, SPIF_SENDCHANGE));
  // Overwritten so that the 0 expected below can only come from the stored setting, not from what
  // this structure held before.
  animation.iMinAnimate = 7;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETANIMATION, sizeof animation, &animation, 0));
  EXPECT_EQ(animation.iMinAnimate, 0);
  // Only the setting call passed SPIF_SENDCHANGE, so reading the value back adds no second
  // message.
  EXPECT_EQ(rec.Count(hwnd, WM_SETTINGCHANGE), 1u);
  BOOL active = TRUE;
  // The new value travels in the second argument when setting and comes back through the pointer
  // when reading. `active` starts as TRUE so that a call that writes nothing is noticed.
  SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  EXPECT_FALSE(active);
  EXPECT_FALSE(SystemParametersInfoW(0x7777, 0, &active, 0));  // unknown parameters fail
  DestroyWindow(hwnd);
}

TEST(PowerAndSession, RequestsAreKeptAndThereIsNoInputMethod) {
  // Each call returns the state before it, so this expects a thread that has asked for nothing
  // yet. The ES_CONTINUOUS call below drops the requests again for whatever runs next on this
  // thread.
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
  EXPECT_EQ(qmv::platform::user::CurrentExecutionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  // Zero is the failure answer; a successful call returns the previous state, which here would
  // include ES_CONTINUOUS.
  EXPECT_EQ(SetThreadExecutionState(0x100), 0u);
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPED, 0, 0, 10, 10);
  EXPECT_TRUE(WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION));
  EXPECT_TRUE(qmv::platform::user::IsSessionNotificationRegistered(hwnd));
  EXPECT_TRUE(WTSUnRegisterSessionNotification(hwnd));
  EXPECT_FALSE(WTSRegisterSessionNotification(hwnd, 5));
  EXPECT_EQ(ImmGetContext(hwnd), nullptr);
  EXPECT_EQ(ImmAssociateContext(hwnd, nullptr), nullptr);
  // US English without an input method: nothing opens, reconverts or moves.
  HKL layout = GetKeyboardLayout(0);
  EXPECT_EQ(LOWORD(reinterpret_cast<ULONG_PTR>(layout)), 0x0409);
  EXPECT_FALSE(ImmIsIME(layout));
  EXPECT_EQ(ImmGetProperty(layout, IGP_SETCOMPSTR), 0u);
  // Null is what ImmGetContext gave above, so these calls see what a caller passing that result on
  // would pass.
  EXPECT_FALSE(ImmGetOpenStatus(nullptr));
  EXPECT_FALSE(ImmSetOpenStatus(nullptr, TRUE));
  COMPOSITIONFORM form{CFS_POINT, {1, 2}, {}};
  EXPECT_FALSE(ImmSetCompositionWindow(nullptr, &form));
  EXPECT_FALSE(ImmSetCompositionStringW(nullptr, SCS_SETRECONVERTSTRING, nullptr, 0, nullptr, 0));
  DestroyWindow(hwnd);
}

}  // namespace
