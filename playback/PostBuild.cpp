// Setup steps run on a graph once it is built, on the graph thread: the
// video size probe and the attachment of the renderer's window to the main
// window's video area.
#include "mainwindow/MainFrm.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/sync/SyncClock.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"

void CMainFrame::ProbeVideoSize(LONG* width, LONG* height) {
  *width = 0;
  *height = 0;
  m_fAudioOnly = true;
  LONG w = 0, h = 0;
  // A presenter knows the size of the video it is given.
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    const SIZE size = presenter->GetVideoSize(false);
    if (size.cx > 0 && size.cy > 0) {
      *width = size.cx;
      *height = size.cy;
      m_fAudioOnly = false;
      return;
    }
  }
  if (m_pBV && SUCCEEDED(m_pBV->GetVideoSize(&w, &h)) && w > 0 && h > 0) {
    *width = w;
    *height = h;
    m_fAudioOnly = false;
    return;
  }
  // A renderer without IBasicVideo may still show a window of the video's size.
  LONG visible = 0;
  if (m_pVW && SUCCEEDED(m_pVW->get_Visible(&visible))) {
    w = h = 0;
    m_pVW->get_Width(&w);
    m_pVW->get_Height(&h);
    *width = w;
    *height = h;
    if (w > 0 && h > 0) m_fAudioOnly = false;
  }
}

void CMainFrame::SetupVideoWindow() {
  // The lock guards the pointers only: the window calls below send to the
  // video area's thread, which takes this lock to lay the video out (a graph
  // event at the same moment left both threads waiting for ever).
  ATL::CComQIPtr<IVideoWindow> window;
  {
    std::lock_guard lock(m_graphLock);
    m_pVW = m_pGB;
    m_pBV = m_pGB;
    window = m_pVW;
  }
  TakePresenterFromGraph();
  LONG width = 0, height = 0;
  ProbeVideoSize(&width, &height);
  const HWND view = m_pVideoView ? m_pVideoView->GetSafeHwnd() : nullptr;
  if (window && view) {
    window->put_Owner(reinterpret_cast<OAHWND>(view));
    window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    window->put_MessageDrain(reinterpret_cast<OAHWND>(view));
    // The mouse acts on the video area itself, not on the windows over it.
    for (HWND child = ::GetWindow(view, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      ::EnableWindow(child, FALSE);
  }
  std::lock_guard lock(m_graphLock);
  if (m_fAudioOnly) {
    m_videoSizeText.Empty();
    return;
  }
  m_videoSizeText.Format(L"%dx%d", static_cast<int>(width), static_cast<int>(height));
}

void CMainFrame::InsertSyncClock() {
  constexpr int kSyncRenderer = 13;
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->m_rendererSettings.SynchronizeClock || settings->DSVidRen != kSyncRenderer) return;
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  if (!graph) return;
  HRESULT hr = S_OK;
  auto* made = new (std::nothrow) PelkSync::CSyncClockFilter(nullptr, &hr);
  if (!made) return;
  ATL::CComPtr<IBaseFilter> filter;
  made->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
  if (FAILED(hr) || !filter) {
    if (!filter) delete made;
    return;
  }
  if (FAILED(graph->AddFilter(filter, L"SyncClock Filter"))) return;
  ATL::CComQIPtr<IReferenceClock> clock(filter);
  ATL::CComQIPtr<IMediaFilter> graphFilter(graph);
  if (clock && graphFilter) graphFilter->SetSyncSource(clock);
  ATL::CComQIPtr<ISyncClock> syncClock(filter);
  if (ATL::CComQIPtr<ISyncClockAdviser> adviser = GetPresenter(); adviser && syncClock)
    adviser->AdviseSyncClock(syncClock);
  std::lock_guard lock(m_graphLock);
  m_pSyncClockFilter = filter;
}

CStringW CMainFrame::GetVideoSizeText() const {
  std::lock_guard lock(m_graphLock);
  return m_videoSizeText;
}
