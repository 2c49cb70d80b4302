// The media pipeline's doors on the window thread (open, close, their
// deferral), the graph thread's open and close steps, and what follows an
// open or a close.
#include <algorithm>
#include <cwchar>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "dialogs/MediaTypesDlg.h"
#include "dialogs/RarEntrySelectorDlg.h"
#include "graph/FGManagerCustom.h"
#include "graph/GraphThread.h"
#include "mainwindow/MainFrm.h"
#include "panels/WindowTimers.h"
#include "platform/base/debugapi.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/lavfilters.h"
#include "platform/process/processenv.h"
#include "platform/shell/shlwapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "playback/CloseWait.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"
#include "playback/OpenFailure.h"
#include "routing/ArtView.h"

namespace {

CAppSettings* Settings() { return AfxGetAppSettings(); }

// The clockwise turn the file asks its picture to be shown with (90, 180 or
// 270), as the splitter reads it from the stream; 0 for none.
int StoredRotation(const std::vector<ATL::CComPtr<IBaseFilter>>& filters) {
  for (const auto& filter : filters) {
    const CLSID clsid = playback::FilterClass(filter);
    if (clsid != CLSID_LAVSplitter && clsid != CLSID_LAVSplitterSource) continue;
    ATL::CComQIPtr<IPropertyBag> bag(filter);
    VARIANT value;
    ::VariantInit(&value);
    if (!bag || FAILED(bag->Read(L"rotation", &value, nullptr))) continue;
    int degrees = value.vt == VT_BSTR && value.bstrVal ? static_cast<int>(std::wcstol(value.bstrVal, nullptr, 10)) : 0;
    ::VariantClear(&value);
    if (degrees < 0) degrees += 360;
    if (degrees == 90 || degrees == 180 || degrees == 270) return degrees;
  }
  return 0;
}

}  // namespace

// ------------------------------------------------------------ load state

void CMainFrame::SetLoadState(MediaLoadState state) {
  const MediaLoadState old = m_loadState.exchange(state);
  SendApiIntegerNotification(0x50000001, static_cast<int>(state));
  if ((state == MediaLoadState::Loading && old != MediaLoadState::Closed) ||
      (state == MediaLoadState::Failing && old != MediaLoadState::Loading)) {
    CStringW line;
    line.Format(L"CMainFrame::SetLoadState - unexpected state change: %d -> %d\n", static_cast<int>(old),
                static_cast<int>(state));
    ::OutputDebugStringW(line);
  }
}

CStringW CMainFrame::GetLastErrorText() const {
  std::lock_guard lock(m_errorLock);
  return m_lastErrorText;
}

void CMainFrame::SetLastErrorText(const CStringW& text) {
  std::lock_guard lock(m_errorLock);
  m_lastErrorText = text;
}

// ------------------------------------------------------------ open entry points

void CMainFrame::OpenCurrentEntry(REFERENCE_TIME start, const ABRepeat& ab, bool addToRecentFiles) {
  FramePlaylistEntry entry;
  if (Playlist().GetCount() > 0) {
    if (!Playlist().GetCurrent(&entry)) {
      if (!Playlist().EnsureCurrent() || !Playlist().GetCurrent(&entry)) return;
    }
    // A web page's entry whose streams are still to be found opens once the
    // extractor answered.
    if (ResolvePageEntry(entry, start, false)) return;
    auto current = std::make_unique<PlaylistEntryStandIn>();
    current->fileNames = entry.fileNames;
    current->subtitleFileNames = entry.subtitleFileNames;
    current->cueSheet = entry.cueSheet;
    current->albumTrack = entry.albumTrack;
    current->pageUrl = entry.pageUrl;
    current->streamSubtitles = entry.streamSubtitles;
    m_pCurrentEntry = std::move(current);
    // A device entry names the video and the audio device.
    if (entry.device) {
      OpenMediaOrPostpone(MakeDeviceRequest(entry));
      return;
    }
  }
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return;
  // An entry that names a disc's VIDEO_TS.IFO plays the disc of its folder.
  if (const CStringW& first = m_pCurrentEntry->fileNames.front();
      CStringW(first).MakeLower().Find(L"video_ts.ifo") >= 0) {
    auto dvd = std::make_unique<OpenDVDData>();
    const int slash = std::max(first.ReverseFind(L'\\'), first.ReverseFind(L'/'));
    dvd->path = slash >= 0 ? first.Left(slash) : CStringW();
    dvd->subtitleFileNames = m_pCurrentEntry->subtitleFileNames;
    OpenMediaOrPostpone(std::move(dvd));
    return;
  }
  auto request = std::make_unique<OpenFileData>();
  request->fileNames = m_pCurrentEntry->fileNames;
  request->subtitleFileNames = m_pCurrentEntry->subtitleFileNames;
  request->startPosition = start;
  request->abRepeat = ab;
  request->addToRecentFiles = addToRecentFiles;
  // QMV-ZUreda reads no CUE sheet: its request names no sheet and no track.
  if (!IsSecondEdition()) {
    request->companionPath = m_pCurrentEntry->cueSheet;
    request->cueTrack = m_pCurrentEntry->albumTrack;
  }
  if (!entry.userAgent.IsEmpty()) request->userAgent = entry.userAgent;
  OpenMediaOrPostpone(std::move(request));
}

