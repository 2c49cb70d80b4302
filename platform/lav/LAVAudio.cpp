// LAVAudio.ax: the audio decoder.
#include "platform/lav/LavAudio.h"
#include "platform/lav/LavPageIds.h"

#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/uuids.h"

namespace {

// A null subtype registers the filter for audio of every subtype; CLAVAudio::CheckInputType makes
// the real choice on connection.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                              {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
// The numbers before the type arrays are their lengths and must be changed along with them.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kOutputTypes}};
const AMOVIESETUP_FILTER kFilter = {&CLSID_LAVAudio, L"LAV Audio Decoder", MERIT_PREFERRED + 3, 2, kPins};

}  // namespace

// The settings page has no filter entry, so it is registered as a COM class but not offered to the
// filter graph as a filter.
CFactoryTemplate g_Templates[] = {
    {L"LAV Audio Decoder", &CLSID_LAVAudio, qmv::lav::CLAVAudio::CreateInstance, nullptr, &kFilter},
    {L"LAV Audio Settings", &CLSID_LAVAudioSettingsPage, qmv::lav::CreateAudioSettingsPage, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
