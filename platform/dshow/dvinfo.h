// The format block of an interleaved DV stream (FORMAT_DvInfo).
#pragma once

#include "platform/base/types.h"

// The source and control packs of the audio (the first and the second half
// of each frame's DIF sequences) and of the video, each as the pack's four
// payload bytes with the first of them in the lowest byte.
typedef struct tagDVINFO {
  DWORD dwDVAAuxSrc;
  DWORD dwDVAAuxCtl;
  DWORD dwDVAAuxSrc1;
  DWORD dwDVAAuxCtl1;
  DWORD dwDVVAuxSrc;
  DWORD dwDVVAuxCtl;
  DWORD dwDVReserved[2];
} DVINFO, *PDVINFO;
static_assert(sizeof(DVINFO) == 32);
