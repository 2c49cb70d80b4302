// The options sheet: its page tree, the page it opens at, Apply and OK
// reaching the pages and the profile, the reopen after a theme or language
// change, and the new layout on a monitor of another DPI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Edition.h"
#include "common/EventRouter.h"
#include "options/OptionsIds.h"
#include "options/PPageSheet.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"

namespace {

using namespace qmv::options_test;

// The tree as text: "name" in pre-order, children indented.
void Describe(CTreeCtrl* tree, HTREEITEM parent, int depth, std::vector<std::wstring>& out) {
  // Recursing before moving to the next sibling gives the pre-order. `out` is only appended to, so
  // callers pass an empty vector.
  for (HTREEITEM h = tree->GetChildItem(parent); h; h = tree->GetNextSiblingItem(h)) {
    out.push_back(std::wstring(static_cast<size_t>(depth) * 2, L' ') + tree->GetItemText(h).GetString());
    Describe(tree, h, depth + 1, out);
  }
}

class PPageSheetTest : public OptionsTest {
 protected:
  // The sheet made without its modal loop, buttons kept.
  std::unique_ptr<CPPageSheet> Make(UINT startPage) {
    auto sheet = std::make_unique<CPPageSheet>(L"Options", nullptr, mainWindow.get(), startPage);
    // MFC hides the button row of a sheet made with Create instead of DoModal, and the Apply test
    // needs it. The flag has to be set before Create.
    sheet->m_keepButtons = true;
    // A fatal assertion cannot be used in a function that returns a value, so tests that go on to
    // use the window check m_hWnd themselves.
    EXPECT_TRUE(sheet->Create());
    Pump();
    return sheet;
  }
};

TEST_F(PPageSheetTest, TheTreeHoldsTheShownPagesAndOpensAtTheFirstOne) {
  struct Case {
    const char* what;
    WORD lastUsed;
    UINT start;
  } cases[] = {
      {"nothing remembered", 0, 0},
      {"a page the sheet does not show", 10031, 0},
      {"an unknown start page", 0, 4711},
      {"the hidden advanced page asked for", 0, IDD_PPAGEADVANCED},
  };
  // None of the four cases names a page this sheet can open at, so each must end at m_player.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening a sheet overwrites LastUsedPage, so it is set anew for each round.
    settings().LastUsedPage = c.lastUsed;
    auto sheet = Make(c.start);
    ASSERT_NE(sheet->m_hWnd, nullptr);
    EXPECT_EQ(sheet->GetActivePage(), &sheet->m_player);
    std::vector<std::wstring> shape;
    Describe(sheet->GetPageTreeControl(), TVI_ROOT, 0, shape);
    // Three groups have a child called General; only the indentation and the order tell them
    // apart. External Filters and Miscellaneous stand at the top level with nothing below them.
    EXPECT_EQ(shape, (std::vector<std::wstring>{L"Player", L"  General", L"  Toolbar", L"  Toolbar Layout", L"  User Interface", L"  Formats", L"  Keys",
                                                L"  Mouse", L"  Web Interface", L"Playback", L"  General", L"  Output",
                                                L"Internal Filters", L"  General", L"  Audio Switcher", L"External Filters", L"Subtitles",
                                                L"  General", L"  Default Style", L"  Misc", L"Miscellaneous"}));
    // The pages the sheet does not show have no window.
    EXPECT_EQ(sheet->m_advanced.m_hWnd, nullptr);
    EXPECT_EQ(sheet->m_fullscreen.m_hWnd, nullptr);
    EXPECT_EQ(sheet->m_tweaks.m_hWnd, nullptr);
    EXPECT_EQ(sheet->m_logo.m_hWnd, nullptr);
    // Opening a page remembers it.
    EXPECT_EQ(settings().LastUsedPage, IDD_PPAGEPLAYER);
  }
  // The loop leaves the player page remembered, so this also shows that a page asked for goes
  // before the remembered one.
  auto playback = Make(IDD_PPAGEPLAYBACK);
  EXPECT_EQ(playback->GetActivePage(), &playback->m_playback);
  EXPECT_EQ(settings().LastUsedPage, IDD_PPAGEPLAYBACK);
}

