// The resizable kit: anchored controls follow the dialog's size, the grip
// sits in the corner, the smallest size is the first one, the placement
// comes back from the profile, controls answer the layout's question, and a
// resizable sheet gives its page the tab's area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/mfc/ResizableDialog.h"
#include "platform/mfc/ResizablePage.h"
#include "platform/mfc/ResizableSheet.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/tests/TestTemplate.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace {

using qmv::mfc::testing::Template;

// Creates modeless dialogs and a sheet, changes their size or placement and compares the resulting
// rectangles, pixels and profile strings with expected ones. The dialog tests share one template
// and one table of anchors; CLayoutDlg applies the table in OnInitDialog, and later resizing moves
// the controls from the positions they had then. Derived dialogs add saving: destroying the window
// writes the placement to the profile, and a second dialog reads it back. The sheet test follows a
// size change from the sheet through the tab to the page and its edit. Windows are destroyed
// explicitly, before the objects that wrap them leave scope.
constexpr int IDC_LIST = 200;
constexpr int IDC_EDIT = 201;
constexpr int IDC_MIDDLE = 202;
constexpr int IDC_GROUP = 203;

// The list lies wholly inside the group box: 10 to 150 across within 6 to 156, and 34 to 90 down
// within 24 to 94, in dialog units. The clipping test relies on the strip this leaves at the
// group's left edge.
Template LayoutTemplate() {
  Template t(L"Resizable", 200, 120);
  t.Item(0x81, IDC_EDIT, WS_BORDER | WS_TABSTOP, L"name", 10, 8, 120, 12);
  t.Item(0x80, IDC_GROUP, BS_GROUPBOX, L"Items", 6, 24, 150, 70);
  t.Item(0x83, IDC_LIST, WS_BORDER | LBS_NOTIFY, L"", 10, 34, 140, 56);
  t.Item(0x80, IDC_MIDDLE, BS_PUSHBUTTON, L"Mid", 160, 50, 30, 14);
  t.Item(0x80, IDOK, BS_DEFPUSHBUTTON, L"OK", 90, 100, 50, 14);
  t.Item(0x80, IDCANCEL, BS_PUSHBUTTON, L"Cancel", 145, 100, 50, 14);
  return t;
}

// Ties a control's top-left corner to tl and its bottom-right corner to br, both as percentages of
// the dialog's growth. NOANCHOR for br means the second corner follows tl, so the control moves
// without changing size.
struct Anchors {
  int id;
  ANCHOR tl;
  ANCHOR br;
};

// The order matters: positions are recorded by index, and the first test takes entry 4 as the OK
// button.
constexpr Anchors kAnchors[] = {
    {IDC_EDIT, TOP_LEFT, TOP_RIGHT},      {IDC_GROUP, TOP_LEFT, BOTTOM_RIGHT}, {IDC_LIST, TOP_LEFT, BOTTOM_RIGHT},
    {IDC_MIDDLE, MIDDLE_RIGHT, NOANCHOR}, {IDOK, BOTTOM_RIGHT, NOANCHOR},      {IDCANCEL, BOTTOM_CENTER, BOTTOM_RIGHT},
};

class CLayoutDlg : public CResizableDialog {
 public:
  // The base class goes first. The anchors follow while the dialog still has its template size,
  // which becomes the size that later growth is measured from.
  BOOL OnInitDialog() override {
    CResizableDialog::OnInitDialog();
    for (const Anchors& a : kAnchors) AddAnchor(static_cast<UINT>(a.id), a.tl, a.br);
    return TRUE;
  }
};

CRect ChildRect(CWnd& parent, int id) {
  CRect rect;
  parent.GetDlgItem(id)->GetWindowRect(&rect);
  parent.ScreenToClient(&rect);
  return rect;
}

