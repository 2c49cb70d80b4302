/*
 * Runs the sync renderer's playback: a present thread takes mixed samples from the queue, asks
 * ScheduleFrame whether to show, drop or delay each, and paints the one it holds. Each successful
 * paint estimates the next v-blank from the beam's position, and its results steer the genlock and
 * the thread's next decisions. The start of streaming picks up the graph's clock and the audio
 * statistics, then measures the raster. The thread's own timing state is copied into atomics for
 * the paints; the render lock guards the paints' measurements, and a small leaf lock guards the
 * two graph interfaces.
 */
#include "video/sync/SyncAllocatorPresenter.h"

#include <algorithm>
#include <cmath>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/dshow/evcode.h"
#include "platform/mf/mferror.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
#include "video/d3d9/PresenterFactory.h"

namespace PelkSync {

namespace {

// Returns a copy, so a caller works with one set of values through a whole pass or paint even if
// the settings change meanwhile. Without an application object the struct's defaults apply.
VideoRendererSettings RendererSettings() {
  if (const CAppSettings* app = AfxGetAppSettings()) return app->m_rendererSettings;
  return VideoRendererSettings{};
}

// The arguments pass through a C variable argument list, which converts nothing to fit the format;
// that is why callers cast to the exact type, such as long for %ld or unsigned for %u.
CString Line(const wchar_t* format, ...) {
  CString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return text;
}

// The performance counter in 100 ns, the deadline clock of the raster
// measurement.
LONGLONG Now100ns() { return DSObjects::CDX9AllocatorPresenter::PerfCounter100ns(); }

}  // namespace

CSyncAP::CSyncAP(HWND hWnd, bool bFullscreen, HRESULT& hr, CString& error)
    : CEVRAllocatorPresenter(hWnd, bFullscreen, hr, error) {
  const VideoRendererSettings r = RendererSettings();
  // The genlock is made before the base's result is looked at, because the methods below use it
  // without a null test.
  m_genlock =
      std::make_unique<CDisplayGenlock>(r.TargetSyncOffset, r.ControlLimit, r.LineDelta, r.ColumnDelta, r.CycleDelta);
  if (FAILED(hr)) {
    error += L"SyncAP failed\n";
    return;
  }
  // Without the beam's position there is no v-blank to present before.
  if (!(m_Caps.Caps & D3DCAPS_READ_SCANLINE)) {
    // The text is appended, so remarks already collected by the base stay in front of it.
    error += L"Video card does not have scanline access. Display synchronization is not possible.\n";
    hr = E_UNEXPECTED;
    return;
  }
  m_genlock->monitor = m_CurrentAdapter;
}

CSyncAP::~CSyncAP() {
  // The threads read the genlock and the clocks: they end first.
  StopPresenterThreads();
  if (m_genlock) {
    // With the threads ended nothing else steers the display, so the timing is reset first and the
    // clock reference dropped after it.
    m_genlock->ResetTiming();
    m_genlock->SetSyncClock(nullptr);
  }
}

STDMETHODIMP CSyncAP::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(ISyncClockAdviser)) return GetInterface(static_cast<ISyncClockAdviser*>(this), ppv);
  // The mixer bitmap of Media Foundation is the EVR presenter's only.
  if (riid == __uuidof(IMFVideoMixerBitmap)) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return CEVRAllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSyncAP::AdviseSyncClock(ISyncClock* clock) {
  // Null is refused, so a clock can be replaced through this call but not taken away; the
  // destructor does that directly on the genlock.
  if (!clock) return E_FAIL;
  // The paints trim it.
  CAutoLock renderLock(&m_RenderLock);
  m_genlock->SetSyncClock(clock);
  return S_OK;
}

// A rate the genlock read wins over the whole-number rate of the display mode: 59.94 Hz gives
// 16.683 ms where 60 gives 16.667. The result is 0 when neither is known, so it must not be used
// as a divisor unchecked.
double CSyncAP::DisplayCycle() const {
  if (m_genlock->timingRead && m_genlock->currentRefreshRate > 0) return 1000.0 / m_genlock->currentRefreshRate;
  return m_refreshRate ? 1000.0 / m_refreshRate : 0.0;
}

