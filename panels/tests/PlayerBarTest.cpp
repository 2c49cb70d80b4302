// The docking panels' themed caption: strip and close button sized for the
// main window's DPI, the strip on the correct side with the button at its
// end, the bar's face in the window colour and the close button lit when hot;
// and the place a panel keeps across runs: its side, its floating position
// and its sizes, with a damaged stored side falling back to its own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "panels/PlayerBar.h"
#include "platform/base/winbase.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class PlayerBarTest : public ThemeTest {};

// A frame with one view pane and the playlist panel docked on the given side. The frame is never
// deleted here because MFC's CFrameWnd deletes itself once its window is destroyed; a plain CWnd
// does not, so the destructor deletes the pane. The panel is a member, so its window must go
// before the object does.
struct Docked {
  CFrameWnd* frame = new CFrameWnd;
  CWnd* pane = new CWnd;
  CQMVThemePlayerBar panel;
  explicit Docked(UINT side) {
    frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    // AFX_IDW_PANE_FIRST makes this the window that gets whatever area RecalcLayout leaves beside
    // the docked bars, so its 1 by 1 starting size does not matter.
    pane->Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH))), L"", WS_VISIBLE,
                 CRect(0, 0, 1, 1), frame, AFX_IDW_PANE_FIRST);
    frame->EnableDocking(CBRS_ALIGN_ANY);
    // The main frame is set before the metrics are worked out, and both before Create, so the
    // panel's first layout already has its caption size.
    panel.m_pMainFrame = frame;
    panel.UpdateCaptionMetrics();
    panel.Create(L"Playlist", frame, 824, WS_CHILD | WS_VISIBLE | CBRS_TOP);
    panel.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&panel, side);
    frame->RecalcLayout();
    // Nothing is moved or resized; SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE again, so the
    // client area leaves room for the strip on the side the panel is docked on now.
    panel.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  ~Docked() {
    panel.DestroyWindow();
    frame->DestroyWindow();
    delete pane;
  }
  // The client area in the bar's window coordinates.
  CRect Client() {
    // Both rectangles are brought to screen coordinates before the window's corner is subtracted,
    // so a non-zero top or left is the room the strip takes.
    CRect window, client;
    panel.GetWindowRect(&window);
    panel.GetClientRect(&client);
    panel.ClientToScreen(&client);
    client.OffsetRect(-window.left, -window.top);
    return client;
  }
};

