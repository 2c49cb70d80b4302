// Keyboard cues: the focus rectangle and mnemonic underlines a window tree
// shows or hides, changed from any window of the tree and kept the same
// from the top-level window down.
#include <gtest/gtest.h>

#include "platform/user/InputInjector.h"
#include "platform/user/tests/Recorder.h"

using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

constexpr UINT kBoth = UISF_HIDEFOCUS | UISF_HIDEACCEL;

struct Tree {
  Recorder recorder;
  HWND top = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HWND child = recorder.Create(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top);
  HWND grandchild = recorder.Create(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, child);
  HWND sibling = recorder.Create(WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, top);
  ~Tree() { DestroyWindow(top); }
  std::vector<LRESULT> States() const {
    std::vector<LRESULT> out;
    for (HWND h : {top, child, grandchild, sibling}) out.push_back(SendMessageW(h, WM_QUERYUISTATE, 0, 0));
    return out;
  }
};

TEST(UiState, AChangeFromAnyWindowReachesTheWholeTree) {
  struct Case {
    const char* name;
    WPARAM request;
    UINT start;  // the tree's state before, set from the top
    UINT expected;
  };
  const Case cases[] = {
      {"hide focus", MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0, UISF_HIDEFOCUS},
      {"hide both", MAKEWPARAM(UIS_SET, kBoth), 0, kBoth},
      {"show accelerators", MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), kBoth, UISF_HIDEFOCUS},
      {"active", MAKEWPARAM(UIS_SET, UISF_ACTIVE), 0, UISF_ACTIVE},
      {"unknown element", MAKEWPARAM(UIS_SET, 0x10), UISF_HIDEFOCUS, UISF_HIDEFOCUS},
      {"unknown action", MAKEWPARAM(7, UISF_HIDEFOCUS), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    if (c.start) SendMessageW(tree.top, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, c.start), 0);
    ASSERT_EQ(tree.States(), std::vector<LRESULT>(4, c.start));
    tree.recorder.Clear();
    SendMessageW(tree.grandchild, WM_CHANGEUISTATE, c.request, 0);
    EXPECT_EQ(tree.States(), std::vector<LRESULT>(4, c.expected));
    // The request climbs to the top-level window, which tells every window below it.
    bool changed = c.expected != c.start;
    EXPECT_EQ(tree.recorder.Count(tree.top, WM_CHANGEUISTATE), changed ? 1u : 0u);
    EXPECT_EQ(tree.recorder.Count(tree.sibling, WM_UPDATEUISTATE), changed ? 1u : 0u);
  }
}

TEST(UiState, AnUpdateGoesDownOnlyAndNewChildrenFollowTheirParent) {
  Tree tree;
  SendMessageW(tree.child, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, kBoth), 0);
  EXPECT_EQ(tree.States(), (std::vector<LRESULT>{0, kBoth, kBoth, 0}));
  HWND late = tree.recorder.Create(WS_CHILD, 0, 0, 10, 10, tree.child);
  EXPECT_EQ(SendMessageW(late, WM_QUERYUISTATE, 0, 0), static_cast<LRESULT>(kBoth));
  HWND popup = tree.recorder.Create(WS_POPUP, 0, 0, 10, 10, tree.child);
  EXPECT_EQ(SendMessageW(popup, WM_QUERYUISTATE, 0, 0), 0);
  DestroyWindow(popup);
}

TEST(UiState, InitializingFollowsTheLastInput) {
  Tree tree;
  SetForegroundWindow(tree.top);
  SetFocus(tree.child);
  PumpMessages();
  // After a mouse press the cues hide...
  qmv::platform::user::ClickAt(qmv::platform::user::ClientPointToScreen(tree.child, 5, 5));
  PumpMessages();
  SendMessageW(tree.child, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, kBoth), 0);
  EXPECT_EQ(tree.States(), std::vector<LRESULT>(4, kBoth));
  // ...and after a key they show.
  qmv::platform::user::PressKey(VK_SHIFT);
  PumpMessages();
  SendMessageW(tree.child, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, kBoth), 0);
  EXPECT_EQ(tree.States(), std::vector<LRESULT>(4, 0));
}

}  // namespace