// Hands out a counted reference taken under the lock. The caller can then use the clock without
// holding the lock, and it stays alive even if the end of streaming releases the member meanwhile.
CComPtr<IReferenceClock> CSyncAP::ReferenceClock() {
  std::lock_guard lock(m_clockLock);
  return m_pRefClock;
}

// The presentation clock's time in 100 ns units, or 0 while there is no clock. The pointer is
// copied first so that the services lock is not held during the call into the clock.
LONGLONG CSyncAP::ClockTime() {
  CComPtr<IMFClock> clock;
  {
    std::lock_guard lock(m_servicesLock);
    clock = m_pClock;
  }
  LONGLONG time = 0;
  MFTIME system = 0;
  if (clock) clock->GetCorrelatedTime(0, &time, &system);
  return time;
}

// Called under the render lock, because the paints update the same values. The frames drawn are
// not cleared here, since they count from the start of the stream; PrepareStreaming clears them.
void CSyncAP::ResetStatistics() {
  m_genlock->ResetStats();
  m_audioLag = 0;
  // The extremes start crossed over, so the first ordinary reading replaces both: a lag of 5 makes
  // the minimum and the maximum 5.
  m_audioLagMin = 10000;
  m_audioLagMax = -10000;
  m_pcFrames = 0;
  m_timings.Reset();
}

// ------------------------------------------------------------------ streaming

STDMETHODIMP CSyncAP::ProcessMessage(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) {
  if (m_nRenderState == DSObjects::EvrRenderState_Shutdown) return MF_E_SHUTDOWN;
  switch (eMessage) {
    case MFVP_MESSAGE_BEGINSTREAMING: {
      const HRESULT hr = CEVRAllocatorPresenter::ProcessMessage(eMessage, ulParam);
      PrepareStreaming();
      m_stepping = false;
      // The scheduling state belongs to the present thread, so it is not touched from here. The
      // flag asks that thread to restart it at the top of its next pass.
      m_restartTiming = true;
      return hr;
    }
    case MFVP_MESSAGE_ENDSTREAMING:
      m_genlock->ResetTiming();
      {
        // A paint that already copied the clock keeps its own reference; later ones get null and
        // go on without a reference time.
        std::lock_guard lock(m_clockLock);
        m_pRefClock.Release();
      }
      return CEVRAllocatorPresenter::ProcessMessage(eMessage, ulParam);
    case MFVP_MESSAGE_STEP:
      // From here until a cancel or a new start of streaming, the present thread keeps a frame
      // back whenever the step count is 0.
      m_stepping = true;
      return CEVRAllocatorPresenter::ProcessMessage(eMessage, ulParam);
    case MFVP_MESSAGE_CANCELSTEP:
      m_stepping = false;
      return CEVRAllocatorPresenter::ProcessMessage(eMessage, ulParam);
    default:
      return CEVRAllocatorPresenter::ProcessMessage(eMessage, ulParam);
  }
}

// Gathers what the paints and the scheduler need before frames flow: the graph's clock, an audio
// renderer that reports its slaving, the display's timing and the raster's speed. Without a filter
// or a graph, the interfaces concerned stay null and playback goes on without them.
void CSyncAP::PrepareStreaming() {
  m_pcFrames = 0;
  m_pcFramesDrawn = 0;
  const CComPtr<IBaseFilter> filter = RendererFilter();
  CComPtr<IReferenceClock> clock;
  CComPtr<IAMAudioRendererStats> audio;
  if (filter) {
    filter->GetSyncSource(&clock);
    FILTER_INFO info{};
    if (SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph) {
      CComPtr<IEnumFilters> filters;
      if (SUCCEEDED(info.pGraph->EnumFilters(&filters)) && filters) {
        for (CComPtr<IBaseFilter> each; filters->Next(1, &each, nullptr) == S_OK; each.Release()) {
          CComPtr<IAMAudioRendererStats> stats;
          if (SUCCEEDED(each->QueryInterface(__uuidof(IAMAudioRendererStats), reinterpret_cast<void**>(&stats))) &&
              stats)
            audio = stats;  // the last one found
        }
      }
      // QueryFilterInfo hands over a counted reference to the graph in a plain pointer, so it has
      // to be released by hand or the graph would never go away.
      info.pGraph->Release();
    }
  }
  {
    // Both interfaces are looked up into locals first, so the lock covers just the two assignments
    // and not the calls into other filters.
    std::lock_guard lock(m_clockLock);
    m_pRefClock = clock;
    m_pAudioStats = audio;
  }
  m_genlock->monitor = GetAdapter(m_pD3D);
  m_genlock->GetTiming();
  {
    // The render lock is given up again before the raster is measured, as that can take up to half
    // a second and would hold up every paint.
    CAutoLock renderLock(&m_RenderLock);
    ResetStatistics();
  }
  MeasureScanTimings();
  CAutoLock renderLock(&m_RenderLock);
  // This is the cycle left by the last paint, so it is 0 before the first stream. The mismatch
  // then keeps its starting value of 1.0 until a paint sets it.
  if (m_frameCycle > 0) {
    const CycleMatch match = CycleMismatch(DisplayCycle(), m_frameCycle);
    m_cycleMismatch = match.mismatch;
    m_closestDisplayCycle = match.closestDisplayCycle;
  }
}

