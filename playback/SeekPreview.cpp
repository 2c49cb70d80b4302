// The seek preview: while the mouse hovers the seek bar, a second, paused
// graph of the open file shows the frame at the hovered time in a small
// window above it. The graph is built on the graph thread after the main
// one; a preview that cannot be built only stays off.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "common/TextUtils.h"
#include "common/TimeFormat.h"
#include "graph/FGManagerCustom.h"
#include "mainwindow/MainFrm.h"
#include "panels/BarLayout.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PreView.h"
#include "platform/dshow/vmr.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
#include "playback/GraphWalk.h"
#include "theme/ThemeSettings.h"

// What the preview window asks of the main frame. Whichever of the frame's preview interfaces is
// set tells the kind of renderer, and the methods that use them hold m_graphLock, so the graph
// cannot be released in the middle of a call.
struct CMainFrame::PreviewOwner : public IPreviewOwner {
  explicit PreviewOwner(CMainFrame& frame) : frame(frame) {}
  // Stays 0 x 0 while there is no preview graph or the renderer gives no size.
  SIZE PreviewVideoSize() const override {
    LONG width = 0, height = 0;
    std::lock_guard lock(frame.m_graphLock);
    if (ATL::CComQIPtr<IVMRWindowlessControl9> windowless = frame.m_pWCPreview) {
      windowless->GetNativeVideoSize(&width, &height, nullptr, nullptr);
    } else if (ATL::CComQIPtr<IMFVideoDisplayControl> display = frame.m_pDCPreview) {
      SIZE native{}, aspect{};
      if (SUCCEEDED(display->GetNativeVideoSize(&native, &aspect))) {
        width = native.cx;
        height = native.cy;
      }
    } else if (frame.m_pBVPreview) {
      frame.m_pBVPreview->GetVideoSize(&width, &height);
    }
    return SIZE{width, height};
  }
  int PreviewDpiY() const override {
    const UINT dpi = ::GetDpiForWindow(frame.GetSafeHwnd());
    // GetDpiForWindow gives 0 for an invalid window; 96 is the unscaled default.
    return dpi ? static_cast<int>(dpi) : 96;
  }
  bool PreviewModernTheme() const override { return ThemeApp().modernTheme != 0; }
  void LayOutPreview() override {
    // The preview video fills the view.
    CPreView* preview = frame.m_pPreView.get();
    std::lock_guard lock(frame.m_graphLock);
    if (!preview) return;
    CRect view;
    preview->View().GetClientRect(&view);
    // The renderers draw the picture into the view themselves (windowless),
    // or in a window of their own inside it.
    if (ATL::CComQIPtr<IVMRWindowlessControl9> windowless = frame.m_pWCPreview) {
      windowless->SetVideoPosition(nullptr, &view);
    } else if (ATL::CComQIPtr<IMFVideoDisplayControl> display = frame.m_pDCPreview) {
      display->SetVideoPosition(nullptr, &view);
    } else if (frame.m_pVWPreview) {
      frame.m_pVWPreview->SetWindowPosition(0, 0, view.Width(), view.Height());
    }
  }
  // A renderer with a window of its own has no branch here, because that window paints itself.
  void RepaintPreview(HWND view, HDC dc) override {
    std::lock_guard lock(frame.m_graphLock);
    if (ATL::CComQIPtr<IVMRWindowlessControl9> windowless = frame.m_pWCPreview)
      windowless->RepaintVideo(view, dc);
    else if (ATL::CComQIPtr<IMFVideoDisplayControl> display = frame.m_pDCPreview)
      display->RepaintVideo();
  }
  CMainFrame& frame;
};

void CMainFrame::PreviewOwnerDelete::operator()(PreviewOwner* owner) const { delete owner; }
void CMainFrame::PreViewDelete::operator()(CPreView* preview) const { delete preview; }

// Does nothing when the preview is switched off or its window already exists. The owner is made
// first because the window is constructed with a reference to it, and so it has to outlive the
// window.
void CMainFrame::CreatePreviewWindow() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->UseSeekPreview || m_pPreView) return;
  m_pPreviewOwner.reset(new PreviewOwner(*this));
  m_pPreView.reset(new CPreView(*m_pPreviewOwner));
  m_pPreView->SetRelativeSize(std::clamp(settings->SeekPreviewSize, 5, 40));
  if (!m_pPreView->CreatePreview(this)) m_pPreView.reset();
}

