// The main window's digital TV state: the current channel and its running
// programme, read on a worker task and handed back to the window as
// WM_APP + 11; and what the window shows of that programme (the on-screen
// text, the information lines, when to read it again).
//
// The task never touches the window's state: it works on copies of the
// channel and a reference of the tuner, and asks a flag it co-owns with the
// state whether its result is still wanted, so that a state destroyed (the
// device closed) while the task runs leaves nothing behind to read.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "capture/FGManagerBDA.h"

constexpr UINT WM_APP_EIT_READY = 0x800B;  // WM_APP + 11

struct DvbInfoResult {
  HRESULT hr = E_FAIL;  // S_FALSE: the channel broadcasts no programme information
  EITData eit;
  bool showOsd = false;
  bool showPanel = false;
};

class DVBState {
 public:
  DVBState();
  ~DVBState();
  DVBState(const DVBState&) = delete;
  DVBState& operator=(const DVBState&) = delete;

  void Reset();

  // Starts reading the programme of the current channel, unless a task
  // runs; an earlier result not yet collected is waited for and dropped.
  // The task posts WM_APP_EIT_READY to `window` when its result is wanted.
  bool StartInfoTask(IBDATuner* tuner, HWND window, bool showOsd, bool showPanel);
  // The finished task's result (after WM_APP_EIT_READY); false when there
  // is none to collect or it is no longer wanted.
  bool CollectInfo(DvbInfoResult& out);

  CString sChannelName;
  const DigitalChannel* pChannel = nullptr;
  EITData NowNext;
  bool bActive = false;
  bool bSetChannelActive = false;
  std::atomic<bool> bInfoActive{false};

  // The running task's result is no longer wanted (the device closes).
  void AbortInfo() { m_abort->store(true); }
  bool AbortRequested() const { return m_abort->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> m_abort;
  std::shared_future<DvbInfoResult> m_task;
  bool m_holdsTask = false;
};

// What the window shows of a programme.
struct DvbInfoLines {
  CString osd;                                         // empty: nothing on the on-screen display
  std::vector<std::pair<UINT, CString>> lines;         // string id of the label, text
  std::vector<std::pair<CString, CString>> itemLines;  // extended items: label, text
};
DvbInfoLines DescribeProgramme(const CString& channelName, const DvbInfoResult& result);

// Seconds until the programme information is read again: 15 after the
// programme's end, or 15 when it has ended.
time_t SecondsToNextInfo(const EITData& eit, time_t now);
// Where `now` is in the programme, as the status bar's time shows it: the
// time since its start and its length in 100-ns units; false when its start
// or length is not known or `now` lies outside it (the status bar then says
// "Live").
bool ProgrammeProgress(const EITData& eit, time_t now, REFERENCE_TIME* elapsed, REFERENCE_TIME* total);
