// The standard control classes exist once this library is loaded, as they do
// in every Windows process that loads user32.
#include "platform/user/controls/ControlsInternal.h"

namespace qmv::platform::user::controls {

void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();

namespace {

struct Registration {
  Registration() {
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
  }
} g_registration;

}  // namespace
}  // namespace qmv::platform::user::controls
