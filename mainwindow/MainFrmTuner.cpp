// The digital-TV half of a device open. Not built yet: without a tuner graph
// manager the open fails with "Could not open capture device.".
#include "graph/FGManagerCustom.h"
#include "mainwindow/MainFrm.h"

CFGManagerPlayer* CMainFrame::CreateTunerGraphManager(HWND) { return nullptr; }

HRESULT CMainFrame::BuildTunerGraph() { return E_NOTIMPL; }
