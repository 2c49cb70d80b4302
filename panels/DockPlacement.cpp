/*
 * Turns stored docking values into usable ones with plain arithmetic on numbers the caller
 * supplies.
 */
#include "panels/DockPlacement.h"

#include <algorithm>

int ValidDockState(int stored, int defaultDockBar) {
  return stored >= kDockBarTop && stored <= kDockBarFloat ? stored : defaultDockBar;
}

FloatingPosition PlaceFloatingPanel(int storedX, int storedY, int desktopLeft, int desktopTop, int desktopRight,
                                    int desktopBottom, int virtualLeft, int virtualTop, int virtualWidth,
                                    int virtualHeight, int floatWidth, int floatHeight) {
  if (storedX == kNoStoredPosition || storedY == kNoStoredPosition) {
    // On a desktop from 0 to 1920 the centre is 960, so a panel 300 wide starts at 810.
    const int centreX = desktopLeft + (desktopRight - desktopLeft) / 2;
    const int centreY = desktopTop + (desktopBottom - desktopTop) / 2;
    return {centreX - floatWidth / 2, centreY - floatHeight / 2};
  }
  int x = std::max(storedX, virtualLeft);
  int y = std::max(storedY, virtualTop);
  // With a virtual screen from 0 to 1920, a stored 2500 becomes 1870, while 1900 stays.
  if (x >= virtualLeft + virtualWidth) x = virtualLeft + virtualWidth - 50;
  if (y >= virtualTop + virtualHeight) y = virtualTop + virtualHeight - 50;
  return {x, y};
}
