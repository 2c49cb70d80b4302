// qmv-senq: the application object; the framework's entry runs it.
#include "app/VendrakeApp.h"
#include "routing/GraphWiring.h"

// The player's start-up, with the audio routing handed to the graph managers
// once the command line is read and before any graph is built.
class CPlayerApp : public CVendrakeApp {
 public:
  BOOL InitInstance() override {
    if (!CVendrakeApp::InitInstance()) return FALSE;
    InstallRoutingIntoGraph(AfxGetAppSettings());
    return TRUE;
  }
};

CPlayerApp theApp;
