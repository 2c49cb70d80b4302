// The open requests the main window hands to the graph thread and gets back
// with the result, and the load state the media pipeline is in.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

// The main window's load states, numbered as the remote-control client
// receives them.
enum class MediaLoadState : int { Closed = 0, Loading = 1, Loaded = 2, Closing = 3, Failing = 4, Aborting = 5 };

// The kind of a finished request, as it travels with the result message.
enum class OpenResultKind : int { None = 0, File = 1, Dvd = 2, Capture = 3, DigitalTv = 4 };

// A-B repeat: positions in 100-ns units (0: not set) and a DVD title (-1: none).
struct ABRepeat {
  REFERENCE_TIME positionA = 0;
  REFERENCE_TIME positionB = 0;
  LONG dvdTitle = -1;
  bool IsSet() const { return positionA != 0 || positionB != 0; }
};

// An open request. Whoever holds it owns it; derived records carry the kind
// of media to open.
struct OpenMediaData {
  virtual ~OpenMediaData() = default;
  CStringW title;
  std::vector<CStringW> subtitleFileNames;
};

struct OpenFileData : OpenMediaData {
  std::vector<CStringW> fileNames;
  REFERENCE_TIME startPosition = 0;  // 0: from the beginning
  ABRepeat abRepeat;
  bool addToRecentFiles = true;
  bool recovery = false;
  bool resumeUnavailable = false;  // a recovery open could not seek to its start
  CStringW companionPath;          // CUE sheet of an album track, else empty
  INT32 cueTrack = 0;
  CStringW userAgent;      // HTTP user agent for an address, else empty
  CStringW referrer;       // HTTP referrer for an address, else empty
  CStringW archiveMember;  // the member of a RAR archive to play, else empty
};

// A DVD: its folder (the disc's root or its VIDEO_TS folder; empty: the
// navigator looks for a disc itself), and a place saved as a favourite,
// applied when the disc first plays.
struct OpenDVDData : OpenMediaData {
  CStringW path;
  ATL::CComPtr<IDvdState> savedState;
};

// A capture device or a digital-TV tuner: the video and the audio device's
// moniker display names (either may be empty), and the inputs to choose once
// it is open (-1: leave them as they are).
struct OpenDeviceData : OpenMediaData {
  CStringW deviceNames[2];
  INT32 videoInput = -1;
  INT32 videoChannel = -1;
  INT32 audioInput = -1;
};

class CFGManager;
// What the open step copies from the request into the graph manager it
// built, before it renders the file: the user agent and referrer (only when
// given) and the archive member.
void CopyOpenRequestTexts(const OpenFileData& request, CFGManager& manager);

// One digital-TV channel scan; the graph thread deletes it after the scan.
struct TunerScanRequest {
  virtual ~TunerScanRequest() = default;
  ULONG start = 0;      // kHz
  ULONG end = 0;        // kHz
  ULONG bandwidth = 0;  // kHz: also the step
  ULONG symbolRate = 0;
  LONG offset = 0;  // kHz tried above and below; 0 = none
  HWND window = nullptr;  // receives the scan's progress, figures and channels
};

// The playback modes: nothing, a file, a DVD, a capture device or a tuner.
enum class PlaybackMode : int { None = 0, File = 1, Dvd = 2, Capture = 3, DigitalTv = 4 };
