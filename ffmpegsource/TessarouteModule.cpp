// Quor-Tessaroute.ax: one COM class, the main player's recovery source.
#include "ffmpegsource/ZUredaSource.h"
#include "platform/dshow/baseclasses/dllsetup.h"

namespace {
// Registers no pins and no pin list, because Universal creates its pins in Load, from the streams
// the file turns out to have.
const AMOVIESETUP_FILTER kSetup = {&CLSID_QuorTessarouteSource, L"Quor Tessaroute Source", 0x200000, 0, nullptr};
}

CFactoryTemplate g_Templates[] = {{L"Quor Tessaroute Source", &CLSID_QuorTessarouteSource,
                                   qmv::zureda::Universal::CreateTessaroute, nullptr, &kSetup}};
// Taken from the array itself, so another table entry is counted automatically.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
