// The sizing control bar kit: docked bars run their side's length, resize by
// their inner edge, float at their floating size, hide with their close
// button and keep their sizes in the profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/mfc/sizecbar.h"
#include "platform/user/WindowCapture.h"
#include "platform/testing/TestText.h"

namespace {

using qmv::testing::Str;

// Docks, floats, resizes and paints a sizing control bar inside a frame window, with mouse input
// sent as messages. SetUp makes the frame, a pane that takes the space the bars leave, and one bar
// with docking turned on; a test then docks or floats the bar and calls RecalcLayout where it
// needs docked positions settled. The pane's rectangle serves as a second witness: what a docked
// bar gains, the pane must lose. The sizes for horizontal, vertical and floating use are members
// that the tests set, read and pass through the profile. TearDown destroys the bar before the
// frame.
class CPanel : public CSizingControlBarG {};

struct SizingFixture : ::testing::Test {
  CWinApp app{L"QmvSizingTest"};
  // The frame object deletes itself when its window is destroyed, while a plain CWnd does not, so
  // TearDown deletes the pane and never the frame.
  CFrameWnd* frame = new CFrameWnd;
  CWnd* pane = new CWnd;
  CPanel panel;
  void SetUp() override {
    ASSERT_TRUE(
        frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr));
    ASSERT_TRUE(pane->Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH))), L"",
                             WS_VISIBLE, CRect(0, 0, 1, 1), frame, AFX_IDW_PANE_FIRST));
    app.m_pMainWnd = frame;
    frame->EnableDocking(CBRS_ALIGN_ANY);
    // Set after EnableDocking, which in MFC stores its own mini frame class in this member.
    frame->m_pFloatingFrameClass = RUNTIME_CLASS(CSCBMiniDockFrameWnd);
    ASSERT_TRUE(panel.Create(L"Playlist", frame, 824, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    panel.SetBarStyle(panel.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
    panel.EnableDocking(CBRS_ALIGN_ANY);
  }
  void TearDown() override {
    // Cleared first because MFC treats the destruction of the main window as the end of the
    // program and posts WM_QUIT.
    app.m_pMainWnd = nullptr;
    panel.DestroyWindow();
    frame->DestroyWindow();  // deletes itself
    delete pane;
  }
  CRect PaneRect() {
    CRect rect;
    pane->GetWindowRect(&rect);
    frame->ScreenToClient(&rect);
    return rect;
  }
};

TEST_F(SizingFixture, DockedBarsRunTheSideAndKeepTheirWidth) {
  frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_RIGHT);
  frame->RecalcLayout();
  CRect client;
  frame->GetClientRect(&client);
  CRect bar;
  panel.GetWindowRect(&bar);
  frame->ScreenToClient(&bar);
  // Docked on the right, a bar not yet resized is 200 wide. In a client area 624 wide it would
  // cover 424 to 624 and leave the pane 0 to 424.
  EXPECT_EQ(Str(bar), Str(CRect(client.right - 200, 0, client.right, client.bottom)));
  EXPECT_EQ(Str(PaneRect()), Str(CRect(0, 0, client.right - 200, client.bottom)));
  EXPECT_TRUE(panel.IsVertDocked());
  // The client area is inside the inner edge (5) and below the gripper (12).
  CRect inside;
  panel.GetClientRect(&inside);
  EXPECT_EQ(inside.Width(), 200 - 5);
  EXPECT_EQ(inside.Height(), client.Height() - 12);
}

TEST_F(SizingFixture, TheInnerEdgeResizesTheBarWithinItsMinimum) {
  frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_LEFT);
  frame->RecalcLayout();
  CRect bar;
  panel.GetWindowRect(&bar);
  CPoint edge(bar.right - 2, bar.top + 50);
  EXPECT_EQ(panel.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y)), HTRIGHT);
  CPoint inside(bar.left + 50, bar.top + 50);
  EXPECT_EQ(panel.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT);

  // Drag the edge 40 pixels towards the pane.
  panel.SendMessage(WM_NCLBUTTONDOWN, HTRIGHT, MAKELPARAM(edge.x, edge.y));
  ASSERT_TRUE(panel.m_bTracking);
  // The button-down message takes screen coordinates, but the mouse messages that follow take
  // client ones, hence the conversion. The bar grows from 200 to 200 + 40 = 240.
  CPoint to(edge.x + 40, edge.y);
  panel.ScreenToClient(&to);
  panel.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  EXPECT_FALSE(panel.m_bTracking);
  EXPECT_EQ(panel.m_szVert.cx, 240);
  EXPECT_EQ(PaneRect().left, 240);

  // And far the other way: it stops at its minimum.
  panel.GetWindowRect(&bar);
  edge = CPoint(bar.right - 2, bar.top + 50);
  panel.SendMessage(WM_NCLBUTTONDOWN, HTRIGHT, MAKELPARAM(edge.x, edge.y));
  // No mouse move comes in between, so the button-up alone has to apply the position. 240 - 1000
  // is far below zero, and the width stops at 33.
  to = CPoint(edge.x - 1000, edge.y);
  panel.ScreenToClient(&to);
  panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  EXPECT_EQ(panel.m_szVert.cx, 33);
}