// Polls the beam under one deadline shared by all steps: 5000000 units of 100 ns are half a
// second. A failed reading or a passed deadline ends the whole measurement, and a result is stored
// only when its own part is complete.
void CSyncAP::MeasureScanTimings() {
  if (!m_pD3DDev) return;
  const LONGLONG deadline = Now100ns() + 5000000;
  D3DRASTER_STATUS raster{};
  LONGLONG now = 0;
  // One reading of the beam; false when it fails or the time is up.
  const auto read = [&] {
    if (FAILED(m_pD3DDev->GetRasterStatus(0, &raster))) return false;
    now = Now100ns();
    return now <= deadline;
  };
  // Reads until the condition holds, giving up the rest of the time slice between readings. The
  // condition sees the fresh raster and time, which the reading has just written into the captured
  // variables.
  const auto until = [&](auto done) {
    for (;;) {
      if (!read()) return false;
      if (done()) return true;
      Sleep(0);
    }
  };
  if (!until([&] { return raster.ScanLine == 0; }) || !until([&] { return raster.ScanLine != 0; })) return;
  if (!read()) return;
  const LONGLONG t1 = now;
  const UINT line1 = raster.ScanLine;
  LONGLONG t2 = t1;
  UINT line2 = line1;
  // Each pass overwrites the second mark, so when the beam returns to 0 it holds the last visible
  // line seen and its time. The returning reading itself is left out.
  if (!until([&] {
        if (raster.ScanLine == 0) return true;
        line2 = raster.ScanLine;
        t2 = now;
        return false;
      }))
    return;
  // With just one line seen there is no distance to divide by.
  if (line1 >= line2) return;
  m_scanLineTime = static_cast<double>(t2 - t1) / (static_cast<double>(line2 - line1) * 10000.0);
  if (!until([&] { return raster.ScanLine == 0; })) return;
  const LONGLONG t0 = now;
  for (int i = 0; i < 50; ++i)
    if (!until([&] { return raster.ScanLine != 0; }) || !until([&] { return raster.ScanLine == 0; })) return;
  m_baseDisplayCycle = static_cast<double>(now - t0) / (50 * 10000.0);
}

// ------------------------------------------------------------------ device reset

STDMETHODIMP_(bool) CSyncAP::ResetDevice() {
  bool ok;
  {
    // The threads go on through the reset; the v-sync thread's measurement
    // with the old device ends first.
    CAutoLock vsync(&m_VSyncDeviceLock);
    CAutoLock lock(this);
    CAutoLock imageLock(&m_ImageProcessingLock);
    CAutoLock renderLock(&m_RenderLock);
    DiscardAllSamples();
    ok = CDX9AllocatorPresenter::ResetDevice();
    // Whatever the answer, the mixer has samples for the surfaces there are.
    WrapSurfacesAsSamples();
  }
  // The adapter and its mode may differ after a reset, so the genlock reads the timing again, once
  // the four locks are released. After a failed reset the old timing stays.
  if (ok) {
    m_genlock->monitor = GetAdapter(m_pD3D);
    m_genlock->GetTiming();
  }
  return ok;
}

