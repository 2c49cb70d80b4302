// LAVVideo.ax: the video decoder.
#include "platform/lav/LavVideo.h"
#include "platform/lav/LavPageIds.h"

#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/uuids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
// These are the output types announced at registration; the count of 2 in kPins must follow this
// array's length.
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NV12},
                                              {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kOutputTypes}};
// Graph building tries filters with a higher merit first, so this value puts the decoder ahead of
// those registered at plain MERIT_PREFERRED.
const AMOVIESETUP_FILTER kFilter = {&CLSID_LAVVideo, L"LAV Video Decoder", MERIT_PREFERRED + 3, 2, kPins};

}  // namespace

// The class factory looks classes up in this table by CLSID. Only the decoder has filter data.
CFactoryTemplate g_Templates[] = {
    {L"LAV Video Decoder", &CLSID_LAVVideo, qmv::lav::CLAVVideo::CreateInstance, nullptr, &kFilter},
    {L"LAV Video Settings", &CLSID_LAVVideoSettingsPage, qmv::lav::CreateVideoSettingsPage, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
