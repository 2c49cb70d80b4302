// Keeping video, clock and display together: the genlock keeps moving
// averages of the sync offset (presentation to the next v-blank) and of the
// frame cycle and, when asked, steers the average offset into a band around
// the target, either by trimming the graph's clock through ISyncClock or by
// switching the display between a faster, the nominal and a slower timing
// through the outside display-timing utility's hidden window. The utility
// does not exist here; on an X server that offers RandR the display's own
// modes stand in for its timings (XRandrTiming), and without either the
// display path answers E_FAIL ("PowerStrip is not running") and the clock
// path does the work.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "video/sync/SyncClock.h"
#include "video/sync/XRandrTiming.h"

namespace PelkSync {

class MovingAverage {
 public:
  explicit MovingAverage(size_t size) : m_values(size, 0.0) {}
  // The mean of the last `size` values, the start's zeros counted.
  double Add(double value);

 private:
  std::vector<double> m_values;
  size_t m_position = 0;
  double m_sum = 0;
};

// The outside utility's timing: ten values, 0-3 the horizontal timing, 4-7
// the vertical one, 8 the pixel clock in kHz, 9 carried along.
struct DisplayTimings {
  unsigned timing[10] = {};
  std::wstring faster, nominal, slower;
  unsigned totalColumns = 0, totalLines = 0, pixelClock = 0;
  double refreshRate = 0, lowRefreshRate = 0, highRefreshRate = 0;
};
DisplayTimings ParseDisplayTiming(const std::wstring& text, int lineDelta, int columnDelta);

class CDisplayGenlock {
 public:
  CDisplayGenlock(double targetSyncOffset, double controlLimit, int lineDelta, int columnDelta, double cycleDelta);
  ~CDisplayGenlock();

  HRESULT GetTiming();
  HRESULT ResetTiming();
  HRESULT ControlDisplay(double syncOffset, double frameCycle);
  HRESULT ControlClock(double syncOffset, double frameCycle);
  void UpdateStats(double syncOffset, double frameCycle);
  void ResetStats();
  void SetSyncClock(ISyncClock* clock) { syncClock = clock; }
  // The X server whose modes stand in for the timing utility (empty: the
  // one $DISPLAY names); read by the next GetTiming.
  void UseXDisplay(std::string name) { m_xDisplayName = std::move(name); }
  // Whether the display's timing can be steered (the utility runs, or the X
  // server's modes were read).
  bool CanSteerDisplay();

  bool timingRead = false;
  int adjustState = 0;
  int lineDelta, columnDelta;
  double cycleDelta;
  unsigned displayAdjustments = 0, clockAdjustments = 0;
  double minSyncOffset = DBL_MAX, maxSyncOffset = DBL_MIN, syncOffsetAvg = 0;
  double minFrameCycle = DBL_MAX, maxFrameCycle = DBL_MIN, frameCycleAvg = 0;
  double refreshRate = 0, lowRefreshRate = 0, highRefreshRate = 0, currentRefreshRate = 0;
  double controlLimit;
  unsigned monitor = 0;
  double lowSyncOffset, targetSyncOffset, highSyncOffset;

 private:
  // The target and limit as the settings hold them now.
  void RefreshBand();
  // -1, 0, +1 for the state to go to, or 2 for no change.
  int Decide() const;

  // One of the three timings shown: -1 faster, 0 nominal, +1 slower.
  HRESULT ShowXTiming(int state);

  std::string m_xDisplayName;
  std::unique_ptr<XRandrTiming> m_xTiming;
  MovingAverage m_syncOffsetAverage{64};
  MovingAverage m_frameCycleAverage{4};
  CComPtr<ISyncClock> syncClock;
  CCritSec m_lock;
};

}  // namespace PelkSync
