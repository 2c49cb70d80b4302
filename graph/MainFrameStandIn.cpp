/*
 * Passes open requests to the graph thread and menu commands to the routing functions and the
 * video view. OpenMedia is where an open enters: it marks the state Loading and posts the request,
 * and OnMediaOpened does the follow-up work once the media is there. A matrix choice joins the
 * same path, because it is put into effect by opening the current entry again at its position. The
 * graph thread has to be started before anything can be opened, and the load state decides what
 * the timer and several commands may do.
 */
#include "graph/MainFrameStandIn.h"

#include "graph/GraphThread.h"
#include "platform/base/debugapi.h"
#include "platform/dshow/evcode.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/threads/synchapi.h"
#include "routing/ArtView.h"
#include "routing/EqualizerCommands.h"
#include "routing/EqualizerDialog.h"
#include "routing/LyricsLoader.h"
#include "routing/MatrixCommands.h"

namespace {

// The video view's questions, answered from the frame.
class CFrameArtOwner : public IArtViewOwner {
 public:
  explicit CFrameArtOwner(CMainFrame* frame) : m_frame(frame) {}
  MediaLoadState ArtViewLoadState() const override { return m_frame->GetLoadState(); }
  bool ArtViewAudioOnly() const override { return m_frame->m_fAudioOnly; }
  bool ArtViewFullscreenOpen() const override {
    return m_frame->m_pFullscreenWnd && m_frame->m_pFullscreenWnd->GetSafeHwnd();
  }

 private:
  // Borrowed: the frame owns this object through m_pArtOwner, so the pointer stays valid for as
  // long as the object exists.
  CMainFrame* m_frame;
};

// The lyrics commands need a file, so Loaded alone does not pass: the playback mode must be File
// as well.
bool IsFileLoaded(const CMainFrame& frame) {
  return frame.GetLoadState() == MediaLoadState::Loaded && frame.m_playbackMode == PlaybackMode::File;
}

}  // namespace

// Commands without an update entry stay enabled in MFC as long as they have a handler. Loading and
// reloading lyrics are among them, which is why their handlers check the load state themselves.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_COMMAND(ID_PLAYER_MATRIX, &CMainFrame::OnMatrixButton)
ON_UPDATE_COMMAND_UI(ID_PLAYER_MATRIX, &CMainFrame::OnUpdateMatrixButton)
ON_COMMAND(ID_VIEW_EQUALIZER, &CMainFrame::OnEqualizer)
ON_COMMAND(ID_VIEW_LYRICS_PANEL, &CMainFrame::OnLyricsPanel)
ON_UPDATE_COMMAND_UI(ID_VIEW_LYRICS_PANEL, &CMainFrame::OnUpdateLyricsPanel)
ON_COMMAND(ID_FILE_LOAD_LYRICS, &CMainFrame::OnLoadLyrics)
ON_COMMAND(ID_FILE_RELOAD_LYRICS, &CMainFrame::OnReloadLyrics)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
  // Both events start unsignalled, so a wait made before the first open or close blocks instead of
  // passing at once.
  m_evOpenPrivateFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_evClosePrivateFinished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CMainFrame::~CMainFrame() {
  if (m_pGraphThread) StopGraphThread();
  // The view was given a raw pointer to m_pArtOwner, so its window and then its object go while
  // that owner still exists.
  if (m_pVideoView && m_pVideoView->GetSafeHwnd()) m_pVideoView->DestroyWindow();
  m_pVideoView.reset();
  ::CloseHandle(m_evOpenPrivateFinished);
  ::CloseHandle(m_evClosePrivateFinished);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpcs) {
  if (CFrameWnd::OnCreate(lpcs) == -1) return -1;
  // The owner comes first because the view's constructor takes its address.
  m_pArtOwner = std::make_unique<CFrameArtOwner>(this);
  m_pVideoView = std::make_unique<CMouseWndWithArtView>(m_pArtOwner.get());
  CRect client;
  GetClientRect(&client);
  // AFX_IDW_PANE_FIRST is the child that the MFC frame layout stretches over the client area, so
  // the view follows later size changes. Returning -1 makes the creation of the frame fail.
  if (!m_pVideoView->CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, client, this, AFX_IDW_PANE_FIRST)) return -1;
  // Every 100 ms, so the view gets a new position about ten times a second.
  SetTimer(kPlaybackTimer, 100, nullptr);
  return 0;
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id != kPlaybackTimer) {
    CFrameWnd::OnTimer(id);
    return;
  }
  if (m_pVideoView && GetLoadState() == MediaLoadState::Loaded)
    m_pVideoView->SetPlaybackPosition(GetPlaybackPosition());
}