TEST_F(PlayerBarTest, TheCaptionFollowsTheMainWindowsDpi) {
  struct Case {
    // The sizes are listed, not computed: 11 scaled to 168 DPI is 19.25, which rounding to the
    // nearest would make 19, while 20 is expected.
    int dpi, button;
  } cases[] = {{96, 11}, {120, 14}, {144, 17}, {168, 20}, {192, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    UseMonitorDpi(c.dpi);
    ApplyPalette(0, 2);
    Docked d(AFX_IDW_DOCKBAR_LEFT);
    EXPECT_EQ(d.panel.m_biHide.size, CSize(c.button, c.button));
    // The strip is the button plus a scaled gap of 2, for example 17 + 3 = 20 at 144 DPI.
    EXPECT_EQ(d.panel.m_cyGripper, c.button + MulDiv(2, c.dpi, 96));
    // Docked on a side: the strip runs along the top, the button at its
    // right end.
    const CRect client = d.Client();
    EXPECT_EQ(client.top, d.panel.m_cyGripper);
    // At 96 DPI client.top is 13, so the button starts at the window's top edge, 12 pixels in from
    // the client's right.
    EXPECT_EQ(d.panel.m_biHide.GetOrigin(),
              CPoint(client.right - MulDiv(12, c.dpi, 96), client.top - MulDiv(13, c.dpi, 96)));
    d.panel.m_biHide.bHot = TRUE;
    // A wParam of 1 asks for the whole non-client area to be painted, not just an update region.
    d.panel.SendMessage(WM_NCPAINT, 1);
    if (auto picture = qmv::platform::user::CaptureWindow(d.panel.GetSafeHwnd()))
      SavePng(*picture, "playerbar-" + std::to_string(c.dpi) + ".png");
  }
}

TEST_F(PlayerBarTest, DockedAtTheTopTheStripRunsDownTheLeft) {
  ApplyPalette(0, 2);
  Docked d(AFX_IDW_DOCKBAR_TOP);
  const CRect client = d.Client();
  // Docked at the top, m_cyGripper measures the strip's width instead of its height.
  EXPECT_EQ(client.left, d.panel.m_cyGripper);
  // The bare 13 is the 96 DPI strip, 11 for the button and 2 for the gap, which puts the button at
  // the left edge, level with the client's top.
  EXPECT_EQ(d.panel.m_biHide.GetOrigin(), CPoint(client.left - 13, client.top));
}

TEST_F(PlayerBarTest, TheFaceTakesTheWindowColourAndTheHotCloseButtonLights) {
  struct Case {
    const char* what;
    bool modern;
    bool hot;
  } cases[] = {{"themed", true, false}, {"themed, hot", true, true}, {"plain", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyPalette(0, 2);
    ThemeApp().modernTheme = c.modern ? 1 : 0;
    Docked d(AFX_IDW_DOCKBAR_LEFT);
    d.panel.m_biHide.bHot = c.hot;
    d.panel.SendMessage(WM_NCPAINT, 1);
    auto picture = qmv::platform::user::CaptureWindow(d.panel.GetSafeHwnd());
    ASSERT_TRUE(picture);
    // The strip's first pixel is the bar's face.
    const std::uint32_t face = Pixel(*picture, 0, 1);
    // Comparing the match itself with c.modern tests both ways: the themed bar must have the
    // window colour and the plain one must not.
    EXPECT_EQ(face == Px(ThemeColors.WindowBackground), c.modern) << std::hex << face;
    const CRect button = d.panel.m_biHide.GetRect();
    // The corner pixel shows the button's background rather than its cross. The button's rectangle
    // is in window coordinates, which are also the picture's.
    const std::uint32_t corner = Pixel(*picture, button.left, button.top);
    EXPECT_EQ(corner == Px(ThemeColors.CaptionCloseBackgroundHot), c.modern && c.hot) << std::hex << corner;
    if (c.modern && c.hot) SavePng(*picture, "playerbar-hot.png");
  }
}

TEST_F(PlayerBarTest, TheCloseButtonLightsWhileTheMouseIsOverIt) {
  ApplyPalette(0, 2);
  Docked d(AFX_IDW_DOCKBAR_LEFT);
  CRect window;
  d.panel.GetWindowRect(&window);
  // Non-client mouse messages carry screen coordinates, so the button's centre is moved by the
  // window's corner.
  const CPoint over = d.panel.m_biHide.GetRect().CenterPoint() + window.TopLeft();
  // The point stays over the button throughout and only the hit code changes, so HTCAPTION has to
  // clear the light by itself. The third step lights it again to give the leave message something
  // to clear.
  struct Step {
    UINT message;
    WPARAM hit;
    BOOL hot;
  } steps[] = {
      {WM_NCMOUSEMOVE, HTCLOSE, TRUE},
      {WM_NCMOUSEMOVE, HTCAPTION, FALSE},
      {WM_NCMOUSEMOVE, HTCLOSE, TRUE},
      {WM_NCMOUSELEAVE, 0, FALSE},
  };
  for (const Step& step : steps) {
    d.panel.SendMessage(step.message, step.hit, MAKELPARAM(over.x, over.y));
    EXPECT_EQ(d.panel.m_biHide.bHot, step.hot) << step.message << " " << step.hit;
    // The test sends no WM_NCPAINT here, so the picture has to follow the hot state without being
    // told to.
    auto picture = qmv::platform::user::CaptureWindow(d.panel.GetSafeHwnd());
    ASSERT_TRUE(picture);
    const CRect button = d.panel.m_biHide.GetRect();
    EXPECT_EQ(Pixel(*picture, button.left, button.top) == Px(ThemeColors.CaptionCloseBackgroundHot), step.hot != FALSE);
  }
}

// The profile the panel keeps its place in, as a map.
class MapProfileApp : public CWinApp {
 public:
  MapProfileApp() : CWinApp(L"QmvPanelProfile") {}
  // A missing entry gives the caller's default. Stored values come back as UINT, so -1 is read as
  // 4294967295.
  UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) override {
    const auto found = values.find(Key(section, entry));
    return static_cast<UINT>(found == values.end() ? defaultValue : found->second);
  }
  BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) override {
    values[Key(section, entry)] = value;
    return TRUE;
  }
  // Section and entry are joined by a bar, as in "ToolBars\Playlist|DockState".
  static std::wstring Key(LPCTSTR section, LPCTSTR entry) { return std::wstring(section) + L"|" + entry; }
  bool Has(LPCTSTR section, LPCTSTR entry) const { return values.count(Key(section, entry)) != 0; }
  // Throws std::out_of_range for an entry that was never written; Has asks without that risk.
  int At(LPCTSTR section, LPCTSTR entry) const { return values.at(Key(section, entry)); }
  std::map<std::wstring, int> values;
};