TEST(Resizable, AnchoredControlsFollowTheirPointsOfTheDialog) {
  CWinApp app(L"QmvResizableTest");
  Template t = LayoutTemplate();
  CLayoutDlg dlg;
  ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
  EXPECT_TRUE(dlg.GetStyle() & WS_THICKFRAME);
  std::vector<CRect> before;
  for (const Anchors& a : kAnchors) before.push_back(ChildRect(dlg, a.id));
  CRect window;
  dlg.GetWindowRect(&window);
  // Both amounts halve without a remainder, so the expected positions are exact. The middle
  // button, anchored at 100% across and 50% down, moves by 120 and 40; the cancel button's left
  // edge moves by 60 and its right edge by 120, so it grows 60 wider.
  constexpr int dx = 120, dy = 80;
  dlg.SetWindowPos(nullptr, 0, 0, window.Width() + dx, window.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
  for (size_t i = 0; i < std::size(kAnchors); ++i) {
    const Anchors& a = kAnchors[i];
    ANCHOR br = a.br == NOANCHOR ? a.tl : a.br;
    CRect expected(before[i].left + dx * a.tl.cx / 100, before[i].top + dy * a.tl.cy / 100,
                   before[i].right + dx * br.cx / 100, before[i].bottom + dy * br.cy / 100);
    EXPECT_EQ(ChildRect(dlg, a.id), expected) << "control " << a.id;
  }
  // Back to the first size, everything is where it was.
  dlg.SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER);
  for (size_t i = 0; i < std::size(kAnchors); ++i) EXPECT_EQ(ChildRect(dlg, kAnchors[i].id), before[i]);

  // A control no longer anchored stays put.
  EXPECT_TRUE(dlg.RemoveAnchor(static_cast<UINT>(IDOK)));
  dlg.SetWindowPos(nullptr, 0, 0, window.Width() + dx, window.Height(), SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(ChildRect(dlg, IDOK), before[4]);
  dlg.DestroyWindow();
}

// A grip that does not cover its whole square shows the dialog's own
// background there, whatever colour the dialog paints.
TEST(Resizable, TheGripShowsTheDialogsBackgroundWhereItDoesNotPaint) {
  CWinApp app(L"QmvResizableTest");
  struct Tinted : CLayoutDlg {
    CBrush tint{RGB(0xC0, 0x10, 0x10)};
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_CTLCOLORDLG) return reinterpret_cast<LRESULT>(tint.GetSafeHandle());
      return CLayoutDlg::WindowProc(message, wParam, lParam);
    }
  };
  Template t = LayoutTemplate();
  struct Case {
    bool transparent, triangular;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    Tinted dlg;
    ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
    // A parent that clips its children paints nothing below the grip.
    dlg.ModifyStyle(0, WS_CLIPCHILDREN);
    dlg.SetSizeGripBkMode(c.transparent ? TRANSPARENT : OPAQUE);
    dlg.SetSizeGripShape(c.triangular);
    // A control in the dialog's top-left corner, where the grip's own DC has
    // its origin.
    dlg.GetDlgItem(IDC_EDIT)->SetWindowPos(nullptr, 0, 0, 40, 40, SWP_NOZORDER | SWP_NOACTIVATE);
    dlg.ShowWindow(SW_SHOW);
    CRect grip;
    dlg.GetSizeGripWnd()->GetWindowRect(&grip);
    dlg.ScreenToClient(&grip);
    // A captured pixel holds red in the high byte of its low 24 bits, so RGB(0xC0, 0x10, 0x10)
    // reads as 0xC01010 once the mask has removed the top byte.
    auto pixels = qmv::platform::user::CaptureWindow(dlg.m_hWnd, true);
    ASSERT_TRUE(pixels);
    // Above the diagonal, clear of the controls beside the corner.
    EXPECT_EQ(pixels->Pixel(grip.left + grip.Width() / 2 + 1, grip.top + 1) & 0xFFFFFF, 0xC01010u)
        << c.transparent << c.triangular;
    // Below the ridges, in the very corner: that control leaves no hole in
    // the background drawn there.
    if (c.transparent) {
      // The two differences add up to a pixel's distance from the corner, which is 0 in the corner
      // itself. With a grip 17 pixels wide the limit is 17 - 13 = 4, so distances 0 to 3 are
      // checked: 1 + 2 + 3 + 4 = 10 pixels. A grip of 13 or less would leave nothing to count.
      int holes = 0;
      for (int y = grip.top; y < grip.bottom; ++y)
        for (int x = grip.left; x < grip.right; ++x)
          if ((grip.right - 1 - x) + (grip.bottom - 1 - y) < grip.Width() - 13 &&
              (pixels->Pixel(x, y) & 0xFFFFFF) != 0xC01010u)
            ++holes;
      EXPECT_EQ(holes, 0) << c.triangular;
    }
    dlg.DestroyWindow();
  }
}