void CSyncAP::OnResetDevice() {
  CEVRAllocatorPresenter::OnResetDevice();
  Notify(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(m_nativeVideoSize.cx, m_nativeVideoSize.cy), 0);
}

// ------------------------------------------------------------------ paint

STDMETHODIMP_(bool) CSyncAP::Paint(bool bAll) {
  // Returning false means nothing was shown, and no statistics or genlock values are changed on
  // such a path.
  if (m_nRenderState == DSObjects::EvrRenderState_Shutdown || !m_pD3DDev) return false;
  if (m_bPendingResetDevice) {
    SendResetRequest();
    return false;
  }
  const CComPtr<IReferenceClock> clock = ReferenceClock();
  CAutoLock renderLock(&m_RenderLock);
  // The beam is read as the paint begins, so the v-blank it predicts is as
  // close as it can be.
  D3DRASTER_STATUS raster{};
  const UINT scanLine = SUCCEEDED(m_pD3DDev->GetRasterStatus(0, &raster)) ? raster.ScanLine : 0;
  REFERENCE_TIME now = 0;
  if (clock) clock->GetTime(&now);
  const double measuredLineTime = m_scanLineTime;
  // Before a scan line has been measured, the display cycle spread over the screen's height stands
  // in: 16.667 ms over 1080 lines is about 0.0154 ms. With no height known it is 0, and the
  // v-blank is then taken to be now.
  const double lineTime =
      measuredLineTime > 0 ? measuredLineTime : (m_ScreenSize.cy > 0 ? DisplayCycle() / m_ScreenSize.cy : 0.0);
  m_timeToVBlank = std::max(0, static_cast<int>(m_ScreenSize.cy) - static_cast<int>(scanLine)) * lineTime;
  LONGLONG vblank = now + static_cast<LONGLONG>(m_timeToVBlank * 10000);

  if (!CEVRAllocatorPresenter::Paint(bAll)) return false;

  if (clock) {
    clock->GetTime(&now);
    // Drawing may take longer than the time that was left. The estimate is then moved up to the
    // present, so the scheduler never gets a v-blank that was already over when the paint ended.
    vblank = std::max<LONGLONG>(vblank, now);
  }
  m_estimatedVBlank = vblank;
  const int level = DSObjects::GetStatisticsLevel();
  if (level < 3) {
    m_timings.RecordFrameInterval(vblank, DisplayCycle());
    // The statistics graph draws the base's rings.
    std::copy(std::begin(m_timings.interval), std::end(m_timings.interval), std::begin(m_pllJitter));
    m_nNextJitter = m_timings.intervalIndex;
    m_nJitterWritten = m_timings.intervalsWritten;
    m_fJitterMean = m_timings.meanInterval;
    m_fJitterStdDev = m_timings.intervalStdDev;
  }
  if (level == 1) {
    // The offset is recorded as negative because the paint began before the v-blank: 4.2 ms ahead
    // is stored as -42000.
    m_timings.RecordSyncOffset(-static_cast<LONGLONG>(m_timeToVBlank * 10000));
    std::copy(std::begin(m_timings.syncOffset), std::end(m_timings.syncOffset), std::begin(m_pllSyncOffset));
    m_nNextSyncOffset = m_timings.syncOffsetIndex;
    m_bSyncStatsAvailable = true;
  }
  // The distance between the last two time stamps in ms: 400000 units are 40 ms. Stamps that go
  // backwards, as after a seek, count as 0.
  const double frameCycle = std::max(0.0, static_cast<double>(m_sampleTime - m_previousSampleTime) / 10000.0);
  const VideoRendererSettings r = RendererSettings();
  // Just one path steers at a time, and the clock goes first when both settings are on. With
  // neither, the averages are still kept, since the frame cycle below is read from them.
  if (r.SynchronizeClock)
    m_genlock->ControlClock(m_timeToVBlank, frameCycle);
  else if (r.SynchronizeDisplay)
    m_genlock->ControlDisplay(m_timeToVBlank, frameCycle);
  else
    m_genlock->UpdateStats(m_timeToVBlank, frameCycle);
  m_frameCycle = m_genlock->frameCycleAvg;
  const CycleMatch match = CycleMismatch(DisplayCycle(), m_frameCycle);
  m_cycleMismatch = match.mismatch;
  // A match of 0 means none was found, so the last good value stays on the statistics screen.
  if (match.closestDisplayCycle > 0) m_closestDisplayCycle = match.closestDisplayCycle;
  // The present thread reads this for the next frame, so each paint's measurement shapes the
  // following decision.
  m_snapToVSync = SnapsToVSync(match.mismatch);

  CComPtr<IAMAudioRendererStats> audio;
  {
    std::lock_guard lock(m_clockLock);
    audio = m_pAudioStats;
  }
  if (audio) {
    DWORD lag = 0, unused = 0, mode = 0;
    if (SUCCEEDED(audio->GetStatParam(AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR, &lag, &unused))) {
      // The accumulated error comes in an unsigned DWORD but may be negative; the cast brings the
      // sign back, so 0xFFFFFFFB reads as -5.
      m_audioLag = static_cast<int>(lag);
      m_audioLagMin = std::min(m_audioLagMin, m_audioLag);
      m_audioLagMax = std::max(m_audioLagMax, m_audioLag);
    }
    if (SUCCEEDED(audio->GetStatParam(AM_AUDREND_STAT_PARAM_SLAVE_MODE, &mode, &unused)))
      m_audioSlaveMode = static_cast<int>(mode);
  }
  return true;
}

