// The registration of each control class (Init.cpp calls them all).
#pragma once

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

}  // namespace qmv::platform::comctl
