// Makes the system filters of this library creatable by CoCreateInstance as
// soon as the library is loaded, as they are on a Windows machine.
#include "platform/com/comclasses.h"
#include "platform/dshow/filters/DSoundRender.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::dshow {

namespace {

HRESULT CreateDSoundRender(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  CUnknown* object = CDSoundRender::CreateInstance(outer, &hr);
  if (!object) return hr;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace

void RegisterSystemFilters() {
  qmv::platform::RegisterBuiltinClass(CLSID_AsyncReader, CreateFileSourceAsync);
  qmv::platform::RegisterBuiltinClass(CLSID_DSoundRender, CreateDSoundRender);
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
