// The main window as the graph thread meets it: the load state, the
// completion events and the steps the thread runs on its own stack. This is
// the least of the main window the graph code needs until the real one takes
// its place; its steps are virtual so that a program (or a test) supplies them.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

class CGraphThread;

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
};

// One digital-TV channel scan; the graph thread deletes it after the scan.
struct TunerScanRequest {
  virtual ~TunerScanRequest() = default;
  ULONG frequencyStart = 0;
  ULONG frequencyStop = 0;
  ULONG bandwidth = 0;
};

class CMainFrame {
 public:
  CMainFrame();
  virtual ~CMainFrame();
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

 private:
  std::atomic<MediaLoadState> m_loadState{MediaLoadState::Closed};
};