class PlayerBarStateTest : public PlayerBarTest {
 protected:
  // Each test gets a fresh, empty profile, and it outlives the panels made in the test body, so
  // one panel can save and the next can load.
  MapProfileApp profile;
};

// A panel made as the main window makes the playlist, then placed from the
// profile.
struct Restored {
  CFrameWnd* frame = new CFrameWnd;
  CWnd* pane = new CWnd;
  CQMVThemePlayerBar panel;
  Restored() {
    frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    pane->Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH))), L"", WS_VISIBLE,
                 CRect(0, 0, 1, 1), frame, AFX_IDW_PANE_FIRST);
    frame->EnableDocking(CBRS_ALIGN_ANY);
    panel.m_pMainFrame = frame;
    // The section name and the panel's own side are given before LoadState, which needs both: one
    // to find the values, the other to fall back on.
    panel.SetPersistence(L"Playlist", AFX_IDW_DOCKBAR_RIGHT);
    panel.Create(L"Playlist", frame, 824, WS_CHILD | WS_VISIBLE | CBRS_TOP);
    panel.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_RIGHT);
    // The panel is already docked on its own side here, so LoadState only has to move it when the
    // profile names another place.
    panel.LoadState(frame);
    frame->RecalcLayout();
  }
  ~Restored() {
    panel.DestroyWindow();
    frame->DestroyWindow();
    delete pane;
  }
};

TEST_F(PlayerBarStateTest, APanelComesBackOnTheSideItWasSavedOn) {
  {
    // The inner scope destroys the first frame and panel, leaving the profile as the only link to
    // the second.
    Restored first;
    EXPECT_EQ(first.panel.DockBarId(), static_cast<UINT>(AFX_IDW_DOCKBAR_RIGHT)) << "nothing stored: its own side";
    first.frame->DockControlBar(&first.panel, AFX_IDW_DOCKBAR_LEFT);
    first.panel.m_szVert.cx = 260;
    first.panel.SaveState();
  }
  EXPECT_EQ(profile.At(L"ToolBars\\Playlist", L"DockState"), AFX_IDW_DOCKBAR_LEFT);
  // The sizes have a section of their own, ending in the control ID given to Create, so changing
  // 824 would lose the stored sizes.
  EXPECT_EQ(profile.At(L"ToolBars\\Playlist\\State-SCBar-824", L"sizeVertCX"), 260);
  EXPECT_FALSE(profile.Has(L"ToolBars\\Playlist", L"DockPosX")) << "a docked panel stores no position";
  Restored second;
  EXPECT_EQ(second.panel.DockBarId(), static_cast<UINT>(AFX_IDW_DOCKBAR_LEFT));
  EXPECT_EQ(second.panel.m_szVert.cx, 260);
}

TEST_F(PlayerBarStateTest, AFloatingPanelKeepsItsPlaceOnTheScreen) {
  {
    Restored first;
    first.frame->FloatControlBar(&first.panel, CPoint(120, 90), CBRS_ALIGN_TOP);
    EXPECT_EQ(first.panel.DockBarId(), static_cast<UINT>(AFX_IDW_DOCKBAR_FLOAT));
    first.panel.SaveState();
  }
  EXPECT_EQ(profile.At(L"ToolBars\\Playlist", L"DockState"), AFX_IDW_DOCKBAR_FLOAT);
  // The second panel is held to the stored position and not to 120, 90, so the test does not fix
  // how FloatControlBar turns its point into a window corner.
  const int x = profile.At(L"ToolBars\\Playlist", L"DockPosX");
  const int y = profile.At(L"ToolBars\\Playlist", L"DockPosY");
  Restored second;
  EXPECT_EQ(second.panel.DockBarId(), static_cast<UINT>(AFX_IDW_DOCKBAR_FLOAT));
  CRect mini;
  // A floating bar's parent frame is the small frame MFC wraps it in, and that window's corner is
  // what the position describes.
  second.panel.GetParentFrame()->GetWindowRect(&mini);
  EXPECT_EQ(mini.TopLeft(), CPoint(x, y));
}

TEST_F(PlayerBarStateTest, ADamagedDockStateFallsBackToThePanelsOwnSide) {
  // MFC's dock bar IDs run from 59419 (top) to 59423 (floating), so 59418 and 59424 lie just
  // outside either end.
  for (int stored : {0, 12345, 59418, 59424, -1}) {
    SCOPED_TRACE(stored);
    profile.values.clear();
    profile.WriteProfileInt(L"ToolBars\\Playlist", L"DockState", stored);
    Restored r;
    EXPECT_EQ(r.panel.DockBarId(), static_cast<UINT>(AFX_IDW_DOCKBAR_RIGHT));
  }
}

}  // namespace