TEST(Resizable, TheGripSitsInTheCornerAndTheFirstSizeIsTheSmallest) {
  CWinApp app(L"QmvResizableTest");
  Template t = LayoutTemplate();
  CLayoutDlg dlg;
  ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
  dlg.ShowWindow(SW_SHOW);
  CWnd* grip = dlg.GetSizeGripWnd();
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(grip->GetDlgCtrlID(), AFX_IDW_SIZE_BOX);
  CRect client, gripRect;
  dlg.GetClientRect(&client);
  grip->GetWindowRect(&gripRect);
  dlg.ScreenToClient(&gripRect);
  EXPECT_EQ(gripRect, CRect(client.right - ::GetSystemMetrics(SM_CXVSCROLL),
                            client.bottom - ::GetSystemMetrics(SM_CYHSCROLL), client.right, client.bottom));
  EXPECT_TRUE(grip->IsWindowVisible());
  CPoint corner(gripRect.right - 2, gripRect.bottom - 2);
  dlg.ClientToScreen(&corner);
  EXPECT_EQ(grip->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTBOTTOMRIGHT);

  // Two callers hide it; it shows again only when both let it.
  DWORD first = 1, second = 1;
  dlg.m_nShowCount = 2;
  dlg.HideSizeGrip(&first);
  dlg.UpdateSizeGrip();
  EXPECT_TRUE(grip->IsWindowVisible());
  dlg.HideSizeGrip(&second);
  dlg.UpdateSizeGrip();
  EXPECT_FALSE(grip->IsWindowVisible());
  dlg.ShowSizeGrip(&first);
  dlg.UpdateSizeGrip();
  EXPECT_TRUE(grip->IsWindowVisible());

  CRect window;
  dlg.GetWindowRect(&window);
  // The limits are asked for directly, without dragging. The structure starts zeroed, so the
  // smallest size must come from the dialog; the largest is checked only after SetMaxTrackSize has
  // set one.
  MINMAXINFO mmi{};
  dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, window.Width());
  EXPECT_EQ(mmi.ptMinTrackSize.y, window.Height());
  dlg.SetMaxTrackSize(CSize(900, 700));
  dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMaxTrackSize.x, 900);
  EXPECT_EQ(mmi.ptMaxTrackSize.y, 700);
  dlg.DestroyWindow();
}

class CPlacedDlg : public CLayoutDlg {
 public:
  explicit CPlacedDlg(bool rectOnly) : m_rectOnly(rectOnly) {}
  BOOL OnInitDialog() override {
    CLayoutDlg::OnInitDialog();
    // Saving is turned on after the anchors are in, so they are measured against the template's
    // size and a restored size moves the controls as a user's resizing would.
    EnableSaveRestore(L"Dialogs\\Placed", m_rectOnly);
    return TRUE;
  }
  bool m_rectOnly;
};