bool CMainFrame::OpenMediaOrPostpone(std::unique_ptr<OpenMediaData> request) {
  if (m_nestingDepth > 0) {
    auto held = std::make_shared<std::unique_ptr<OpenMediaData>>(std::move(request));
    DeferAction(DeferredKind::Open, [this, held] { OpenMediaOrPostpone(std::move(*held)); });
    return true;
  }
  Scope scope(*this);
  return OpenMedia(std::move(request));
}

bool CMainFrame::OpenMedia(std::unique_ptr<OpenMediaData> request) {
  if (!request) return false;
  if (m_nCurrentEventCode == EC_PAUSED || m_bFrameClosing || m_bExitPending) return false;
  if (m_bOpenInProgress) {
    ::OutputDebugStringW(L"CMainFrame::OpenMedia -> skipping because there already is an active OpenMedia call\n");
    return false;
  }
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Loaded || state == MediaLoadState::Loading || state == MediaLoadState::Failing)
    CloseMedia(true, false);
  if (GetLoadState() != MediaLoadState::Closed || m_bExitPending) {
    ::OutputDebugStringW(L"CMainFrame::OpenMedia - unexpected loadstate\n");
    return false;
  }
  m_bOpenInProgress = true;
  if (GetSafeHwnd()) KillTimer(kUnloadTimer);
  PrepareVideoWindowForOpen();
  SetLastErrorText(CStringW());
  m_afterPlaybackActionRun = false;
  SetLoadState(MediaLoadState::Loading);

  CAppSettings* settings = Settings();
  const bool useThread = m_pGraphThread && (!settings || settings->EnableWorkerThreadForOpening);
  if (useThread) {
    m_bOpenedThroughThread = true;
    ::ResetEvent(m_evOpenPrivateFinished);
    OpenMediaData* posted = request.release();
    if (m_pGraphThread->PostThreadMessage(CGraphThread::TM_OPEN, 0, reinterpret_cast<LPARAM>(posted))) return true;
    request.reset(posted);
    ::OutputDebugStringW(L"CMainFrame::OpenMedia - failed to use graph working thread\n");
    // The thread cannot take requests: every later open runs here.
    m_pGraphThread = nullptr;
  }
  m_bOpenedThroughThread = false;
  OpenMediaPrivate(std::move(request));
  return true;
}

bool CMainFrame::CloseMediaBeforeOpen() {
  if (m_nestingDepth > 0) return false;
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Loaded || state == MediaLoadState::Loading || state == MediaLoadState::Failing)
    CloseMediaOrPostpone(true, false);
  else if (state != MediaLoadState::Closed)
    return false;
  return !m_bExitPending;
}

void CMainFrame::CloseMediaOrPostpone(bool nextMediaPending, bool skipHistory) {
  if (m_nestingDepth > 0) {
    DeferAction(DeferredKind::Close,
                [this, nextMediaPending, skipHistory] { CloseMediaOrPostpone(nextMediaPending, skipHistory); });
    return;
  }
  Scope scope(*this);
  CloseMedia(nextMediaPending, skipHistory);
}