// ------------------------------------------------------------------ present thread

void CSyncAP::PublishTiming() {
  // Runs on the present thread, the owner of m_nearest, after each change to it. The paints derive
  // the frame cycle from the first two values.
  m_sampleTime = m_nearest.sampleTime;
  m_previousSampleTime = m_nearest.previousSampleTime;
  m_hysteresis = m_nearest.hysteresis;
  m_paintTimeCorrection = m_nearest.paintTimeCorrection;
}

// Each pass fetches and schedules a frame if none is held, waits, answers quit, flush,
// renegotiation and reset in that order, and paints what is still held. The wait is both the
// frame's delay and the time in which events are heard, so a late frame never keeps the thread
// from quitting.
void CSyncAP::PresentThread() {
  SetThreadName(static_cast<DWORD>(-1), "CSyncAP::PresentThread");
  DSObjects::evr::PlaybackTask task;
  DSObjects::evr::TimerResolution resolution;
  CComPtr<IMFSample> held;
  // A frame dropped as too late while no other was queued: if the stream
  // ends before another comes, it was the film's last picture, and it is
  // shown before the end is told rather than leaving an earlier one on the
  // screen.
  CComPtr<IMFSample> lateLast;
  const auto letGo = [&] {
    held.Release();
    lateLast.Release();
  };
  const HANDLE events[2] = {m_hEvtQuit, m_hEvtFlush};
  for (;;) {
    // The exchange reads and clears the request in one step, so one that arrives during the
    // restart is kept for the next pass.
    if (m_restartTiming.exchange(false)) {
      RestartTiming(m_nearest, true);
      PublishTiming();
    }
    // With nothing to schedule the thread looks again after 1 ms.
    int wait = 1;
    const VideoRendererSettings r = RendererSettings();
    const DSObjects::EvrRenderState state = m_nRenderState;
    // A frame not yet prerolled is fetched even when playback has not started, so a paused graph
    // gets a picture. A frame already held is neither replaced nor scheduled a second time.
    if ((state == DSObjects::EvrRenderState_Started || !m_nearest.prerolled) && !held &&
        state != DSObjects::EvrRenderState_Stopped) {
      if (!GetSampleFromList(m_ScheduledSamples, held, nullptr)) {
        if (lateLast && m_bPendingMediaFinished) {
          // Its drop put the time stamp shown before back; shown after all,
          // it measures its own interval from that frame, as any frame
          // shown does, not an interval of nothing.
          LONGLONG lateTime = 0;
          if (SUCCEEDED(lateLast->GetSampleTime(&lateTime))) {
            m_nearest.previousSampleTime = m_nearest.sampleTime;
            m_nearest.sampleTime = lateTime;
            PublishTiming();
          }
          PaintSample(lateLast, true);
          --m_pcFrames;  // counted dropped when it was let go; shown after all
          ++m_pcFramesDrawn;
          lateLast.Release();
        }
        CheckEndOfStream();
      } else {
        // Another frame did come, so the dropped one was not the last and need not be shown.
        lateLast.Release();
        FrameTiming timing;
        LONGLONG sampleTime = 0;
        timing.sampleTimeKnown = SUCCEEDED(held->GetSampleTime(&sampleTime));
        timing.sampleTime = sampleTime;
        timing.clockTime = ClockTime();
        timing.stepping = m_stepping;
        timing.synchronizeNearest = r.SynchronizeNearest;
        {
          // A device reset writes the display mode under this lock.
          CAutoLock renderLock(&m_RenderLock);
          timing.displayCycleMs = DisplayCycle();
        }
        timing.targetSyncOffsetMs = r.TargetSyncOffset;
        timing.estimatedVBlankTime = m_estimatedVBlank;
        if (const CComPtr<IReferenceClock> clock = ReferenceClock()) clock->GetTime(&timing.referenceTime);
        timing.snapToVSync = m_snapToVSync;
        const FrameDecision decision = ScheduleFrame(timing, m_nearest);
        // Published before the paint at the end of this pass, which takes the frame cycle from
        // these time stamps.
        PublishTiming();
        switch (decision.action) {
          case FrameAction::Release:  // the same time stamp again: not shown, not counted
            CheckEndOfStream();
            held.Release();
            wait = 0;
            break;
          case FrameAction::Skip: {  // too late: dropped
            ++m_pcFrames;
            bool last;
            {
              CAutoLock lock(&m_SampleQueueLock);
              last = m_ScheduledSamples.empty();
            }
            // The end of the stream is looked at on the next pass, which
            // shows this frame first when nothing came after it.
            if (last) lateLast = held;
            held.Release();
            // No wait, so the next queued frame is looked at straight away and a backlog is worked
            // off quickly.
            wait = 0;
            break;
          }
          case FrameAction::Wait:
            wait = decision.waitMs;
            break;
        }
        m_nextWait = wait;
      }
    }

    // A negative wait would turn into a huge DWORD, and -1 into INFINITE, hence the floor of 0. If
    // both events are set, quit has the lower index and wins.
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(std::max(wait, 0)));
    if (woken == WAIT_OBJECT_0) break;
    if (woken == WAIT_OBJECT_0 + 1) {
      CheckEndOfStream();
      // The thread's own references go before the queue is emptied, so no frame from before the
      // flush can be painted. The event is reset after that, and the timing restarts from a clean
      // state.
      letGo();
      FlushScheduledSamples();
      m_bEvtFlush = false;
      ResetEvent(m_hEvtFlush);
      RestartTiming(m_nearest, false);
      PublishTiming();
      continue;
    }
    if (woken != WAIT_TIMEOUT) break;

    // An output range of -1 means none has been set yet, which is no reason to negotiate.
    // Otherwise a changed setting takes effect here, while playing.
    if (m_bPendingRenegotiate || (m_LastSetOutputRange != -1 && m_LastSetOutputRange != r.EVROutputRange)) {
      CheckEndOfStream();
      letGo();
      FlushScheduledSamples();
      // The frames of the old type are gone, so a new one is fetched for the screen even if
      // playback is not running.
      m_nearest.prerolled = false;
      NegotiateMixerOutputType();
      m_bPendingRenegotiate.exchange(false);
    }
    // The samples are let go before the request, so the thread holds none of the old device's
    // surfaces during the reset.
    if (m_bPendingResetDevice) {
      CheckEndOfStream();
      letGo();
      SendResetRequest();
      continue;
    }
    // A negative count drops the held frame, counts it as dropped and clears itself.
    if (m_nStepCount < 0) {
      m_nStepCount = 0;
      ++m_pcFrames;
      held.Release();
    }
    if (!held) continue;
    if (m_nStepCount == 0 && m_stepping) continue;  // kept until a step comes
    PaintSample(held, true);
    // Counted before the step is told complete: whoever hears it reads the
    // statistics with the stepped frame in them.
    ++m_pcFramesDrawn;
    // Each painted frame uses up one step, and the last one reports completion: a count of 3 goes
    // to 2, then 1, and the third frame sends the event. At 0, in normal playback, nothing
    // happens.
    if (m_nStepCount == 1) {
      m_nStepCount = 0;
      Notify(EC_STEP_COMPLETE, FALSE, 0);
    } else if (m_nStepCount > 1) {
      --m_nStepCount;
    }
    CheckEndOfStream();
    held.Release();
  }
  letGo();
}

