// REFERENCE_TIME and the DVD timecode.
#pragma once

#include "platform/base/types.h"

using REFERENCE_TIME = LONGLONG;
using LPREFERENCE_TIME = REFERENCE_TIME*;

typedef struct tagDVD_HMSF_TIMECODE {
  BYTE bHours;
  BYTE bMinutes;
  BYTE bSeconds;
  BYTE bFrames;
} DVD_HMSF_TIMECODE;
static_assert(sizeof(DVD_HMSF_TIMECODE) == 4);

// 100-ns units.
#define UNITS 10000000LL
// 10,000,000 / 1000 = 10,000 units, so a 40 ms frame lasts 40 * MILLISECONDS = 400,000.
#define MILLISECONDS (UNITS / 1000)
// The largest LONGLONG; adding a positive offset to it overflows.
#define MAX_TIME 0x7FFFFFFFFFFFFFFFLL
