/*
 * Walks a list of frequencies on one tuner, has it read the services where a signal is present,
 * and reports to the request's window. TunerScanFrequencies builds the list, and RunTunerScan
 * tries each entry at up to three offsets. The reports use SendMessage, so the scan waits while
 * the window handles each one.
 */
#include "capture/TunerScan.h"

#include <chrono>
#include <thread>

#include "platform/base/winbase.h"
#include "platform/user/winuser.h"

namespace {

constexpr ULONG kAtscVhf[] = {57000,  63000,  69000,  79000,  85000,  177000,
                              183000, 189000, 195000, 201000, 207000, 213000};

}  // namespace

std::vector<ULONG> TunerScanFrequencies(const TunerScanRequest& r, bool atsc) {
  std::vector<ULONG> list;
  if (atsc) {
    // Channels 14 to 51 take the running value, 473000 to 695000, with 37 left out; 2 to 13 come
    // from the table, while running still counts towards the loop's end.
    for (ULONG n = 2;; ++n) {
      const ULONG running = 401000 + 6000 * (n - 2);
      if (running > 695000) break;
      ULONG f = 0;
      if (n <= 13)
        f = kAtscVhf[n - 2];
      else if (n != 37)
        f = running;
      else
        continue;
      if (f >= r.start && f <= r.end) list.push_back(f);
    }
    return list;
  }
  // A zero bandwidth would never reach the end.
  if (r.end < r.start || r.bandwidth == 0) return list;
  // The 64-bit counter cannot wrap when the end is near the top of ULONG.
  for (uint64_t f = r.start; f <= r.end; f += r.bandwidth) list.push_back(static_cast<ULONG>(f));
  return list;
}

void RunTunerScan(IBDATuner* tuner, const TunerScanRequest& r, const std::atomic<bool>& stopRequested,
                  const TunerScanFrame& frame) {
  if (!tuner) return;
  const bool startedGraph = frame.graphStopped && frame.graphStopped();
  if (startedGraph) {
    if (frame.setChannel) frame.setChannel(-1);
    if (frame.run) frame.run();
  }
  std::vector<LONG> offsets = {0};
  if (r.offset) offsets = {0, r.offset, -r.offset};
  tuner->Scan(0, 0, 0, nullptr);
  bool atsc = false;
  tuner->IsATSC(atsc);
  const std::vector<ULONG> frequencies = TunerScanFrequencies(r, atsc);
  LONG strength = 0, quality = 0;
  for (size_t i = 0; i < frequencies.size(); ++i) {
    for (LONG d : offsets) {
      const ULONG f = static_cast<ULONG>(static_cast<LONG>(frequencies[i]) + d);
      if (FAILED(tuner->SetFrequency(f, r.bandwidth, r.symbolRate))) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(g_tunerScanSettleMs));
      BOOLEAN present = FALSE, locked = FALSE;
      if (FAILED(tuner->GetStats(present, locked, strength, quality)) || !present) continue;
      SendMessageW(r.window, WM_APP_SIGNAL_STATS, static_cast<WPARAM>(strength), static_cast<LPARAM>(quality));
      tuner->Scan(f, r.bandwidth, r.symbolRate, r.window);
      // The first offset with a signal ends the tries, so one frequency's services are not read
      // twice.
      break;
    }
    SendMessageW(r.window, WM_APP_SCAN_PROGRESS,
                 static_cast<WPARAM>(MulDiv(static_cast<int>(i + 1), 100, static_cast<int>(frequencies.size()))), 0);
    SendMessageW(r.window, WM_APP_SIGNAL_STATS, static_cast<WPARAM>(strength), static_cast<LPARAM>(quality));
    // Checked after a whole frequency, so the done message and the graph's return still follow.
    if (stopRequested) break;
  }
  SendMessageW(r.window, WM_APP_SCAN_DONE, 0, 0);
  if (startedGraph) {
    if (frame.setChannel && frame.lastChannel) frame.setChannel(frame.lastChannel());
    if (frame.stop) frame.stop();
  }
}
