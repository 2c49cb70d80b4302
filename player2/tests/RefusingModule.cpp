// A filter library that loads but has no class object for any class.
#include "platform/com/unknwn.h"

STDAPI DllGetClassObject(REFCLSID, REFIID, void** object) {
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
