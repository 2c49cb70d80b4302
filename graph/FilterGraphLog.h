// The filter-graph log, "filtergraph.log" in the settings folder: a trace of
// how the graph manager builds each graph, on when bit value 2 of the
// DebugLogMask setting is set. Whether the file is open is decided once per
// process, at the first line.
#pragma once

#include <cstdio>

#include "platform/base/types.h"

// True when the settings ask for the log; writers test it before they
// format a line.
bool IsFilterGraphLogOn();

// Appends "hh:mm:ss.mmm: " and the formatted text (%s is wide) as one line
// when the log is open.
void LogGraphMessage(LPCWSTR format, ...);

// Opens the log on first use; null when it is not in use.
FILE* OpenFilterGraphLog();