// Runs after CreatePreviewWindow, since the graph draws into that window's view. The
// m_bSeekPreview flag is cleared first and set only at the very end, so each early return leaves
// the preview off.
void CMainFrame::BuildPreviewGraph(const CStringW& file) {
  m_bSeekPreview = false;
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->UseSeekPreview || !m_pPreView || m_fAudioOnly || IsUrl(CString(file))) return;
  const HWND view = m_pPreView->View().GetSafeHwnd();
  auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", file, view, true);
  // This reference keeps the manager alive during the query; once it is released, `graph` is what
  // holds the manager.
  manager->NonDelegatingAddRef();
  ATL::CComPtr<IGraphBuilder> graph;
  manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
  manager->NonDelegatingRelease();
  if (!graph || FAILED(graph->RenderFile(file, nullptr))) return;
  // Only a graph that shows the picture previews anything.
  ATL::CComPtr<IBaseFilter> renderer;
  ATL::CComPtr<IEnumFilters> filters;
  // `f` is released after each round because CComPtr's address operator expects an empty pointer.
  if (SUCCEEDED(graph->EnumFilters(&filters)))
    for (ATL::CComPtr<IBaseFilter> f; !renderer && filters->Next(1, &f, nullptr) == S_OK; f.Release())
      if (IsVideoRendererFilter(f)) renderer = f;
  if (!renderer) return;
  ATL::CComQIPtr<IVideoWindow> window;
  {
    // The members change together under the lock, so PreviewOwner's methods, which take the same
    // lock, do not meet a half-filled set.
    std::lock_guard lock(m_graphLock);
    if (ATL::CComQIPtr<IVMRWindowlessControl9> windowless = renderer.p) m_pWCPreview = windowless;
    ATL::CComPtr<IMFVideoDisplayControl> display;
    // A renderer without this service leaves `display` empty, and with it m_pDCPreview.
    if (ATL::CComQIPtr<IMFGetService> services = renderer.p)
      services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, reinterpret_cast<void**>(&display));
    m_pDCPreview = display;
    // The same graph is asked for each further interface; the two that seeking cannot do without
    // are checked after the block.
    m_pGBPreview = graph;
    m_pMCPreview = graph;
    m_pMSPreview = graph;
    m_pVWPreview = graph;
    m_pBVPreview = graph;
    // Only a renderer that is neither kind of windowless has a window to be placed inside the
    // view.
    if (!m_pWCPreview && !m_pDCPreview) window = m_pVWPreview;
  }
  // Outside the lock: the calls send to the preview's window thread.
  if (window) {
    // Without an owner and the child style the renderer's window would stand on the desktop by
    // itself.
    window->put_Owner(reinterpret_cast<OAHWND>(view));
    window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  }
  if (!m_pMCPreview || !m_pMSPreview) {
    ReleasePreviewGraph();
    return;
  }
  // A paused graph shows a still frame and shows a new one after each seek, so the preview never
  // has to run.
  m_pMCPreview->Pause();
  m_bSeekPreview = true;
}

// Empties the members under the lock, then takes the graph apart through local pointers. It also
// serves a graph that BuildPreviewGraph gave up halfway, and with no graph at all it only clears
// the flag.
void CMainFrame::ReleasePreviewGraph() {
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComQIPtr<IMediaControl> control;
  ATL::CComQIPtr<IVideoWindow> window;
  {
    std::lock_guard lock(m_graphLock);
    // Has to come before the releases below, which clear the two members it tests.
    if (!m_pWCPreview && !m_pDCPreview) window = m_pVWPreview;
    // Detach and Attach move the reference without releasing it, so the member is empty at once
    // while the graph lives on for Stop.
    control.Attach(m_pMCPreview.Detach());
    m_pWCPreview.Release();
    m_pDCPreview.Release();
    m_pBVPreview.Release();
    m_pVWPreview.Release();
    m_pMSPreview.Release();
    graph.Attach(m_pGBPreview.Detach());
  }
  m_bSeekPreview = false;
  // Stopped and handed back outside the lock, which the window's thread takes.
  if (control) control->Stop();
  // Hidden before it loses its owner, or it would flash up as a separate window on the desktop.
  if (window) {
    window->put_Visible(OAFALSE);
    window->put_Owner(0);
  }
  if (!graph) return;
  // Filters out of the graph before it goes, so that none keeps the graph.
  std::vector<ATL::CComPtr<IBaseFilter>> all;
  ATL::CComPtr<IEnumFilters> filters;
  if (SUCCEEDED(graph->EnumFilters(&filters)))
    for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
  // Removing a filter puts a live enumerator out of step with the graph, hence the list collected
  // first.
  for (auto& f : all) graph->RemoveFilter(f);
}

