// View > Statistics on the real frame: a film opened through the system's
// Video Renderer or the EVR custom presenter lists the renderer's figures;
// after the film played, its
// frame rate, the frames drawn and dropped, the sync offset and the jitter
// are the renderer's own counts; closing empties the bar.
#include <gtest/gtest.h>

#include <string>

#include "mainwindow/tests/VideoFrameFixture.h"
#include "panels/PlayerInfoBar.h"
#include "platform/gdi/surface.h"
#include "platform/user/WindowCapture.h"

namespace {

using namespace video_frame_test;

constexpr UINT kViewStatistics = 821;

class StatisticsBarTest : public FrameFixture, public ::testing::WithParamInterface<Encoding> {
 protected:
  void SetUp() override { MakeFrame(std::string("statistics-") + GetParam().name, GetParam().renderer); }
  std::wstring Line(const wchar_t* label) {
    CString value;
    m_frame->GetStatisticsBar()->GetLine(label, value);
    return value.GetString();
  }
  void Tick() { m_frame->SendMessage(WM_TIMER, CMainFrame::kStatisticsTimer, 0); }
};

TEST_P(StatisticsBarTest, TheRenderersFiguresAreShownOnceASecond) {
  CPlayerInfoBar* bar = m_frame->GetStatisticsBar();
  ASSERT_TRUE(bar && bar->GetSafeHwnd());
  m_frame->SendMessage(WM_COMMAND, kViewStatistics, 0);
  ASSERT_TRUE(bar->IsWindowVisible());
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  // The renderer's lines ("-" until the timer reads them), in this order.
  const wchar_t* const labels[] = {L"Frame rate", L"Frames", L"Sync Offset", L"Jitter"};
  ASSERT_GE(bar->LineCount(), 4) << BoxesShown();
  for (const wchar_t* label : labels) EXPECT_NE(L"", Line(label)) << CStringA(label).GetString();
  EXPECT_EQ(L"", Line(L"Playback rate")) << "the renderer's figures instead";

  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  Tick();
  // 2 s at 25 frames a second: up to 50 frames, drawn or dropped (a
  // presenter may count the first, shown paused, apart).
  int drawn = -1, dropped = -1;
  const std::wstring frames = Line(L"Frames");
  ASSERT_EQ(2, std::swscanf(frames.c_str(), L"drawn: %d, dropped: %d", &drawn, &dropped))
      << CStringA(frames.c_str()).GetString();
  EXPECT_GT(drawn, 0);
  EXPECT_LE(drawn + dropped, 50);
  EXPECT_GE(drawn + dropped, 45);
  int whole = 0, hundredths = 0;
  const std::wstring rate = Line(L"Frame rate");
  ASSERT_EQ(2, std::swscanf(rate.c_str(), L"%d.%d", &whole, &hundredths)) << CStringA(rate.c_str()).GetString();
  EXPECT_NE(std::wstring::npos, rate.find(L" (1.000x)")) << CStringA(rate.c_str()).GetString();
  int average = 0, deviation = 0, jitter = 0;
  EXPECT_EQ(2, std::swscanf(Line(L"Sync Offset").c_str(), L"avg: %d ms, dev: %d ms", &average, &deviation));
  EXPECT_EQ(1, std::swscanf(Line(L"Jitter").c_str(), L"%d ms", &jitter));
  if (const char* dir = std::getenv("QMV_PNG_DIR"))
    if (auto shot = qmv::platform::user::CaptureWindow(bar->GetSafeHwnd()))
      qmv::platform::gdi::SaveSurfacePng(*shot, std::string(dir) + "/statistics-" + GetParam().name + ".png");

  m_frame->CloseMediaOrPostpone();
  Tick();
  EXPECT_EQ(0, bar->LineCount());
}

INSTANTIATE_TEST_SUITE_P(Renderers, StatisticsBarTest,
                         ::testing::Values(Encoding{"VideoRenderer", "mkv", "libx264 -preset ultrafast", 0},
                                           Encoding{"EvrCustomPresenter", "mkv", "libx264 -preset ultrafast", 11}),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

}  // namespace
