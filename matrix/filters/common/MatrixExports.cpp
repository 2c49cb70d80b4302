// The registration exports of a matrix filter library. Compiled into each
// library (not into the static frame) so that the exports are the library's
// own and work over its own g_Templates.
#include "matrix/filters/common/MatrixLibrary.h"

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
