// QMV-ZUreda-Source.ax: one COM class, the ZUreda source of the second player.
#include "ffmpegsource/ZUredaSource.h"
#include "platform/dshow/baseclasses/dllsetup.h"

namespace {
// No pins are registered, because the streams of a file, and so the pins, are known only once Load
// has run.
const AMOVIESETUP_FILTER kSetup = {&CLSID_QmvZUredaSource, L"QMV ZUreda Source", 0x200000, 0, nullptr};
}

// The variant is fixed here: CreateZUreda builds Universal with kZUredaSource.
CFactoryTemplate g_Templates[] = {
    {L"QMV ZUreda Source", &CLSID_QmvZUredaSource, qmv::zureda::Universal::CreateZUreda, nullptr, &kSetup}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