void CMainFrame::CloseMedia(bool nextMediaPending, bool skipHistory) {
  // Inside the handling of a pause event the graph is in the middle of a
  // state change: the close waits until the event is handled.
  if (m_nCurrentEventCode == EC_PAUSED) {
    DeferAction(DeferredKind::Close,
                [this, nextMediaPending, skipHistory] { CloseMediaOrPostpone(nextMediaPending, skipHistory); });
    return;
  }
  const MediaLoadState state = GetLoadState();
  if (state == MediaLoadState::Closed || state == MediaLoadState::Closing || state == MediaLoadState::Aborting) return;
  Scope scope(*this);
  HideSeekPreview();
  StopOsdOnRenderer();
  // The disc's place as its events told it goes into the history.
  if (state == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::Dvd && !skipHistory) WriteDvdHistoryEntry();
  // And a file's, where the settings keep it.
  if (state == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::File && !skipHistory) StoreFilePosition(false);
  // No search or download of this media's subtitles goes on; a downloaded
  // subtitle is kept on disk first when the settings ask for it.
  if (state == MediaLoadState::Loaded) EndSubtitleSearches(!skipHistory);
  if (state == MediaLoadState::Loaded) CloseEditList();
  if (m_playbackMode == PlaybackMode::Capture) ForgetCaptureDevices();

  // No more graph events for this media.
  if (m_pME) {
    m_pME->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
    m_pME->SetNotifyWindow(0, 0, 0);
  }

  bool aborted = false;
  if (state == MediaLoadState::Loading) {
    // The graph is still being built: ask the builder to give up, and wait
    // for the graph thread to come back from it.
    m_bAbortRequested = true;
    SetLoadState(MediaLoadState::Aborting);
    if (ATL::CComPtr<IGraphBuilder> graph = m_pGB) graph->Abort();
    // The opening thread may be asking which member of an archive to play.
    RarEntrySelectorDialog::AbortShown();
    // Or showing the pins the new graph could not render.
    CMediaTypesDlg::AbortShown();
    if (m_bOpenedThroughThread && m_pGraphThread)
      WaitForGraphThreadEvent(m_evOpenPrivateFinished, playback::CloseWait::Abort);
    aborted = true;
  }
  DropQueuedOpenResults();
  m_bAbortRequested = false;
  // The open that was running is over: aborted, or its result dropped.
  m_bOpenInProgress = false;

  SetLoadState(MediaLoadState::Closing);
  bool closedOnThread = false;
  if (m_bOpenedThroughThread && m_pGraphThread && !aborted) {
    ::ResetEvent(m_evClosePrivateFinished);
    if (m_pGraphThread->PostThreadMessage(CGraphThread::TM_CLOSE, 0, 0)) {
      WaitForGraphThreadEvent(m_evClosePrivateFinished, playback::CloseWait::Close);
      closedOnThread = true;
    } else {
      ::OutputDebugStringW(L"CMainFrame::CloseMedia - graphthread error\n");
    }
  }
  if (!closedOnThread) CloseMediaPrivate();

  // Events of the graph that is gone.
  MSG msg;
  while (GetSafeHwnd() && ::PeekMessageW(&msg, GetSafeHwnd(), WM_GRAPHNOTIFY, WM_GRAPHNOTIFY, PM_REMOVE)) {
  }
  PostCloseMedia(nextMediaPending);
}

void CMainFrame::DropQueuedOpenResults() {
  if (!GetSafeHwnd()) return;
  MSG msg;
  while (::PeekMessageW(&msg, GetSafeHwnd(), WM_POSTOPEN, WM_OPENFAILED, PM_REMOVE))
    delete reinterpret_cast<OpenMediaData*>(msg.lParam);
}

namespace {

// The end the player takes when the graph thread does not come back: what
// the user would lose is saved first, and the exit code says it failed.
[[noreturn]] void ForceCloseProcess(CMainFrame& frame) {
  ::MessageBeep(MB_ICONWARNING);
  ::OutputDebugStringW(L"CMainFrame::ForceCloseProcess\n");
  frame.SaveBeforeForcedExit();
  ::TerminateProcess(::GetCurrentProcess(), 0xDEADBEEF);
  ::ExitProcess(0xDEADBEEF);
}

}  // namespace

