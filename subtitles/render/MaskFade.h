// The fading edges that banner and scroll effects give a clip mask: mask
// bytes (coverage 0 to 64) are scaled down towards the edges of the moving
// band.
#pragma once

#include <cstdint>

// Scroll: the band between top and bottom (1/8 pixel), fading over `fade`
// rows at both ends; rows outside the band are cleared.
void ApplyScrollFade(uint8_t* mask, int width, int height, int top8, int bottom8, int fade);
// Banner: every row fades over `fade` bytes at both ends.
void ApplyBannerFade(uint8_t* mask, int width, int height, int fade);
