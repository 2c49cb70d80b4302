// The question the main window asks when the graph thread does not come back
// from giving up a graph it was building, or from closing one. Both end in
// the same choice: end the process now, or wait 15 seconds more.
#pragma once

#include <string>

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

}  // namespace playback
