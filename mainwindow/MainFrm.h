// CMainFrame: the player's main window. It owns the media pipeline (open and
// close requests, the load state, the graph thread's steps, graph events and
// the end of playback), the deferred actions and scopes that keep requests
// from running inside each other, and the commands of the matrix button, the
// equalizer and the lyrics.
//
// The declaration is read by the graph library (its thread runs the frame's
// steps) and the audio routing (the art view and the recovery source); the
// definitions live in the frame library above them: the window shell in
// mainwindow/, the media pipeline in playback/.
#pragma once

#include <atomic>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dialogs/DropTarget.h"
#include "graph/OpenMediaData.h"
#include "mainwindow/resource.h"
#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/strmif.h"
#include "platform/mfc/afxwin.h"
#include "platform/text/atlstr.h"
#include "playback/Chapters.h"
#include "playback/FramePlaylist.h"
#include "playback/SeekRules.h"
#include "playback/StatusLine.h"
#include "theme/DialogTheming.h"
#include "theme/ThemeMenu.h"

class CGraphThread;
class CWebServer;
class IWebPlayer;
struct WebPlayerState;
struct ISubPicAllocatorPresenter3;
class CMouseWndWithArtView;
class CFullscreenWnd;
struct FrameVideoOutputs;
class CMouse;
class IArtViewOwner;
class IFramePlaylist;
class CPlayerSeekBar;
class CPlayerStatusBar;
class CPlayerToolBar;
class CMainFrameControls;
namespace mainwindow {
struct AreaExtension;
}
struct FrameBars;
struct FrameBarsDelete {
  void operator()(FrameBars* bars) const;
};
class TimerPool;
class SharedTimer;
namespace playback {
enum class CloseWait;
}
namespace qmv::dialogs {
class LcdDisplayManager;
}
class CPlayerInfoBar;
struct FramePlaylistPanel;
struct FramePlaylistPanelDelete {
  void operator()(FramePlaylistPanel* panel) const;
};
class CPlayerPlaylistBar;
struct FrameSubresyncPanel;
struct FrameSubresyncPanelDelete {
  void operator()(FrameSubresyncPanel* panel) const;
};
class CPlayerSubresyncBar;
class COSD;
struct FrameOsd;
struct FrameOsdDelete {
  void operator()(FrameOsd* osd) const;
};
struct FrameMouse;
struct FrameMouseDelete {
  void operator()(FrameMouse* mouse) const;
};
struct SubtitleInput;
struct ISubStream;
class CCritSec;
struct ISubPicProvider;
struct ISubStream;
struct ISubPicAllocatorPresenter3;
struct FrameSubtitles;
struct FrameSubtitlesDelete {
  void operator()(FrameSubtitles* subtitles) const;
};
FrameSubtitles* NewFrameSubtitles(class CMainFrame* frame);
// The lock the frame holds while it changes a subtitle provider.
CCritSec* FrameSubtitlesLock(FrameSubtitles* subtitles);
struct FrameShaders;
struct FrameShadersDelete {
  void operator()(FrameShaders* shaders) const;
};
struct FrameOnline;
struct FrameOnlineDelete {
  void operator()(FrameOnline* online) const;
};
struct FrameExtraction;
struct FrameExtractionDelete {
  void operator()(FrameExtraction* extraction) const;
};
namespace qmv::online {
struct ServiceConfig;
class SubtitleProviderList;
class CSubtitleDlDlg;
}  // namespace qmv::online

// The current playlist entry as the main window reads it.
struct PlaylistEntryStandIn {
  std::vector<CStringW> fileNames;
  std::vector<CStringW> subtitleFileNames;
  CStringW cueSheet;     // the CUE sheet of an album entry, else empty
  INT32 albumTrack = 0;  // the album track playing, 0 without album tracks
  CStringW pageUrl;      // the web page of an extracted stream, else empty
  std::vector<FrameStreamSubtitle> streamSubtitles;
};