TEST(Resizable, ThePlacementIsKeptInTheProfileAndComesBack) {
  CWinApp app(L"QmvResizableTest");
  app.SetRegistryKey(L"Qmv Test Vendor");
  Template t = LayoutTemplate();
  struct Case {
    bool rectOnly;
    bool maximize;
    // The state expected in the stored string. A dialog that keeps its rectangle alone stores
    // SW_SHOWNORMAL even when it was maximized.
    unsigned showCmd;
  } cases[] = {{false, false, SW_SHOWNORMAL}, {true, true, SW_SHOWNORMAL}, {false, true, SW_SHOWMAXIMIZED}};
  for (const Case& c : cases) {
    // A null entry name deletes the whole section, so a case cannot read what the one before it
    // stored.
    app.WriteProfileString(L"Dialogs\\Placed", nullptr, nullptr);
    CRect placed(40, 30, 540, 430);
    {
      CPlacedDlg dlg(c.rectOnly);
      ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
      dlg.ShowWindow(SW_SHOW);
      dlg.MoveWindow(&placed);
      // The normal rectangle is kept apart from the maximized one, so the string must still begin
      // with 40,30,540,430 after this.
      if (c.maximize) dlg.ShowWindow(SW_MAXIMIZE);
      dlg.DestroyWindow();
    }
    CString kept = app.GetProfileString(L"Dialogs\\Placed", L"WindowPlacement");
    long l = 0, t0 = 0, r = 0, b = 0, mx = 0, my = 0;
    unsigned show = 0, flags = 0;
    ASSERT_EQ(
        std::swscanf(kept.GetString(), L"%ld,%ld,%ld,%ld,%u,%u,%ld,%ld", &l, &t0, &r, &b, &show, &flags, &mx, &my), 8)
        << kept.GetString();
    EXPECT_EQ(CRect(l, t0, r, b), placed) << kept.GetString();
    EXPECT_EQ(show, c.showCmd) << kept.GetString();
    // The last three numbers are written as zeros here; ",0,0,0" is six characters, hence
    // Right(6).
    if (c.rectOnly) {
      EXPECT_EQ(kept.Right(6), L",0,0,0") << kept.GetString();
    }

    CPlacedDlg again(c.rectOnly);
    ASSERT_TRUE(again.CreateIndirect(t.Get()));
    again.ShowWindow(SW_SHOW);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(again.GetWindowPlacement(&wp));
    EXPECT_EQ(CRect(wp.rcNormalPosition), placed) << kept.GetString();
    EXPECT_EQ(again.IsZoomed() != 0, c.maximize && !c.rectOnly) << kept.GetString();
    again.DestroyWindow();
  }
}

// A dialog that names its state store and turns saving on itself before it
// is shown: the placement goes to the store's section and comes back when
// the dialog is first shown.
class CStoredDlg : public CLayoutDlg {
 public:
  // The store and the saving members are set before the base class runs, and EnableSaveRestore is
  // not called here. The test expects the placement to be applied by the first ShowWindow, not
  // during creation.
  BOOL OnInitDialog() override {
    SetStateStore(L"Dialogs\\Stored");
    m_sSection = L"";
    m_bEnableSaveRestore = TRUE;
    m_bRectOnly = FALSE;
    return CLayoutDlg::OnInitDialog();
  }
};

TEST(Resizable, APlacementUnderAStateStoreComesBackWhenFirstShown) {
  CWinApp app(L"QmvResizableTest");
  app.SetRegistryKey(L"Qmv Test Vendor");
  app.WriteProfileString(L"Dialogs\\Stored", nullptr, nullptr);
  Template t = LayoutTemplate();
  CRect placed(60, 50, 620, 470);
  {
    CStoredDlg dlg;
    ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
    dlg.ShowWindow(SW_SHOW);
    dlg.MoveWindow(&placed);
    dlg.DestroyWindow();
  }
  // The four coordinates with their commas, 3 + 3 + 4 + 4 characters, make the 14 compared here;
  // the show state and what follows are left open.
  EXPECT_EQ(app.GetProfileString(L"Dialogs\\Stored", L"WindowPlacement").Left(14), L"60,50,620,470,");
  CStoredDlg again;
  ASSERT_TRUE(again.CreateIndirect(t.Get()));
  CRect before;
  again.GetWindowRect(&before);
  EXPECT_NE(before, placed);  // not yet: the dialog is hidden
  again.ShowWindow(SW_SHOW);
  CRect shown;
  again.GetWindowRect(&shown);
  EXPECT_EQ(shown, placed);
  again.DestroyWindow();
}

