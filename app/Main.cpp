// qmv-senq: the application object; the framework's entry runs it.
#include <thread>
#include <vector>

#include "app/LavPageSets.h"
#include "app/VendrakeApp.h"
#include "dialogs/CmdLineHelpDlg.h"
#include "dialogs/FileAssoc.h"
#include "dialogs/RedirectWaitDlg.h"
#include "dialogs/RarEntrySelectorDlg.h"
#include "filters/internal/rar/RARFileSource.h"
#include "graph/FGFilterLAV.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/ShellDropFrame.h"
#include "options/PPageExternalFilters.h"
#include "platform/d3d9/d3d9.h"
#include "platform/modules/libloaderapi.h"
#include "routing/GraphWiring.h"

namespace {

void OpenLavPages(LavPageSet set, HWND parent) {
  switch (set) {
    case LavPageSet::Splitter:
      CFGFilterLAVSplitter::ShowPropertyPages(parent);
      break;
    case LavPageSet::Audio:
      CFGFilterLAVAudio::ShowPropertyPages(parent);
      break;
    case LavPageSet::Video:
      CFGFilterLAVVideo::ShowPropertyPages(parent);
      break;
  }
}

}  // namespace

// The player's start-up, with the LAV filters' pages for their switches, the
// audio routing handed to the graph managers once the command line is read
// and before any graph is built, and the player's main window.
class CPlayerApp : public CVendrakeApp {
 public:
  BOOL InitInstance() override {
    SetLavPageSetOpener(&OpenLavPages);
    m_commandLineHelp = [](const CString& unrecognized) { return CmdLineHelpDlg::Show(unrecognized); };
    m_waitForRunningInstance = [](const std::function<int()>& check, ULONGLONG limit) {
      CRedirectWaitDlg wait(check, limit);
      return static_cast<int>(wait.DoModal());
    };
    // The opening thread asks over the main window which archive member to play.
    CRARFileSource::SetChooser([](const std::vector<std::wstring>& names) {
      return RarEntrySelectorDialog::Choose(names, AfxGetMainWnd());
    });
    m_pFileAssoc = std::make_unique<CFileAssoc>();
    m_pFileAssocSwitches = std::make_unique<CFileAssocSwitches>(*m_pFileAssoc);
    SetFileAssociations(m_pFileAssocSwitches.get());
    mainwindow::InstallShellDropTargets();
    // The stored overrides lose the filters the player places itself.
    CAppSettings::SetRendererOrWriterTest(&IsRendererOrWriterFilter);
    if (!CVendrakeApp::InitInstance()) return FALSE;
    if (const CAppSettings* settings = AfxGetAppSettings()) {
      m_pFileAssoc->SetNoRecentDocs(!settings->KeepHistory, false);
      if (settings->AssociatedWithIcon) m_pFileAssoc->CheckIconsAssocAsync();
    }
    return TRUE;
  }
  int ExitInstance() override {
    if (m_lavPreload.joinable()) m_lavPreload.join();
    CRARFileSource::SetChooser(nullptr);
    mainwindow::RemoveShellDropTargets();
    SetFileAssociations(nullptr);
    m_pFileAssocSwitches.reset();
    // Waits for a running icon check.
    m_pFileAssoc.reset();
    if (m_pFrame && m_pFrame->GetSafeHwnd()) m_pFrame->DestroyWindow();
    if (m_pMainWnd == m_pFrame.get()) m_pMainWnd = nullptr;
    m_pFrame.reset();
    for (HMODULE module : m_lavModules) FreeLibrary(module);
    m_lavModules.clear();
    if (m_preloadedD3D) m_preloadedD3D->Release();
    m_preloadedD3D = nullptr;
    return CVendrakeApp::ExitInstance();
  }

 protected:
  bool CreateMainWindow() override {
    StartLavPreload();
    // The routing goes in before the window can take a file to open.
    InstallRoutingIntoGraph(AfxGetAppSettings());
    m_pFrame = std::make_unique<CMainFrame>();
    // Made hidden and shown where the profile or the command line puts it.
    if (!m_pFrame->CreateMainWindow(false)) {
      m_pFrame.reset();
      return false;
    }
    m_pMainWnd = m_pFrame.get();
    const CAppSettings* settings = AfxGetAppSettings();
    m_pFrame->SetDefaultWindowRect(settings ? settings->commandLineMonitor : 0);
    m_pFrame->ApplyStartupFullscreen();
    m_pFrame->ShowWindow(SW_SHOW);
    return true;
  }

 private:
  // A file named on the command line opens as soon as the main window is
  // made, through the LAV filters. Their libraries, with the FFmpeg libraries
  // below them, were a good part of the time to the first sound: they load
  // on a thread of their own while the window is made, so that the graph
  // finds them loaded. For a file that is not an audio file, Direct3D is
  // started there too: the video presenter's Vulkan instance loads the
  // driver (with a software one, its whole compiler), which took most of
  // the time to the first picture; the object is kept, so the driver stays
  // loaded for the presenter.
  void StartLavPreload() {
    CAppSettings* settings = AfxGetAppSettings();
    if (!settings || settings->commandLineFiles.empty()) return;
    const CString first = settings->commandLineFiles.front();
    const int dot = first.ReverseFind(L'.');
    const bool audio = dot >= 0 && settings->m_Formats.FindCategoryByExt(first.Mid(dot + 1), true) != nullptr;
    m_lavPreload = std::thread([this, audio] {
      for (LavFilterKind kind : {LavFilterKind::Splitter, LavFilterKind::AudioDecoder, LavFilterKind::VideoDecoder}) {
        const CStringW path = CFGFilterLAV::GetFilterPath(kind);
        if (HMODULE module = path.IsEmpty() ? nullptr : LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
          m_lavModules.push_back(module);
      }
      if (!audio && FAILED(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_preloadedD3D))) m_preloadedD3D = nullptr;
    });
  }

  std::unique_ptr<CMainFrame> m_pFrame;
  std::thread m_lavPreload;
  std::vector<HMODULE> m_lavModules;       // written by the preload thread only, until it is joined
  IDirect3D9Ex* m_preloadedD3D = nullptr;  // the same
  std::unique_ptr<CFileAssoc> m_pFileAssoc;
  std::unique_ptr<CFileAssocSwitches> m_pFileAssocSwitches;
};

CPlayerApp theApp;
