// The sync renderer's presenter: the EVR custom presenter's device, sample
// pool, mixer thread and interfaces, with its own present thread that shows
// each frame a set time before the first predicted v-blank at which it is
// due, and a paint that measures where it landed from the v-blank and feeds
// the genlock, which trims the graph's clock (the "SyncClock Filter") so
// that video and display stay locked. Its statistics screen shows those
// measurements.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dshow/amaudio.h"
#include "video/evr/EVRAllocatorPresenter.h"
#include "video/sync/DisplayGenlock.h"
#include "video/sync/SyncScheduling.h"

namespace PelkSync {

class CSyncAP : public DSObjects::CEVRAllocatorPresenter, public ISyncClockAdviser {
 public:
  CSyncAP(HWND hWnd, bool bFullscreen, HRESULT& hr, CString& error);
  ~CSyncAP() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISyncClockAdviser: the genlock trims this clock from now on.
  STDMETHODIMP AdviseSyncClock(ISyncClock* clock) override;

  STDMETHODIMP_(bool) Paint(bool bAll) override;
  // The device rebuilt while the threads go on: playback carries on in the
  // state it was in.
  STDMETHODIMP_(bool) ResetDevice() override;
  void OnResetDevice() override;
  STDMETHODIMP ProcessMessage(MFVP_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) override;

  // IQualProp from the paint measurements.
  STDMETHODIMP get_AvgFrameRate(int* piAvgFrameRate) override;
  STDMETHODIMP get_Jitter(int* iJitter) override;
  STDMETHODIMP get_AvgSyncOffset(int* piAvg) override;
  STDMETHODIMP get_DevSyncOffset(int* piDev) override;

  std::vector<CString> StatisticsLines(int level) override;
  // The EVR presenter's own sync-offset record does not apply here.
  void OnVBlankFinished(bool, LONGLONG) override {}

  // The display cycle in ms: the genlock's when it read a timing, else the
  // display mode's.
  double DisplayCycle() const;
  // Extremes, glitches, drops and the genlock's statistics start again.
  void ResetStatistics();

  // What tests and the statistics read.
  const PaintTimings& Timings() const { return m_timings; }
  CDisplayGenlock& Genlock() { return *m_genlock; }
  double Mismatch() const { return m_cycleMismatch; }
  double FrameCycle() const { return m_frameCycle; }
  double ScanLineTime() const { return m_scanLineTime; }

 protected:
  void PresentThread() override;
  bool PresentThreadHeedsStopping() const override { return true; }

 private:
  void PrepareStreaming();
  // The present thread's timing state copied where other threads read it.
  void PublishTiming();
  // The time of one scan line and the display cycle as the raster shows
  // them, within half a second; values not measured in time stay as they
  // were.
  void MeasureScanTimings();
  CComPtr<IReferenceClock> ReferenceClock();
  LONGLONG ClockTime();

  std::unique_ptr<CDisplayGenlock> m_genlock;
  PaintTimings m_timings;  // the paints' (under the render lock)
  NearestState m_nearest;  // the present thread's
  // What the paints and the statistics read of it.
  std::atomic<LONGLONG> m_sampleTime{0}, m_previousSampleTime{0}, m_hysteresis{0};
  std::atomic<int> m_paintTimeCorrection{0};
  std::atomic<bool> m_restartTiming{false};
  std::atomic<bool> m_stepping{false};

  std::mutex m_clockLock;  // leaf: the graph clock and the audio statistics
  CComPtr<IReferenceClock> m_pRefClock;
  CComPtr<IAMAudioRendererStats> m_pAudioStats;

  std::atomic<LONGLONG> m_estimatedVBlank{0};
  // Under the render lock (the paints').
  double m_timeToVBlank = 0;  // ms, at the last paint's start
  double m_closestDisplayCycle = 0;
  double m_frameCycle = 0;
  // Measured as streaming begins.
  std::atomic<double> m_scanLineTime{0};  // ms
  std::atomic<double> m_baseDisplayCycle{0};
  std::atomic<double> m_cycleMismatch{1.0};
  std::atomic<bool> m_snapToVSync{false};
  std::atomic<int> m_nextWait{1};
  int m_audioLag = 0, m_audioLagMin = 10000, m_audioLagMax = -10000;
  int m_audioSlaveMode = 0;
};

// The sync renderer's presenter of CLSID_SyncAllocatorPresenter (E_FAIL for
// any other class, without a box): a failure is shown as "Error creating
// EVR Sync" with the collected text and the code's name, remarks of a
// presenter that was made as "Warning creating EVR Sync".
HRESULT CreateEVRSyncPresenter(REFCLSID clsid, HWND hWnd, bool bFullscreen, ISubPicAllocatorPresenter3** ppAP);

}  // namespace PelkSync
