// The question the main window asks when the graph thread does not come back
// from giving up a graph it was building, or from closing one. Both end in
// the same choice: end the process now, or wait 15 seconds more.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace playback {

enum class CloseWait {
  Abort,  // the graph was still being built
  Close,  // the graph thread closes the media
};

struct CloseWaitAsker {
  bool secondEdition = false;  // QMV-ZUreda asks without the request for details
  int videoRenderer = 0;       // the DSVidRen setting
};

// The madVR renderer's DSVidRen value: its slow loads have a known cause.
constexpr int kMadVrRenderer = 12;

// The text of the Yes/No question.
std::wstring CloseWaitQuestion(CloseWait wait, const CloseWaitAsker& asker);
// The debug log's line written before the question.
const wchar_t* CloseWaitLogLine(CloseWait wait);

// The time the wait runs on: the system's tick count and event wait in the
// player, a clock a test moves by hand in the tests.
class CloseWaitClock {
 public:
  virtual ~CloseWaitClock() = default;
  virtual ULONGLONG Now() = 0;
  // Waits up to `milliseconds` for the awaited event (running the sent
  // messages meanwhile); true when it came.
  virtual bool WaitForEvent(DWORD milliseconds) = 0;
};

// What the wait asks the main window once its deadline has passed.
class CloseWaitHost {
 public:
  virtual ~CloseWaitHost() = default;
  // The user may be asked: the window is visible, not in full screen, no
  // remote-control client drives it, the system is not suspending and no
  // exit is pending.
  virtual bool MayAsk() = 0;
  virtual bool WindowVisible() = 0;
  // The close wait: a graph (or the seek preview's) is still there to close.
  virtual bool GraphLeft() = 0;
  // The media is a file on a local path, and whether it exists (a drive
  // waking from sleep makes that answer slow).
  virtual bool HasLocalFile() = 0;
  virtual bool LocalFileExists() = 0;
  // Tells the user that the drive waking up delays the close.
  virtual void ShowDriveWakeDelay() = 0;
  // The Yes/No question; true for Yes (end the process).
  virtual bool AskToTerminate() = 0;
};

enum class CloseWaitEnd {
  Came,       // the event came
  Terminate,  // the process is to be ended
};

// The wait for the graph thread: 6 s from the start in slices of at most
// 1.5 s, then the drive check, the question and the last extensions.
CloseWaitEnd RunCloseWait(CloseWait wait, CloseWaitClock& clock, CloseWaitHost& host);

}  // namespace playback
