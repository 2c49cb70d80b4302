// The framework's tool tips: a window that enables them gets the thread's tip
// over what its OnToolHitTest finds (its child windows by default), the tip
// waits its initial delay on the timers' clock and asks the window for the
// text through its message map (TTN_NEEDTEXTW with the tip's id 0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/afxcmn.h"
#include "platform/user/InputInjector.h"
#include "platform/user/SimulatedTimers.h"
#include "platform/user/WindowCapture.h"

namespace {

using qmv::platform::user::ClientPointToScreen;
using qmv::platform::user::MoveMouseTo;

// What the pump of a framework thread does, without waiting.
void PumpWithPreTranslation() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

struct Asked {
  UINT_PTR id;
  UINT flags;
};

class CTipHost : public CWnd {
 public:
  std::vector<Asked> asked;
  std::wstring answer = L"Plays the file";
  // Cells of the custom hit test: none unless set.
  bool cells = false;

  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override {
    if (!cells) return CWnd::OnToolHitTest(point, info);
    // Two 100-pixel cells side by side in the top 50 pixels.
    if (point.y < 0 || point.y >= 50 || point.x < 0 || point.x >= 200) return -1;
    const int cell = point.x / 100;
    info->hwnd = m_hWnd;
    info->uId = static_cast<UINT_PTR>(cell + 1);
    info->rect = {cell * 100, 0, cell * 100 + 100, 50};
    info->lpszText = LPSTR_TEXTCALLBACKW;
    return cell + 1;
  }
  afx_msg BOOL OnNeedText(UINT id, NMHDR* header, LRESULT* result) {
    (void)id;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    asked.push_back({header->idFrom, info->uFlags});
    std::wstring text = cells ? L"Cell " + std::to_wstring(header->idFrom) : answer;
    wcsncpy(info->szText, text.c_str(), 79);
    *result = 0;
    return TRUE;
  }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTipHost, CWnd)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CTipHost::OnNeedText)
END_MESSAGE_MAP()

// The tool tip window the framework made for this host (owned by it).
HWND TipOf(HWND host) {
  for (HWND w = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); w;
       w = ::FindWindowExW(nullptr, w, TOOLTIPS_CLASSW, nullptr))
    if (::GetWindow(w, GW_OWNER) == host) return w;
  return nullptr;
}

std::wstring TextOf(HWND w) {
  wchar_t text[128] = {};
  ::GetWindowTextW(w, text, 128);
  return text;
}

// Pixels of the tip's inside that differ clearly from its background: the
// drawn text.
int TextPixels(HWND tip) {
  auto surface = qmv::platform::user::CaptureWindow(tip);
  if (!surface || surface->Width() < 8 || surface->Height() < 8) return 0;
  auto lum = [](std::uint32_t p) {
    return static_cast<int>(((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF));
  };
  const int background = lum(surface->Pixel(2, surface->Height() / 2));
  int count = 0;
  for (int y = 2; y < surface->Height() - 2; ++y)
    for (int x = 2; x < surface->Width() - 2; ++x)
      if (std::abs(lum(surface->Pixel(x, y)) - background) > 600) ++count;
  return count;
}

class ToolTipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 200, nullptr, nullptr));
    ASSERT_TRUE(button.Create(L"Play", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(20, 80, 120, 110), &host, 101));
    ASSERT_TRUE(label.Create(L"label", WS_CHILD | WS_VISIBLE, CRect(200, 80, 300, 110), &host, 0xFFFF));
    delay = ::GetDoubleClickTime();
  }
  void TearDown() override {
    host.DestroyWindow();
    other.DestroyWindow();
    PumpWithPreTranslation();
  }
  void HoverAt(HWND over, int x, int y) {
    MoveMouseTo(ClientPointToScreen(over, x, y));
    PumpWithPreTranslation();
  }
  void Wait(DWORD ms) {
    clock.Advance(ms);
    PumpWithPreTranslation();
  }

  qmv::platform::user::SimulatedTimerClock clock;
  CTipHost host;
  CButton button;
  CStatic label;
  CWnd other;
  UINT delay = 0;
};

