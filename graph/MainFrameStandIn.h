// The main window as the graph thread, the matrix button, the equalizer and
// the art view meet it: the load state, the completion events and the steps
// the thread runs on its own stack, the graph of the open media, the current
// playlist entry, and the commands of the matrix button, the equalizer and
// the lyrics. This is the least of the main window these need until the real
// one takes its place; its steps are virtual so that a program (or a test)
// supplies them.
//
// The graph library holds the declaration (the graph thread calls the
// steps); the definition lives in the main-window library above the routing,
// whose commands it calls.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/strmif.h"
#include "platform/mfc/afxwin.h"
#include "platform/text/atlstr.h"

class CGraphThread;
class CMouseWndWithArtView;
class IArtViewOwner;

// Commands of the main window's menus and tool bar.
constexpr UINT ID_PLAYER_MATRIX = 5037;        // the tool bar's Matrix button
constexpr UINT ID_VIEW_LYRICS_PANEL = 33470;   // "&Lyrics panel"
constexpr UINT ID_FILE_LOAD_LYRICS = 33471;    // "Load l&yrics..."
constexpr UINT ID_FILE_RELOAD_LYRICS = 33472;  // "Reload local lyrics"
constexpr UINT ID_VIEW_EQUALIZER = 33473;      // "&Equalizer..."

// The main window's load states, in the playback control core's numbering.
enum class MediaLoadState : int { Closed = 0, Loading = 1, Loaded = 2, Closing = 3, Failing = 4, Aborting = 5 };

// An open request. The step that opens it owns it; derived records carry the
// kind of media to open.
struct OpenMediaData {
  virtual ~OpenMediaData() = default;
};

struct OpenFileData : OpenMediaData {
  std::vector<CStringW> fileNames;
  std::vector<CStringW> subtitleFileNames;
  REFERENCE_TIME startPosition = 0;  // 0: from the beginning
  bool addToRecentFiles = true;
  bool recovery = false;
  CStringW companionPath;  // CUE sheet of an album track, else empty
  INT32 cueTrack = 0;
  CStringW userAgent;      // HTTP user agent for an address, else empty
  CStringW referrer;       // HTTP referrer for an address, else empty
  CStringW archiveMember;  // the member of a RAR archive to play, else empty
};

class CFGManager;
// What the open step copies from the request into the graph manager it
// built, before it renders the file: the user agent and referrer (only when
// given) and the archive member.
void CopyOpenRequestTexts(const OpenFileData& request, CFGManager& manager);

// One digital-TV channel scan; the graph thread deletes it after the scan.
struct TunerScanRequest {
  virtual ~TunerScanRequest() = default;
  ULONG frequencyStart = 0;
  ULONG frequencyStop = 0;
  ULONG bandwidth = 0;
};

// The playback modes: nothing, or a file (not a disc or a device).
enum class PlaybackMode : int { None = 0, File = 1 };

// The current playlist entry as the main window reads it.
struct PlaylistEntryStandIn {
  std::vector<CStringW> fileNames;
  CStringW cueSheet;     // the CUE sheet of an album entry, else empty
  INT32 albumTrack = 0;  // the album track playing, 0 without album tracks
};

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  MediaLoadState GetLoadState() const { return m_loadState.load(); }
  void SetLoadState(MediaLoadState state) { m_loadState.store(state); }

  // Builds the graph for the request, which the call owns from then on.
  virtual void OpenMediaPrivate(std::unique_ptr<OpenMediaData> request) { (void)request; }
  virtual void CloseMediaPrivate() {}
  virtual void ResetDevice() {}
  virtual void DisplayChange() {}
  // Runs one scan; the request stays the caller's.
  virtual void RunTunerScan(TunerScanRequest* request) { (void)request; }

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
  // Opens the current playlist entry again from `start`: a request for the
  // graph thread, as the playlist opens entries.
  void OpenCurrentEntry(REFERENCE_TIME start);
  // Hands an open request to the graph thread; false when there is none.
  bool OpenMedia(std::unique_ptr<OpenMediaData> request);
  // What follows each successful open, on this window's thread: the
  // equalizer gets its settings, the view looks up the file's lyrics.
  void OnMediaOpened();

  // A graph event: a video size change makes the media audio only when the
  // new width or height is 0, and applies the equalizer settings again.
  void OnGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // The playback timer: the video view follows the playback position.
  static constexpr UINT_PTR kPlaybackTimer = 1;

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

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnMatrixButton();
  afx_msg void OnUpdateMatrixButton(CCmdUI* pCmdUI);
  // Frames are owned by whoever made them, not deleted with their window.
  void PostNcDestroy() override {}
  DECLARE_MESSAGE_MAP()

 private:
  std::atomic<MediaLoadState> m_loadState{MediaLoadState::Closed};
  std::unique_ptr<IArtViewOwner> m_pArtOwner;
  std::unique_ptr<CMouseWndWithArtView> m_pVideoView;
};
