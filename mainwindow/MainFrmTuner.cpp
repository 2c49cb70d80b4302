// The digital TV half of a device open, on the graph thread: the digital TV
// graph manager builds the reception graph for the tuner the settings name
// (tuned to the stored current channel), and the frame takes a fresh digital
// TV state for it.
#include "capture/FGManagerBDA.h"
#include "graph/FGManagerCustom.h"
#include "mainwindow/MainFrm.h"

CFGManagerPlayer* CMainFrame::CreateTunerGraphManager(HWND videoWindow) { return new CFGManagerBDA(videoWindow); }

HRESULT CMainFrame::BuildTunerGraph() {
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  if (!graph) return E_UNEXPECTED;
  const HRESULT hr = graph->RenderFile(L"", nullptr);
  if (FAILED(hr)) return hr;
  m_playbackMode = PlaybackMode::DigitalTv;
  NewDigitalTvState();
  return hr;
}
