// The main window and the player's own video presenter: the factory the
// graph manager makes presenters with, the presenter taken from each new
// graph, the picture's place handed to it on every layout, repaints of the
// video area, and the presenter's requests (lay out again; reset the device
// on the graph thread).
#include "graph/FGFilterVideoRenderer.h"
#include "graph/FGManager.h"
#include "graph/GraphThread.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/d3d9/PresenterFactory.h"

void CMainFrame::InstallVideoPresenters() {
  SetVideoPresenterFactory(&DSObjects::CreateVideoPresenter);
  SetD3DFullscreenQuery([]() -> bool {
    CWinApp* app = AfxGetApp();
    const auto* frame = app ? dynamic_cast<const CMainFrame*>(app->m_pMainWnd) : nullptr;
    return frame && frame->IsD3DFullscreenActive();
  });
}

ATL::CComPtr<ISubPicAllocatorPresenter3> CMainFrame::GetPresenter() const {
  std::lock_guard lock(m_presenterLock);
  // Held as the presenter interface itself, through its IUnknown base.
  return ATL::CComPtr<ISubPicAllocatorPresenter3>(static_cast<ISubPicAllocatorPresenter3*>(m_pPresenter.p));
}

bool CMainFrame::HasSubtitlePresenter() const { return GetPresenter() != nullptr; }

void CMainFrame::TakePresenterFromGraph() {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter;
  if (ATL::CComQIPtr<IGraphBuilder2> builder = m_pGB.p)
    builder->FindFilterInterface(__uuidof(ISubPicAllocatorPresenter3), reinterpret_cast<void**>(&presenter), FALSE);
  std::lock_guard lock(m_presenterLock);
  m_pPresenter = static_cast<IUnknown*>(presenter.p);
}

void CMainFrame::ReleasePresenter() {
  ATL::CComPtr<IUnknown> presenter;
  {
    std::lock_guard lock(m_presenterLock);
    presenter.Attach(m_pPresenter.Detach());
  }
  // Released outside the lock: the presenter may go now.
}

bool CMainFrame::RepaintVideo(bool bAll) {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter) return false;
  presenter->Paint(bAll);
  return true;
}

bool CMainFrame::PositionPresenter(const RECT& window, const RECT& video) {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter) return false;
  presenter->SetPosition(window, video);
  return true;
}

void CMainFrame::ResetDevice() {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  // The new device starts without pictures: a paused film would stay black.
  // The picture is asked for on the window's thread, in turn with the
  // seeks and plays made there.
  if (presenter && presenter->ResetDevice() && GetSafeHwnd())
    ::PostMessageW(GetSafeHwnd(), WM_PRESENTER_RESET, kPausedPictureAfterReset, 0);
}

void CMainFrame::DisplayChange() {
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) presenter->DisplayChange();
}

LRESULT CMainFrame::OnPresenterRelayout(WPARAM, LPARAM) {
  // The presenter may have taken a size other than the one the graph's last
  // size event said (a broadcast's pictures differing from its announced type).
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    const SIZE size = presenter->GetVideoSize(false);
    if (size.cx > 0 && size.cy > 0) {
      std::lock_guard lock(m_graphLock);
      m_videoSizeText.Format(L"%dx%d", static_cast<int>(size.cx), static_cast<int>(size.cy));
    }
  }
  MoveVideoWindow();
  return 0;
}

LRESULT CMainFrame::OnPresenterResetRequest(WPARAM wParam, LPARAM) {
  if (wParam == kPausedPictureAfterReset) {
    if (GetLoadState() == MediaLoadState::Loaded) RedeliverPausedPicture();
    if (COSD* osd = GetOsd()) osd->ShowAgainAfterReset();
    return 0;
  }
  // The message stays, hidden while the device is made again.
  if (COSD* osd = GetOsd()) osd->ClearMessage(true, true);
  // The device is made again where the graph is built and torn down, so
  // that no open or close runs beside it.
  if (m_pGraphThread && m_pGraphThread->PostThreadMessage(CGraphThread::TM_RESET, 0, 0)) return 0;
  ResetDevice();
  return 0;
}
