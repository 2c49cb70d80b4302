// Moments of a process's life that a benchmark watching from outside times:
// the first audio frames an endpoint plays, the first video frame drawn into
// a window. When the environment variable QMV_MILESTONES names a file, the
// first mark of each name appends one line "<nanoseconds> <name>\n" to it,
// the nanoseconds read from CLOCK_MONOTONIC (the same clock in every process
// of the machine), in one write, so that several processes may share the
// file. Without the variable a mark costs one test of a flag.
#pragma once

namespace qmv::platform {

// Records `name` (letters, digits and '-', at most 63 characters) once per
// process; later marks of the same name are ignored.
void MarkMilestone(const char* name);

}  // namespace qmv::platform