// The low word of param1 is the width and the high word the height: 0x01E00280 is 640 by 480 and
// clears m_fAudioOnly, while 0 sets it. The flag is an argument of the equalizer call, so it has
// to be updated before the settings are applied.
void CMainFrame::OnGraphEvent(long code, LONG_PTR param1, LONG_PTR) {
  if (code != EC_VIDEO_SIZE_CHANGED) return;
  m_fAudioOnly = LOWORD(param1) == 0 || HIWORD(param1) == 0;
  ApplyEqualizerSettings();
}

CGraphThread* CMainFrame::StartGraphThread() {
  auto* thread = static_cast<CGraphThread*>(AfxBeginThread(RUNTIME_CLASS(CGraphThread), THREAD_PRIORITY_NORMAL, 0, 0));
  if (thread) thread->m_pMainFrame = this;
  // Stored even when null, so that after a failed start OpenMedia refuses requests.
  m_pGraphThread = thread;
  return thread;
}

bool CMainFrame::StopGraphThread(DWORD waitMs) {
  CGraphThread* thread = m_pGraphThread;
  if (!thread) return true;
  // Cleared before the wait: from here on OpenMedia refuses requests, and a second stop returns
  // true at once.
  m_pGraphThread = nullptr;
  // The thread sets the event through this address; it lives on the heap so
  // that a thread answering after the wait has given up finds it still there.
  auto* done = new HANDLE(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Without an event nothing is posted, and without a post there is no wait; both cases count as a
  // failed stop.
  bool posted = *done && thread->PostThreadMessage(CGraphThread::TM_EXIT, 0, reinterpret_cast<LPARAM>(done));
  bool ok = posted && ::WaitForSingleObject(*done, waitMs) == WAIT_OBJECT_0;
  if (!ok) ::OutputDebugStringW(L"CMainFrame::OnDestroy - Terminating graph thread due to timeout or failure\n");
  // Threads cannot be ended from outside here; a thread still busy keeps
  // the event (and its address) for whenever it answers.
  if (ok || !posted) {
    if (*done) ::CloseHandle(*done);
    delete done;
  }
  return ok;
}

// ------------------------------------------------------------ playlist and opening

CStringW CMainFrame::GetCurrentFileName() const {
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return CStringW();
  return m_pCurrentEntry->fileNames.front();
}

REFERENCE_TIME CMainFrame::GetPlaybackPosition() const {
  // With no graph open the query yields a null pointer, which ends in position 0 just as a failed
  // call does.
  ATL::CComQIPtr<IMediaSeeking> seeking(m_pGB);
  REFERENCE_TIME position = 0;
  if (!seeking || FAILED(seeking->GetCurrentPosition(&position))) return 0;
  return position;
}

bool CMainFrame::OpenMedia(std::unique_ptr<OpenMediaData> request) {
  if (!m_pGraphThread || !request) return false;
  // State and event are both prepared before the post. Once the request is in the queue the thread
  // may finish it at any moment, and a later reset would wipe out its completion signal.
  SetLoadState(MediaLoadState::Loading);
  ::ResetEvent(m_evOpenPrivateFinished);
  // Ownership travels as a raw pointer in the message. After a successful post it must not be
  // touched here; after a failed one it is still ours to delete.
  OpenMediaData* posted = request.release();
  if (m_pGraphThread->PostThreadMessage(CGraphThread::TM_OPEN, 0, reinterpret_cast<LPARAM>(posted))) return true;
  delete posted;
  SetLoadState(MediaLoadState::Closed);
  return false;
}

// The request gets its own copy of the entry's data, so later playlist changes do not reach an
// open under way. The result of OpenMedia is not passed on; a failed post shows as the state
// Closed.
void CMainFrame::OpenCurrentEntry(REFERENCE_TIME start) {
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return;
  auto request = std::make_unique<OpenFileData>();
  request->fileNames = m_pCurrentEntry->fileNames;
  request->startPosition = start;
  request->addToRecentFiles = false;
  request->companionPath = m_pCurrentEntry->cueSheet;
  request->cueTrack = m_pCurrentEntry->albumTrack;
  OpenMedia(std::move(request));
}

void CMainFrame::OnMediaOpened() {
  ApplyEqualizerSettings();
  if (m_pVideoView) m_pVideoView->LookUpLyrics(GetCurrentFileName(), m_pGB);
}

// ------------------------------------------------------------ matrix

bool CMainFrame::IsMatrixRouteAvailable() const { return IsMatrixRouteAvailableForItem(GetCurrentFileName()); }

void CMainFrame::SetMatrixModeForCurrentItem(int code) {
  if (!IsMatrixRouteAvailable()) return;
  const CStringW fileName = GetCurrentFileName();
  const bool loaded = GetLoadState() == MediaLoadState::Loaded;
  // CD tracks are recognised by their last four characters in either case, so "Track01.CDA"
  // matches. Their choice is also accepted while nothing is loaded, and the track then opens from
  // the start.
  if (fileName.GetLength() >= 4 && fileName.Right(4).CompareNoCase(L".cda") == 0) {
    if (ApplyCdMatrixChoice(fileName, code)) OpenCurrentEntry(loaded ? GetPlaybackPosition() : 0);
    return;
  }
  // The playlist's part: only while the entry plays, for the album track
  // that is playing.
  if (!loaded) return;
  if (ApplyTrackMatrixChoice(m_pCurrentEntry->cueSheet, fileName, m_pCurrentEntry->albumTrack, code))
    OpenCurrentEntry(GetPlaybackPosition());
}

void CMainFrame::OnMatrixButton() { SetMatrixModeForCurrentItem(0); }

void CMainFrame::OnUpdateMatrixButton(CCmdUI* pCmdUI) {
  // Stricter than SetMatrixModeForCurrentItem, which also takes a CD choice before loading.
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && IsMatrixRouteAvailable());
}