void CMainFrame::SaveBeforeForcedExit() {
  // The process is ended without its usual exit: what the user would lose
  // is written first, the automatic playlist with the settings and history.
  SavePlaylistPanelState();
  if (CAppSettings* settings = AfxGetAppSettings()) settings->SaveSettings(true);
}

namespace {

// The system's clock for the close waits: only sent messages run while the
// graph thread is awaited; posted ones wait in the queue, in their order,
// until the close is done.
class SystemCloseWaitClock final : public playback::CloseWaitClock {
 public:
  explicit SystemCloseWaitClock(HANDLE event) : m_event(event) {}
  ULONGLONG Now() override { return ::GetTickCount64(); }
  bool WaitForEvent(DWORD milliseconds) override {
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
      const DWORD woke = ::MsgWaitForMultipleObjects(1, &m_event, FALSE, left, QS_SENDMESSAGE);
      if (woke == WAIT_OBJECT_0) return true;
      if (woke != WAIT_OBJECT_0 + 1) return false;
      MSG msg;
      ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }

 private:
  HANDLE m_event;
};

// What the close wait asks of the window once the graph thread is late.
class FrameCloseWaitHost final : public playback::CloseWaitHost {
 public:
  std::function<bool()> visible, mayAsk, graphLeft, ask;
  std::function<CStringW()> file;
  std::function<void(const CStringW&)> status;
  bool WindowVisible() override { return visible(); }
  bool MayAsk() override { return mayAsk(); }
  bool GraphLeft() override { return graphLeft(); }
  bool HasLocalFile() override {
    m_file = file();
    return !m_file.IsEmpty() && !IsUrl(m_file);
  }
  bool LocalFileExists() override { return ::PathFileExistsW(m_file) != FALSE; }
  void ShowDriveWakeDelay() override {
    ::OutputDebugStringW(L"CMainFrame::CloseMedia - File close delay is caused by harddrive resuming from sleep mode\n");
    status(L"File close delay is caused by harddrive resuming from sleep mode");
  }
  bool AskToTerminate() override { return ask(); }

 private:
  CStringW m_file;
};

}  // namespace

bool CMainFrame::WaitForGraphThreadEvent(HANDLE event, playback::CloseWait wait) {
  SystemCloseWaitClock clock(event);
  FrameCloseWaitHost host;
  const bool suspended = ResumeAfterSuspendPending();
  host.visible = [this] { return GetSafeHwnd() && IsWindowVisible(); };
  host.mayAsk = [this, suspended] {
    const bool fullScreen = m_fFullScreen || (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd());
    return GetSafeHwnd() && IsWindowVisible() && !fullScreen && !GetApiClient() && !suspended && !m_bExitPending;
  };
  host.graphLeft = [this] { return m_pGB || m_pGBPreview; };
  host.file = [this] { return GetCurrentFileName(); };
  host.status = [this](const CStringW& text) { ShowStatusMessage(text, 3000); };
  host.ask = [this, wait] {
    ::OutputDebugStringW(playback::CloseWaitLogLine(wait));
    const CAppSettings* s = AfxGetAppSettings();
    const std::wstring question = playback::CloseWaitQuestion(wait, {IsSecondEdition(), s ? s->DSVidRen : 0});
    return AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES;
  };
  if (playback::RunCloseWait(wait, clock, host) == playback::CloseWaitEnd::Came) return true;
  ForceCloseProcess(*this);
}

// ------------------------------------------------------------ graph-thread steps

namespace {

// Once a graph is built or has failed to build: the pins no filter took,
// when the user asked to hear of them and the open is not being given up.
void ShowUnrenderedPins(CWnd* owner, IGraphBuilder* graph, bool aborting) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (aborting || !settings || !settings->ReportFailedPins) return;
  if (ATL::CComQIPtr<IGraphBuilderDeadEnd> deadEnds = graph) CMediaTypesDlg::ShowDeadEnds(deadEnds, owner);
}

