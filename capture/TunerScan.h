// The channel scan's walk over the frequencies: each one tuned (at the
// request's offsets until one shows a signal), its services read by the
// tuner's own scan, progress and signal figures sent to the scan's window,
// stopping between frequencies when asked. The frame runs it on its graph
// thread with the graph of the opened digital TV device.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "capture/FGManagerBDA.h"
#include "graph/OpenMediaData.h"

// What the walk asks of the frame around it: a graph that is stopped is
// tuned away and run for the scan, then tuned back and stopped.
struct TunerScanFrame {
  std::function<bool()> graphStopped;
  std::function<void(int channel)> setChannel;  // -1: none
  std::function<void()> run;
  std::function<void()> stop;
  std::function<int()> lastChannel;
};

// The frequencies a request walks: the ATSC channel plan within the range,
// or start, start + bandwidth, ... up to the end.
std::vector<ULONG> TunerScanFrequencies(const TunerScanRequest& request, bool atsc);

// The wait between a tuning and reading its figures (ms); tests shorten it.
inline DWORD g_tunerScanSettleMs = 200;

void RunTunerScan(IBDATuner* tuner, const TunerScanRequest& request, const std::atomic<bool>& stopRequested,
                  const TunerScanFrame& frame = {});
