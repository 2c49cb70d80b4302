// QMV-ZUreda: the second player. The shared player core with the second
// edition's settings and names, playing every file through the ZUreda source
// filter of its QuorFilters folder.
#include <memory>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/CmdLineHelpDlg.h"
#include "dialogs/FileAssoc.h"
#include "dialogs/RedirectWaitDlg.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/ShellDropFrame.h"
#include "player2/ZUredaGraph.h"

namespace {

// The ZUreda libraries the source filter is built with.
CString ZUredaSdkVersion() {
  CString text;
  // The numbers are macros of the headers compiled in, so the text tells the build's versions, not
  // those of a library loaded at run time.
  text.Format(L"avformat %d.%d.%d, avcodec %d.%d.%d, avutil %d.%d.%d", LIBAVFORMAT_VERSION_MAJOR,
              LIBAVFORMAT_VERSION_MINOR, LIBAVFORMAT_VERSION_MICRO, LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR,
              LIBAVCODEC_VERSION_MICRO, LIBAVUTIL_VERSION_MAJOR, LIBAVUTIL_VERSION_MINOR, LIBAVUTIL_VERSION_MICRO);
  return text;
}

}  // namespace

// Puts the process-wide hooks in place before the base class starts up and takes them back before
// it shuts down. The object owns the frame and the file association objects; the raw pointers it
// hands out to them are cleared before their owners are reset.
class CZUredaApp : public CVendrakeApp {
 public:
  CZUredaApp() : CVendrakeApp(SecondEdition()) {}

  BOOL InitInstance() override {
    qmv::player2::InstallZUredaGraphRecipe();
    SetZUredaSdkVersion(ZUredaSdkVersion());
    m_commandLineHelp = [](const CString& unrecognized) { return CmdLineHelpDlg::Show(unrecognized); };
    m_waitForRunningInstance = [](const std::function<int()>& check, ULONGLONG limit) {
      CRedirectWaitDlg wait(check, limit);
      return static_cast<int>(wait.DoModal());
    };
    m_pFileAssoc = std::make_unique<CFileAssoc>();
    // Built on the CFileAssoc above, so that one is created first and, in ExitInstance, released
    // last.
    m_pFileAssocSwitches = std::make_unique<CFileAssocSwitches>(*m_pFileAssoc);
    SetFileAssociations(m_pFileAssocSwitches.get());
    mainwindow::InstallShellDropTargets();
    return CVendrakeApp::InitInstance();
  }
  int ExitInstance() override {
    mainwindow::RemoveShellDropTargets();
    SetFileAssociations(nullptr);
    m_pFileAssocSwitches.reset();
    m_pFileAssoc.reset();
    // The window may already be destroyed here while the frame object still exists; only a live
    // handle is destroyed.
    if (m_pFrame && m_pFrame->GetSafeHwnd()) m_pFrame->DestroyWindow();
    // m_pMainWnd does not own the frame. It is cleared before the reset so that the base class's
    // exit finds no dangling pointer.
    if (m_pMainWnd == m_pFrame.get()) m_pMainWnd = nullptr;
    m_pFrame.reset();
    return CVendrakeApp::ExitInstance();
  }

 protected:
  bool CreateMainWindow() override {
    m_pFrame = std::make_unique<CMainFrame>();
    // Made hidden and shown where the profile or the command line puts it.
    if (!m_pFrame->CreateMainWindow(false)) {
      m_pFrame.reset();
      return false;
    }
    m_pMainWnd = m_pFrame.get();
    const CAppSettings* settings = AfxGetAppSettings();
    // Without settings the monitor argument is 0. The window gets its place while still hidden, so
    // it does not appear elsewhere first.
    m_pFrame->SetDefaultWindowRect(settings ? settings->commandLineMonitor : 0);
    m_pFrame->ShowWindow(SW_SHOW);
    return true;
  }

 private:
  std::unique_ptr<CMainFrame> m_pFrame;
  std::unique_ptr<CFileAssoc> m_pFileAssoc;
  std::unique_ptr<CFileAssocSwitches> m_pFileAssocSwitches;
};

CZUredaApp theApp;
