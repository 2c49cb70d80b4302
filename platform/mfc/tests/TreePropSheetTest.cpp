// The tree-navigated sheet: the tree is built from the page captions, a
// node shows its page inside the frame under a caption line, a group node
// shows its first page, the tree follows pages changed another way, and a
// page that refuses to be left keeps the tree on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/mfc/TreePropSheet.h"
#include "platform/mfc/tests/TestTemplate.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace {

using qmv::mfc::testing::Template;

// The tests drive real sheet windows through CTreePropSheet's public calls and read the outcome
// back from the tree control, the frame and the pages. TreeFixture holds four pages made from one
// template and adds them in a fixed order, so indices 0 to 3 mean General, Keys, Output and
// Advanced, and the expectations rely on that order. Describe and FindItem walk the tree
// recursively, while RectIn brings window rectangles into one coordinate space for comparison.
// Tests that open a window construct a CWinApp first, and the modal one scripts itself from inside
// the sheet's message loop.
Template PageTemplate() {
  Template t(L"", 180, 100, DS_SETFONT | WS_CHILD);
  // The number in front is the dialog-template class ordinal and has to agree with the style: 0x82
  // is a static control, 0x80 a button.
  t.Item(0x82, 0xFFFF, SS_LEFT, L"Settings of this page", 8, 8, 150, 10);
  // The modal test ticks this box and exchanges its state by the id 100, so the id must change in
  // those places together.
  t.Item(0x80, 100, BS_AUTOCHECKBOX | WS_TABSTOP, L"Enabled", 8, 24, 80, 12);
  return t;
}

class CTitledPage : public CPropertyPage {
 public:
  CTitledPage(const Template& t, LPCWSTR title) { qmv::mfc::testing::UseTemplate(m_psp, t, title); }
  // Returning FALSE here is how a property page vetoes a page change; tests flip the flag while
  // the sheet is open.
  BOOL OnKillActive() override { return m_refuseLeave ? FALSE : CPropertyPage::OnKillActive(); }
  bool m_refuseLeave = false;
};

// Member order matters: the pages are built from t, so it comes first, and the sheet comes last so
// that it is destroyed while its pages still exist.
struct TreeFixture {
  Template t = PageTemplate();
  CTitledPage general{t, L"Player::General"};
  CTitledPage keys{t, L"Player::Keys"};
  CTitledPage output{t, L"Playback::Output"};
  CTitledPage advanced{t, L"Advanced"};
  CTreePropSheet sheet{L"Options"};
  TreeFixture(UINT start = 0) {
    // The order of this list gives the pages their indices, which the tree stores as node data.
    for (CTitledPage* page : {&general, &keys, &output, &advanced}) sheet.AddPage(page);
    sheet.SetTreeViewMode(TRUE, TRUE, FALSE);
    // Set before a test calls Create, so that start = 2, for example, opens the sheet on Output.
    sheet.SetActivePage(static_cast<int>(start));
  }
};

// The tree as text: "name=data" in pre-order, children indented.
void Describe(CTreeCtrl* tree, HTREEITEM parent, int depth, std::vector<std::wstring>& out) {
  // Starting from TVI_ROOT lists the top-level nodes, since the root itself has no text to print.
  for (HTREEITEM h = tree->GetChildItem(parent); h; h = tree->GetNextSiblingItem(h)) {
    // The signed cast makes a group's data print as -1 instead of a huge unsigned number. Depth 1
    // gives two spaces, as in "  Keys=1".
    out.push_back(std::wstring(depth * 2, L' ') + tree->GetItemText(h).GetString() + L"=" +
                  std::to_wstring(static_cast<LONG_PTR>(tree->GetItemData(h))));
    Describe(tree, h, depth + 1, out);
  }
}

// Depth-first search that returns the first node with exactly this text, or null when there is
// none.
HTREEITEM FindItem(CTreeCtrl* tree, HTREEITEM parent, LPCWSTR text) {
  for (HTREEITEM h = tree->GetChildItem(parent); h; h = tree->GetNextSiblingItem(h)) {
    if (tree->GetItemText(h) == text) return h;
    if (HTREEITEM found = FindItem(tree, h, text)) return found;
  }
  return nullptr;
}

// Both corners are moved from screen to the parent's client coordinates, so rectangles of
// different children can be compared directly.
CRect RectIn(CWnd& parent, HWND child) {
  CRect rect;
  ::GetWindowRect(child, &rect);
  parent.ScreenToClient(&rect);
  return rect;
}

