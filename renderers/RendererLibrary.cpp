// The library of one renderer build: compiled once with QUOR_RENDERER_LOSSY 0
// (Quor-Lossless-Renderer) and once with 1 (Quor-Lossy-Renderer). It names
// its classes, holds their class-factory template and registers the filter
// both as a DirectShow filter and among the audio renderers.
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/uuids.h"
#include "renderers/PcmRenderer.h"

#ifndef QUOR_RENDERER_LOSSY
#error "QUOR_RENDERER_LOSSY must say which build this is"
#endif

// The two builds give these names different values: they stay private to
// each library (a GUID defined the usual way is one object per process).
namespace {
#if QUOR_RENDERER_LOSSY
const CLSID CLSID_QuorRenderer = {0xD2274397, 0x987B, 0x4A05, {0x87, 0xFF, 0xE9, 0x48, 0xA4, 0x65, 0x13, 0x66}};
const CLSID CLSID_QuorRendererStatusPage = {
    0x36BB69A1, 0x23E1, 0x41DD, {0xA7, 0x82, 0x19, 0x03, 0x58, 0xD3, 0xD2, 0xC1}};
#else
const CLSID CLSID_QuorRenderer = {0xF9E9C463, 0x58BF, 0x4F70, {0xB2, 0xC7, 0x11, 0x08, 0xBD, 0xA6, 0x43, 0xB1}};
const CLSID CLSID_QuorRendererStatusPage = {
    0x4EAA214C, 0x2E15, 0x46BC, {0x8B, 0x12, 0x0A, 0x90, 0x70, 0x9E, 0x95, 0x21}};
#endif
}  // namespace

namespace quor {

#if QUOR_RENDERER_LOSSY
const RendererBuild g_rendererBuild = {true,
                                       L"Quor-Lossy Audio Renderer",
                                       &CLSID_QuorRenderer,
                                       L"Quor-Lossy Renderer Status",
                                       &CLSID_QuorRendererStatusPage,
                                       L"Software\\Quor-Lossy",
                                       L"Quor-Lossy"};
#else
const RendererBuild g_rendererBuild = {false,
                                       L"Quor-Lossless Audio Renderer",
                                       &CLSID_QuorRenderer,
                                       L"Quor-Lossless Renderer Status",
                                       &CLSID_QuorRendererStatusPage,
                                       L"Software\\Quor-Lossless",
                                       L"Quor-Lossless"};
#endif

}  // namespace quor

namespace {

constexpr DWORD kMerit = 0x800100;

#if QUOR_RENDERER_LOSSY
const REGPINTYPES kTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_QuorLossyPcm}};
#else
const REGPINTYPES kTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_QuorLosslessPcm},
                              {&MEDIATYPE_Audio, &MEDIASUBTYPE_QuorDoP},
                              {&MEDIATYPE_Audio, &MEDIASUBTYPE_QuorNativeDsd}};
#endif
constexpr UINT kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// Rendered, input, not zero, not many, connecting to no particular filter.
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"PCM"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, kTypeCount, kTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_QuorRenderer, quor::g_rendererBuild.filterName, kMerit, 1, kPins};

// The second registration, among the audio renderers.
HRESULT RegisterAudioRenderer(bool add) {
  // The mapper wants an apartment; one the thread already has will do.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return init;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterMapper2),
                                reinterpret_cast<void**>(&mapper));
  if (SUCCEEDED(hr)) {
    if (add) {
      const REGFILTERPINS2 pin = {REG_PINFLAG_B_RENDERER, 1, kTypeCount, kTypes, 0, nullptr, nullptr};
      REGFILTER2 filter{};
      filter.dwVersion = 2;
      filter.dwMerit = kMerit;
      filter.cPins2 = 1;
      filter.rgPins2 = &pin;
      hr = mapper->RegisterFilter(CLSID_QuorRenderer, quor::g_rendererBuild.filterName, nullptr,
                                  &CLSID_AudioRendererCategory, nullptr, &filter);
    } else {
      hr = mapper->UnregisterFilter(&CLSID_AudioRendererCategory, nullptr, CLSID_QuorRenderer);
      // Never registered there: nothing to take back.
      if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
    }
    mapper->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}

}  // namespace

CFactoryTemplate g_Templates[] = {
    {quor::g_rendererBuild.filterName, &CLSID_QuorRenderer, quor::PcmRenderer::CreateInstance, nullptr, &kSetup},
    {quor::g_rendererBuild.pageName, &CLSID_QuorRendererStatusPage, quor::CreatePlaybackStatusPage, nullptr, nullptr}};
int g_cTemplates = 2;

STDAPI DllRegisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;
  hr = RegisterAudioRenderer(true);
  if (FAILED(hr)) {
    AMovieDllRegisterServer2(FALSE);
    return hr;
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  const HRESULT mapper = RegisterAudioRenderer(false);
  const HRESULT server = AMovieDllRegisterServer2(FALSE);
  return FAILED(server) ? server : mapper;
}