TEST(Resizable, AControlThatAnswersTheLayoutsQuestionIsTakenAtItsWord) {
  CWinApp app(L"QmvResizableTest");
  Template t = LayoutTemplate();
  // The list says it shows what lies under it: never clip it.
  class CSeeThroughList : public CListBox {
   protected:
    // Answers only the properties query; the same message with another wParam goes to the base
    // class like everything else. The 1 returned tells the layout that the structure has been
    // filled in.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WMU_RESIZESUPPORT && wParam == RSZSUP_QUERYPROPERTIES) {
        auto* props = reinterpret_cast<RESIZEPROPERTIES*>(lParam);
        props->bAskClipping = FALSE;
        props->bCachedLikesClipping = FALSE;
        return 1;
      }
      return CListBox::WindowProc(message, wParam, lParam);
    }
  };
  struct Case {
    bool answers;
    bool listClipped;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    CLayoutDlg dlg;
    ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
    CSeeThroughList list;
    if (c.answers) list.SubclassDlgItem(IDC_LIST, &dlg);
    // OnInitDialog has already anchored the list as a plain control. Taking the anchors off and
    // adding them again after the subclassing lets the layout put its question to the new class.
    dlg.RemoveAllAnchors();
    for (const Anchors& a : kAnchors) dlg.AddAnchor(static_cast<UINT>(a.id), a.tl, a.br);
    CRgn region;
    dlg.GetClippingRegion(&region);
    CRect listRect = ChildRect(dlg, IDC_LIST), editRect = ChildRect(dlg, IDC_EDIT),
          groupRect = ChildRect(dlg, IDC_GROUP);
    // The region is what the dialog erases, so a clipped control is one whose centre lies outside
    // it.
    EXPECT_EQ(!region.PtInRegion(listRect.CenterPoint()), c.listClipped);
    EXPECT_FALSE(region.PtInRegion(editRect.CenterPoint()));  // an edit paints all of itself
    // A group box's frame shows what is inside: the space between its edge
    // and the list is erased.
    EXPECT_TRUE(region.PtInRegion(CPoint(groupRect.left + 1, groupRect.CenterPoint().y)));
    if (c.answers) list.UnsubclassWindow();
    dlg.DestroyWindow();
  }
}

// A page whose edit stretches; its first size is its smallest.
class CStretchPage : public CResizablePage {
 public:
  explicit CStretchPage(const Template& t) { qmv::mfc::testing::UseTemplate(m_psp, t, L"Stretch"); }
  BOOL OnInitDialog() override {
    CResizablePage::OnInitDialog();
    CRect rect;
    GetWindowRect(&rect);
    // The page's size as created becomes its lower limit, which the sheet later has to respect.
    // The edit is anchored at the same moment, so it starts from that size too.
    SetMinTrackSize(rect.Size());
    AddAnchor(static_cast<UINT>(IDC_EDIT), TOP_LEFT, BOTTOM_RIGHT);
    return FALSE;
  }
};