class CMainFrame : public CFrameWnd, public CDropClient {
 public:
  // Messages the frame receives from its graph and its graph thread.
  enum : UINT {
    WM_GRAPHNOTIFY = WM_APP + 3,     // a graph event waits; lParam: the media event interface
    WM_POSTOPEN = WM_APP + 4,        // open succeeded: wParam kind, lParam the request (owned)
    WM_OPENFAILED = WM_APP + 5,      // open failed: wParam kind, lParam the request (owned)
    WM_SAVESETTINGS = WM_APP + 6,
    // The after-playback power actions: each closes the media, then asks.
    WM_POWER_STANDBY = WM_APP + 16,
    WM_POWER_HIBERNATE = WM_APP + 17,
    WM_POWER_SHUTDOWN = WM_APP + 18,
    WM_POWER_LOGOFF = WM_APP + 19,
    WM_REOPEN = WM_APP + 20,         // open the current playlist entry again
    WM_APPLYCOMMANDLINES = WM_APP + 21,  // apply the queued command lines
    WM_RUNDEFERRED = WM_APP + 22     // run the actions deferred while inside a scope
  };

  CMainFrame();
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // ---------------------------------------------------------------- window shell
  // Creates the window of the main window's class, visible unless hidden is
  // asked, and starts the graph thread.
  bool CreateMainWindow(bool visible);
  bool IsFrameClosing() const { return m_bFrameClosing; }

  // ---------------------------------------------------------------- deferred actions and scopes
  enum class DeferredKind : int { Close = 0, Open = 1, Other = 2 };
  // Queues an action for the moment the frame leaves its last scope.
  void DeferAction(DeferredKind kind, std::function<void()> action);
  // A scope (open, close, graph event, modal dialog) during which requests
  // that would start or end media are deferred.
  class Scope {
   public:
    explicit Scope(CMainFrame& frame);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CMainFrame& m_frame;
  };
  int NestingDepth() const { return m_nestingDepth; }
  size_t DeferredCount() const { return m_deferred.size(); }

  // ---------------------------------------------------------------- load state and requests
  MediaLoadState GetLoadState() const { return m_loadState.load(); }
  // The only writer of the load state.
  void SetLoadState(MediaLoadState state);

  // The playlist the frame opens from: a headless one until the playlist
  // panel installs its own. Never null.
  IFramePlaylist& Playlist();
  void SetPlaylist(std::unique_ptr<IFramePlaylist> playlist);

  // Opens the playlist's current entry from `start`; a reopen of what plays
  // (a changed route) leaves the recent files alone.
  void OpenCurrentEntry(REFERENCE_TIME start = 0, const ABRepeat& ab = {}, bool addToRecentFiles = true);
  // The door of every open request: runs it now, or defers it when the frame
  // is inside a scope. False when it was refused or skipped.
  bool OpenMediaOrPostpone(std::unique_ptr<OpenMediaData> request);
  // The open itself: closes what is open, sets loading and hands the request
  // to the graph thread (or opens inline without one). False when refused.
  bool OpenMedia(std::unique_ptr<OpenMediaData> request);
  // Closes what is open so that an open may follow; false: do not open.
  bool CloseMediaBeforeOpen();
  void CloseMediaOrPostpone(bool nextMediaPending = false, bool skipHistory = false);
  void CloseMedia(bool nextMediaPending = false, bool skipHistory = false);

  // Graph-thread steps (virtual so that a test supplies its own).
  // Builds the graph for the request, which the call owns from then on, and
  // reports the result to the window thread.
  virtual void OpenMediaPrivate(std::unique_ptr<OpenMediaData> request);
  virtual void CloseMediaPrivate();
  // The presenter's device made again, or told of a new display.
  virtual void ResetDevice();
  virtual void DisplayChange();
  // RunTunerScan, the scan step: with the digital TV (MainFrmDvb.members.inc).

  // Results of an open, on the window thread.
  LRESULT OnFilePostOpenmedia(WPARAM kind, LPARAM request);
  LRESULT OnOpenMediaFailed(WPARAM kind, LPARAM request);
  void PostCloseMedia(bool nextMediaPending);

  // Graph events, end of playback.
  LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
  void OnEndOfStream();
  void DoAfterPlaybackActions();
  // What follows every end of playback: paused at the end (with the
  // folder's "no more media" on the screen), full screen left when the
  // settings ask for it.
  void FinishAfterPlayback(bool mayLeaveFullScreen, bool noMoreMedia);
  void PowerAction(UINT message);
  LRESULT OnPowerStandby(WPARAM, LPARAM) { return PowerAction(WM_POWER_STANDBY), 0; }
  LRESULT OnPowerHibernate(WPARAM, LPARAM) { return PowerAction(WM_POWER_HIBERNATE), 0; }
  LRESULT OnPowerShutdown(WPARAM, LPARAM) { return PowerAction(WM_POWER_SHUTDOWN), 0; }
  LRESULT OnPowerLogOff(WPARAM, LPARAM) { return PowerAction(WM_POWER_LOGOFF), 0; }