// QMV-ZUreda's sheet offers seven pages in three groups, and a page it does
// not offer, asked for or remembered, opens the sheet at its first page.
TEST_F(PPageSheetTest, TheSecondEditionsSheetOffersSevenPages) {
  // The edition is chosen for the whole process. The destructor puts the main one back even when a
  // failed ASSERT leaves the test early, so later tests do not run with the second.
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  SelectEdition(SecondEdition());
  struct Case {
    const char* what;
    WORD lastUsed;
    UINT start;
    bool playback;  // opens at Playback::General, else at Player::General
  } cases[] = {
      {"Playback::Output asked for", 0, IDD_PPAGEOUTPUT, false},
      {"Miscellaneous asked for", 0, IDD_PPAGEMISC, false},
      {"Playback::Output remembered", IDD_PPAGEOUTPUT, 0, false},
      {"Playback::General asked for", 0, IDD_PPAGEPLAYBACK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().LastUsedPage = c.lastUsed;
    auto sheet = Make(c.start);
    ASSERT_NE(sheet->m_hWnd, nullptr);
    // The two branches point to different page classes, and the conditional operator needs the
    // cast to bring them to their common base.
    EXPECT_EQ(sheet->GetActivePage(), c.playback ? static_cast<CPropertyPage*>(&sheet->m_playback) : &sheet->m_player);
    std::vector<std::wstring> shape;
    Describe(sheet->GetPageTreeControl(), TVI_ROOT, 0, shape);
    // Ten rows: three groups and the seven pages that GetPageCount reports below.
    EXPECT_EQ(shape,
              (std::vector<std::wstring>{L"Player", L"  General", L"  User Interface", L"  Keys", L"  Mouse",
                                         L"Playback", L"  General", L"Subtitles", L"  General", L"  Default Style"}));
    EXPECT_EQ(sheet->GetPageCount(), 7);
    // These are the pages the first three cases ask for or remember; falling back to the first
    // page must not create them.
    EXPECT_EQ(sheet->m_output.m_hWnd, nullptr);
    EXPECT_EQ(sheet->m_misc.m_hWnd, nullptr);
  }
}

TEST_F(PPageSheetTest, AGroupNodeShowsItsFirstPagesName) {
  auto sheet = Make(0);
  CTreeCtrl* tree = sheet->GetPageTreeControl();
  const HTREEITEM group = tree->GetRootItem();
  ASSERT_NE(group, nullptr);
  // The child is selected first, so that selecting the group afterwards is a real change of
  // selection. The group has no caption of its own to show: the frame takes that of its first
  // page.
  tree->SelectItem(tree->GetChildItem(group));
  Pump();
  tree->SelectItem(group);
  Pump();
  EXPECT_EQ(sheet->GetFrameControl()->GetCaption(), L"General");
}

TEST_F(PPageSheetTest, ApplyStoresThePagesSettingsInTheProfile) {
  auto sheet = Make(0);
  // Apply stays disabled until a field changes; the click on the tray box is what enables it.
  EXPECT_FALSE(ApplyEnabled(*sheet));
  Click(sheet->m_player, IDC_PLAYER_TRAY);
  EXPECT_TRUE(ApplyEnabled(*sheet));
  Press(*sheet, PSBTN_APPLYNOW);
  // The value is followed through three places: the live settings, the raw profile entry, and
  // settings read anew from the profile.
  EXPECT_TRUE(settings().TrayIcon);
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"TrayIcon", 0), 1u);
  EXPECT_TRUE(Reloaded()->TrayIcon);
}

// A sheet run modally whose first idle moment runs the test's steps.
class ScriptedSheet : public CPPageSheet {
 public:
  using CPPageSheet::CPPageSheet;
  // Runs inside DoModal's message loop. It has to end the sheet, or DoModal does not return and
  // the test hangs.
  std::function<void(ScriptedSheet&)> script;
  BOOL OnInitDialog() override {
    const BOOL result = CPPageSheet::OnInitDialog();
    // Posted, not called directly, so the script starts only after OnInitDialog has returned and
    // the loop takes messages. A button pressed earlier would act on a sheet still being set up.
    PostMessage(WM_APP + 50);
    return result;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_APP + 50) {
      if (script) script(*this);
      return 0;
    }
    return CPPageSheet::WindowProc(message, wParam, lParam);
  }
};

