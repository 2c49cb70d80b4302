// CWnd over user32: the creation hook attaches the object before the first
// message, subclassing puts the object in front of a window's own procedure,
// the handle maps, destruction and the modal loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/user/Desktop.h"

namespace {

// Small CWnd subclasses record or answer messages, and the tests compare what reached the object
// with what user32 reports about the handle. CRecordingWnd watches creation and destruction,
// CSubclass stands in front of OriginalProc, CModal ends its own loop from idle work, and CBar
// takes a strip of its parent. Their handlers are reached through message maps, so a handler needs
// both its declaration and a map entry. Return values are chosen so that a single number tells
// which procedures took part.
class CRecordingWnd : public CWnd {
 public:
  std::vector<UINT> seen;  // messages that reached the object, in order
  bool attachedAtCreate = false;
  // A count rather than a flag, so that a second notification for one window would show.
  int postNcDestroy = 0;
  BOOL m_failCreate = FALSE;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Recorded before dispatch, so a message is listed even when handling it ends the window, as
    // with WM_NCDESTROY.
    seen.push_back(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  void PostNcDestroy() override { ++postNcDestroy; }
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct) {
    attachedAtCreate = FromHandlePermanent(m_hWnd) == this;
    // Answering WM_CREATE with -1 makes the system destroy the half-made window and creation
    // return null.
    if (m_failCreate) return -1;
    return CWnd::OnCreate(lpCreateStruct);
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRecordingWnd, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

// Loading the framework (and the libraries under it) decides nothing about the
// desktop session before main: a test keeps its private desktop folder.
TEST(Wnd, LoadingTheFrameworkLeavesTheDesktopFolderToTheProgram) {
  const char* own = std::getenv("QMV_DESKTOP_DIR");
  // Asserted first, because building a std::string from a null pointer below would be undefined.
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(qmv::platform::user::DesktopFolder(), std::string(own));
}

TEST(Wnd, CreationAttachesBeforeTheFirstMessageAndDestructionDetaches) {
  CRecordingWnd wnd;
  // A null class name selects the framework's own class, which the check further down sees as
  // "AfxWnd".
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"w", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr));
  ASSERT_FALSE(wnd.seen.empty());
  // The window's very first messages already came through the object.
  EXPECT_TRUE(wnd.seen.front() == WM_GETMINMAXINFO || wnd.seen.front() == WM_NCCREATE) << wnd.seen.front();
  auto nccreate = std::find(wnd.seen.begin(), wnd.seen.end(), static_cast<UINT>(WM_NCCREATE));
  auto create = std::find(wnd.seen.begin(), wnd.seen.end(), static_cast<UINT>(WM_CREATE));
  // A missing WM_NCCREATE would leave its iterator at the end, which cannot be below create, so
  // this one condition proves presence and order of both.
  EXPECT_TRUE(nccreate < create && create != wnd.seen.end());
  EXPECT_TRUE(wnd.attachedAtCreate);
  EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
  wchar_t cls[16];
  ::GetClassNameW(wnd.m_hWnd, cls, 16);
  EXPECT_STREQ(cls, L"AfxWnd");
  // Windows served by the framework's procedure answer this query with 1.
  EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_QUERYAFXWNDPROC, 0, 0), 1);

  // Copied beforehand because DestroyWindow clears m_hWnd, and the old value is still needed to
  // ask user32 and the map about it.
  HWND hWnd = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(wnd.postNcDestroy, 1);
  EXPECT_FALSE(::IsWindow(hWnd));
  EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
  EXPECT_EQ(wnd.seen.back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST(Wnd, AFailedCreateLeavesNoWindowAttached) {
  CRecordingWnd wnd;
  wnd.m_failCreate = TRUE;
  EXPECT_FALSE(wnd.CreateEx(0, nullptr, L"w", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  // The window existed briefly before WM_CREATE refused it, so the object still hears of its end
  // exactly once.
  EXPECT_EQ(wnd.postNcDestroy, 1);
  // A class that does not exist: no window, no hook left behind.
  CRecordingWnd none;
  EXPECT_FALSE(none.CreateEx(0, L"NoSuchClass", L"w", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  // A creation hook still waiting for the failed object would catch this window instead; the empty
  // log of the failed one and the map entry of this one rule that out.
  CRecordingWnd next;
  ASSERT_TRUE(next.CreateEx(0, nullptr, L"n", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_TRUE(none.seen.empty());
  EXPECT_EQ(CWnd::FromHandlePermanent(next.m_hWnd), &next);
}

TEST(Wnd, DestroyingTheObjectDestroysItsWindow) {
  HWND hWnd;
  {
    // The inner scope runs the destructor while the copied handle stays readable outside.
    CRecordingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"w", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
    hWnd = wnd.m_hWnd;
  }
  EXPECT_FALSE(::IsWindow(hWnd));
}

// A window procedure of its own, to subclass.
int g_originalCalls = 0;
// Answers WM_APP with 10 + wParam, a value that shows in the result whether this procedure was
// reached, and counts those calls.
LRESULT CALLBACK OriginalProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) {
    ++g_originalCalls;
    return 10 + static_cast<LRESULT>(wParam);
  }
  return ::DefWindowProcW(hWnd, msg, wParam, lParam);
}

class CSubclass : public CWnd {
 public:
  int preSubclass = 0;
  void PreSubclassWindow() override { ++preSubclass; }
  // Default() passes the current message to the procedure that was there before. For wParam 2 that
  // yields 12, and the 100 added here makes 112, so both parts show in one result.
  afx_msg LRESULT OnApp(WPARAM wParam, LPARAM lParam) {
    // Ours first, then the window's own procedure.
    return 100 + Default() + static_cast<LRESULT>(lParam) * 0 + static_cast<LRESULT>(wParam) * 0;
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSubclass, CWnd)
ON_MESSAGE(WM_APP, &CSubclass::OnApp)
END_MESSAGE_MAP()

TEST(Wnd, SubclassingPutsTheObjectInFrontOfTheWindowsProcedure) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &OriginalProc;
  wc.lpszClassName = L"QmvMfcOriginal";
  ASSERT_TRUE(::RegisterClassW(&wc));
  HWND hWnd =
      ::CreateWindowExW(0, L"QmvMfcOriginal", L"o", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hWnd);
  // Before subclassing, the window's own procedure answers alone: 10 + 1 = 11.
  EXPECT_EQ(::SendMessageW(hWnd, WM_APP, 1, 0), 11);

  CSubclass sub;
  ASSERT_TRUE(sub.SubclassWindow(hWnd));
  EXPECT_EQ(sub.preSubclass, 1);
  EXPECT_FALSE(sub.SubclassWindow(hWnd));  // one window per object
  EXPECT_EQ(::SendMessageW(hWnd, WM_APP, 2, 0), 112);
  // One call came before subclassing and one arrived through Default().
  EXPECT_EQ(g_originalCalls, 2);

  EXPECT_EQ(sub.UnsubclassWindow(), hWnd);
  EXPECT_EQ(sub.m_hWnd, nullptr);
  EXPECT_EQ(::SendMessageW(hWnd, WM_APP, 3, 0), 13);
  // Taking the object away must put the original procedure back, not merely drop the map entry.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)), &OriginalProc);
  ::DestroyWindow(hWnd);
}

TEST(Wnd, SubclassDlgItemFindsTheChildById) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"p", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
  // For a child window the menu argument carries the control id. The class name is known by now
  // because creating the parent registered it.
  HWND child = ::CreateWindowExW(0, L"AfxWnd", L"c", WS_CHILD, 0, 0, 5, 5, parent.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(42)), nullptr, nullptr);
  CSubclass sub;
  // No child has id 43, so the call fails and leaves the object free to be attached by the next
  // line.
  EXPECT_FALSE(sub.SubclassDlgItem(43, &parent));
  ASSERT_TRUE(sub.SubclassDlgItem(42, &parent));
  EXPECT_EQ(sub.m_hWnd, child);
  // The lookup returns the attached object itself rather than a temporary wrapper.
  EXPECT_EQ(parent.GetDlgItem(42), &sub);
}

// Reading a child's text through the parent wraps the child for a moment; the
// object the program subclassed it with must still get its messages after.
TEST(Wnd, ASecondWrapperLettingGoLeavesTheSubclassingObjectInPlace) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &OriginalProc;
  wc.lpszClassName = L"QmvMfcOriginalChild";
  ASSERT_TRUE(::RegisterClassW(&wc));
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"p", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
  HWND child = ::CreateWindowExW(0, L"QmvMfcOriginalChild", L"12", WS_CHILD, 0, 0, 5, 5, parent.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(42)), nullptr, nullptr);
  ASSERT_TRUE(child);
  CSubclass sub;
  ASSERT_TRUE(sub.SubclassWindow(child));
  CString text;
  // The result is the number of characters copied, two for "12".
  EXPECT_EQ(parent.GetDlgItemText(42, text), 2);
  BOOL read = FALSE;
  EXPECT_EQ(parent.GetDlgItemInt(42, &read, TRUE), 12u);
  EXPECT_TRUE(read);
  { CWnd passing(child); }
  EXPECT_EQ(CWnd::FromHandlePermanent(child), &sub);
  // 10 + 4 from the window's own procedure plus 100 from OnApp: the object is still in front of
  // it.
  EXPECT_EQ(::SendMessageW(child, WM_APP, 4, 0), 114);
  // The object's own Detach still lets go of its window.
  EXPECT_EQ(sub.UnsubclassWindow(), child);
  EXPECT_EQ(CWnd::FromHandlePermanent(child), nullptr);
  // Without the 100, the original procedure answers alone again.
  EXPECT_EQ(::SendMessageW(child, WM_APP, 5, 0), 15);
}

TEST(Wnd, TemporaryObjectsLastUntilTheMapIsCleared) {
  HWND hWnd = ::CreateWindowExW(0, L"AfxWnd", L"t", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // When this test runs by itself nothing has registered "AfxWnd" yet, so the first attempt can
  // fail; creating any framework window registers it.
  if (!hWnd) {
    CWnd registerClass;  // the framework registers its class on first use
    registerClass.CreateEx(0, nullptr, L"r", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr);
    hWnd = ::CreateWindowExW(0, L"AfxWnd", L"t", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ASSERT_TRUE(hWnd);
  EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
  CWnd* temp = CWnd::FromHandle(hWnd);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->m_hWnd, hWnd);
  // Asking again while the temporary map is intact yields the same wrapper, not a second one.
  EXPECT_EQ(CWnd::FromHandle(hWnd), temp);
  CString text;
  temp->GetWindowText(text);
  EXPECT_EQ(text, L"t");
  // The pointer in temp dies with the map and must not be used after this call.
  CWnd::DeleteTempMap();
  // The window itself stays; only its wrapper went.
  EXPECT_TRUE(::IsWindow(hWnd));
  EXPECT_EQ(CWnd::FromHandle(hWnd)->m_hWnd, hWnd);
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
  EXPECT_EQ(qmv::mfc::Hwnd(nullptr), nullptr);
  ::DestroyWindow(hWnd);
}

TEST(Wnd, DialogItemHelpersReadAndWriteNumbers) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"p", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr));
  CWnd edit;
  ASSERT_TRUE(edit.Create(nullptr, L"", 0, CRect(0, 0, 5, 5), &parent, 7));
  struct Case {
    const wchar_t* text;
    BOOL bSigned;
    BOOL ok;
    UINT value;
  } cases[] = {
      {L"42", TRUE, TRUE, 42},
      {L"  -17 ", TRUE, TRUE, static_cast<UINT>(-17)},
      {L"-17", FALSE, FALSE, 0},
      {L"12x", TRUE, FALSE, 0},
      {L"4294967295", FALSE, TRUE, 0xFFFFFFFFu},
      {L"4294967296", FALSE, FALSE, 0},
      {L"2147483648", TRUE, FALSE, 0},
      {L"", TRUE, FALSE, 0},
  };
  for (const Case& c : cases) {
    parent.SetDlgItemText(7, c.text);
    // Preset to a value that is neither TRUE nor FALSE, so a call that left it unwritten would be
    // noticed.
    BOOL ok = -1;
    // Surrounding blanks are accepted, trailing letters and empty text are not. The limits follow
    // the sign flag: 4294967295 fits an unsigned value, one more does not, and 2147483648 is one
    // past the largest signed value.
    EXPECT_EQ(parent.GetDlgItemInt(7, &ok, c.bSigned), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  parent.SetDlgItemInt(7, static_cast<UINT>(-5), TRUE);
  CString text;
  parent.GetDlgItemText(7, text);
  EXPECT_EQ(text, L"-5");
}

class CModal : public CWnd {
 public:
  int kicks = 0;
  // lCount counts the idle calls in the current idle stretch, and a nonzero result asks for
  // another. Counts 0 and 1 ask for more, count 2 stops.
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM lCount) {
    ++kicks;
    // The posted message leads to OnApp, which ends the loop; without it the loop would wait with
    // nothing to do.
    if (lCount == 0) PostMessage(WM_APP);  // some work arrives
    return lCount < 2;
  }
  afx_msg LRESULT OnApp(WPARAM, LPARAM) {
    // The value given here becomes the result of RunModalLoop.
    EndModalLoop(7);
    return 0;
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CModal, CWnd)
ON_MESSAGE(WM_KICKIDLE, &CModal::OnKickIdle)
ON_MESSAGE(WM_APP, &CModal::OnApp)
END_MESSAGE_MAP()

TEST(Wnd, ModalLoopRunsIdleUntilEndModalLoop) {
  CModal modal;
  ASSERT_TRUE(modal.CreateEx(0, nullptr, L"m", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(modal.RunModalLoop(0), 7);
  EXPECT_GE(modal.kicks, 1);
  EXPECT_FALSE(modal.ContinueModal());
}

// Bars lay themselves out in WM_SIZEPARENT; the pane takes what is left.
class CBar : public CWnd {
 public:
  int height = 10;
  // Takes a strip from the top of the space still free and shrinks that space for the next bar.
  // From (0, 0, 100, 80) the first bar takes rows 0 to 10 and the second, 5 high, rows 10 to 15.
  afx_msg LRESULT OnSizeParent(WPARAM, LPARAM lParam) {
    auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
    CRect rect(layout->rect.left, layout->rect.top, layout->rect.right, layout->rect.top + height);
    layout->rect.top += height;
    layout->sizeTotal.cy += height;
    AfxRepositionWindow(layout, m_hWnd, &rect);
    return 0;
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBar, CWnd)
ON_MESSAGE(WM_SIZEPARENT, &CBar::OnSizeParent)
END_MESSAGE_MAP()

TEST(Wnd, RepositionBarsGivesThePaneWhatTheBarsLeave) {
  CWnd frame;
  // A popup without border or caption has a client area as large as the window, which makes the
  // expected numbers exact.
  ASSERT_TRUE(frame.CreateEx(0, nullptr, L"f", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr));
  CBar top, second;
  second.height = 5;
  // Bars are found by id, so both ids must lie in the range 0xE800 to 0xE8FF passed to
  // RepositionBars.
  ASSERT_TRUE(top.Create(nullptr, L"", WS_VISIBLE, CRect(0, 0, 1, 1), &frame, 0xE800));
  ASSERT_TRUE(second.Create(nullptr, L"", WS_VISIBLE, CRect(0, 0, 1, 1), &frame, 0xE801));
  CWnd pane;
  ASSERT_TRUE(pane.Create(nullptr, L"", WS_VISIBLE, CRect(0, 0, 1, 1), &frame, AFX_IDW_PANE_FIRST));

  CRect query;
  // The query only reports what would be left for the pane, 80 - 10 - 5 = 65 rows; the second call
  // does the moving.
  frame.RepositionBars(0xE800, 0xE8FF, AFX_IDW_PANE_FIRST, reposQuery, &query);
  EXPECT_EQ(query, CRect(0, 15, 100, 80));
  frame.RepositionBars(0xE800, 0xE8FF, AFX_IDW_PANE_FIRST);
  CRect rect;
  top.GetWindowRect(&rect);
  frame.ScreenToClient(&rect);
  EXPECT_EQ(rect, CRect(0, 0, 100, 10));
  second.GetWindowRect(&rect);
  frame.ScreenToClient(&rect);
  EXPECT_EQ(rect, CRect(0, 10, 100, 15));
  pane.GetWindowRect(&rect);
  frame.ScreenToClient(&rect);
  EXPECT_EQ(rect, CRect(0, 15, 100, 80));
}

}  // namespace