  // Playback.
  void Play();
  void Pause();
  void Stop();
  // Cached state of the graph: -1 unknown, else State_Stopped/Paused/Running.
  int GetMediaState() const;
  REFERENCE_TIME GetDuration() const;

  // The text of the last failure ("Closed" after a clean close).
  CStringW GetLastErrorText() const;
  // The request of the media that is open (or failed last); null when closed.
  const OpenMediaData* GetLastOpenRequest() const { return m_pLastOpenRequest.get(); }
  // Consecutive failed opens (reset after a success or the fifth failure).
  int ConsecutiveFailures() const { return m_nConsecutiveFailures; }
  bool EndOfStreamReached() const { return m_bEndOfStream; }

  // Manual-reset events: the poster resets one before posting an open or a
  // close, the graph thread sets it when that step is done.
  HANDLE m_evOpenPrivateFinished = nullptr;
  HANDLE m_evClosePrivateFinished = nullptr;

  // Starts the graph thread and names this window its main window; null
  // when the thread could not be started.
  CGraphThread* StartGraphThread();
  // Asks the graph thread to end and waits up to waitMs for it to say so.
  // False when the request could not be posted or was not answered in time.
  bool StopGraphThread(DWORD waitMs = 2000);
  CGraphThread* m_pGraphThread = nullptr;

  // The open media: its graph (null when nothing is open), whether it is a
  // file, and whether it shows no video.
  ATL::CComPtr<IGraphBuilder> m_pGB;
  ATL::CComQIPtr<IMediaControl> m_pMC;
  ATL::CComQIPtr<IMediaEventEx> m_pME;
  ATL::CComQIPtr<IMediaSeeking> m_pMS;
  ATL::CComPtr<IBaseFilter> m_pSyncClockFilter;  // under m_graphLock
  PlaybackMode m_playbackMode = PlaybackMode::None;
  bool m_fAudioOnly = true;
  // The separate full-screen window; null, or without a window, when none is open.
  CWnd* m_pFullscreenWnd = nullptr;
  // The current playlist entry; none when the playlist has none.
  std::unique_ptr<PlaylistEntryStandIn> m_pCurrentEntry;
  // The video view under the video area (an art view), made with the window.
  CMouseWndWithArtView* GetVideoView() const { return m_pVideoView.get(); }

  // The first file name of the current playlist entry, empty without one.
  CStringW GetCurrentFileName() const;
  // The playback position of the open graph, 0 without one.
  REFERENCE_TIME GetPlaybackPosition() const;
  // What follows each successful open, on this window's thread: the
  // equalizer gets its settings, the view looks up the file's lyrics.
  void OnMediaOpened();

  // ---------------------------------------------------------------- timers
  // Position, seek bar, A-B repeat and the view's lyrics.
  static constexpr UINT_PTR kPlaybackTimer = 1;
  // The status line's time text.
  static constexpr UINT_PTR kStatusTimer = 2;
  // Statistics and keeping the display awake while video plays.
  static constexpr UINT_PTR kStatisticsTimer = 3;
  // Unloads filter libraries that can go, again a minute after a close.
  static constexpr UINT_PTR kUnloadTimer = 4;
  // Ends the cloak the frame wears while it settles into or out of full screen.
  static constexpr UINT_PTR kFullscreenCloakTimer = 6;
  // A seek the throttle put off.
  static constexpr UINT_PTR kDelayedSeekTimer = 7;
  // Ids 8 to 135: the pool of one-shot timers, one pending per kind.
  static constexpr UINT_PTR kFirstPoolTimer = 8;
  static constexpr UINT_PTR kPoolTimerCount = 128;
  enum TimerKind : int { kShaderChangeReport = 3, kStatusMessageExpiry = 6 };
  // The pool; null before the window exists.
  TimerPool* GetTimerPool() const { return m_pTimerPool.get(); }
  // The position timer's period: 40 ms while the position comes from a disc,
  // a device or a tuner, or while the resync panel or the status bar's time
  // shows; the TimeRefreshInterval setting otherwise.
  UINT PositionTimerInterval() const;
  // Takes the period the rule gives now; with `restart` a changed period
  // sets the running timer again with it.
  void UpdatePositionTimerInterval(bool restart);
  UINT GetPositionTimerInterval() const { return m_positionTimerInterval; }

