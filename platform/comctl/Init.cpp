// Class registration: every control class is registered when the library
// loads and again (harmlessly) by InitCommonControls(Ex).
#include "platform/comctl/Controls.h"
#include "platform/comctl/commctrl.h"

namespace {

void RegisterAll() {
  using namespace qmv::platform::comctl;
  RegisterProgress();
  RegisterTrackbar();
  RegisterUpDown();
  RegisterHeader();
  RegisterTab();
  RegisterStatusBar();
  RegisterTooltip();
  RegisterListView();
  RegisterTreeView();
  RegisterHotKey();
  RegisterSysLink();
  RegisterToolbar();
}

const bool kRegistered = [] {
  RegisterAll();
  return true;
}();

}  // namespace

void InitCommonControls() { RegisterAll(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  RegisterAll();
  return TRUE;
}
