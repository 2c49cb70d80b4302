// LAVSplitter.ax: the splitter and the splitter source.
#include "platform/lav/LavSplitter.h"
#include "platform/lav/LavPageIds.h"

#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/uuids.h"

namespace {

// Registers for any byte stream, whatever its container, as the null subtype leaves that open.
const AMOVIESETUP_MEDIATYPE kStreamTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL},
                                              {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL}};
// The second TRUE on the output pin says that there may be several of them, as a file can carry
// several streams.
const AMOVIESETUP_PIN kSplitterPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kStreamTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 2, kOutputTypes}};
// The source has no input pin because it opens the file itself, so its filter entry below counts
// one pin, not two.
const AMOVIESETUP_PIN kSourcePins[] = {
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, TRUE, &CLSID_NULL, nullptr, 2, kOutputTypes}};

const AMOVIESETUP_FILTER kSplitter = {&CLSID_LAVSplitter, L"LAV Splitter", MERIT_NORMAL + 4, 2, kSplitterPins};
const AMOVIESETUP_FILTER kSource = {&CLSID_LAVSplitterSource, L"LAV Splitter Source", MERIT_NORMAL + 4, 1, kSourcePins};

}  // namespace

// The two filters carry their registration data here; the settings page has none and is registered
// as a COM class only.
CFactoryTemplate g_Templates[] = {
    {L"LAV Splitter", &CLSID_LAVSplitter, qmv::lav::CLAVSplitter::CreateInstance, nullptr, &kSplitter},
    {L"LAV Splitter Source", &CLSID_LAVSplitterSource, qmv::lav::CLAVSplitterSource::CreateInstance, nullptr, &kSource},
    {L"LAV Splitter Settings", &CLSID_LAVSplitterSettingsPage, qmv::lav::CreateSplitterSettingsPage, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