  // What the position timer last gave the status bar and the seek bar:
  // position and duration of the media (100-ns units), and the time format.
  struct PlaybackTimeDisplay {
    REFERENCE_TIME position = 0;
    REFERENCE_TIME duration = 0;
    GUID timeFormat{};
    bool hasDuration = false;  // the seek bar has a duration (1 or more)
  };
  const PlaybackTimeDisplay& GetPlaybackTimeDisplay() const { return m_timeDisplay; }

  // ---------------------------------------------------------------- seeking
  // Takes the splitter's key-frame times (kept only when there are two or more).
  void ReadKeyFrames();
  const std::vector<REFERENCE_TIME>& KeyFrames() const { return m_keyFrames; }
  // The key frame for `target` within [low, high]; false (result = target) when none fits.
  bool FindKeyFrame(REFERENCE_TIME target, REFERENCE_TIME low, REFERENCE_TIME high, bool nearest,
                    REFERENCE_TIME* result) const;
  // The key frame nearest `time` within 20 s, for previews; the time itself when none.
  REFERENCE_TIME NearestKeyFrame(REFERENCE_TIME time) const;
  // Interactive seeks, spaced out: a burst ends in one seek to its last target.
  void SeekToPositionThrottled(REFERENCE_TIME target, bool osd);
  // One seek now in the current playback mode, with the displays brought up to date.
  void SeekToPosition(REFERENCE_TIME target, bool osd);
  // A-B repeat: back to A (a second jump within 500 ms clears the repeat instead).
  void JumpToRepeatStart();
  void ClearRepeat();
  const ABRepeat& GetABRepeat() const { return m_abRepeat; }
  void SetABRepeat(const ABRepeat& ab) { m_abRepeat = ab; }

  // ---------------------------------------------------------------- status line
  // Posts a message for `ms` milliseconds; `reveal` shows hidden controls
  // with it, `hold` (with reveal) keeps it through load-state changes.
  void ShowStatusMessage(const CStringW& text, UINT ms, bool reveal = false, bool hold = false);
  // The text the status bar's text pane shows now.
  CStringW GetStatusLineText() const;
  // The message shown now (empty when none), and whether it is held.
  const playback::StatusMessage& GetStatusMessage() const { return m_statusMessages.Current(); }
  // What the status line is built from besides the load state: the frame's
  // format, language and hardware-decoding texts, set by the steps that learn them.
  playback::StatusLineInputs m_statusInputs;

  // The matrix button: whether the current entry can take the matrix route,
  // and a menu choice (selection codes -1 to 7) stored and played.
  bool IsMatrixRouteAvailable() const;
  void SetMatrixModeForCurrentItem(int code);

  // The equalizer: settings into every equalizer of the graph, the dialog's
  // status line, and the dialog.
  void ApplyEqualizerSettings();
  CStringW GetEqualizerStatusText() const;
  afx_msg void OnEqualizer();

  // The lyrics commands.
  afx_msg void OnLyricsPanel();
  afx_msg void OnUpdateLyricsPanel(CCmdUI* pCmdUI);
  afx_msg void OnLoadLyrics();
  afx_msg void OnReloadLyrics();