TEST_F(ToolTipsTest, AChildUnderThePointerShowsItsTextAfterTheInitialDelay) {
  host.EnableToolTips(TRUE);
  HoverAt(button.m_hWnd, 10, 10);
  HWND tip = TipOf(host.m_hWnd);
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(::IsWindowVisible(tip));
  Wait(delay - 1);
  EXPECT_FALSE(::IsWindowVisible(tip));
  EXPECT_TRUE(host.asked.empty());

  Wait(1);
  ASSERT_TRUE(::IsWindowVisible(tip));
  // The text came from the host's message map, the tool being the button.
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].id, reinterpret_cast<UINT_PTR>(button.m_hWnd));
  EXPECT_TRUE(host.asked[0].flags & TTF_IDISHWND);
  EXPECT_EQ(TextOf(tip), L"Plays the file");
  const int drawn = TextPixels(tip);
  EXPECT_GT(drawn, 20);
  CRect shown;
  ::GetWindowRect(tip, &shown);

  // A static text without an id of its own has no tip; the shown one goes.
  HoverAt(label.m_hWnd, 10, 10);
  EXPECT_FALSE(::IsWindowVisible(tip));
  Wait(delay);
  EXPECT_FALSE(::IsWindowVisible(tip));

  // Back over the button with a longer text: a wider tip with more drawn.
  host.answer = L"Plays the file from where it stopped";
  HoverAt(button.m_hWnd, 30, 10);
  Wait(delay);
  ASSERT_TRUE(::IsWindowVisible(tip));
  EXPECT_EQ(TextOf(tip), host.answer);
  CRect wider;
  ::GetWindowRect(tip, &wider);
  EXPECT_GT(wider.Width(), shown.Width());
  EXPECT_GT(TextPixels(tip), drawn);
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    qmv::platform::user::SaveWindowPng(tip, std::string(dir) + "/mfc-tool-tip.png");

  // A click takes it away.
  qmv::platform::user::ClickAt(ClientPointToScreen(button.m_hWnd, 30, 10));
  PumpWithPreTranslation();
  EXPECT_FALSE(::IsWindowVisible(tip));
}

TEST_F(ToolTipsTest, ThePointerOverAnotherWindowOrDisabledTipsShowNothing) {
  ASSERT_TRUE(other.CreateEx(0, nullptr, L"other", WS_POPUP | WS_VISIBLE, 600, 100, 100, 100, nullptr, nullptr));
  host.EnableToolTips(TRUE);
  HoverAt(button.m_hWnd, 10, 10);
  Wait(delay);
  HWND tip = TipOf(host.m_hWnd);
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(::IsWindowVisible(tip));
  HoverAt(other.m_hWnd, 10, 10);
  EXPECT_FALSE(::IsWindowVisible(tip));

  host.EnableToolTips(FALSE);
  host.asked.clear();
  HoverAt(button.m_hWnd, 12, 12);
  Wait(delay * 2);
  EXPECT_FALSE(::IsWindowVisible(tip));
  EXPECT_TRUE(host.asked.empty());
}

TEST_F(ToolTipsTest, AnOverriddenHitTestGivesOneToolPerCell) {
  host.cells = true;
  host.EnableToolTips(TRUE);
  HoverAt(host.m_hWnd, 50, 20);
  Wait(delay);
  HWND tip = TipOf(host.m_hWnd);
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(::IsWindowVisible(tip));
  EXPECT_EQ(TextOf(tip), L"Cell 1");
  // Into the next cell: the tool changes, the tip goes and comes back after
  // the delay with that cell's text.
  HoverAt(host.m_hWnd, 150, 20);
  EXPECT_FALSE(::IsWindowVisible(tip));
  Wait(delay);
  ASSERT_TRUE(::IsWindowVisible(tip));
  EXPECT_EQ(TextOf(tip), L"Cell 2");
  ASSERT_EQ(host.asked.size(), 2u);
  EXPECT_EQ(host.asked[1].id, 2u);
  EXPECT_FALSE(host.asked[1].flags & TTF_IDISHWND);
  // Below the cells nothing.
  HoverAt(host.m_hWnd, 150, 120);
  EXPECT_FALSE(::IsWindowVisible(tip));
}

TEST_F(ToolTipsTest, AToolTipControlsTextRequestReachesTheMessageMapById0) {
  // A tip the program makes itself and feeds by RelayEvent.
  CToolTipCtrl own;
  ASSERT_TRUE(own.Create(&host));
  ASSERT_TRUE(own.AddTool(&button));
  MSG move{};
  move.hwnd = button.m_hWnd;
  move.message = WM_MOUSEMOVE;
  move.lParam = MAKELPARAM(5, 5);
  own.RelayEvent(&move);
  Wait(delay);
  ASSERT_TRUE(::IsWindowVisible(own.m_hWnd));
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].id, reinterpret_cast<UINT_PTR>(button.m_hWnd));
  EXPECT_EQ(TextOf(own.m_hWnd), L"Plays the file");
  own.DestroyWindow();
}

}  // namespace
