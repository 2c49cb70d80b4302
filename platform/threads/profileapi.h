// The high-resolution performance counter: a monotonic clock counted at 10 MHz,
// the frequency modern Windows reports.
#pragma once

#include "platform/base/types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
