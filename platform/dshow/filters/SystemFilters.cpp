// Makes the system filters of this library creatable by CoCreateInstance as
// soon as the library is loaded, as they are on a Windows machine.
#include "platform/com/comclasses.h"
#include "platform/dshow/filters/filesource.h"

namespace qmv::platform::dshow {

void RegisterSystemFilters() { qmv::platform::RegisterBuiltinClass(CLSID_AsyncReader, CreateFileSourceAsync); }

namespace {

struct SystemFiltersRegistrar {
  SystemFiltersRegistrar() { RegisterSystemFilters(); }
};

const SystemFiltersRegistrar g_registrar;

}  // namespace

}  // namespace qmv::platform::dshow