// A file of which the file source alone was left with nothing to take its
// stream: no splitter made sense of the bytes. With the internal MP4 source
// on, that is the mark of a damaged or cut file; a Warning naming the one
// pin would tell the user nothing more.
bool OnlyTheFileSourceWasLeft(IGraphBuilder* graph, bool aborting) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (aborting || !settings || !settings->ReportFailedPins) return false;
  ATL::CComQIPtr<IGraphBuilderDeadEnd> deadEnds = graph;
  std::vector<CStringW> path;
  std::vector<CMediaType> types;
  return deadEnds && deadEnds->GetDeadEndCount() == 1 && SUCCEEDED(deadEnds->GetDeadEnd(0, path, types)) &&
         path.size() == 1 && path.front() == L"File Source (Async.)::Output";
}

bool InternalMp4SourceOn() {
  const CAppSettings* settings = AfxGetAppSettings();
  for (size_t i = 0; settings && i < kSourceFilterCount; ++i)
    if (std::wstring_view(kSourceFilterKeys[i].name) == L"SRC_MP4") return settings->SrcFilters[i];
  return false;
}

}  // namespace

void CMainFrame::OpenMediaPrivate(std::unique_ptr<OpenMediaData> request) {
  const bool onThread = m_bOpenedThroughThread;
  if (m_pGB || m_nCurrentEventCode == EC_PAUSED || GetLoadState() != MediaLoadState::Loading || m_bFrameClosing ||
      m_bExitPending) {
    SetLastErrorText(L"Aborted due to unexpected state");
    return;
  }
  auto* file = dynamic_cast<OpenFileData*>(request.get());
  auto* dvd = dynamic_cast<OpenDVDData*>(request.get());
  auto* device = dynamic_cast<OpenDeviceData*>(request.get());
  const OpenResultKind kind = file     ? OpenResultKind::File
                              : dvd    ? OpenResultKind::Dvd
                              : device ? DeviceResultKind()
                                       : OpenResultKind::None;
  CStringW error;
  auto checkpoint = [this] {
    if (m_bAbortRequested) throw OpenFailure{L"Aborted"};
  };
  try {
    if (!file && !dvd && !device) throw OpenFailure{L"Can't open, invalid input parameters"};
    if (file && (file->fileNames.empty() || file->fileNames.front().IsEmpty())) throw OpenFailure{L"Invalid argument"};
    const HWND videoWindow = VideoWindowForOpen();
    CFGManagerPlayer* manager = nullptr;
    if (device) {
      manager = CreateDeviceGraphManager(videoWindow);
      if (!manager) throw OpenFailure{L"Could not open capture device."};
    } else if (file) {
      manager = new CFGManagerPlayer(L"CFGManagerPlayer", file->fileNames.front(), videoWindow, false, false,
                                     file->companionPath.IsEmpty() ? nullptr : file->companionPath.GetString(),
                                     file->cueTrack);
      CopyOpenRequestTexts(*file, *manager);
    } else {
      manager = new CFGManagerDVD(L"CFGManagerDVD", dvd->path, videoWindow);
    }
    manager->NonDelegatingAddRef();
    ATL::CComPtr<IGraphBuilder> graph;
    manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph));
    manager->NonDelegatingRelease();
    if (!graph) throw OpenFailure{L"Failed to create the filter graph object"};
    const auto showDeadEnds = [&] { ShowUnrenderedPins(this, graph, m_bAbortRequested); };
    {
      std::lock_guard lock(m_graphLock);
      m_pGB = graph;
      m_pMC = graph;
      m_pME = graph;
      m_pMS = graph;
    }
    if (!m_pMC || !m_pME || !m_pMS) throw OpenFailure{L"Failed to query the needed interfaces for playback"};
    if (FAILED(m_pME->SetNotifyWindow(reinterpret_cast<OAHWND>(GetSafeHwnd()), WM_GRAPHNOTIFY,
                                      reinterpret_cast<LONG_PTR>(static_cast<IMediaEventEx*>(m_pME)))))
      throw OpenFailure{L"Could not set target window for graph notification"};
    checkpoint();
    if (device) {
      // The device part of the graph; what follows the devices is built on
      // the window's thread once the open has succeeded.
      BuildDeviceGraph(*device);
      checkpoint();
      SetupVideoWindow();
      InsertSyncClock();
      checkpoint();
    } else if (dvd) {
      // A disc has no seek preview, start position or track choice of the
      // player's: its navigator and its menus decide.
      BuildDvdGraph(*dvd);
      checkpoint();
      showDeadEnds();
      SetupVideoWindow();
      InsertSyncClock();
      checkpoint();
      AttachDvdSubpictures();
    } else {
      // Every file of the request goes into the one graph, the first one
      // leading: a file that cannot be rendered fails the open.
      const CStringW& first = file->fileNames.front();
      file->title = first;
      for (const CStringW& name : file->fileNames) {
        const HRESULT hr = graph->RenderFile(name, nullptr);
        checkpoint();
        if (FAILED(hr)) {
          if (hr == VFW_E_CANNOT_RENDER && &name == &first && OnlyTheFileSourceWasLeft(graph, m_bAbortRequested)) {
            if (InternalMp4SourceOn())
              throw OpenFailure{
                  L"Cannot render the file. File might be damaged or incomplete. Send file to developers for "
                  L"analysis."};
            throw OpenFailure{L"Cannot render the file"};
          }
          showDeadEnds();
          throw OpenFailure{L"Cannot render the file"};
        }
      }
      showDeadEnds();
      m_playbackMode = PlaybackMode::File;
      SetupVideoWindow();
      InsertSyncClock();
      checkpoint();
      BuildPreviewGraph(first);
      checkpoint();
      AddOpenedFileToHistory(*file);
      REFERENCE_TIME duration = 0;
      m_pMS->GetDuration(&duration);
      // Where it was left, when the settings keep that, unless a start is asked for.
      const FileStart start = ChooseFileStart(*file, duration);
      if (start.position > 0 && duration > 0 && start.position < duration) {
        REFERENCE_TIME position = start.position;
        m_pMS->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      }
      ReadReplayGainTags();
      ApplyReplayGain();
      checkpoint();
      SetupChapters();
      checkpoint();
      // The track the history remembers, else the language order decides.
      {
        std::lock_guard lock(m_mediaInfoLock);
        m_nCurrentAudioTrack = start.audioTrack;
      }
      if (const int audio = SelectPreferredAudioTrack(); audio >= 0) ApplyAudioTrackChoice(audio);
      checkpoint();
      LoadRequestSubtitles(*file);
      checkpoint();
      if (start.subtitleTrack >= 0) SetSavedSubtitleTrackIndex(start.subtitleTrack);
      SelectSubtitleTrackAfterOpen();
      checkpoint();
    }
  } catch (const OpenFailure& failure) {
    error = failure.text;
  }
  SetLastErrorText(error);
  if (!error.IsEmpty() && m_bAbortRequested) {
    ::OutputDebugStringW(L"CMainFrame::OpenMediaPrivate - aborted\n");
    return;  // the request goes with this call
  }
  const UINT message = error.IsEmpty() ? WM_POSTOPEN : WM_OPENFAILED;
  if (!onThread) {
    if (message == WM_POSTOPEN)
      OnFilePostOpenmedia(static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(request.release()));
    else
      OnOpenMediaFailed(static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(request.release()));
    return;
  }
  OpenMediaData* posted = request.release();
  if (!::PostMessageW(GetSafeHwnd(), message, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(posted)))
    delete posted;
}

