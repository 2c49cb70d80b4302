// Makes the filter mapper and the system device enumerator creatable with
// CoCreateInstance as soon as this library is loaded: a static object whose
// constructor adds them to the layer's built-in classes. Programs and filter
// libraries that link the library get it loaded (its link interface keeps it
// needed even when they call none of its functions directly).
#include "platform/com/comclasses.h"
#include "platform/dshow/mapper/FilterMapper.h"
#include "platform/dshow/uuids.h"

namespace {

struct MapperClassesRegistrar {
  MapperClassesRegistrar() {
    qmv::platform::RegisterBuiltinClass(CLSID_FilterMapper2, qmv::platform::dshow::CreateFilterMapper);
    qmv::platform::RegisterBuiltinClass(CLSID_SystemDeviceEnum, qmv::platform::dshow::CreateSystemDeviceEnum);
  }
};

const MapperClassesRegistrar g_registrar;

}  // namespace