// ------------------------------------------------------------ equalizer

void CMainFrame::ApplyEqualizerSettings() { ::ApplyEqualizerSettings(m_pGB, m_fAudioOnly); }

CStringW CMainFrame::GetEqualizerStatusText() const {
  return EqualizerStatusText(m_pGB, GetLoadState() == MediaLoadState::Loaded);
}

void CMainFrame::OnEqualizer() {
  // DoModal returns only when the dialog is closed, so the callbacks holding this frame last
  // exactly as long as the dialog on the stack.
  CQmvSenqEqualizerDlg dialog(
      this, [this] { ApplyEqualizerSettings(); }, [this] { return GetEqualizerStatusText(); });
  dialog.DoModal();
}

// ------------------------------------------------------------ lyrics

void CMainFrame::OnLyricsPanel() {
  if (m_pVideoView) m_pVideoView->SetLyricsVisible();
}

void CMainFrame::OnUpdateLyricsPanel(CCmdUI* pCmdUI) {
  pCmdUI->Enable(TRUE);
  pCmdUI->SetCheck(m_pVideoView && m_pVideoView->IsLyricsVisible());
}

void CMainFrame::OnLoadLyrics() {
  if (!IsFileLoaded(*this) || !m_pVideoView) return;
  // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory, on which
  // relative paths depend.
  CFileDialog dialog(TRUE, L"lrc", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR,
                     L"Lyrics (*.lrc;*.srt;*.txt)|*.lrc;*.srt;*.txt|All files (*.*)|*.*||", this);
  if (dialog.DoModal() != IDOK) return;
  const CStringW path(dialog.GetPathName());
  LyricsDocument lyrics;
  // On failure the view is not called, so it keeps the lyrics it had.
  if (!LoadLyricsFile(path, lyrics)) {
    AfxMessageBox(L"No readable lyrics were found in this file.", MB_ICONINFORMATION);
    return;
  }
  m_pVideoView->SetLyrics(lyrics, path);
}

void CMainFrame::OnReloadLyrics() {
  if (!IsFileLoaded(*this) || !m_pVideoView) return;
  // The same lookup that OnMediaOpened makes, repeated on the open graph.
  m_pVideoView->LookUpLyrics(GetCurrentFileName(), m_pGB);
}