// Moves the preview graph, not the main one, and brings up the preview window if it is hidden.
// Despite the name, a mode other than PlaybackMode::File gets E_FAIL.
HRESULT CMainFrame::SeekDvdFromSeekBar(REFERENCE_TIME position) {
  if (!m_bSeekPreview || !m_pPreView || !m_pPreView->GetSafeHwnd() || m_fAudioOnly ||
      GetLoadState() != MediaLoadState::Loaded)
    return E_FAIL;
  HRESULT hr = E_FAIL;
  if (m_playbackMode == PlaybackMode::File && m_pMSPreview) {
    REFERENCE_TIME at = position;
    hr = m_pMSPreview->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  } else {
    return E_FAIL;
  }
  // Size and layout are settled only when the window appears; while it stays up, further hovering
  // just seeks. Reading the setting here lets a changed size take effect the next time it is
  // shown.
  if (!m_pPreView->IsWindowVisible()) {
    if (const CAppSettings* settings = AfxGetAppSettings())
      m_pPreView->SetRelativeSize(std::clamp(settings->SeekPreviewSize, 5, 40));
    m_pPreView->ShowWindow(SW_SHOWNOACTIVATE);
    if (GetExStyle() & WS_EX_TOPMOST)
      m_pPreView->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Sized before the layout, because LayOutPreview fits the video to the view's client area as
    // it is then.
    m_pPreView->UpdateWindowSize();
    m_pPreviewOwner->LayOutPreview();
  }
  return hr;
}

// Returns S_OK for a window already hidden, so TrackSeekPreviewHover can call it whenever the
// cursor is off the bar.
HRESULT CMainFrame::HideSeekPreview() {
  if (!m_bSeekPreview || !m_pPreView || !m_pPreView->GetSafeHwnd()) return E_FAIL;
  if (!m_pPreView->IsWindowVisible()) return S_OK;
  // Gone at once, without the system's window animation.
  ANIMATIONINFO animation{sizeof animation, 0};
  // The animation setting belongs to the whole system, so it is changed only when it could be read
  // and was on, and is put back right after the hide.
  const bool read = ::SystemParametersInfoW(SPI_GETANIMATION, sizeof animation, &animation, 0) != FALSE;
  const int before = animation.iMinAnimate;
  if (read && before) {
    animation.iMinAnimate = 0;
    ::SystemParametersInfoW(SPI_SETANIMATION, sizeof animation, &animation, 0);
  }
  m_pPreView->ShowWindow(SW_HIDE);
  if (read && before) {
    animation.iMinAnimate = before;
    ::SystemParametersInfoW(SPI_SETANIMATION, sizeof animation, &animation, 0);
  }
  if (m_pMCPreview) m_pMCPreview->Pause();
  return S_OK;
}