TEST(Resizable, ASheetGivesItsPageTheTabsAreaAndKeepsThePagesSmallestSize) {
  CWinApp app(L"QmvResizableTest");
  Template page(L"page", 160, 80, DS_SETFONT | WS_CHILD);
  page.Item(0x81, IDC_EDIT, WS_BORDER, L"", 6, 6, 148, 60);
  CStretchPage first(page), second(page);
  second.m_psp.pszTitle = L"Second";
  CResizableSheet sheet(L"Sheet");
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  ASSERT_TRUE(sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME));
  EXPECT_TRUE(sheet.GetStyle() & WS_THICKFRAME);
  EXPECT_TRUE(sheet.m_bLayoutDone);

  CRect window;
  sheet.GetWindowRect(&window);
  CRect tabBefore;
  sheet.GetTabControl()->GetWindowRect(&tabBefore);
  sheet.ScreenToClient(&tabBefore);
  CRect editBefore = ChildRect(first, IDC_EDIT);

  constexpr int dx = 90, dy = 50;
  sheet.SetWindowPos(nullptr, 0, 0, window.Width() + dx, window.Height() + dy, SWP_NOMOVE | SWP_NOZORDER);
  CRect tabAfter;
  sheet.GetTabControl()->GetWindowRect(&tabAfter);
  sheet.ScreenToClient(&tabAfter);
  EXPECT_EQ(tabAfter, CRect(tabBefore.left, tabBefore.top, tabBefore.right + dx, tabBefore.bottom + dy));
  // The page fills the tab's display area; its edit stretches with it.
  CRect display = tabAfter;
  // With FALSE, AdjustRect turns the tab control's window rectangle into its display area, the
  // part left for a page.
  sheet.GetTabControl()->AdjustRect(FALSE, &display);
  CRect pageRect;
  first.GetWindowRect(&pageRect);
  sheet.ScreenToClient(&pageRect);
  EXPECT_EQ(pageRect, display);
  CRect editAfter = ChildRect(first, IDC_EDIT);
  EXPECT_EQ(editAfter.Width(), editBefore.Width() + dx);
  EXPECT_EQ(editAfter.Height(), editBefore.Height() + dy);

  // The second page, made now, takes the area of now.
  ASSERT_TRUE(sheet.SetActivePage(1));
  second.GetWindowRect(&pageRect);
  sheet.ScreenToClient(&pageRect);
  EXPECT_EQ(pageRect, display);

  // The sheet cannot be smaller than its first size, nor than the page allows.
  MINMAXINFO mmi{};
  sheet.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_GE(mmi.ptMinTrackSize.x, window.Width());
  EXPECT_GE(mmi.ptMinTrackSize.y, window.Height());
  // Asks for 40 by 30 more than the page has now. What surrounds the page keeps its thickness, so
  // the sheet's limit must be its present size plus the same amounts. That is 90 + 40 = 130 wider
  // than the first size, so the page's demand outweighs the sheet's own.
  second.SetMinTrackSize(CSize(pageRect.Width() + 40, pageRect.Height() + 30));
  CRect now;
  sheet.GetWindowRect(&now);
  sheet.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, now.Width() + 40);
  EXPECT_EQ(mmi.ptMinTrackSize.y, now.Height() + 30);
  sheet.DestroyWindow();
}

TEST(Resizable, PictureOfAResizableDialog) {
  CWinApp app(L"QmvResizableTest");
  Template t = LayoutTemplate();
  CLayoutDlg dlg;
  ASSERT_TRUE(dlg.CreateIndirect(t.Get()));
  dlg.SendDlgItemMessage(IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"first item"));
  dlg.SendDlgItemMessage(IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"second item"));
  dlg.ShowWindow(SW_SHOW);
  CRect window;
  dlg.GetWindowRect(&window);
  dlg.SetWindowPos(nullptr, 0, 0, window.Width() + 80, window.Height() + 40, SWP_NOMOVE | SWP_NOZORDER);
  // The picture is not compared with a stored one; the test passes if it can be written.
  std::string path = (qmv::testing::MakeTestDir("resizable") / "resizable.png").string();
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(dlg.m_hWnd, path));
  if (const char* keep = std::getenv("QMV_KEEP_PNG")) qmv::platform::user::SaveWindowPng(dlg.m_hWnd, keep);
  dlg.DestroyWindow();
}

}  // namespace