TEST(TreePropSheet, TheTreeIsBuiltFromThePageCaptions) {
  CWinApp app(L"QmvTreeSheetTest");
  TreeFixture f;
  ASSERT_TRUE(f.sheet.Create());
  CTreeCtrl* tree = f.sheet.GetPageTreeControl();
  ASSERT_NE(tree, nullptr);
  std::vector<std::wstring> shape;
  Describe(tree, TVI_ROOT, 0, shape);
  // The two Player captions share one group node. Groups carry -1 because they stand for no page
  // of their own, and Advanced has no "::" and so sits at the top level.
  EXPECT_EQ(shape, (std::vector<std::wstring>{L"Player=-1", L"  General=0", L"  Keys=1", L"Playback=-1", L"  Output=2",
                                              L"Advanced=3"}));
  // The tree is the kit's window, where the tabs were, which are hidden.
  EXPECT_EQ(tree->GetDlgCtrlID(), AFX_IDC_PAGE_TREE);
  wchar_t cls[64] = {}, name[64] = {};
  ::GetClassNameW(tree->m_hWnd, cls, 64);
  ::GetWindowTextW(tree->m_hWnd, name, 64);
  EXPECT_STREQ(cls, L"SysTreeView32");
  EXPECT_STREQ(name, L"PageTree");
  EXPECT_FALSE(f.sheet.GetTabControl()->IsWindowVisible());
  CRect treeRect = RectIn(f.sheet, tree->m_hWnd);
  // The width is 150 units at 96 DPI, scaled to the system: at 144 DPI it is 150 * 144 / 96 = 225
  // pixels.
  EXPECT_EQ(treeRect.Width(), ::MulDiv(150, static_cast<int>(::GetDpiForSystem()), 96));
  CRect frameRect = RectIn(f.sheet, f.sheet.GetFrameControl()->FrameWindow()->m_hWnd);
  EXPECT_GT(frameRect.left, treeRect.right);
  EXPECT_EQ(frameRect.top, treeRect.top);
  EXPECT_EQ(frameRect.Height(), treeRect.Height());
  // Opened at the first page, its node selected and its caption shown.
  EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), L"General");
  EXPECT_EQ(f.sheet.GetFrameControl()->GetCaption(), L"General");
  f.sheet.DestroyWindow();
}

TEST(TreePropSheet, NodesShowTheirPagesInTheFrame) {
  CWinApp app(L"QmvTreeSheetTest");
  TreeFixture f;
  ASSERT_TRUE(f.sheet.Create());
  CTreeCtrl* tree = f.sheet.GetPageTreeControl();
  CPropPageFrame* frame = f.sheet.GetFrameControl();
  struct Case {
    LPCWSTR node;
    CTitledPage* page;
    LPCWSTR caption;
  } cases[] = {
      {L"Keys", &f.keys, L"Keys"},
      {L"Playback", &f.output, L"Playback"},  // a group shows its first page
      {L"Advanced", &f.advanced, L"Advanced"},
      {L"General", &f.general, L"General"},
  };
  // The sheet opens on General, so the cases begin elsewhere and return to it last; that way each
  // selection is a real page change.
  for (const Case& c : cases) {
    HTREEITEM item = FindItem(tree, TVI_ROOT, c.node);
    ASSERT_NE(item, nullptr) << c.node;
    // The following checks read the active page without pumping messages, so the switch has to
    // finish inside this call.
    tree->SelectItem(item);
    EXPECT_EQ(f.sheet.GetActivePage(), c.page) << c.node;
    EXPECT_EQ(frame->GetCaption(), c.caption) << c.node;
    // Checked before the handle is used below, because a page gets its window when it is first
    // shown.
    ASSERT_NE(c.page->m_hWnd, nullptr) << c.node;
    EXPECT_TRUE(c.page->IsWindowVisible()) << c.node;
    // The page fills the frame below its caption line.
    CRect area = frame->CalcMsgArea();
    // CalcMsgArea answers in the frame's client coordinates, while RectIn answers in the sheet's,
    // so the area is mapped before comparing.
    frame->FrameWindow()->MapWindowPoints(&f.sheet, &area);
    EXPECT_EQ(RectIn(f.sheet, c.page->m_hWnd), area) << c.node;
    // The page area begins one pixel below the caption line, hence the + 1.
    EXPECT_EQ(area.top - RectIn(f.sheet, frame->FrameWindow()->m_hWnd).top, frame->GetCaptionHeight() + 1) << c.node;
  }
  f.sheet.DestroyWindow();
}

