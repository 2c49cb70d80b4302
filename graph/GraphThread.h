// The worker thread on which the player opens and closes media: building a
// graph can take seconds and block inside filters, so the main window hands
// each step to this thread and keeps its own message loop responsive.
#pragma once

#include "mainwindow/MainFrm.h"
#include "platform/mfc/afxwin.h"

class CGraphThread : public CWinThread {
  DECLARE_DYNCREATE(CGraphThread)
 public:
  enum : UINT {
    TM_EXIT = WM_APP,               // second parameter: HANDLE* set once quitting, or null
    TM_OPEN = WM_APP + 1,           // second parameter: OpenMediaData*, owned by the thread
    TM_CLOSE = WM_APP + 2,
    TM_RESET = WM_APP + 3,          // second parameter: HANDLE* or null
    TM_TUNER_SCAN = WM_APP + 4,     // second parameter: TunerScanRequest*, owned by the thread
    TM_DISPLAY_CHANGE = WM_APP + 5  // second parameter: HANDLE* or null
  };

  CGraphThread() = default;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // E_FAIL until the thread has initialised COM; the main window stops using
  // the thread when this is anything but S_OK.
  HRESULT m_hrComInit = E_FAIL;
  CMainFrame* m_pMainFrame = nullptr;

  afx_msg void DoQuit(WPARAM wParam, LPARAM lParam);
  afx_msg void DoOpen(WPARAM wParam, LPARAM lParam);
  afx_msg void DoClose(WPARAM wParam, LPARAM lParam);
  afx_msg void DoResetDevice(WPARAM wParam, LPARAM lParam);
  afx_msg void DoTunerScan(WPARAM wParam, LPARAM lParam);
  afx_msg void DoDisplayChange(WPARAM wParam, LPARAM lParam);

 protected:
  DECLARE_MESSAGE_MAP()
};