TEST_F(SizingFixture, FloatingBarsTakeTheirFloatingSizeAndFollowTheirFrame) {
  panel.m_szFloat = CSize(150, 120);
  frame->FloatControlBar(&panel, CPoint(100, 100));
  ASSERT_TRUE(panel.IsFloating());
  auto* mini = DYNAMIC_DOWNCAST(CSCBMiniDockFrameWnd, panel.GetParent()->GetParent());
  ASSERT_NE(mini, nullptr);
  CRect client;
  mini->GetClientRect(&client);
  EXPECT_EQ(client.Size(), CSize(150, 120));
  CString caption;
  mini->GetWindowText(caption);
  EXPECT_EQ(caption, L"Playlist");
  // Resized by its frame, the bar keeps the new size as its floating size.
  CRect rect;
  mini->GetWindowRect(&rect);
  // The frame's borders keep their thickness, so 150 + 30 and 120 + 10 reach the bar as 180 by
  // 130.
  mini->SetWindowPos(nullptr, 0, 0, rect.Width() + 30, rect.Height() + 10, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(panel.m_szFloat, CSize(180, 130));
}

TEST_F(SizingFixture, TheCloseButtonHidesTheBar) {
  frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_LEFT);
  frame->RecalcLayout();
  CRect bar;
  panel.GetWindowRect(&bar);
  // The button's rectangle is relative to the bar's window corner, so the bar's screen position is
  // added to match the hit test's coordinates.
  CRect button = panel.m_biHide.GetRect();
  button.OffsetRect(bar.TopLeft());
  CPoint center = button.CenterPoint();
  EXPECT_EQ(panel.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(center.x, center.y)), HTCLOSE);
  // The button sits at the gripper's right end, above the client area.
  CRect client;
  panel.GetClientRect(&client);
  panel.ClientToScreen(&client);
  EXPECT_LE(button.bottom, client.top);
  EXPECT_GE(button.right, client.right - 2);
  panel.SendMessage(WM_NCLBUTTONUP, HTCLOSE, MAKELPARAM(center.x, center.y));
  EXPECT_FALSE(panel.IsWindowVisible());
  EXPECT_EQ(PaneRect().left, 0);
}

TEST_F(SizingFixture, SizesRoundTripThroughTheProfileAndRespectTheMinimums) {
  app.SetRegistryKey(L"Qmv Test Vendor");
  panel.m_szHorz = CSize(300, 90);
  panel.m_szVert = CSize(210, 400);
  panel.m_szFloat = CSize(220, 330);
  // The section name is the given one plus "-SCBar-" and the bar's id, 824. The second bar is
  // created with the same id so that it reads what this one wrote.
  panel.SaveState(L"ToolBars\\Playlist\\State");
  EXPECT_EQ(app.GetProfileInt(L"ToolBars\\Playlist\\State-SCBar-824", L"sizeVertCX", 0), 210u);

  CPanel other;
  ASSERT_TRUE(other.Create(L"Other", frame, 824, WS_CHILD | CBRS_TOP));
  other.LoadState(L"ToolBars\\Playlist\\State");
  EXPECT_EQ(other.m_szHorz, CSize(300, 90));
  EXPECT_EQ(other.m_szVert, CSize(210, 400));
  EXPECT_EQ(other.m_szFloat, CSize(220, 330));

  // Stored sizes below the minimums come back raised to them.
  LPCTSTR section = L"ToolBars\\Playlist\\State-SCBar-824";
  // A stored 1 is below each of the minimums. The floating width has a higher floor than the
  // docked one, 37 against 33.
  for (LPCTSTR entry : {L"sizeHorzCX", L"sizeHorzCY", L"sizeVertCX", L"sizeVertCY", L"sizeFloatCX", L"sizeFloatCY"}) {
    app.WriteProfileInt(section, entry, 1);
  }
  other.LoadState(L"ToolBars\\Playlist\\State");
  EXPECT_EQ(other.m_szHorz, CSize(33, 32));
  EXPECT_EQ(other.m_szVert, CSize(33, 32));
  EXPECT_EQ(other.m_szFloat, CSize(37, 32));
  other.DestroyWindow();
}

