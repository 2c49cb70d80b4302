#include "playback/CloseWait.h"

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

}  // namespace playback