TEST_F(PPageSheetTest, OkAppliesAndCancelKeepsTheSettings) {
  struct Case {
    const char* what;
    int button;
    INT_PTR result;
    bool tray;
  } cases[] = {{"OK", PSBTN_OK, IDOK, true}, {"Cancel", PSBTN_CANCEL, IDCANCEL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The OK round leaves TrayIcon true. Without this reset the click in the Cancel round would
    // clear the box, and the expected false would prove nothing.
    settings().TrayIcon = false;
    ScriptedSheet sheet(L"Options", nullptr, mainWindow.get(), 0);
    // The lambda holds `c` by reference, which is fine because DoModal runs it within the same
    // round.
    sheet.script = [&](ScriptedSheet& s) {
      ::SendMessageW(::GetDlgItem(s.m_player.m_hWnd, IDC_PLAYER_TRAY), BM_CLICK, 0, 0);
      s.PressButton(c.button);
    };
    EXPECT_EQ(sheet.DoModal(), c.result);
    EXPECT_EQ(settings().TrayIcon, c.tray);
  }
}

TEST_F(PPageSheetTest, ApplyAfterAThemeChangeEndsTheSheetForAReopen) {
  // Fires the event through the router as another part of the program would. It has to be
  // registered as a sender of the event before it fires.
  EventSubscriber announcer;
  GetAppEventRouter().RegisterSender(announcer, {QmvEvent::ThemeChanged, QmvEvent::LanguageChanged});
  struct Case {
    const char* what;
    bool announce;
    int button;  // after the announcement
    // Apply normally leaves a sheet open. After a theme change it ends the sheet with Reopen,
    // which tells the caller to open it again; OK closes it anyway and still gives IDOK.
    INT_PTR result;
  } cases[] = {
      {"Apply after a theme change", true, PSBTN_APPLYNOW, SheetResult::Reopen},
      {"OK after a theme change", true, PSBTN_OK, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSheet sheet(L"Options", nullptr, mainWindow.get(), 0);
    sheet.script = [&](ScriptedSheet& s) {
      // Fired from the script because the sheet must be open to notice the change.
      if (c.announce) announcer.Fire(QmvEvent::ThemeChanged);
      if (c.button == PSBTN_APPLYNOW) {
        // No field was edited here. A command sent directly arrives whether or not the Apply
        // button is enabled.
        s.SendMessage(WM_COMMAND, MAKEWPARAM(ID_APPLY_NOW, BN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(s.m_hWnd, ID_APPLY_NOW)));
      } else {
        s.PressButton(c.button);
      }
    };
    EXPECT_EQ(sheet.DoModal(), c.result);
  }
}

TEST_F(PPageSheetTest, AMoveToAnotherDpiTakesTheMeasuredLayoutAndKeepsTheLastPage) {
  auto sheet = Make(0);
  CRect before;
  sheet->GetWindowRect(&before);
  CRect treeBefore;
  sheet->GetPageTreeControl()->GetWindowRect(&treeBefore);
  settings().LastUsedPage = IDD_PPAGEPLAYER;
  // The new DPI has to be in force before the message arrives, since the sheet measures its layout
  // while handling it.
  qmv::theme_test::UseMonitorDpi(192);
  // The rectangle passed as the suggested one is the old one, unscaled. Growth can therefore come
  // only from the sheet's own measuring, while the top left corner stays where it was.
  sheet->SendMessage(WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&before));
  Pump();
  CRect after;
  sheet->GetWindowRect(&after);
  CRect treeAfter;
  sheet->GetPageTreeControl()->GetWindowRect(&treeAfter);
  EXPECT_EQ(after.TopLeft(), before.TopLeft());
  // 192 DPI is twice the usual 96, so about double the width is expected; the bound of one and a
  // half leaves room for rounding. A sheet 600 wide has to become wider than 900.
  EXPECT_GT(after.Width(), before.Width() * 3 / 2);
  EXPECT_GT(treeAfter.Width(), treeBefore.Width() * 3 / 2);
  EXPECT_EQ(settings().LastUsedPage, IDD_PPAGEPLAYER);
  EXPECT_NE(sheet->m_player.m_hWnd, nullptr);
}

TEST_F(PPageSheetTest, PicturesOfTheSheet) {
  // Each look gets a sheet of its own, destroyed at the end of the lambda before the next look is
  // set. A failed ASSERT leaves only the lambda, so the remaining looks are still drawn.
  ForEachLook([&](const std::string& look) {
    auto sheet = Make(0);
    ASSERT_NE(sheet->m_hWnd, nullptr);
    SaveWindowPng(sheet->m_hWnd, "options-sheet-" + look + ".png");
  });
}

}  // namespace