  // A graph event's effect on the view and the equalizer (video size).
  void OnGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);

  // ---------------------------------------------------------------- video
  // Post-build steps on the new graph (playback/PostBuild.cpp): the native
  // video size (0 x 0 and the audio-only flag for audio), and the
  // renderer's window made a child of the video area.
  void ProbeVideoSize(LONG* width, LONG* height);
  void SetupVideoWindow();
  // With the sync renderer and "SynchronizeClock": the trimmable clock
  // ("SyncClock Filter") in the graph as its clock, handed to the presenter
  // whose genlock trims it; let go at a close.
  void InsertSyncClock();
  // Places the renderer's window over the video area and the picture in it,
  // fitted with its aspect, or, in the separate full-screen window, by the
  // zoom mode (mainwindow/MainFrmVideo.cpp).
  void MoveVideoWindow();
  // How far the video area reaches beyond the view under the controls that
  // hide and the menu bar shown on demand.
  mainwindow::AreaExtension VideoAreaExtension(bool inSeparateWindow);
  // Hands the renderer's window back before the graph goes.
  void ReleaseVideoWindow();
  // The native video size as "%dx%d", empty for audio.
  CStringW GetVideoSizeText() const;
  // The lock around the graph pointers. Held only to copy them, never across
  // a call into the graph or a window: the window's thread takes it too.
  std::recursive_mutex& GraphLock() const { return m_graphLock; }

  // ---------------------------------------------------------------- video presenter (MainFrmPresenter.cpp)
  // Lets the graph manager make the player's own presenters.
  static void InstallVideoPresenters();
  // The player's own presenter the graph made for the open media, null
  // without one; the subtitle queue is handed to it through this.
  ATL::CComPtr<ISubPicAllocatorPresenter3> GetPresenter() const;
  // Takes the presenter from a new graph (graph thread), lets it go at a close.
  void TakePresenterFromGraph();
  void ReleasePresenter();
  // Paints the current frame again; false without a presenter.
  bool RepaintVideo(bool bAll = false);
  // The user's shader chains (MainFrmShaders.cpp): the settings' "PreResize"
  // and "PostResize" lists taken as the chains in use, their files watched;
  // ApplyShaders hands both chains to the presenter again (new chains, a
  // saved file, a new presenter). A shader that does not compile is told on
  // the status line and left out; the video plays on.
  void LoadShaderChains();
  void ApplyShaders();
  // The next (or previous) stored preset becomes the chains in use.
  void StepShaderPreset(bool next);
  // Hands the video area and the picture's place in it to the presenter;
  // false without one.
  bool PositionPresenter(const RECT& window, const RECT& video);
  // Sent by presenters: the video's size or aspect changed (lay out again),
  // and a device reset is needed (done on the graph thread).
  static constexpr UINT WM_PRESENTER_RELAYOUT = WM_APP + 1;
  static constexpr UINT WM_PRESENTER_RESET = WM_APP + 2;
  afx_msg LRESULT OnPresenterRelayout(WPARAM, LPARAM);
  afx_msg LRESULT OnPresenterResetRequest(WPARAM, LPARAM);

  // ---------------------------------------------------------------- command lines
  // A command line to apply: the program's own at start-up, or one handed
  // over by another start (which may not name libraries or a remote client).
  struct HandOver {
    std::vector<CString> args;
    ULONGLONG arrival = 0;  // GetTickCount64 when queued
    bool ownStartUp = false;
  };
  // Queues a command line and asks the window to apply it.
  void QueueCommandLine(const std::vector<CString>& args, bool ownStartUp);
  // Applies one command line: the files to play, the switches.
  void ApplyCommandLine(const HandOver& record);

  // ---------------------------------------------------------------- bars (MainFrmBars.cpp)
  // The seek bar, the tool bar and the status bar docked at the bottom; null
  // before the window is made.
  CPlayerSeekBar* GetSeekBar() const;
  CPlayerStatusBar* GetStatusBar() const;
  CPlayerToolBar* GetToolBar() const;
  // The second player's Dialogue Boost state to the open graph (right after
  // an open) and its button's enabling again (after a close); nothing in the
  // main player.
  void ApplyEditionDialogueBoost();
  // (MainFrmEdition.cpp) The second player's own command routing: the
  // commands it has not, the zoom commands and its About item. False when the
  // command is not one of them (and always in the main player).
  bool EditionCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo, BOOL* result);
  // The second player's clipboard list: the Filters submenu's labels.
  CStringW FiltersMenuText() const;
  // The second player's window zoom after an open, and its full screen at
  // launch; false in the main player (which only zooms automatically).
  bool EditionZoomAfterOpen();
  // Around the second player's full screen: its window zooms to the default
  // size going in through the separate full-screen window (`entering`), and
  // back out of either kind; nothing in the main player.
  void EditionZoomAroundFullScreen(bool entering, bool separateWindow);
  // The second player's cover art (update code 2): for sound, the picture the
  // file carries, else an image beside it or in its folder, in the video view
  // and the separate full-screen window; removed otherwise. False in the main
  // player.
  bool EditionUpdateCoverArt();
  CStringW m_coverFolder, m_coverAuthor;  // where the shown cover was looked for
  bool m_coverFoundBeside = false;        // and it was named after the file
  // The information and statistics bars (View > Information, Statistics).
  CPlayerInfoBar* GetInfoBar() const;
  CPlayerInfoBar* GetStatisticsBar() const;
  // The media's information lines into the information bar when they changed.
  void ShowMediaInfoLines();
  // Which tool bars show (the ControlState selection).
  CMainFrameControls* GetControls() const;
  // The View menu's toggle of one tool bar (0 seek bar .. 4 status).
  void ToggleToolbar(int index);
  // The shared periodic timer (id 5, every 200 ms while a kind listens).
  static constexpr UINT_PTR kSharedTimer = 5;
  SharedTimer* GetSharedTimer() const;
  // One auto-hide pass of the bars and docked panels.
  void UpdateAutoHide();
  // Commands and update requests go to the bars first.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // Range, position and time of the open media into the bars (every
  // playback tick), or empty bars when nothing is loaded.
  void UpdateBarsOnTick();
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* scrollBar);

  // ---------------------------------------------------------------- subtitle resync panel (MainFrmSubresync.cpp)
  // The resync panel, docked at the top and hidden until its View command
  // shows it; it lists the subtitle shown. Null before the window is made.
  CPlayerSubresyncBar* GetSubresyncBar() const;
  // The Subresync command (823) and its tick; false for other commands.
  bool SubresyncCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
  // The subtitle shown changed: the panel lists the new one.
  void HandSubtitleToSubresync(ISubStream* stream, bool fromFile);
  // Every playback tick: the panel's time while it shows, the presenter's
  // frame rate handed over when it changed, and subtitles shifted by the
  // resync keys saved once playback has left the shifted entry.
  void OnSubresyncTimer();
  // The jump keys (previous and next subtitle, 32780 and 32781) and the
  // shift keys (100 ms back and on, 32782 and 32783).
  bool RunSubresyncKey(UINT command);
  // The style editor of the Subtitles menu: a page per style of the text
  // subtitle shown; what is kept on OK is drawn from the next frame on.
  // False when nothing opens (no text subtitle drawn by the player).
  bool EditShownSubtitleStyles();

  // ---------------------------------------------------------------- playlist panel (MainFrmPlaylist.cpp)
  // The playlist panel, docked at the right and hidden until the Playlist
  // command shows it; the frame opens from its playlist. Null before the
  // window is made.
  CPlayerPlaylistBar* GetPlaylistBar() const;
  // The list the frame plays from, kept by a playlist panel.
  static std::unique_ptr<IFramePlaylist> MakePanelPlaylist(CPlayerPlaylistBar& bar);
  // The playlist's Album Tracks for the media now loaded (none once closed).
  void RefreshAlbumTracks();
  // The Playlist command (824) and its tick; false for other commands.
  bool PlaylistCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
  // Start-up: the automatic playlist at the path is read back (the last
  // played file current) and kept from then on, and the panel shows when the
  // profile keeps it shown.
  void RestorePlaylistPanel(const CString& autoPlaylistPath, const CString& lastPlayedFile);
  // The close: the automatic playlist written, the panel's shown state and
  // its list file kept for the next run.
  void SavePlaylistPanelState();
  // (OpenClose.cpp) Before the process is ended for a close that does not
  // finish: the automatic playlist, the settings and the history written.
  void SaveBeforeForcedExit();
  // Where the automatic playlist lives: the history file's folder, or the
  // settings folder; empty when there is neither.
  static CString DefaultAutoPlaylistPath();

  // ---------------------------------------------------------------- on-screen display (MainFrmOsd.cpp)
  // The messages over the video, in their own window over the video view
  // while no renderer draws them; null when the ShowOSD setting was off as
  // the window was made.
  COSD* GetOsd() const;
  // Sent by a renderer that draws the OSD itself: wParam non-zero puts the
  // OSD into its picture (hiding the playlist panel meanwhile in the main
  // window's own full screen), zero brings it back into its own window.
  static constexpr UINT WM_RENDERER_OSD_MODE = WM_APP + 0x1000;
  afx_msg LRESULT OnMessageRendererOsdMode(WPARAM wParam, LPARAM);
  bool RendererOsdMode() const { return m_rendererOsd; }
  bool PlaylistHiddenForRendererOsd() const { return m_playlistHiddenForRendererOsd; }
  bool m_rendererOsd = false;
  bool m_playlistHiddenForRendererOsd = false;

  // ---------------------------------------------------------------- video mouse (MainFrmMouse.cpp)
  // The video view's (and the separate full-screen window's) mouse messages
  // as commands; true when one was taken.
  bool HandleVideoMouse(const MSG& msg);
  // The held-back left click of the video view (separate: of the separate
  // full-screen window) is due.
  void OnVideoClickTimer(bool separate = false);
  // 2 while a drag on the video moves the window, 1 while one may start.
  int VideoDragState() const;
  // The cursor over the video area (separate: over the separate full-screen
  // window): hidden a while after the last move where hiding is allowed.
  // True when the cursor was set.
  bool OnVideoSetCursor(bool separate = false);
  void OnVideoHideCheck(bool separate = false);
  // The countdown that hides the cursor over the video runs.
  bool VideoCursorCountingDown(bool separate = false) const;
  // The separate full-screen window goes: its mouse handling starts afresh.
  void ResetFullscreenMouse();
  // Full screen starts (true) or has ended its switch (false).
  void NotifyVideoFullscreenSwitch(bool starting);
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // The menu bar shown on demand: whether it is up now.
  BOOL OnShowMenuBar() override;
  void OnHideMenuBar() override;
  void SetMenuBarVisibility(DWORD style) override;
  bool IsMenuBarPopped() const { return m_menuBarPopped; }
