// The main window's status line: the text of the status bar's text pane,
// built from what the frame knows (load state, graph state, formats,
// languages, A-B marks), and the temporary messages other parts post. No
// window is involved: the status bar takes the text the frame builds.
#pragma once

#include <cstdint>
#include <string>

#include "graph/OpenMediaData.h"

namespace playback {

// What the loaded-state text is made of.
struct StatusLineInputs {
  MediaLoadState loadState = MediaLoadState::Closed;
  std::wstring errorText;  // the frame's error or closing text (closed, failing, aborting)

  // The state part.
  int graphState = -1;           // State_Stopped 0, State_Paused 1, State_Running 2; -1 unknown
  bool frameStepping = false;    // a frame step shows "Paused"
  bool hardwareDecoding = false; // "[H/W]" after "Playing" and "Paused"
  int networkBufferingPercent = 0;     // above 0 while a network stream buffers
  int64_t openProgressTotal = 0;       // the open-progress interface's total, 0 none
  int64_t openProgressAvailable = 0;

  // The groups.
  std::wstring videoInfo1, videoInfo2;  // the video information texts
  double presenterFrameRate = 0;        // 0: no presenter
  double rate = 1.0;
  std::wstring audioCodec;              // the audio format text
  std::wstring matrixRouteLabel;        // the graph's matrix route, empty without one
  int audioCdMatrixMode = 0;            // 1..6 for an audio CD track through the matrix transform
  bool ac3Renderer = false;             // the matrix AC-3 renderer is in the graph
  std::wstring audioLanguage, subtitleLanguage;
  int64_t positionA = 0, positionB = 0, duration = 0;  // 100-ns units, 0: not set
  bool recovery = false;  // the file opened through the recovery source

  // Settings.
  bool showLang = false, showFps = false, showABMarks = false, showVideoInfo = true, showAudioFormat = true;
};

// The state and group text of loaded media.
std::wstring LoadedStatusText(const StatusLineInputs& in);

// The temporary message posted with ShowStatusMessage and whether it keeps
// precedence over the load state's texts.
struct StatusMessage {
  std::wstring text;
  bool held = false;
};

// The pane's text: a message when one shows in this state, else the state's own.
std::wstring StatusLineText(const StatusLineInputs& in, const StatusMessage& message);

// The message rules behind ShowStatusMessage, without timers or windows:
// the caller arms the expiry and refreshes the auto-hidden controls when
// told to.
class StatusMessages {
 public:
  // Posts a message. Returns true when the auto-hidden controls must be
  // refreshed (the message revealed them or ended a reveal).
  // `revealAllowed`: the settings let messages reveal hidden controls.
  bool Show(const std::wstring& text, bool reveal, bool hold, bool revealAllowed);
  // The expiry of the message posted last with this reveal flag. Returns
  // true when the controls must be refreshed (a reveal ended).
  bool Expire(bool wasRevealing);
  const StatusMessage& Current() const { return m_message; }
  bool Revealed() const { return m_revealed; }

 private:
  StatusMessage m_message;
  bool m_revealed = false;
};

// "%02d:%02d" or "%02d:%02d:%02d" for an A-B mark, to the nearest second.
std::wstring ABMarkText(int64_t time, bool withHours);

}  // namespace playback