// ------------------------------------------------------------------ IQualProp

STDMETHODIMP CSyncAP::get_AvgFrameRate(int* piAvgFrameRate) {
  // The interface wants hundredths of a frame per second, with the rest cut off: 23.976 is
  // answered as 2397.
  if (!piAvgFrameRate) return E_POINTER;
  *piAvgFrameRate = static_cast<int>(m_timings.frameRate * 100);
  return S_OK;
}
STDMETHODIMP CSyncAP::get_Jitter(int* iJitter) {
  if (!iJitter) return E_POINTER;
  *iJitter = static_cast<int>(m_timings.intervalStdDev / 10000.0 + 0.5);
  return S_OK;
}
STDMETHODIMP CSyncAP::get_AvgSyncOffset(int* piAvg) {
  if (!piAvg) return E_POINTER;
  *piAvg = static_cast<int>(m_timings.meanSyncOffset / 10000.0 + 0.5);
  return S_OK;
}
STDMETHODIMP CSyncAP::get_DevSyncOffset(int* piDev) {
  if (!piDev) return E_POINTER;
  *piDev = static_cast<int>(m_timings.syncOffsetStdDev / 10000.0 + 0.5);
  return S_OK;
}

// ------------------------------------------------------------------ statistics

std::vector<CString> CSyncAP::StatisticsLines(int level) {
  // Level 1 gives the full list; higher levels give just the frame count, sync offset and sync
  // status, and below 1 the list is empty.
  std::vector<CString> lines;
  if (level < 1) return lines;
  const bool full = level == 1;
  const VideoRendererSettings r = RendererSettings();
  const CDisplayGenlock& g = *m_genlock;
  // Extremes not measured yet read 0, not their starting marks.
  const auto low = [](double min, double max) { return min > max ? 0.0 : min; };
  const auto high = [](double min, double max) { return min > max ? 0.0 : max; };
  lines.push_back(Line(L"Frames drawn from stream start: %u | Sample time stamp: %ld ms",
                       static_cast<unsigned>(m_pcFramesDrawn.load()), static_cast<long>(m_sampleTime / 10000)));
  if (full) {
    const double devMin = static_cast<double>(m_timings.minIntervalDeviation),
                 devMax = static_cast<double>(m_timings.maxIntervalDeviation);
    lines.push_back(Line(L"Frame cycle  : %.3f ms [%.3f ms, %.3f ms]  Actual  %+5.3f ms [%+.3f ms, %+.3f ms]",
                         m_frameCycle, low(g.minFrameCycle, g.maxFrameCycle), high(g.minFrameCycle, g.maxFrameCycle),
                         m_timings.meanInterval / 10000.0, low(devMin, devMax) / 10000.0,
                         high(devMin, devMax) / 10000.0));
    lines.push_back(Line(L"Display cycle: Measured closest match %.3f ms   Measured base %.3f ms",
                         m_closestDisplayCycle, m_baseDisplayCycle.load()));
    lines.push_back(Line(L"Frame rate   : %.3f fps   Actual frame rate: %.3f fps",
                         m_frameCycle > 0 ? 1000.0 / m_frameCycle : 0.0,
                         m_timings.meanInterval > 0 ? 1e7 / m_timings.meanInterval : 0.0));
    lines.push_back(Line(L"Windows      : Display cycle %.3f ms    Display refresh rate %u Hz",
                         m_refreshRate ? 1000.0 / m_refreshRate : 0.0, m_refreshRate));
    if (g.timingRead && g.currentRefreshRate > 0)
      lines.push_back(Line(L"Powerstrip   : Display cycle %.3f ms    Display refresh rate %.3f Hz",
                           1000.0 / g.currentRefreshRate, g.currentRefreshRate));
    if (!(m_Caps.Caps & D3DCAPS_READ_SCANLINE))
      lines.push_back(L"Scan line err: Graphics device does not support scan line access. No sync is possible");
    lines.push_back(Line(L"Video size   : %ld x %ld  (AR = %ld : %ld)  Display resolution %ld x %ld ",
                         static_cast<long>(m_nativeVideoSize.cx), static_cast<long>(m_nativeVideoSize.cy),
                         static_cast<long>(m_aspectRatio.cx), static_cast<long>(m_aspectRatio.cy),
                         static_cast<long>(m_ScreenSize.cx), static_cast<long>(m_ScreenSize.cy)));
    // Both counters are added and halved, with the fraction dropped: 5 display and 2 clock
    // adjustments show as 3.
    const CString adjust = Line(L"Sync adjust  : %d | # of adjustments: %u", g.adjustState,
                                (g.displayAdjustments + g.clockAdjustments) >> 1);
    if (r.SynchronizeDisplay) {
      if (m_genlock->CanSteerDisplay())
        lines.push_back(adjust);
      else
        lines.push_back(L"Sync error   : PowerStrip is not running. No display sync is possible.");
    } else if (r.SynchronizeClock) {
      lines.push_back(adjust);
    }
  }
  lines.push_back(Line(L"Sync offset  : Average %3.1f ms [%.1f ms, %.1f ms]   Target %3.1f ms", g.syncOffsetAvg,
                       low(g.minSyncOffset, g.maxSyncOffset), high(g.minSyncOffset, g.maxSyncOffset),
                       r.TargetSyncOffset));
  // The mismatch is held as a fraction and shown in percent, so 0.001 reads as 0.100 %.
  lines.push_back(Line(L"Sync status  : glitches %u,  display-frame cycle mismatch: %7.3f %%,  dropped frames %u",
                       m_timings.glitches, m_cycleMismatch * 100, static_cast<unsigned>(m_pcFrames.load())));
  if (!full) return lines;
  bool haveAudio;
  {
    // Just the pointer's presence is needed; the lag values themselves were stored by the last
    // paint.
    std::lock_guard lock(m_clockLock);
    haveAudio = m_pAudioStats != nullptr;
  }
  if (haveAudio && r.SynchronizeClock)
    lines.push_back(Line(L"Audio lag   : %3lu ms [%ld ms, %ld ms] | %s", static_cast<unsigned long>(m_audioLag),
                         static_cast<long>(m_audioLagMin), static_cast<long>(m_audioLagMax),
                         m_audioSlaveMode == 4 ? L"Audio renderer is matching rate (for analog sound output)"
                                               : L"Audio renderer is not matching rate"));
  CString sample = Line(L"Sample time  : waiting %3ld ms", static_cast<long>(m_nextWait.load()));
  if (r.SynchronizeNearest)
    sample += Line(L"  paint time correction: %3ld ms  Hysteresis: %lld",
                   static_cast<long>(m_paintTimeCorrection.load()), static_cast<long long>(m_hysteresis / 10000));
  lines.push_back(sample);
  lines.push_back(Line(L"Buffering    : Buffered %3ld    Free %3ld    Current Surface %3d",
                       static_cast<long>(m_nUsedBuffer), static_cast<long>(m_nNbDXSurface - m_nUsedBuffer),
                       m_nCurSurface));
  CString settings = L"Settings     : ";
  if (m_bIsFullscreen) settings += L"D3DFS ";
  if (r.VMRDisableDesktopComposition) settings += L"DisDC ";
  if (r.SynchronizeClock) settings += L"SyncVideo ";
  if (r.SynchronizeDisplay) settings += L"SyncDisplay ";
  if (r.SynchronizeNearest) settings += L"SyncNearest ";
  if (m_bHighColorResolution) settings += L"10 bit ";
  if (r.EVROutputRange == 0) settings += L"0-255 ";
  if (r.EVROutputRange == 1) settings += L"16-235 ";
  lines.push_back(settings);
  if (!m_D3D9Device.IsEmpty()) lines.push_back(m_D3D9Device);
  for (int i = 0; i < 6; ++i)
    if (!m_strStatsMsg[i].IsEmpty()) lines.push_back(m_strStatsMsg[i]);
  return lines;
}

}  // namespace PelkSync
