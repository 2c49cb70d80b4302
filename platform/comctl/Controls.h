// The registration of each control class (Init.cpp calls them all).
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::comctl {

void RegisterProgress();
void RegisterTrackbar();
void RegisterUpDown();
void RegisterHeader();
void RegisterTab();
void RegisterStatusBar();
void RegisterTooltip();
void RegisterListView();
void RegisterTreeView();
void RegisterHotKey();
void RegisterSysLink();
void RegisterToolbar();

// Runs the toolbar's modal "Customize Toolbar" dialog (TB_CUSTOMIZE).
void CustomizeToolbar(HWND toolbar);

}  // namespace qmv::platform::comctl
