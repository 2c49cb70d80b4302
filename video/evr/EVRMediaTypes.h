// How the EVR custom presenter ranks and fills the mixer's output types:
// the merit of a subtype, the nominal range it asks the mixer for, and the
// display aspect ratio of a frame size and pixel aspect.
#pragma once

#include "platform/base/types.h"

namespace DSObjects::evr {

// The merit of an output subtype by its first 32 bits (FourCC or Direct3D
// format): 0 is never used; X8R8G8B8 wins over everything when the presenter
// forces 10-bit input surfaces.
int MixerSubtypeMerit(DWORD format, bool forceHighColorInput);

// The nominal range to ask of the mixer for an input of range `inputRange`
// (an MFNominalRange) with the "EVROutputRange" setting (0 full, 1 limited).
UINT32 OutputNominalRange(UINT32 inputRange, int outputRangeSetting);

// x : y reduced by their greatest common divisor; a zero term leaves both.
void ReduceRatio(UINT64& x, UINT64& y);

}  // namespace DSObjects::evr
