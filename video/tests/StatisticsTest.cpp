// The statistics over the picture: where they go for a window size, the
// lines each level shows for the VMR-9 presenter, and the text and graph
// drawn into the window through D3DX.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mfc/afxwin.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/tests/VideoTestSupport.h"
#include "video/tests/Vmr9TestSupport.h"
#include "video/vmr9/VMR9AllocatorPresenter.h"

using namespace DSObjects;
using video_test::FakeNotify;
using video_test::MakeWindow;

namespace {

class StatisticsTest : public ::testing::Test {
 protected:
  // The large window receives the picture, and the small one stands in for the application's main
  // window.
  void SetUp() override {
    m_window = MakeWindow(960, 540);
    ASSERT_NE(m_window, nullptr);
    m_main = MakeWindow(8, 8);
    m_mainWnd.Attach(m_main);
    m_app.App().m_pMainWnd = &m_mainWnd;
  }
  // The level is set without naming a presenter, so it would carry over to later tests if not put
  // back to 0. The main window pointer is cleared and the wrapper detached before the window is
  // destroyed, so neither refers to a dead handle.
  void TearDown() override {
    SetStatisticsLevel(0);
    m_app.App().m_pMainWnd = nullptr;
    m_mainWnd.Detach();
    DestroyWindow(m_main);
    DestroyWindow(m_window);
  }

