// Threads, synchronisation and time of the platform layer in one include.
#pragma once

#include "platform/threads/afxmt.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/profileapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/timezoneapi.h"
