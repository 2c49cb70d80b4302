#include "playback/CloseWait.h"

#include <algorithm>

namespace playback {

namespace {

constexpr wchar_t kCloseWaitChoice[] =
    L"Click YES to terminate player process. Click NO to wait longer (up to 15 seconds).";
constexpr wchar_t kCloseWaitDetails[] =
    L"\n\nIf you can reproduce this problem with a specific file, then please share details with the developers.";

}  // namespace

std::wstring CloseWaitQuestion(CloseWait wait, const CloseWaitAsker& asker) {
  if (wait == CloseWait::Close) {
    std::wstring text = std::wstring(L"Timeout when closing filter graph.\n\n") + kCloseWaitChoice;
    if (!asker.secondEdition) text += kCloseWaitDetails;
    return text;
  }
  // A slow madVR load is the renderer's dithering setting more often than not:
  // that advice replaces the request for details in both players.
  if (asker.videoRenderer == kMadVrRenderer)
    return std::wstring(
               L"Timeout while aborting filter graph creation.\n\nIf files load slowly with MadVR, you should change "
               L"dithering in Madvr settings (Error Diffusion is broken on AMD GPU).\n\n") +
           kCloseWaitChoice;
  std::wstring text = std::wstring(L"Timeout while aborting filter graph creation.\n\n") + kCloseWaitChoice;
  if (!asker.secondEdition) text += kCloseWaitDetails;
  return text;
}

const wchar_t* CloseWaitLogLine(CloseWait wait) {
  return wait == CloseWait::Abort ? L"CMainFrame::CloseMedia - Timeout when aborting filter graph creation\n"
                                  : L"CMainFrame::CloseMedia - Timeout when closing filter graph\n";
}

CloseWaitEnd RunCloseWait(CloseWait wait, CloseWaitClock& clock, CloseWaitHost& host) {
  constexpr ULONGLONG kFirstDeadlineMs = 6000;
  constexpr ULONGLONG kSliceMs = 1500;
  // A slice that wakes this late after the deadline slept with the machine.
  constexpr ULONGLONG kAsleepMs = 2000;
  constexpr ULONGLONG kAfterSleepMs = 4000;
  constexpr ULONGLONG kSlowDriveMs = 500;
  constexpr ULONGLONG kDriveWakeMs = 500;
  constexpr ULONGLONG kNoGraphMs = 500;
  constexpr ULONGLONG kAfterNoMs = 15000;

  ULONGLONG deadline = clock.Now() + kFirstDeadlineMs;
  bool extended = false;
  bool driveChecked = false;
  for (;;) {
    ULONGLONG now = clock.Now();
    const DWORD slice = static_cast<DWORD>(deadline > now ? std::min(kSliceMs, deadline - now) : 0);
    if (clock.WaitForEvent(slice)) return CloseWaitEnd::Came;
    now = clock.Now();
    if (now < deadline) continue;
    if (wait == CloseWait::Close && !extended && now >= deadline + kAsleepMs) {
      // The machine slept through the wait: the graph thread gets its time.
      extended = true;
      deadline = now + kAfterSleepMs;
      continue;
    }
    if (!driveChecked) {
      driveChecked = true;
      if (host.HasLocalFile()) {
        const ULONGLONG before = clock.Now();
        const bool exists = host.LocalFileExists();
        if (clock.Now() - before >= kSlowDriveMs && host.WindowVisible()) host.ShowDriveWakeDelay();
        if (exists) {
          deadline = clock.Now() + kDriveWakeMs;
          continue;
        }
      }
    }
    if (extended || !host.MayAsk()) return CloseWaitEnd::Terminate;
    if (wait == CloseWait::Close && !host.GraphLeft()) {
      // Nothing is left to close: only the thread's last steps are awaited.
      extended = true;
      deadline = now + kNoGraphMs;
      continue;
    }
    if (host.AskToTerminate()) return CloseWaitEnd::Terminate;
    extended = true;
    deadline = clock.Now() + kAfterNoMs;
  }
}

}  // namespace playback
