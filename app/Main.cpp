// qmv-senq: the application object; the framework's entry runs it.
#include "app/LavPageSets.h"
#include "app/VendrakeApp.h"
#include "graph/FGFilterLAV.h"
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

// The player's start-up, with the LAV filters' pages for their switches, and
// the audio routing handed to the graph managers once the command line is
// read and before any graph is built.
class CPlayerApp : public CVendrakeApp {
 public:
  BOOL InitInstance() override {
    SetLavPageSetOpener(&OpenLavPages);
    if (!CVendrakeApp::InitInstance()) return FALSE;
    InstallRoutingIntoGraph(AfxGetAppSettings());
    return TRUE;
  }
};

CPlayerApp theApp;