#include "mainwindow/MainFrmMenus.members.inc"
#include "mainwindow/MainFrmWindow.members.inc"
#include "playback/FrameStatistics.members.inc"
#include "playback/FrameMedia.members.inc"
#include "playback/FrameSubtitles.members.inc"
#include "playback/FrameRemote.members.inc"
#include "playback/FrameSeekPreview.members.inc"
#include "playback/FrameDvd.members.inc"
#include "mainwindow/MainFrmFullscreenWnd.members.inc"
#include "mainwindow/MainFrmOnline.members.inc"
#include "mainwindow/MainFrmColorControls.members.inc"
#include "mainwindow/MainFrmRotation.members.inc"
#include "mainwindow/MainFrmTaskbar.members.inc"
#include "mainwindow/MainFrmDrop.members.inc"
#include "mainwindow/MainFrmEditList.members.inc"
#include "mainwindow/MainFrmSnapshots.members.inc"
#include "mainwindow/MainFrmCapture.members.inc"
#include "mainwindow/MainFrmDvb.members.inc"
#include "mainwindow/MainFrmDisplayModes.members.inc"

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
  afx_msg LRESULT OnRunDeferredActions(WPARAM, LPARAM);
  afx_msg LRESULT OnPostOpenMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnOpenFailedMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGraphNotifyMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnReopenMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnApplyQueuedCommandLines(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSaveSettingsMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnMatrixButton();
  afx_msg void OnUpdateMatrixButton(CCmdUI* pCmdUI);
  afx_msg void OnFileCloseMedia();
  afx_msg void OnFileExit();
  afx_msg void OnPlayPlay();
  afx_msg void OnPlayPause();
  afx_msg void OnPlayPlayPause();
  afx_msg void OnPlayStop();
  afx_msg void OnNavigateNextFile();
  afx_msg void OnUpdateStatusLine(CCmdUI* pCmdUI);
  // Frames are owned by whoever made them, not deleted with their window.
  void PostNcDestroy() override {}
  DECLARE_MESSAGE_MAP()

 private:
  friend class Scope;
  void LeaveScope();
  // Runs the deferred actions when the last scope is left.
  void PostDeferredIfAny();
  // Takes the graph's interfaces; false when one is missing.
  void ReleaseGraphInterfaces();
  // Waits for the graph thread to finish giving up a build or a close; asks
  // whether to end the process when it takes too long.
  bool WaitForGraphThreadEvent(HANDLE event, playback::CloseWait wait);
  // Removes queued results of an earlier open and frees their requests.
  void DropQueuedOpenResults();
  void SetLastErrorText(const CStringW& text);
  // The work of the fixed timers, also run at once after an open or a seek.
  void OnPlaybackTimer();
  UINT m_positionTimerInterval = 40;
  void UpdatePositionDisplay();
  // The command line's files, discs and playlists; true when they replace
  // what played (the window then comes to the front).
  bool ApplyCommandLineFiles(ULONGLONG arrival);
  // /cd: the audio tracks of a drive become the playlist and play.
  void ApplyCdCommandLine();
  // The libraries /filter names on the player's own command line: the
  // filters they register become this run's outside filters.
  void RegisterCommandLineFilters();
  // Where the next reopen starts, from a command line's start and A-B switches.
  void ApplyStartPosition();
  void OnStatusTimer();
  void OnStatisticsTimer();
  // Escape out of full screen or a caption-less mode, and the arrow keys
  // over a TV tuner; true when the key is taken.
  bool PreTranslateFrameKey(MSG& msg);
  bool m_altDown = false;
  bool m_menuBarPopped = false;

  std::atomic<MediaLoadState> m_loadState{MediaLoadState::Closed};
  std::unique_ptr<IArtViewOwner> m_pArtOwner;
  std::unique_ptr<CMouseWndWithArtView> m_pVideoView;
  std::unique_ptr<FrameSubresyncPanel, FrameSubresyncPanelDelete> m_pSubresyncPanel;
  bool CreateSubresyncPanel();
  // Before the playlist that reads it, so that it goes after it.
  std::unique_ptr<FramePlaylistPanel, FramePlaylistPanelDelete> m_pPlaylistPanel;
  bool CreatePlaylistPanel();
  std::unique_ptr<FrameOsd, FrameOsdDelete> m_pOsd;
  void CreateOsd();
  std::unique_ptr<IFramePlaylist> m_pPlaylist;
  std::unique_ptr<FrameBars, FrameBarsDelete> m_pBars;
  std::unique_ptr<FrameMouse, FrameMouseDelete> m_pMouse;
  std::unique_ptr<FrameMouse, FrameMouseDelete> m_pFullscreenMouse;
  CMouse* VideoMouse(bool separate);
  bool CreateBars();

  int m_nestingDepth = 0;
  std::vector<std::pair<DeferredKind, std::function<void()>>> m_deferred;
  bool m_bCloseRequested = false;  // a WM_CLOSE came inside a scope
  bool m_bFrameClosing = false;    // the window is being destroyed
  bool m_bExitPending = false;     // the close handler ran; no new opens
  bool m_bOpenInProgress = false;
  std::atomic<bool> m_bAbortRequested{false};
  bool m_bOpenedThroughThread = false;
  long m_nCurrentEventCode = 0;
  int m_cachedState = -1;
  bool m_bEndOfStream = false;
  bool m_afterPlaybackActionRun = false;  // since the last open: the screen need not stay on
  int m_nConsecutiveFailures = 0;
  int m_nLoops = 0;
  ABRepeat m_abRepeat;
  std::unique_ptr<OpenMediaData> m_pLastOpenRequest;
  // The graph's video interfaces, taken after it is built (under m_graphLock).
  ATL::CComQIPtr<IVideoWindow> m_pVW;
  ATL::CComQIPtr<IBasicVideo> m_pBV;
  // The presenter (its ISubPicAllocatorPresenter3), under its own lock: the
  // window's thread paints through it while the graph thread takes it.
  mutable std::mutex m_presenterLock;
  ATL::CComPtr<IUnknown> m_pPresenter;
  CStringW m_videoSizeText;
  mutable std::mutex m_errorLock;
  CStringW m_lastErrorText;
  // The graph thread's lock around the graph pointers.
  mutable std::recursive_mutex m_graphLock;

  std::unique_ptr<TimerPool> m_pTimerPool;
  // The shader chains in use and their watch; made with the window.
  std::unique_ptr<FrameShaders, FrameShadersDelete> m_pShaders;
  PlaybackTimeDisplay m_timeDisplay;
  std::vector<REFERENCE_TIME> m_keyFrames;
  playback::SeekThrottle m_seekThrottle;
  ULONGLONG m_lastRepeatJump = 0;  // tick count of the last jump back to A
  // A frame step in progress: the steps the graph has completed since it
  // began, the position it began at, and the volume given back at its end
  // (the sound is silent while stepping).
  bool m_fFrameSteppingActive = false;
  int m_nStepForwardCount = 0;
  REFERENCE_TIME m_rtStepForwardStart = 0;
  LONG m_nVolumeBeforeFrameStepping = 0;
 public:
  bool IsFrameStepping() const { return m_fFrameSteppingActive; }
  int FrameStepCount() const { return m_nStepForwardCount; }
  // Cancels a frame step in progress and gives the sound back; the count is 0.
  void CancelFrameStep();

 private:
  playback::StatusMessages m_statusMessages;
  std::deque<HandOver> m_handOvers;
  bool m_bDrainingHandOvers = false;
  ULONGLONG m_lastHandOverArrival = 0;  // 0 before the first
  int m_firstNewEntry = -1;  // entries added by a burst of starts are sorted from here
  REFERENCE_TIME m_reopenStart = 0;
  ABRepeat m_reopenAB;
};

// Whether a file, disc or device is open (not opening, closing or closed).
inline bool IsLoaded(const CMainFrame& frame) { return frame.GetLoadState() == MediaLoadState::Loaded; }
