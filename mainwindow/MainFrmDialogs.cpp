// The main window's commands that open the player's utility dialogs over it.
#include "dialogs/AboutDlg.h"
#include "dialogs/PPageFileInfoSheet.h"
#include "common/TextUtils.h"
#include "common/WindowHelpers.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource.h"
#include "mainwindow/resource_menus.h"
#include "platform/dshow/control.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

// The first filter of the graph that offers the interface.
template <class T>
CComPtr<T> FindInGraph(IGraphBuilder* graph) {
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return nullptr;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (CComQIPtr<T> found = filter) return CComPtr<T>(found);
  }
  return nullptr;
}

}  // namespace

void CMainFrame::OnFileProperties() {
  if (GetLoadState() != MediaLoadState::Loaded || !m_pGB) return;
  FileInfoSources sources;
  sources.graph = m_pGB;
  sources.fileSource = FindInGraph<IFileSourceFilter>(m_pGB);
  if (m_playbackMode == PlaybackMode::Dvd) sources.dvdInfo = FindInGraph<IDvdInfo2>(m_pGB);
  sources.presenter = GetPresenter();
  sources.player.window = m_hWnd;
  sources.player.playing = [this] {
    if (GetLoadState() != MediaLoadState::Loaded) return false;
    int state = GetMediaState();
    if (state == -1 && m_pMC) {
      OAFilterState now = State_Stopped;
      if (SUCCEEDED(m_pMC->GetState(0, &now))) state = static_cast<int>(now);
    }
    return state == State_Running;
  };
  // A tuned channel is named by the channel; a file by its path, with the
  // page it was extracted from beside it.
  const CStringW channel = m_playbackMode == PlaybackMode::DigitalTv ? GetDvbChannelName() : CStringW();
  CStringW path = channel, page;
  if (channel.IsEmpty()) {
    path = GetCurrentFileName();
    if (m_pCurrentEntry) page = m_pCurrentEntry->pageUrl;
  }
  CPPageFileInfoSheet sheet(path, page, sources, GetModalParent());
  Scope modal(*this);
  sheet.DoModal();
}

void CMainFrame::OnUpdateFileProperties(CCmdUI* pCmdUI) {
  // Shared with Open File Location: a capture device has no file to show.
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && m_pGB && m_playbackMode != PlaybackMode::Capture);
}

void CMainFrame::OnFileOpenLocation() {
  const CStringW file = GetCurrentFileName();
  // An address has no folder on this computer; a path that is gone opens nothing.
  if (!file.IsEmpty() && !IsUrl(CString(file))) ShowFileInExplorer(CString(file));
}

void CMainFrame::OnAppAbout() {
  CAboutDlg dialog;
  Scope modal(*this);
  dialog.DoModal();
}
