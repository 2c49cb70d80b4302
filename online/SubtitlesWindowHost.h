// The window side of the online subtitles' workers: their WM_SUBDL_ reports
// sent to the results dialog's window, each downloaded file sent to the main
// window (WM_APP + 12), and, while the main window's thread waits for the
// workers to end, the messages they send it taken in the meantime, so the
// wait never locks with a send. The main window derives from it for the rest.
#pragma once

#include "online/SubtitlesTasks.h"

namespace qmv::online {

class CWindowSubtitlesHost : public ISubtitlesHost {
 public:
  void SetWindows(HWND dialog, HWND mainWindow) {
    m_dialog = dialog;
    m_main = mainWindow;
  }
  LRESULT SendToDialog(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT LoadDownloadedSubtitle(DownloadedSubtitle& file, WPARAM activate) override;
  void ProcessSentMessages(DWORD milliseconds) override;

 private:
  HWND m_dialog = nullptr;
  HWND m_main = nullptr;
};

}  // namespace qmv::online