TEST_F(SizingFixture, DockedBarsPaintTheirEdgeGripperAndCloseButton) {
  frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_LEFT);
  frame->RecalcLayout();
  frame->UpdateWindow();
  auto surface = qmv::platform::user::CaptureWindow(panel.m_hWnd);
  ASSERT_TRUE(surface);
  // Surface pixels are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
  auto colour = [&](int x, int y) {
    // A pixel of 0x112233 becomes red 0x11, green 0x22 and blue 0x33, which RGB packs as 0x332211,
    // ready to compare with GetSysColor.
    std::uint32_t p = surface->Pixel(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  int w = surface->Width();
  EXPECT_EQ(colour(w - 1, 100), ::GetSysColor(COLOR_BTNSHADOW));  // the edge's line towards the pane
  EXPECT_EQ(colour(w - 3, 100), ::GetSysColor(COLOR_BTNFACE));
  // The close button's cross is drawn in the text colour.
  CRect button = panel.m_biHide.GetRect();
  bool cross = false;
  for (int y = button.top; y < button.bottom; ++y) {
    for (int x = button.left; x < button.right; ++x) cross |= colour(x, y) == ::GetSysColor(COLOR_BTNTEXT);
  }
  EXPECT_TRUE(cross);
  // Runs only when the variable is set; its value is the directory for the picture. A second bar
  // with its own id, 825, is docked at the top, so the picture shows both directions.
  if (const char* dir = std::getenv("QMV_SCREENSHOTS")) {
    panel.m_szFloat = CSize(160, 120);
    CPanel floating;
    ASSERT_TRUE(floating.Create(L"Floating", frame, 825, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    floating.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&floating, AFX_IDW_DOCKBAR_TOP);
    frame->RecalcLayout();
    frame->UpdateWindow();
    qmv::platform::user::SaveWindowPng(frame->m_hWnd, std::string(dir) + "/mfc_frame_sizing_bars.png");
    floating.DestroyWindow();
  }
}

// The background belongs to erasing: a bar that erases in its own colour
// keeps it under its controls' gaps, a plain one shows the button face.
TEST_F(SizingFixture, ABarsOwnBackgroundIsNotPaintedOver) {
  struct CTinted : CPanel {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_ERASEBKGND) {
        CRect client;
        GetClientRect(&client);
        CDC::FromHandle(reinterpret_cast<HDC>(wParam))->FillSolidRect(&client, RGB(0x20, 0x30, 0x40));
        // TRUE reports the background as erased, and the base class never sees the message.
        return TRUE;
      }
      return CPanel::WindowProc(message, wParam, lParam);
    }
  } tinted;
  ASSERT_TRUE(tinted.Create(L"Tinted", frame, 826, WS_CHILD | WS_VISIBLE | CBRS_TOP));
  tinted.EnableDocking(CBRS_ALIGN_ANY);
  frame->DockControlBar(&tinted, AFX_IDW_DOCKBAR_LEFT);
  frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_RIGHT);
  frame->RecalcLayout();
  frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  for (CPanel* bar : {static_cast<CPanel*>(&tinted), &panel}) {
    auto surface = qmv::platform::user::CaptureWindow(bar->m_hWnd, true);
    ASSERT_TRUE(surface);
    const std::uint32_t middle = surface->Pixel(surface->Width() / 2, surface->Height() / 2) & 0xFFFFFF;
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // Turns the system colour's blue-high order into the surface's red-high order; the tint
    // RGB(0x20, 0x30, 0x40) appears as 0x203040 there.
    const std::uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    EXPECT_EQ(middle, bar == &panel ? faceRgb : 0x203040u) << (bar == &panel ? "plain" : "tinted");
  }
  // This bar is local to the test, so its window has to go before the object does and before
  // TearDown destroys the frame.
  tinted.DestroyWindow();
}

}  // namespace
