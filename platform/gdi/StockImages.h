// The system's own icons and cursors (IDI_ and IDC_ numbers), drawn at the
// size asked for so that they stay sharp at every DPI.
#pragma once

#include "platform/gdi/imagecodecs.h"

namespace qmv::platform::gdi {

struct StockImage {
  DecodedImage image;  // straight alpha, 0xAARRGGBB
  int hotspotX = 0;
  int hotspotY = 0;
};

// False for a number that names no system icon (or cursor).
bool DrawStockIcon(unsigned id, int size, StockImage& out);
bool DrawStockCursor(unsigned id, int size, StockImage& out);

}  // namespace qmv::platform::gdi
