// MAKEFOURCC, as Direct3D, DirectShow and Media Foundation headers all use
// it: the four characters in the bytes of a DWORD, the first lowest.
#pragma once

#include "platform/base/types.h"

#define MAKEFOURCC(ch0, ch1, ch2, ch3)                                                              \
  (static_cast<DWORD>(static_cast<BYTE>(ch0)) | (static_cast<DWORD>(static_cast<BYTE>(ch1)) << 8) | \
   (static_cast<DWORD>(static_cast<BYTE>(ch2)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(ch3)) << 24))