void CMainFrame::CloseMediaPrivate() {
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComQIPtr<IMediaControl> control;
  {
    std::lock_guard lock(m_graphLock);
    control = m_pMC;
    graph = m_pGB;
    m_pMS.Release();
    m_pME.Release();
    m_pMC.Release();
    m_pGB.Release();
    m_pSyncClockFilter.Release();
  }
  m_fFrameSteppingActive = false;
  m_nStepForwardCount = 0;
  // Stopped outside the lock: the renderers' windows answer the window's
  // thread, which takes the lock to read the graph.
  if (control) control->Stop();
  control.Release();
  // The subtitles are taken off the presenter before the frame lets it go.
  ForgetSubtitles();
  ForgetDvd();
  ReleaseDeviceInterfaces();
  ForgetDigitalTv();
  ReleaseVideoWindow();
  ReleasePreviewGraph();
  m_cachedState = -1;
  m_bEndOfStream = false;
  // Filters out of the graph before it goes, so that none keeps the graph.
  if (graph) {
    std::vector<ATL::CComPtr<IBaseFilter>> all;
    ATL::CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(graph->EnumFilters(&filters)))
      for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
    for (auto& f : all) graph->RemoveFilter(f);
  }
  graph.Release();
  m_playbackMode = PlaybackMode::None;
  m_pLastOpenRequest.reset();
}

