// The colour management of the final pass: a 3D table that takes the
// video's colours (its primaries, the gamma the viewing light calls for) to
// the display's, worked out by Little CMS from the display's ICC profile or,
// without one, sRGB.
#pragma once

#include "platform/base/types.h"

namespace DSObjects {

// "VMRColorManagementInput": 0 decided by the video's size, 1 HDTV, 2 SDTV
// NTSC, 3 SDTV PAL.
int ResolveColorManagementInput(int inputType, SIZE videoSize);

struct ColorManagementChoice {
  int inputType = 0;     // "VMRColorManagementInput"
  int ambientLight = 0;  // "VMRColorManagementAmbientLight": 0 bright (2.2), 1 dim (2.35), 2 dark (2.4)
  int intent = 0;        // "VMRColorManagementIntent": 0 perceptual .. 3 absolute colorimetric
  SIZE videoSize{};
};

// Fills `table` with size^3 RGB triples (red fastest, then green, then
// blue), each channel 0..1: the display's colour for the video's colour at
// (red, green, blue) = (k, j, i) / (size - 1). `profilePath` (a Windows
// path, null or empty for sRGB) names the display's ICC profile. E_FAIL for
// a choice out of range, a profile that cannot be read or a transform Little
// CMS cannot make.
HRESULT CreateIccProfileLut(const ColorManagementChoice& choice, const wchar_t* profilePath, int size, float* table);

}  // namespace DSObjects