// Carries the main splitter's choice of video stream over to the preview graph. Streams are
// matched by their place among the group 18 entries, not by index, since the two selectors may
// list other entries differently.
void CMainFrame::SyncPreviewVideoStream() {
  if (!m_pGBPreview) return;
  ATL::CComQIPtr<IAMStreamSelect> main;
  {
    std::lock_guard lock(m_graphLock);
    main = playback::FindStreamSelectors(m_pGB).splitter;
  }
  DWORD mainCount = 0;
  if (!main || FAILED(main->Count(&mainCount)) || mainCount <= 2) return;
  int videoStreams = 0, enabled = -1;
  for (const playback::SelectorEntry& entry : playback::SelectorEntries(main, false)) {
    if (entry.group != 18) continue;
    // The place of the enabled stream among the video streams, from 0; it stays -1 when none is
    // enabled.
    if (entry.flags != 0) enabled = videoStreams;
    ++videoStreams;
  }
  if (videoStreams < 2 || enabled < 0) return;
  ATL::CComPtr<IEnumFilters> filters;
  if (FAILED(m_pGBPreview->EnumFilters(&filters))) return;
  for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    ATL::CComQIPtr<IAMStreamSelect> select = f;
    DWORD count = 0;
    // Passes over filters with too few entries: for two video streams a selector needs at least
    // three.
    if (!select || FAILED(select->Count(&count)) || count <= static_cast<DWORD>(videoStreams)) continue;
    int position = 0;
    LONG index = 0;
    // `index` counts all entries, as Enable expects, and `position` only those of group 18. With
    // groups 1, 18, 18 and `enabled` 1, the match comes at position 1, index 2.
    for (const playback::SelectorEntry& entry : playback::SelectorEntries(select, false)) {
      if (entry.group == 18) {
        if (position == enabled) {
          if (entry.flags == 0) select->Enable(index, AMSTREAMSELECTENABLE_ENABLE);
          break;
        }
        ++position;
      }
      ++index;
    }
    // The first selector that is large enough settles it; later filters are not looked at.
    return;
  }
}

REFERENCE_TIME CMainFrame::GetPreviewPosition() const {
  REFERENCE_TIME position = 0;
  std::lock_guard lock(m_graphLock);
  if (m_pMSPreview) m_pMSPreview->GetCurrentPosition(&position);
  return position;
}

// Compares the cursor with the last hover and does the least needed: hide, nothing, or seek and
// move the window. The remembered pixel and position avoid repeated seeks while the mouse rests.
void CMainFrame::TrackSeekPreviewHover() {
  if (!m_bSeekPreview || !m_pPreView || !m_pPreView->GetSafeHwnd()) return;
  CPlayerSeekBar* seek = GetSeekBar();
  POINT cursor{};
  // WindowFromPoint also rules out a seek bar covered by another window at the cursor.
  const bool over = seek && seek->GetSafeHwnd() && ::GetCursorPos(&cursor) &&
                    ::WindowFromPoint(cursor) == seek->GetSafeHwnd() && !seek->IsDraggingThumb() &&
                    GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly;
  REFERENCE_TIME start = 0, stop = 0;
  if (over) seek->GetRange(start, stop);
  if (!over || stop <= start) {
    // Forgotten here, so that the next hover starts afresh even on the same pixel.
    m_previewHoverX = -1;
    m_previewHoverPosition = -1;
    HideSeekPreview();
    return;
  }
  POINT client = cursor;
  seek->ScreenToClient(&client);
  if (client.x == m_previewHoverX && m_pPreView->IsWindowVisible()) return;
  m_previewHoverX = client.x;
  const REFERENCE_TIME at =
      std::clamp<REFERENCE_TIME>(bars::XToPosition(client.x, seek->GetChannelWithTime(), start, stop), 0, stop);
  // Shift held: the very time; else the key frame a seek there would show.
  const REFERENCE_TIME position = (::GetKeyState(VK_SHIFT) < 0) ? at : NearestKeyFrame(at);
  // Neighbouring pixels can share a key frame; the picture is then already right and the window
  // stays where it is.
  if (position == m_previewHoverPosition && m_pPreView->IsWindowVisible()) return;
  m_previewHoverPosition = position;
  m_pPreView->SetTimeText(CStringW(FormatReferenceTimeShort(position)));
  // Comes before the window is measured, because this call may show and resize it.
  if (FAILED(SeekDvdFromSeekBar(position))) return;
  // Centred over the cursor, just above the seek bar, on its monitor.
  CRect bar, window;
  seek->GetWindowRect(&bar);
  m_pPreView->GetWindowRect(&window);
  // With the cursor at x 500, the bar's top at 600 and a 200 x 120 window, the corner is at 400,
  // 478.
  int x = cursor.x - window.Width() / 2;
  int y = bar.top - window.Height() - 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor)) {
    // In a work area from 0 to 1920 a 200 wide window goes no further right than 1720. The inner
    // max keeps the upper bound from falling below the lower one, which std::clamp does not allow,
    // when the window is wider than the area.
    x = std::clamp<int>(x, monitor.rcWork.left,
                        std::max<int>(monitor.rcWork.left, monitor.rcWork.right - window.Width()));
    y = std::max<int>(y, monitor.rcWork.top);
  }
  m_pPreView->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
