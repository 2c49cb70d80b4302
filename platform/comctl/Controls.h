// The registration of each control class (Init.cpp calls them all).
#pragma once

namespace qmv::platform::comctl {

void RegisterProgress();
void RegisterTrackbar();
void RegisterUpDown();

}  // namespace qmv::platform::comctl
