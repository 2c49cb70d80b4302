// Where a docking panel goes back to at start-up, from what the profile
// stored: the dock bar it sat in and, for a floating panel, its position.
#pragma once

#include "platform/base/types.h"

// The dock bars of the main window: top, bottom, left, right, floating.
constexpr int kDockBarTop = 59419;
constexpr int kDockBarFloat = 59423;
// What DockPosX and DockPosY read when nothing is stored.
constexpr int kNoStoredPosition = -2147483647 - 1;

// A stored dock bar outside the main window's five (a damaged or hand-edited
// profile) would leave the panel without a dock bar: the panel's default
// dock bar is used instead.
int ValidDockState(int stored, int defaultDockBar);

struct FloatingPosition {
  int x;
  int y;
};
// The floating panel's top-left: centred on the desktop when either stored
// value is missing; otherwise pulled onto the virtual screen (left and top
// edges; 50 pixels inside the right and bottom ones).
FloatingPosition PlaceFloatingPanel(int storedX, int storedY, int desktopLeft, int desktopTop, int desktopRight,
                                    int desktopBottom, int virtualLeft, int virtualTop, int virtualWidth,
                                    int virtualHeight, int floatWidth, int floatHeight);
