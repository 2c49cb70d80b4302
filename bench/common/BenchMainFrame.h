// The player's main window made in a benchmark's own process, headless, as
// the program makes it (its settings, the audio routing in the graph, a
// playlist without a panel), and taken down in the order the program does.
#pragma once

#include <memory>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/com/objbase.h"
#include "playback/FramePlaylist.h"
#include "routing/GraphWiring.h"

namespace qmv::bench {

class BenchMainFrame {
 public:
  // False when COM or the window could not be made.
  bool Create(bool visible) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
    m_com = true;
    m_app.m_pSettings = std::make_unique<CAppSettings>();
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    m_frame = std::make_unique<CMainFrame>();
    if (!m_frame->CreateMainWindow(visible)) return false;
    m_app.m_pMainWnd = m_frame.get();
    m_frame->SetPlaylist(std::make_unique<CHeadlessPlaylist>());
    return true;
  }
  ~BenchMainFrame() {
    m_app.m_pMainWnd = nullptr;
    if (m_frame && m_frame->GetSafeHwnd()) m_frame->DestroyWindow();
    m_frame.reset();
    if (m_app.m_pSettings) RemoveRoutingFromGraph();
    m_app.m_pSettings.reset();
    if (m_com) CoUninitialize();
  }
  CMainFrame& Frame() { return *m_frame; }

 private:
  CVendrakeApp m_app;
  std::unique_ptr<CMainFrame> m_frame;
  bool m_com = false;
};

}  // namespace qmv::bench