TEST(TreePropSheet, TheTreeFollowsPagesChangedAnotherWayAndARefusalKeepsIt) {
  CWinApp app(L"QmvTreeSheetTest");
  TreeFixture f(2);
  ASSERT_TRUE(f.sheet.Create());
  CTreeCtrl* tree = f.sheet.GetPageTreeControl();
  EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), L"Output");  // the start page

  // This goes round the tree on purpose: the selection has to catch up with a change it did not
  // start.
  ASSERT_TRUE(f.sheet.SetActivePage(&f.advanced));
  EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), L"Advanced");
  EXPECT_EQ(f.sheet.GetFrameControl()->GetCaption(), L"Advanced");

  f.advanced.m_refuseLeave = true;
  tree->SelectItem(FindItem(tree, TVI_ROOT, L"Keys"));
  EXPECT_EQ(f.sheet.GetActivePage(), &f.advanced);
  EXPECT_EQ(tree->GetItemText(tree->GetSelectedItem()), L"Advanced");
  // A null handle shows the switch was turned down before the Keys page was even created.
  EXPECT_EQ(f.keys.m_hWnd, nullptr);
  // Lifted before teardown, so the sheet closes with a page that can be left.
  f.advanced.m_refuseLeave = false;
  f.sheet.DestroyWindow();
}

TEST(TreePropSheet, CaptionsGiveTheirLastPartToTheTree) {
  struct Case {
    LPCWSTR caption;
    LPCWSTR text;
  } cases[] = {
      {L"Player::General", L"General"}, {L"A::B::C", L"C"}, {L"Plain", L"Plain"}, {L"Time: 10:00", L"Time: 10:00"}};
  // Only the double colon separates parts: "A::B::C" gives "C", while the single colons in "Time:
  // 10:00" leave the text whole.
  for (const Case& c : cases) EXPECT_EQ(CTreePropSheet::GetPageItemText(c.caption), c.text) << c.caption;
}

TEST(TreePropSheet, AModalTreeSheetNavigatesAndAppliesOnOk) {
  CWinApp app(L"QmvTreeSheetTest");
  // DoModal does not return until the sheet closes, so the steps have to run from inside the
  // sheet's own message handling.
  struct CScriptedSheet : CTreePropSheet {
    CScriptedSheet() : CTreePropSheet(L"Options") {}
    BOOL OnInitDialog() override {
      BOOL result = CTreePropSheet::OnInitDialog();
      // Posted, not sent, so the script runs from the message loop after initialisation is
      // complete.
      PostMessage(WM_APP);
      return result;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_APP) {
        CTreeCtrl* tree = GetPageTreeControl();
        tree->SelectItem(FindItem(tree, TVI_ROOT, L"Output"));
        // Kept in a member because the sheet's window is gone by the time the test can look at it.
        reached = GetActiveIndex();
        ::CheckDlgButton(GetActivePage()->m_hWnd, 100, BST_CHECKED);
        PressButton(PSBTN_OK);
        return 0;
      }
      return CTreePropSheet::WindowProc(message, wParam, lParam);
    }
    int reached = -1;
  };
  struct CCheckPage : CTitledPage {
    using CTitledPage::CTitledPage;
    // The same exchange runs in both directions: it first puts the 0 into the box, then copies the
    // ticked state back to checked when the page's data is saved.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, 100, checked); }
    int checked = 0;
  };
  Template t = PageTemplate();
  CCheckPage general(t, L"Player::General"), output(t, L"Playback::Output");
  CScriptedSheet sheet;
  sheet.AddPage(&general);
  sheet.AddPage(&output);
  sheet.SetTreeViewMode(TRUE, TRUE);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // Two pages are added here, so Output has index 1, not 2 as in the fixture.
  EXPECT_EQ(sheet.reached, 1);
  EXPECT_EQ(output.checked, 1);
  EXPECT_EQ(general.checked, 0);
}

TEST(TreePropSheet, PictureOfATreeSheet) {
  CWinApp app(L"QmvTreeSheetTest");
  TreeFixture f;
  ASSERT_TRUE(f.sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME));
  CTreeCtrl* tree = f.sheet.GetPageTreeControl();
  // Both groups are opened so that the picture shows the page nodes beneath them.
  tree->Expand(FindItem(tree, TVI_ROOT, L"Player"), TVE_EXPAND);
  tree->Expand(FindItem(tree, TVI_ROOT, L"Playback"), TVE_EXPAND);
  tree->SelectItem(FindItem(tree, TVI_ROOT, L"Keys"));
  std::string path = (qmv::testing::MakeTestDir("treesheet") / "treesheet.png").string();
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(f.sheet.m_hWnd, path));
  // An optional second copy at a place chosen by the person running the test; its result does not
  // affect the outcome.
  if (const char* keep = std::getenv("QMV_KEEP_PNG")) qmv::platform::user::SaveWindowPng(f.sheet.m_hWnd, keep);
  f.sheet.DestroyWindow();
}

}  // namespace
