// Makes the system filters of this library creatable by CoCreateInstance as
// soon as the library is loaded, as they are on a Windows machine.
#include <mutex>

#include "platform/com/comclasses.h"
#include "platform/dshow/baseclasses/dllsetup.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/dvdnav/dvdnav.h"
#include "platform/dshow/filters/ColourSpaceConverter.h"
#include "platform/dshow/filters/DSoundRender.h"
#include "platform/dshow/filters/EnhancedVideoRenderer.h"
#include "platform/dshow/filters/FileWriter.h"
#include "platform/dshow/filters/VideoMixingRenderer9.h"
#include "platform/dshow/filters/VideoRenderer.h"
#include "platform/dshow/filters/WaveParser.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/KeyRefreshers.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::dshow {

namespace {

HRESULT CreateFilter(LPFNNewCOMObject make, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  CUnknown* object = make(outer, &hr);
  if (!object) return hr;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

HRESULT CreateDSoundRender(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter(&CDSoundRender::CreateInstance, outer, riid, ppv);
}

HRESULT CreateVideoRenderer(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter(&CVideoRenderer::CreateInstance, outer, riid, ppv);
}

HRESULT CreateVideoMixingRenderer9(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter(&CVideoMixingRenderer9::CreateInstance, outer, riid, ppv);
}

HRESULT CreateEnhancedVideoRenderer(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter(&CEnhancedVideoRenderer::CreateInstance, outer, riid, ppv);
}

HRESULT CreateColourSpaceConverter(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter(&CColourSpaceConverter::CreateInstance, outer, riid, ppv);
}

HRESULT CreateWaveParser(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter(&CWaveParser::CreateInstance, outer, riid, ppv);
}

// The entries Windows ships for WAVE files are written the first time a file
// source is made in a process, before anything connects behind it.
HRESULT CreateFileSource(IUnknown* outer, REFIID riid, void** ppv) {
  static std::once_flag once;
  std::call_once(once, &RegisterWaveParserEntries);
  return CreateFileSourceAsync(outer, riid, ppv);
}

// The name Windows' setup gives the file source's class, under which a graph
// that adds it by its registration shows it ("File Source (Async.)::Output").
constexpr wchar_t kFileSourceClassKey[] = L"SOFTWARE\\Classes\\CLSID\\{E436EBB5-524F-11CE-9F53-0020AF0BA770}";

void KeepFileSourceName() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFileSourceClassKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  if (RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    static constexpr wchar_t kName[] = L"File Source (Async.)";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kName), sizeof kName);
  }
  RegCloseKey(key);
}

}  // namespace

void RegisterSystemFilters() {
  qmv::platform::RegisterBuiltinClass(CLSID_AsyncReader, CreateFileSource);
  qmv::platform::registry::RegisterMachineKeyRefresher(kFileSourceClassKey, &KeepFileSourceName);
  qmv::platform::RegisterBuiltinClass(CLSID_DSoundRender, CreateDSoundRender);
  qmv::platform::RegisterBuiltinClass(CLSID_WAVEParser, CreateWaveParser);
  // Without the Enhanced Video Renderer and VMR-7, the default video
  // renderer is the Video Renderer itself.
  qmv::platform::RegisterBuiltinClass(CLSID_VideoRenderer, CreateVideoRenderer);
  qmv::platform::RegisterBuiltinClass(CLSID_VideoRendererDefault, CreateVideoRenderer);
  AddSystemFilterEntries(&RegisterVideoRendererEntries);
  qmv::platform::RegisterBuiltinClass(CLSID_VideoMixingRenderer9, CreateVideoMixingRenderer9);
  AddSystemFilterEntries(&RegisterVideoMixingRenderer9Entries);
  qmv::platform::RegisterBuiltinClass(CLSID_EnhancedVideoRenderer, CreateEnhancedVideoRenderer);
  AddSystemFilterEntries(&RegisterEnhancedVideoRendererEntries);
  qmv::platform::RegisterBuiltinClass(CLSID_Colour, CreateColourSpaceConverter);
  qmv::platform::RegisterBuiltinClass(CLSID_FileWriter, CreateFileWriter);
  qmv::platform::RegisterBuiltinClass(CLSID_DVDNavigator, CreateDVDNavigator);
  RegisterDVDStateClass();
  // The audio renderer category lists one renderer per endpoint there is.
  SetClassManager(CLSID_AudioRendererCategory, &RegisterAudioRendererDevices);
}

namespace {

struct SystemFiltersRegistrar {
  SystemFiltersRegistrar() { RegisterSystemFilters(); }
};

const SystemFiltersRegistrar g_registrar;

}  // namespace

}  // namespace qmv::platform::dshow
