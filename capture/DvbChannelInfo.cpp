/*
 * Reads a channel's programme data on a worker thread and turns the result into display text and
 * times. StartInfoTask gives the worker copies and a fresh abort flag; the worker posts
 * WM_APP_EIT_READY, upon which CollectInfo takes the result. bInfoActive blocks a second start and
 * is not cleared by CollectInfo, so the owner has to clear it before the next reading.
 */
#include "capture/DvbChannelInfo.h"

#include "platform/user/winuser.h"

// Starts as aborted, so nothing counts as wanted before the first task.
DVBState::DVBState() : m_abort(std::make_shared<std::atomic<bool>>(true)) {}

// The flag is set before the members go, because destroying the last future of a std::async call
// waits for its worker to end.
DVBState::~DVBState() {
  // A task still running sees the flag it shares and posts nothing.
  m_abort->store(true);
}

void DVBState::Reset() {
  sChannelName.Empty();
  pChannel = nullptr;
  NowNext = EITData{};
  bActive = false;
  bSetChannelActive = false;
  bInfoActive = false;
  // m_task is kept; the next StartInfoTask waits for it and drops it.
  m_abort->store(true);
}

bool DVBState::StartInfoTask(IBDATuner* tuner, HWND window, bool showOsd, bool showPanel) {
  if (bInfoActive || !pChannel || !tuner) return false;
  if (m_holdsTask) {
    m_abort->store(true);
    m_task.wait();
    m_task = {};
    m_holdsTask = false;
  }
  // Each task has a flag of its own: clearing it cannot revive an older task.
  m_abort = std::make_shared<std::atomic<bool>>(false);
  bInfoActive = true;
  CComPtr<IBDATuner> held(tuner);
  m_task = std::async(std::launch::async, [held, channel = *pChannel, abort = m_abort, window, showOsd, showPanel]() {
             DvbInfoResult result;
             result.hr = held->UpdatePSI(&channel, result.eit);
             result.showOsd = showOsd;
             result.showPanel = showPanel;
             // Posted just before the result is stored, so get() in CollectInfo may still wait a
             // moment.
             if (!abort->load()) PostMessageW(window, WM_APP_EIT_READY, 0, 0);
             return result;
           }).share();
  m_holdsTask = true;
  return true;
}

bool DVBState::CollectInfo(DvbInfoResult& out) {
  if (!m_holdsTask || m_abort->load()) return false;
  out = m_task.get();
  m_task = {};
  m_holdsTask = false;
  return true;
}

DvbInfoLines DescribeProgramme(const CString& channelName, const DvbInfoResult& r) {
  DvbInfoLines d;
  d.lines.push_back({14192, channelName});
  // S_FALSE is a success code without programme data, so FAILED would not catch it.
  if (r.hr != S_OK) return d;
  const EITData& e = r.eit;
  if (r.showOsd) {
    CString extra;
    extra.Format(L" | %s (%s - %s)", e.eventName.GetString(), e.strStartTime.GetString(), e.strEndTime.GetString());
    d.osd = channelName + extra;
  }
  d.lines.push_back({14170, e.eventName});
  d.lines.push_back({14193, e.strStartTime + L" - " + e.strEndTime});
  if (e.parentalRating >= 0) {
    CString rating = L"Not rated";
    if (e.parentalRating > 0) rating.Format(L"%d+", e.parentalRating);
    d.lines.push_back({57354, rating});
  }
  if (!e.content.IsEmpty()) d.lines.push_back({57357, e.content});
  CString description = e.eventDescription;
  if (!e.extendedDescriptorsText.IsEmpty()) description += L"; " + e.extendedDescriptorsText;
  d.lines.push_back({14174, description});
  d.itemLines = e.extendedDescriptorsItems;
  return d;
}

time_t SecondsToNextInfo(const EITData& eit, time_t now) {
  const time_t end = eit.startTime + eit.duration;
  // With the end at 1600, a now of 1500 gives 115.
  return end > now ? end - now + 15 : 15;
}

bool ProgrammeProgress(const EITData& eit, time_t now, REFERENCE_TIME* elapsed, REFERENCE_TIME* total) {
  // Both ends count as inside. Start 1000, duration 600 and now 1300 give 300 s and 600 s, or
  // 3000000000 and 6000000000 units.
  if (eit.startTime <= 0 || eit.duration <= 0 || now < eit.startTime || now > eit.startTime + eit.duration)
    return false;
  *elapsed = static_cast<REFERENCE_TIME>(now - eit.startTime) * 10000000;
  *total = static_cast<REFERENCE_TIME>(eit.duration) * 10000000;
  return true;
}