// ------------------------------------------------------------ open results and post-close

LRESULT CMainFrame::OnPostOpenMessage(WPARAM wParam, LPARAM lParam) { return OnFilePostOpenmedia(wParam, lParam); }

LRESULT CMainFrame::OnOpenFailedMessage(WPARAM wParam, LPARAM lParam) { return OnOpenMediaFailed(wParam, lParam); }

LRESULT CMainFrame::OnFilePostOpenmedia(WPARAM, LPARAM lParam) {
  std::unique_ptr<OpenMediaData> request(reinterpret_cast<OpenMediaData*>(lParam));
  if (!m_pGB || GetLoadState() != MediaLoadState::Loading) {
    ::OutputDebugStringW(L"CMainFrame::OnFilePostOpenmedia - unexpected state\n");
    return 1;
  }
  ApplyEditionDialogueBoost();
  m_bOpenInProgress = false;
  m_nConsecutiveFailures = 0;
  SetLoadState(MediaLoadState::Loaded);
  // For five seconds a new video size still counts as part of the open.
  m_bJustOpened = true;
  if (m_pTimerPool)
    m_pTimerPool->Subscribe(
        kJustOpenedTimerKind, [this] { m_bJustOpened = false; }, 5000);
  // A device's inputs, and its preview built behind it, before it runs.
  if (m_playbackMode == PlaybackMode::Capture || m_playbackMode == PlaybackMode::DigitalTv) OnDeviceOpened(*request);
  ApplyStoredPanScan();
  // A picture the file stores turned (a telephone's portrait film) is shown
  // upright: the frame keeps the file's turn as the one to undo.
  {
    std::vector<ATL::CComPtr<IBaseFilter>> filters;
    {
      std::lock_guard lock(m_graphLock);
      filters = playback::GraphFilters(m_pGB);
    }
    m_fileRotation = (360 - StoredRotation(filters)) % 360;
  }
  // The turn the user chose stays for the next file's picture.
  if (m_rotationX || m_rotationY || m_userRotation || m_fileRotation) ApplyVideoRotation();
  // QMV-ZUreda zooms (and goes full screen at launch) once the panels know
  // the media, below.
  if (!IsSecondEdition()) AutoZoomVideoWindow(false);
  ApplyShaders();
  RestoreColorControls();
  OnMediaOpened();
  OnVideoWindowsAfterOpen();
  RefreshAlbumTracks();
  m_pLastOpenRequest = std::move(request);
  OpenEditList(m_pLastOpenRequest->title);
  Playlist().SetCurrentFailed(false);
  if (REFERENCE_TIME duration = GetDuration(); duration > 0) Playlist().SetCurrentDuration(duration);

  CAppSettings* settings = Settings();
  const bool openPaused = settings && ((settings->commandLineFlags & CLF_OPEN) || settings->LoopNum < 1);
  if (settings) settings->commandLineFlags &= ~static_cast<ULONGLONG>(CLF_OPEN);
  if (m_playbackMode == PlaybackMode::File) ReadKeyFrames();
  // What the open learnt about the media, told on this thread.
  SetupWindowTitle();
  UpdateAudioTrackInfo();
  DetectVideoFormatName();
  UpdateMediaInfoBar(true);
  SetupStatisticsSources();
  PublishChapters();
  // QMV-ZUreda's cover for sound, before the zoom that measures it.
  if (IsSecondEdition()) UpdateControlState(kControlCoverArt);
  EditionZoomAfterOpen();
  if (openPaused)
    Pause();
  else
    Play();
  // The file goes into the history once it plays.
  WriteOpenedFileHistory();
  // The seek bar and the status line know the media at once.
  OnPlaybackTimer();
  OnStatusTimer();
  SendNowPlaying(true);
  AfterDeviceOpen(true);
  return 0;
}

