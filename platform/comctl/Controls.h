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

}  // namespace qmv::platform::comctl
