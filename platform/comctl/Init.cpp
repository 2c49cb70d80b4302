// Class registration: every control class exists from the program's first
// look-up of a class (the library hands the window manager its registration
// when it loads) and is registered again (harmlessly) by InitCommonControls(Ex).
#include "platform/comctl/Controls.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/controls/ButtonImages.h"

namespace {

// The buttons draw the image lists given them with BCM_SETIMAGELIST.
constexpr qmv::platform::user::controls::ImageListCalls kButtonImageLists{ImageList_GetImageCount,
                                                                         ImageList_GetIconSize, ImageList_Draw};

void RegisterAll() {
  using namespace qmv::platform::comctl;
  qmv::platform::user::controls::SetButtonImageListCalls(&kButtonImageLists);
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
  qmv::platform::user::controls::SetButtonImageListCalls(&kButtonImageLists);
  qmv::platform::user::AddClassProvider(RegisterAll);
  return true;
}();

}  // namespace

void InitCommonControls() { RegisterAll(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  RegisterAll();
  return TRUE;
}