LRESULT CMainFrame::OnOpenMediaFailed(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<OpenMediaData> request(reinterpret_cast<OpenMediaData*>(lParam));
  SetLoadState(MediaLoadState::Failing);
  AfterDeviceOpen(false);
  m_pLastOpenRequest = std::move(request);
  m_bOpenInProgress = false;
  ++m_nConsecutiveFailures;

  CAppSettings* settings = Settings();
  const bool loop = settings && settings->Loop;
  const int loopNum = settings ? settings->LoopNum : 1;
  bool next = false;
  bool afterPlayback = false;
  const bool fileKind = static_cast<OpenResultKind>(wParam) == OpenResultKind::File;
  if (fileKind && m_nConsecutiveFailures < 5) {
    // A web page's streams whose addresses went stale: the page is asked
    // again (once: it is then the page extracted last).
    FramePlaylistEntry current;
    if (Playlist().GetCurrent(&current) && !current.pageUrl.IsEmpty() && current.pageUrl != m_lastExtractedPage) {
      if (ResolvePageEntry(current, 0, true)) return 0;
    }
    Playlist().SetCurrentFailed(true);
    if (Playlist().IsAtLastEntry()) ++m_nLoops;
    if (!loop && m_nLoops >= loopNum)
      afterPlayback = true;
    else
      next = Playlist().MoveNext();
  } else if (!fileKind && m_nConsecutiveFailures < 5) {
    // A disc or a device that fails to open has nothing after it to try:
    // its playback is over, and what the user asked for at its end (/close
    // among them) happens, as after a file that failed or played to its end.
    afterPlayback = true;
  }
  CloseMediaOrPostpone(next, false);
  if (m_nConsecutiveFailures < 5) {
    if (next)
      OpenCurrentEntry(0);
    else if (afterPlayback)
      DoAfterPlaybackActions();
  } else {
    if (fileKind) {
      Playlist().SetCurrentFailed(true);
      if (Playlist().IsAtLastEntry()) ++m_nLoops;
      if (loop || m_nLoops < loopNum) Playlist().MoveNext();
    }
    m_nConsecutiveFailures = 0;
  }
  return 0;
}

void CMainFrame::PostCloseMedia(bool nextMediaPending) {
  m_playbackMode = PlaybackMode::None;
  SetLoadState(MediaLoadState::Closed);
  OnVideoWindowsAfterClose(nextMediaPending);
  RefreshAlbumTracks();
  ClearTransportControls();
  UpdateThumbarButton();
  m_abRepeat = ABRepeat{};
  m_bRememberFilePos = false;
  m_replayGain = ReplayGainTags{};
  // The next film starts without this one's pan and scan, unless a zoom is kept.
  if (const CAppSettings* s = Settings(); !s || !s->bRememberZoomLevel) {
    m_zoomX = m_zoomY = 1.0;
    m_panPosX = m_panPosY = 0.5;
  }
  m_timeDisplay = PlaybackTimeDisplay{};
  ForgetMediaInfo();
  // With no graph the Dialogue Boost button is enabled again, so its state
  // can change before the next open.
  ApplyEditionDialogueBoost();
  if (IsSecondEdition()) UpdateControlState(kControlCoverArt);
  if (GetSafeHwnd()) KillTimer(kDelayedSeekTimer);
  if (GetLastErrorText().IsEmpty()) SetLastErrorText(L"Closed");
  // Filter libraries that can go are unloaded now, and again a minute later
  // for those that needed the time.
  ::CoFreeUnusedLibraries();
  if (GetSafeHwnd()) SetTimer(kUnloadTimer, 60000, nullptr);
}

LRESULT CMainFrame::OnReopenMessage(WPARAM, LPARAM) {
  if (m_nestingDepth > 0) {
    DeferAction(DeferredKind::Open, [this] { PostMessage(WM_REOPEN); });
    return 0;
  }
  MSG msg;
  while (::PeekMessageW(&msg, GetSafeHwnd(), WM_REOPEN, WM_REOPEN, PM_REMOVE)) {
  }
  const REFERENCE_TIME start = m_reopenStart;
  const ABRepeat ab = m_reopenAB;
  m_reopenStart = 0;
  m_reopenAB = ABRepeat{};
  if (CloseMediaBeforeOpen() && !m_bExitPending) OpenCurrentEntry(start, ab);
  return 0;
}
