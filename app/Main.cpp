// qmv-senq: the application object; the framework's entry runs it.
#include "app/LavPageSets.h"
#include "app/VendrakeApp.h"
#include "dialogs/FileAssoc.h"
#include "graph/FGFilterLAV.h"
#include "mainwindow/MainFrm.h"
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
    m_pFileAssoc = std::make_unique<CFileAssoc>();
    m_pFileAssocSwitches = std::make_unique<CFileAssocSwitches>(*m_pFileAssoc);
    SetFileAssociations(m_pFileAssocSwitches.get());
    if (!CVendrakeApp::InitInstance()) return FALSE;
    if (const CAppSettings* settings = AfxGetAppSettings()) {
      m_pFileAssoc->SetNoRecentDocs(!settings->KeepHistory, false);
      if (settings->AssociatedWithIcon) m_pFileAssoc->CheckIconsAssocAsync();
    }
    return TRUE;
  }
  int ExitInstance() override {
    SetFileAssociations(nullptr);
    m_pFileAssocSwitches.reset();
    // Waits for a running icon check.
    m_pFileAssoc.reset();
    if (m_pFrame && m_pFrame->GetSafeHwnd()) m_pFrame->DestroyWindow();
    if (m_pMainWnd == m_pFrame.get()) m_pMainWnd = nullptr;
    m_pFrame.reset();
    return CVendrakeApp::ExitInstance();
  }

 protected:
  bool CreateMainWindow() override {
    // The routing goes in before the window can take a file to open.
    InstallRoutingIntoGraph(AfxGetAppSettings());
    m_pFrame = std::make_unique<CMainFrame>();
    if (!m_pFrame->CreateMainWindow(true)) {
      m_pFrame.reset();
      return false;
    }
    m_pMainWnd = m_pFrame.get();
    return true;
  }

 private:
  std::unique_ptr<CMainFrame> m_pFrame;
  std::unique_ptr<CFileAssoc> m_pFileAssoc;
  std::unique_ptr<CFileAssocSwitches> m_pFileAssocSwitches;
};

CPlayerApp theApp;
