// A renderer that takes the on-screen display into its own picture tells the
// main window so (message 0x9000): the OSD draws into the renderer's bitmap,
// in the main window's own full screen without the playlist panel beside the
// picture and with its seek bar; told again, the OSD is its own window again.
#include <gtest/gtest.h>

#include "mainwindow/resource.h"
#include "mainwindow/tests/VideoFrameFixture.h"
#include "panels/OSD.h"
#include "panels/playlist/PlayerPlaylistBar.h"

namespace {

using namespace video_frame_test;

class RendererOsdModeTest : public FrameFixture {
 protected:
  void Command(UINT id) {
    m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  bool PanelShown() {
    CPlayerPlaylistBar* panel = m_frame->GetPlaylistBar();
    return panel && panel->IsWindowVisible();
  }
  // Shown as the user brings it up (in full screen the auto-hide would hide
  // it again only once the mouse leaves it).
  void ShowPanel() {
    if (CPlayerPlaylistBar* panel = m_frame->GetPlaylistBar(); panel && !panel->IsWindowVisible())
      m_frame->ShowControlBar(panel, TRUE, FALSE);
  }
  LRESULT RendererOsd(bool on) { return m_frame->SendMessage(CMainFrame::WM_RENDERER_OSD_MODE, on ? 1 : 0, 0); }
};

TEST_F(RendererOsdModeTest, TheOsdGoesIntoTheRenderersPictureAndBackIntoItsOwnWindow) {
  MakeFrame("renderer-osd-mode", 11);
  const fs::path clip = m_folder / "clip.mkv";
  ASSERT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
  OpenPaused(clip);
  COSD* osd = m_frame->GetOsd();
  ASSERT_NE(osd, nullptr);

  // Windowed: the panel stays, the OSD goes into the picture without its seek bar.
  ShowPanel();
  ASSERT_TRUE(PanelShown());
  EXPECT_EQ(0, RendererOsd(true));
  EXPECT_TRUE(m_frame->RendererOsdMode());
  EXPECT_EQ(COSD::kMixerBitmap, osd->GetMode());
  EXPECT_TRUE(PanelShown());
  EXPECT_FALSE(m_frame->PlaylistHiddenForRendererOsd());
  EXPECT_FALSE(osd->HandleMouseMove(osd->SeekBarRect().CenterPoint())) << "no seek bar";
  RendererOsd(false);
  EXPECT_EQ(COSD::kWindow, osd->GetMode());

  // In the main window's own full screen the panel goes while the renderer
  // has the OSD, and the OSD's seek bar shows under the mouse.
  Command(ID_VIEW_FULLSCREEN);
  ASSERT_TRUE(m_frame->m_fFullScreen);
  ShowPanel();
  ASSERT_TRUE(PanelShown());
  RendererOsd(true);
  EXPECT_EQ(COSD::kMixerBitmap, osd->GetMode());
  EXPECT_FALSE(PanelShown());
  EXPECT_TRUE(m_frame->PlaylistHiddenForRendererOsd());
  EXPECT_TRUE(osd->HandleMouseMove(osd->SeekBarRect().CenterPoint()));
  EXPECT_TRUE(osd->IsSeekBarVisible());

  RendererOsd(false);
  EXPECT_FALSE(m_frame->RendererOsdMode());
  EXPECT_EQ(COSD::kWindow, osd->GetMode());
  EXPECT_FALSE(m_frame->PlaylistHiddenForRendererOsd());
  Command(ID_VIEW_FULLSCREEN);
  EXPECT_FALSE(m_frame->m_fFullScreen);
}

}  // namespace
