// What every test of the real main window holds: the application object, the
// frame and its headless playlist, and the tear-down that closes them in the
// order the frame needs (main window first, then the graph's routing, then
// the settings the frame read).
#pragma once

#include <memory>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "mainwindow/MainFrm.h"
#include "playback/FramePlaylist.h"
#include "routing/GraphWiring.h"

namespace frame_test {

class FrameTestBase : public qmv::graph::testing::RegistryTest {
 protected:
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    if (m_frame && m_frame->GetSafeHwnd()) m_frame->DestroyWindow();
    m_frame.reset();
    RemoveRoutingFromGraph();
    m_app.m_pSettings.reset();
    RegistryTest::TearDown();
  }

  // Makes the frame the application's main window and gives it a playlist
  // the test fills itself.
  void AttachFrame() {
    m_app.m_pMainWnd = m_frame.get();
    auto playlist = std::make_unique<CHeadlessPlaylist>();
    m_playlist = playlist.get();
    m_frame->SetPlaylist(std::move(playlist));
  }

  CVendrakeApp m_app;
  std::unique_ptr<CMainFrame> m_frame;
  CHeadlessPlaylist* m_playlist = nullptr;
};

}  // namespace frame_test
