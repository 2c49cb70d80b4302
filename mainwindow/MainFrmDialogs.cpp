// The main window's commands that open the player's utility dialogs over it.
#include "dialogs/AboutDlg.h"
#include "dialogs/PPageFileInfoSheet.h"
#include "dialogs/SaveDlg.h"
#include "mainwindow/SaveCopy.h"
#include "platform/mfc/afxdlgs.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "common/WindowHelpers.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource.h"
#include "mainwindow/resource_menus.h"
#include "platform/dshow/control.h"
#include "platform/shell/shellapi.h"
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

void CMainFrame::OnFileSaveCopy() {
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return;
  const CStringW source = m_pCurrentEntry->fileNames.front(), page = m_pCurrentEntry->pageUrl;
  CAppSettings* settings = AfxGetAppSettings();
  const bool streamPage = !page.IsEmpty();
  const mainwindow::SaveCopyName name = mainwindow::SaveCopyDefaultName(source.GetString(), streamPage);
  CStringW destination = name.name.c_str();
  // The user's own extractor options name the output: nothing to ask.
  const bool namedByOptions = streamPage && settings && settings->YDLCommandLine.Find(L"-o ") >= 0;
  if (!namedByOptions) {
    CFileDialog dialog(FALSE, nullptr, destination,
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER |
                           OFN_ENABLESIZING,
                       L"All files (*.*)|*.*||", GetModalParent());
    CStringW folder = settings ? CStringW(settings->LastFileSaveCopyPath) : CStringW();
    if (RunOpenFileDialog(dialog, folder) != IDOK) return;
    if (settings) settings->LastFileSaveCopyPath = folder;
    destination = dialog.GetPathName();
    if (destination.CompareNoCase(source) == 0) return;
  }
  if (streamPage) {
    DownloadWithStreamExtractor(page, destination);
    return;
  }
  destination = mainwindow::WithDefaultExtension(destination.GetString(), name.defaultExtension).c_str();
  // Another name for the same file (a link, another spelling) would have the
  // copy truncate what it reads.
  if (mainwindow::IsSameFile(source.GetString(), destination.GetString())) return;
  OAFilterState state = State_Stopped;
  const bool wasRunning = m_pMC && m_pMC->GetState(0, &state) == S_OK && state == State_Running;
  if (wasRunning) Pause();
  {
    CSaveDlg dialog{CString(source), CString(destination)};
    dialog.m_pParentWnd = GetModalParent();
    Scope modal(*this);
    dialog.DoModal();
  }
  if (wasRunning) Play();
}

void CMainFrame::OnUpdateFileSaveCopy(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::File);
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

void CMainFrame::OnHelpLink(UINT nID) {
  // Fixed pages of the program's site: nothing a file or a stream says
  // reaches the browser from here.
  CStringW page = ProgramHomepage();
  if (nID == ID_HELP_REPORT_ISSUE) page += L"/issues/new";
  if (nID == ID_HELP_KNOWN_ISSUES) page += L"/issues?state=open";
  ::ShellExecuteW(m_hWnd, L"open", page, nullptr, nullptr, SW_SHOWDEFAULT);
}

void CMainFrame::OnAppAbout() {
  CAboutDlg dialog;
  Scope modal(*this);
  dialog.DoModal();
}