  video_test::AppWithSettings m_app;
  HWND m_window = nullptr;
  HWND m_main = nullptr;
  CWnd m_mainWnd;
};

TEST(StatisticsLayoutTest, TheTextAndGraphScaleWithTheWindowWidth) {
  struct Case {
    CRect window;
    int fontHeight;
    UINT weight;
    int step;
    CRect graph;
  };
  // The graph keeps one line step of margin at the right and bottom: at 1920 x 1080 it ends at
  // 1920 - 23 = 1897 and 1080 - 23 = 1057. Its size follows the width alone, 1000 x 360 at 1920
  // and 500 x 180 at 960. The 800 x 600 window therefore gets 416 x 150, despite its greater
  // height, and the normal font weight.
  const Case cases[] = {
      {CRect(0, 0, 1920, 1080), 21, FW_BOLD, 23, CRect(897, 697, 1897, 1057)},
      {CRect(0, 0, 960, 540), 11, FW_BOLD, 12, CRect(448, 348, 948, 528)},
      {CRect(0, 0, 800, 600), 9, FW_NORMAL, 10, CRect(374, 440, 790, 590)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.Width());
    const StatisticsLayout layout = ComputeStatisticsLayout(c.window);
    EXPECT_EQ(c.fontHeight, layout.fontHeight);
    EXPECT_EQ(c.weight, layout.fontWeight);
    EXPECT_EQ(c.step, layout.lineStep);
    EXPECT_EQ(c.graph, layout.graph);
  }
}

TEST_F(StatisticsTest, EachLevelShowsItsLinesAndTheTextAndGraphAreDrawn) {
  CComPtr<ISubPicAllocatorPresenter3> presenter;
  ASSERT_EQ(S_OK, CreateAllocatorPresenter(CLSID_VMR9AllocatorPresenter, m_window, false, &presenter));
  // The cast relies on the class ID passed above, which selects this presenter class.
  auto* vmr9 = static_cast<CVMR9AllocatorPresenter*>(presenter.p);
  CComPtr<FakeNotify> notify;
  // Attach takes over the new object's reference without adding another.
  notify.Attach(new FakeNotify);
  ASSERT_EQ(S_OK, vmr9->AdviseNotify(notify));
  // The size, format and aspect ratio given here come back in the full text checked below.
  VMR9AllocationInfo info{};
  info.dwFlags = VMR9AllocFlag_OffscreenSurface;
  info.dwWidth = 64;
  info.dwHeight = 48;
  info.Format = D3DFMT_X8R8G8B8;
  info.Pool = D3DPOOL_DEFAULT;
  info.szAspectRatio = {4, 3};
  DWORD count = 2;
  ASSERT_EQ(S_OK, vmr9->InitializeDevice(CVMR9AllocatorPresenter::kUserId, &info, &count));

  // Only levels 1 to 3 have text; 0 and a value past the range give no lines.
  EXPECT_TRUE(vmr9->StatisticsLines(0).empty());
  EXPECT_TRUE(vmr9->StatisticsLines(4).empty());
  // The short text: frame rate, v-blank wait, paint time, buffers.
  const std::vector<CString> brief = vmr9->StatisticsLines(3);
  ASSERT_EQ(4u, brief.size());
  const wchar_t* briefStarts[] = {L"Frame rate   : ", L"VBlank Wait  : Start ", L"Paint Time   : Draw ",
                                  L"Buffered     :   0"};
  // Find must return 0, so each line has to begin with its label. The measured values after it are
  // left unchecked.
  for (size_t i = 0; i < brief.size(); ++i)
    EXPECT_EQ(0, brief[i].Find(briefStarts[i])) << CStringA(brief[i]).GetString();
  EXPECT_EQ(brief.size(), vmr9->StatisticsLines(2).size());
  // The full text names the VMR-9 and none of the EVR's own settings.
  const std::vector<CString> full = vmr9->StatisticsLines(1);
  ASSERT_GT(full.size(), 8u);
  EXPECT_EQ(0, full[1].Find(L"Settings     : VMR9 ")) << CStringA(full[1]).GetString();
  for (const wchar_t* evrOnly : {L"EVR ", L"10bitOut", L"For10bitIn", L"FTC", L"0-255", L"16-235"})
    EXPECT_EQ(-1, full[1].Find(evrOnly)) << CStringA(full[1]).GetString();
  EXPECT_EQ(0, full[2].Find(L"Formats      : Surface X8R8G8B8    Backbuffer ")) << CStringA(full[2]).GetString();
  // The label has 8 characters and the blanks 6, so finding it 14 characters from the end proves
  // that nothing follows.
  EXPECT_EQ(full[2].GetLength() - 14, full[2].Find(L"D3DDevEx      ")) << "no device error: six blanks end it";
  // Compares whole lines, so the padding between the columns is checked too.
  const auto has = [&](const wchar_t* text) {
    for (const CString& line : full)
      if (line == text) return true;
    return false;
  };
  EXPECT_TRUE(has(L"Video size   : 64 x 48  (AR = 4 : 3)"));
  EXPECT_TRUE(has(L"Buffering    : VMR9Surfaces   0   VMR9Surface   0"));
  for (const CString& line : full) EXPECT_EQ(-1, line.Find(L"Texture size")) << "the texture has the video's size";
  // Before the first frame nothing is measured: the figures read 0, not the
  // marks the smallest and largest values start from.
  EXPECT_TRUE(has(L"Jitter       : Min =   +0.000 ms, Max =   +0.000 ms, StdDev =   0.000 ms"));
  EXPECT_TRUE(has(L"Present Wait : Wait   0.000 ms   Min   0.000 ms   Max   0.000 ms"));
  EXPECT_TRUE(has(L"Paint Time   : Draw   0.000 ms   Min   0.000 ms   Max   0.000 ms"));
  for (const CString& line : full) {
    if (line.Find(L"VBlank Wait") == 0) {
      EXPECT_NE(-1, line.Find(L"Offset    0   Max    0")) << CStringA(line).GetString();
    }
    EXPECT_EQ(-1, line.Find(L"922337")) << CStringA(line).GetString();
    EXPECT_EQ(-1, line.Find(L"300000")) << CStringA(line).GetString();
  }

  // Drawn: red text with its black shadow at the top left, the graph's
  // middle line at the bottom right; nothing with the statistics off.
  presenter->SetPosition(RECT{0, 0, 960, 540}, RECT{0, 0, 960, 540});
  // The same rectangle as the one given to SetPosition, so the layout computed here matches what
  // is drawn: a line step of 12 and a graph from 448, 348 to 948, 528.
  const StatisticsLayout layout = ComputeStatisticsLayout(CRect(0, 0, 960, 540));
  // Counts clearly red pixels in rows 12 to 35 and columns 12 to 399, where the first two lines of
  // text lie. The thresholds leave out the black shadow and the darker blended edges.
  const auto textPixels = [&] {
    auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
    int red = 0;
    for (int y = layout.lineStep; y < layout.lineStep * 3; ++y)
      for (int x = layout.lineStep; x < 400; ++x) {
        const uint32_t p = pixels->Row(y)[x];
        if (video_test::Channel(p, 16) > 160 && video_test::Channel(p, 8) < 90 && video_test::Channel(p, 0) < 90)
          ++red;
      }
    return red;
  };
  // With the graph 180 high and starting at 348, this is 348 + 12 * 180 / 24 = 438.
  const int middleRow = layout.graph.top + 12 * layout.graph.Height() / 24;
  // Samples one pixel halfway across the graph, at column 448 + 250 = 698. The mask drops the top
  // byte, so only the colour is compared.
  const auto graphLine = [&] {
    auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
    return pixels->Row(middleRow)[layout.graph.left + layout.graph.Width() / 2] & 0xFFFFFF;
  };
  // With the statistics off both probes must read zero, which shows that what they find later
  // comes from the statistics and not from the picture.
  SetStatisticsLevel(0);
  ASSERT_TRUE(presenter->Paint(false));
  EXPECT_EQ(0, textPixels());
  EXPECT_EQ(0u, graphLine());
  // A new level shows up with the next Paint, so each change of level is followed by one before
  // the window is captured.
  SetStatisticsLevel(1);
  ASSERT_TRUE(presenter->Paint(false));
  EXPECT_GT(textPixels(), 20);
  const uint32_t line = graphLine();
  // The tolerances allow for blending: red and green may lie between 76 and 124, and blue must be
  // at least 215.
  EXPECT_NEAR(0x64, video_test::Channel(line, 16), 24) << std::hex << line;
  EXPECT_NEAR(0x64, video_test::Channel(line, 8), 24) << std::hex << line;
  EXPECT_NEAR(0xFF, video_test::Channel(line, 0), 40) << std::hex << line;
  // Short text alone: text, no graph.
  SetStatisticsLevel(3);
  ASSERT_TRUE(presenter->Paint(false));
  EXPECT_GT(textPixels(), 20);
  EXPECT_EQ(0u, graphLine());
  // Optional picture for looking at by eye. The full level is painted again first, because the
  // window holds the short text at this point.
  if (const char* shots = std::getenv("QMV_PRESENTER_SHOTS")) {
    SetStatisticsLevel(1);
    presenter->Paint(false);
    qmv::platform::user::SaveWindowPng(m_window, std::string(shots) + "/statistics-960.png", true);
  }
}

}  // namespace
