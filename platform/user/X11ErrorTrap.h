// X connections of the process's own whose errors are noted and passed
// over: a refused request raises an X error, which Xlib's own handler
// answers by ending the process. Errors on any other connection go on to
// the handler there was before.
#pragma once

struct _XDisplay;

namespace qmv::platform::user {

void X11TrapErrorsOf(_XDisplay* display);
void X11StopTrappingErrorsOf(_XDisplay* display);
// Whether the requests made on `display` since the last call were all
// taken (a round trip brings any error back first).
bool X11RequestsTaken(_XDisplay* display);

}  // namespace qmv::platform::user
