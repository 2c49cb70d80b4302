// The subtitle resync panel in the main window: made hidden at start, shown
// and hidden by its View command, handed the subtitle shown and, while it
// shows, the playback time.
#include "mainwindow/MainFrm.h"
#include "panels/SubresyncBar.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

class CFrameSubresyncOwner : public ISubresyncBarOwner {
 public:
  explicit CFrameSubresyncOwner(CMainFrame* frame) : m_frame(frame) {}
  CWnd* SubresyncMainWindow() override { return m_frame; }
  void SubresyncSeekTo(REFERENCE_TIME time) override { m_frame->SeekToPositionThrottled(time, true); }
  void SubresyncSubtitlesChanged() override {
    // Pictures made from the old times go.
    if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = m_frame->GetPresenter()) presenter->Invalidate(-1);
  }

 private:
  CMainFrame* m_frame;
};

}  // namespace

struct FrameSubresyncPanel {
  explicit FrameSubresyncPanel(CMainFrame* frame) : owner(frame), bar(owner) {}
  CFrameSubresyncOwner owner;
  CPlayerSubresyncBar bar;
};

void FrameSubresyncPanelDelete::operator()(FrameSubresyncPanel* panel) const { delete panel; }

CPlayerSubresyncBar* CMainFrame::GetSubresyncBar() const {
  return m_pSubresyncPanel ? &m_pSubresyncPanel->bar : nullptr;
}

bool CMainFrame::CreateSubresyncPanel() {
  auto panel = std::unique_ptr<FrameSubresyncPanel, FrameSubresyncPanelDelete>(new FrameSubresyncPanel(this));
  EnableDocking(CBRS_ALIGN_ANY);
  if (!panel->bar.Create(this, FrameSubtitlesLock(&Subtitles()))) return false;
  panel->bar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&panel->bar, AFX_IDW_DOCKBAR_TOP);
  ShowControlBar(&panel->bar, FALSE, FALSE);
  m_pSubresyncPanel = std::move(panel);
  return true;
}

void CMainFrame::HandSubtitleToSubresync(ISubStream* stream, bool fromFile) {
  CPlayerSubresyncBar* bar = GetSubresyncBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  // Documents timed in frames are converted when they are read.
  bar->SetSubtitle(stream, 0.0, fromFile);
  bar->ReloadSubtitle();
}

bool CMainFrame::SubresyncCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  CPlayerSubresyncBar* bar = GetSubresyncBar();
  if (!bar || !bar->GetSafeHwnd() || nID != CPlayerSubresyncBar::kPanelId) return false;
  if (nCode == static_cast<int>(CN_COMMAND)) {
    if (pHandlerInfo) return true;
    const bool show = !bar->IsWindowVisible();
    ShowControlBar(bar, show, FALSE);
    RecalcLayout();
    // What was changed while it was hidden shows and goes into the provider now.
    if (show) bar->SetTime(GetPlaybackPosition());
    return true;
  }
  if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
    static_cast<CCmdUI*>(pExtra)->SetCheck(bar->IsWindowVisible() ? 1 : 0);
    return true;
  }
  return false;
}
